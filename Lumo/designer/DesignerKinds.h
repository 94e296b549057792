// The control kinds by factory index (a layout object's "Type") and the
// designer kind names layout files carry in "ClassType".
#pragma once

inline constexpr int kControlKindCount = 19;

// Three names spell the second word in lower case: "RZ_Scrollbar",
// "RZ_Trackbar" and "RZ_Listbox".
inline constexpr const char* DesignerKindNames[kControlKindCount] = {
    "RZ_Button",   "RZ_BitButton",   "RZ_Panel",     "RZ_BitPanel",   "RZ_CheckBox",
    "RZ_BitCheckBox", "RZ_Scrollbar", "RZ_Trackbar", "RZ_Listbox",    "RZ_Memo",
    "RZ_Label",    "RZ_Edit",        "RZ_Picture",   "RZ_RichEdit",   "RZ_PopupMenu",
    "RZ_BitLabel", "RZ_Marquee",     "RZ_HTMLViewer", "RZ_Animation",
};

// Compared as unsigned, so negative kinds are outside too.
inline constexpr bool IsControlKind(int kind) { return static_cast<unsigned>(kind) < kControlKindCount; }
