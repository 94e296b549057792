/*
 * Lays out the answer buttons each time the box becomes visible. The hook first runs the base
 * version, then LayoutButtons hides the four buttons and places the chosen set from the current
 * position, client size and button widths, so a change to Buttons takes effect at the next
 * showing.
 */
#include "ui/MessageBoxUI.h"

#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"

namespace {

ControlBase* ControlOf(const DesignerObject* object) {
    return object != nullptr ? object->GetControl() : nullptr;
}

// Two buttons side by side, the gap between them on the centre of the
// client width.
void ShowPair(ControlBase* first, ControlBase* second, int width, int gap, int px) {
    // With width 300, gap 16, px 100 and buttons 80 wide, first goes to 142 + 100 - 80 = 162 and
    // second to 258; the gap from 242 to 258 is centred on 250.
    first->Left = (width - gap) / 2 + px - first->Width;
    second->Left = first->Left + first->Width + gap;
    first->Show();
    second->Show();
}

}  // namespace

MessageBoxUI::~MessageBoxUI() = default;

void MessageBoxUI::OnVisibleChanged(bool visible) {
    UI::OnVisibleChanged(visible);
    if (visible) LayoutButtons();
}

// Hides the four answer buttons, then places and shows the ones Buttons
// selects, centred in the client width with ButtonGap between them.
void MessageBoxUI::LayoutButtons() {
    const UICreateContext& context = GetCreateContext();
    ControlBase* ok = ControlOf(context.Ok);
    ControlBase* cancel = ControlOf(context.Cancel);
    ControlBase* yes = ControlOf(context.Yes);
    ControlBase* no = ControlOf(context.No);
    // Hiding comes before the switch, so a set with a missing button returns with none shown.
    for (ControlBase* button : {ok, cancel, yes, no}) {
        if (button != nullptr) button->Hide();
    }
    int px = 0;
    int py = 0;
    GetPosition(px, py);
    int width = 0;
    int height = 0;
    GetClientSize(width, height);
    const int gap = ButtonGap;
    switch (Buttons) {
        case kOkOnly:
            if (ok == nullptr) return;
            ok->Left = (width - ok->Width) / 2 + px;
            ok->Show();
            return;
        case kOkCancel:
            if (ok == nullptr || cancel == nullptr) return;
            cancel->Top = ok->Top;
            ShowPair(ok, cancel, width, gap, px);
            return;
        case kYesNo:
            if (yes == nullptr || no == nullptr) return;
            yes->Top = no->Top;
            ShowPair(yes, no, width, gap, px);
            return;
        case kYesNoCancel:
            if (yes == nullptr || no == nullptr || cancel == nullptr) return;
            // The No button is the centred one: with width 300, gap 16, px 100 and buttons 80
            // wide, the three land at 114, 210 and 306.
            yes->Left = (width - no->Width) / 2 + px - gap - yes->Width;
            no->Left = yes->Left + yes->Width + gap;
            cancel->Left = no->Left + no->Width + gap;
            no->Top = cancel->Top;
            yes->Top = cancel->Top;
            yes->Show();
            no->Show();
            cancel->Show();
            return;
        default:
            return;
    }
}
