/*
 * Keeps the editable controls of a page in step with the text of the items they stand for. Each
 * constructor splits its item's text into FieldName and, except for the check box, the starting
 * content; later the edit handlers pass new content to WriteItem, which rebuilds the item's text.
 * Item is the shared link: once ForgetItem has cleared it, placing and writing do nothing, so a
 * control can outlive its item.
 */
#include "controls/HtmlFormControls.h"

#include "controls/HTMLViewer.h"
#include "controls/RangeMath.h"

#include <algorithm>

namespace {

// Form fields sit inside their item: 6 pixels in from its left, 4 from its
// top, 4 pixels smaller each way.
constexpr int kFieldLeft = 6;
constexpr int kFieldTop = 4;
constexpr int kFieldShrink = 4;

}  // namespace

std::string_view FormFieldName(std::string_view itemText) { return itemText.substr(0, itemText.find('=')); }

// Only the first '=' separates, so "a=b=c" gives "b=c". The result is a view into itemText and
// lives no longer than that text.
std::string_view FormFieldValue(std::string_view itemText) {
    const std::size_t equals = itemText.find('=');
    return equals == std::string_view::npos ? std::string_view() : itemText.substr(equals + 1);
}

HtmlFormField::HtmlFormField(HTMLViewer* viewer, HtmlItem* item)
    : Viewer(viewer), Item(item), FieldName(FormFieldName(item->text)) {}

void HtmlFormField::PlaceOverItem(ControlBase& control) const {
    if (Item == nullptr) return;
    const HTMLViewer& viewer = *Viewer;
    // Summed in 64 bits and clamped after. With the viewer at 10, the item at 20 and a scroll of
    // 5, Left is 10 + 20 - 5 + 6 = 31.
    control.Left = range_math::ClampToInt(static_cast<long long>(viewer.Left) + Item->x - viewer.HorizontalOffset() +
                                          kFieldLeft);
    control.Top =
        range_math::ClampToInt(static_cast<long long>(viewer.Top) + Item->y - viewer.VerticalOffset() + kFieldTop);
    control.Width = Item->width - kFieldShrink;
    control.Height = Item->height - kFieldShrink;
}

RenderRect HtmlFormField::ClipToViewer() const {
    const RenderRect saved = Viewer->Canvas.GetClipRect();
    const RenderRect own{0, 0, Viewer->Width, Viewer->Height};
    Viewer->Canvas.SetClipRect(&own);
    return saved;
}

void HtmlFormField::RestoreViewerClip(const RenderRect& saved) const { Viewer->Canvas.SetClipRect(&saved); }

// The item's text is overwritten before value is appended, so value must not be a view into that
// text.
void HtmlFormField::WriteItem(std::string_view value) const {
    if (Item == nullptr) return;
    Item->text = FieldName;
    Item->text += '=';
    Item->text += value;
}

HtmlSubmitButton::HtmlSubmitButton(HTMLViewer* viewer, HtmlItem* item) : HtmlFormControl(viewer, item) {
    Caption = FormFieldValue(item->text);
    Font = viewer->Font;
}

void HtmlSubmitButton::OnClick() {
    // The handler may lay out a new page, which replaces this button; the
    // viewer deletes it only at its next update, so the click finishes here.
    if (Item != nullptr) Viewer->RaiseLinkClicked(Viewer->FormQuery());
    BitButton::OnClick();
}

HtmlTextField::HtmlTextField(HTMLViewer* viewer, HtmlItem* item) : HtmlFormControl(viewer, item) {
    Font = viewer->Font;
    AutoSize = false;
    SetText(std::string(FormFieldValue(item->text)));
}

// The item is written first, so whatever the base class triggers finds the new value there.
void HtmlTextField::OnTextChanged() {
    WriteItem(Text);
    EditBase::OnTextChanged();
}

HtmlTextArea::HtmlTextArea(HTMLViewer* viewer, HtmlItem* item) : HtmlFormControl(viewer, item) {
    Font = viewer->Font;
    SplitLines(Lines, FormFieldValue(item->text), false);
    ScrollType = SCROLL_VERTICAL;
    // The first Place may come later, but WrapAll needs the final size now.
    Width = item->width - kFieldShrink;
    Height = item->height - kFieldShrink;
    Update();
    WrapAll();
}

void HtmlTextArea::RaiseChange() {
    std::string text;
    JoinLines(Lines, text, false);
    WriteItem(text);
    RichEdit::RaiseChange();
}

HtmlCheckBox::HtmlCheckBox(HTMLViewer* viewer, HtmlItem* item) : HtmlFormControl(viewer, item) {
    Font = viewer->Font;
    Checked = false;
}

void HtmlCheckBox::OnClick() {
    // Checked still holds the state before the click, so an unchecked box writes "on"; the base
    // class toggles it afterwards.
    WriteItem(Checked ? "off" : "on");
    CheckBox::OnClick();
}
