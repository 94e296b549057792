/*
 * Turns a control kind index into its name in either of two tables. The range check comes first,
 * so -1 or kControlKindCount gives null, not a read outside the table.
 */
#include "globals/ControlKinds.h"

const char* const ControlKindNames[kControlKindCount] = {
    "Button", "BitButton", "Panel",   "BitPanel", "CheckBox",  "BitCheckBox", "ScrollBar",
    "TrackBar", "ListBox", "Memo",    "Label",    "Edit",      "Picture",     "RichEdit",
    "PopupMenu", "BitLabel", "Marquee", "HTMLViewer", "Animation",
};


const char* ControlKindName(int kind) {
    return kind >= 0 && kind < kControlKindCount ? ControlKindNames[kind] : nullptr;
}

const char* DesignerKindName(int kind) {
    return kind >= 0 && kind < kControlKindCount ? DesignerKindNames[kind] : nullptr;
}
