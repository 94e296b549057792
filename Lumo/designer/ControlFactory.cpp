/*
 * Maps a layout's numeric kind to a newly allocated control. DesignerObject's factory constructor
 * calls it, and the object then deletes the control in its destructor.
 */
#include "controls/BitButton.h"
#include "controls/BitCheckBox.h"
#include "controls/Animation.h"
#include "controls/BitLabel.h"
#include "controls/BitPanel.h"
#include "controls/Edit.h"
#include "controls/HTMLViewer.h"
#include "controls/ListBox.h"
#include "controls/Memo.h"
#include "controls/ScrollBar.h"
#include "controls/TrackBar.h"
#include "controls/Marquee.h"
#include "controls/Picture.h"
#include "controls/PopupMenu.h"
#include "controls/RichEdit.h"
#include "designer/DesignerObject.h"

// The case numbers are stored in layouts as "Type" and also index DesignerKindNames, so existing
// ones must not be renumbered. A new kind needs its case here, its name at the same index and a
// larger kControlKindCount.
ControlBase* CreateControl(int kind) {
    switch (kind) {
        case 0:
            return new Button;
        case 1:
            return new BitButton;
        case 2:
            return new Panel;
        case 3:
            return new BitPanel;
        case 4:
            return new CheckBox;
        case 5:
            return new BitCheckBox;
        case 6:
            return new ScrollBar;
        case 7:
            return new TrackBar;
        case 8:
            return new ListBox;
        case 9:
            return new Memo;
        case 10:
            return new Label;
        case 11:
            return new Edit;
        case 12:
            return new Picture;
        case 13:
            return new RichEdit;
        case 14:
            return new PopupMenu;
        case 15:
            return new BitLabel;
        case 16:
            return new Marquee;
        case 17:
            return new HTMLViewer;
        case 18:
            return new Animation;
        default:
            // A DesignerObject given null collects no properties, and its ApplyProperties does
            // nothing.
            return nullptr;
    }
}
