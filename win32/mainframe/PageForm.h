// The page strip: the narrow column of page buttons at the left of the main
// window. Pressing a button asks the owner (the selection callback) to switch
// to that page; when it agrees the button of the shown page is marked and
// disabled, so it cannot be pressed again.
#pragma once

#include <functional>
#include <string>

#include "winform/WinForm.h"

class PageForm : public WinForm {
public:
    static constexpr int kFirstCommand = 251;
    static constexpr int kPageCount = 5;
    // Buttons are this size whatever the DPI; the strip adds a margin of
    // kMargin around them.
    static constexpr int kButtonWidth = 40;
    static constexpr int kButtonHeight = 80;
    static constexpr int kMargin = 32;

    // Makes the strip as a child of `parent` (a popup of its own without one).
    explicit PageForm(plat::WindowId parent);
    ~PageForm() override;

    std::string ClassName() const override { return "PageForm"; }
    plat::ColorRef BackgroundColor() const override { return plat::Rgb(229, 229, 235); }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;
    void Close() override;

    // The buttons' column: width and five heights, each plus kMargin with the margin.
    void GetStripSize(plat::Point& size, bool withMargin) const;
    // True, and the page's button marked, when the callback lets the page show.
    bool SelectPage(int index);
    int SelectedPage() const { return selectedPage; }
    plat::WindowId Toolbar() const { return toolbar; }

    std::function<bool(int)> selectionCallback;

private:
    void CreateButtons();
    void LayoutButtons();
    void RefreshButtons();

    int selectedPage = 0;
    plat::WindowId toolbar = plat::kNoWindow;
};

// The page strip from its construction to its destruction.
extern PageForm* GlobalPageForm;
