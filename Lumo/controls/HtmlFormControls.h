// The live fields an HTMLViewer places over the form items of its document:
// a submit button, a text field, a text area and a check box. Each keeps its
// viewer and its item, writes the field's "name=value" text back into the
// item as the user edits it, and places itself over the item whenever it is
// drawn.
#pragma once

#include "controls/BitButton.h"
#include "controls/CheckBox.h"
#include "controls/EditBase.h"
#include "controls/RichEdit.h"

#include <string>
#include <string_view>

class HTMLViewer;
struct HtmlItem;

// The text before the first '=' of a form item (all of it without one), and
// the text after it (empty without one).
std::string_view FormFieldName(std::string_view itemText);
std::string_view FormFieldValue(std::string_view itemText);

class HtmlFormField {
public:
    HtmlFormField(HTMLViewer* viewer, HtmlItem* item);
    virtual ~HtmlFormField() = default;
    HtmlFormField(const HtmlFormField&) = delete;
    HtmlFormField& operator=(const HtmlFormField&) = delete;

    virtual ControlBase& Control() = 0;
    // The item's lines are about to go away: the field stops writing to it.
    void ForgetItem() { Item = nullptr; }
    // Over its item, as drawing places it; hit tests find it before the
    // first frame.
    void Place() { PlaceOverItem(Control()); }

    HTMLViewer* Viewer;
    HtmlItem* Item;  // null once the viewer replaced the field
    std::string FieldName;

protected:
    // Moves the control over its item, scrolled as the viewer's text is.
    void PlaceOverItem(ControlBase& control) const;
    // Clips drawing to the viewer's rectangle; answers the clip to restore.
    RenderRect ClipToViewer() const;
    void RestoreViewerClip(const RenderRect& saved) const;
    // "name=" and the value.
    void WriteItem(std::string_view value) const;
};

// A control kind working as a form field: placed and clipped by the viewer
// each time it is drawn.
template <typename Base>
class HtmlFormControl : public Base, public HtmlFormField {
public:
    HtmlFormControl(HTMLViewer* viewer, HtmlItem* item) : HtmlFormField(viewer, item) {}
    ControlBase& Control() override { return *this; }
    void Draw() override {
        Place();
        const RenderRect saved = ClipToViewer();
        Base::Draw();
        RestoreViewerClip(saved);
    }
};

// Raises the viewer's LinkClicked with the form's query, then clicks.
class HtmlSubmitButton : public HtmlFormControl<BitButton> {
public:
    HtmlSubmitButton(HTMLViewer* viewer, HtmlItem* item);
    void OnClick() override;
};

// Every text change becomes the item's value.
class HtmlTextField : public HtmlFormControl<EditBase> {
public:
    HtmlTextField(HTMLViewer* viewer, HtmlItem* item);
    void OnTextChanged() override;
};

// A multi-line field on the rich edit: the page's value split into lines,
// wrapped to the field, with a vertical bar. Every change makes the item's
// value the lines joined with nothing between them.
class HtmlTextArea : public HtmlFormControl<RichEdit> {
public:
    HtmlTextArea(HTMLViewer* viewer, HtmlItem* item);
    void RaiseChange() override;
};

// Each click toggles the box and makes the value "on" or "off"; until the
// first click the item keeps the value the page gave it.
class HtmlCheckBox : public HtmlFormControl<CheckBox> {
public:
    HtmlCheckBox(HTMLViewer* viewer, HtmlItem* item);
    void OnClick() override;
};
