#include "globals/ControlKinds.h"

const char* const ControlKindNames[kControlKindCount] = {
    "Button", "BitButton", "Panel",   "BitPanel", "CheckBox",  "BitCheckBox", "ScrollBar",
    "TrackBar", "ListBox", "Memo",    "Label",    "Edit",      "Picture",     "RichEdit",
    "PopupMenu", "BitLabel", "Marquee", "HTMLViewer", "Animation",
};

// Layout files spell three of them with a lower-case second word.
const char* const DesignerKindNames[kControlKindCount] = {
    "RZ_Button",   "RZ_BitButton", "RZ_Panel",   "RZ_BitPanel",     "RZ_CheckBox",
    "RZ_BitCheckBox", "RZ_Scrollbar", "RZ_Trackbar", "RZ_Listbox", "RZ_Memo",
    "RZ_Label",    "RZ_Edit",      "RZ_Picture", "RZ_RichEdit",     "RZ_PopupMenu",
    "RZ_BitLabel", "RZ_Marquee",   "RZ_HTMLViewer", "RZ_Animation",
};

const char* ControlKindName(int kind) {
    return kind >= 0 && kind < kControlKindCount ? ControlKindNames[kind] : nullptr;
}

const char* DesignerKindName(int kind) {
    return kind >= 0 && kind < kControlKindCount ? DesignerKindNames[kind] : nullptr;
}
