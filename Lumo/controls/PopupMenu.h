// A one-column list of text items on a bitmap panel. The item under the
// pointer is highlighted; a click records it in ItemIndex and hides the menu,
// and so does the pointer leaving. Item i occupies the band from
// (i + 0.5) x ItemHeight to (i + 1.5) x ItemHeight, leaving half an item of
// margin above the first and below the last.
//
// Kind1 is the selection-changed event (no arguments); Kind4 draws an item in
// place of the default text: bool (ControlBase*, int index, const RenderRect& rect),
// the signature of the list's and the memo's item painters.
#pragma once

#include "controls/BitPanel.h"
#include "stringlist/StringList.h"

class PopupMenu : public BitPanel {
public:
    PopupMenu() = default;
    ~PopupMenu() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // With AutoSize the menu takes the size of its items in Font.
    void Update() override;
    void Draw() override;
    void OnMouseMove(int x, int y) override;
    void OnMouseLeave() override;
    void OnClick() override;

    virtual void OnSelectionChanged();
    virtual bool DrawItem(int index, const RenderRect& rect);
    virtual void DrawHighlight();
    virtual void DrawItems();

    // The item whose band holds the control-local y; -1 for none (also while
    // ItemHeight is 0 or less).
    int ItemAt(int y) const;

    ColorRGBA HighlightColor{0.0f, 0.0f, 0.8f, 0.5f};
    StringList Items;
    int ItemIndex = -1;
    int ItemHeight = 10;
    FontDesc Font;
    bool AutoSize = true;
    int HotItem = -1;

private:
    int ItemCount() const { return static_cast<int>(Items.items.size()); }
};
