// A window's own painting on the GTK backend (under xvfb-run): what its
// procedure paints through the window painter during WM_PAINT reaches the
// screen, and there is no painter outside the paint.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <string>
#include <vector>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "winform/WinForm.h"

namespace {

namespace gtk = plat::detail::gtk;

constexpr plat::ColorRef kOutline = plat::Rgb(200, 0, 0);
constexpr plat::ColorRef kFill = plat::Rgb(0, 0, 200);

class PaintedForm : public WinForm {
public:
    std::string ClassName() const override { return "PaintedForm"; }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override {
        if (message == plat::WM_PAINT) {
            if (plat::WindowPainter* painter = plat::GetWindowPainter(window)) {
                ++paints;
                painter->RoundRect(plat::GetClientRect(window), 20, true, kFill, kOutline);
                painter->FrameRect(plat::Rect{40, 40, 60, 60}, kOutline);
            }
            return 0;
        }
        return WinForm::WndProc(message, wParam, lParam);
    }
    int paints = 0;
};


TEST(GtkWindowPainter, PaintsTheWindowsOwnSurfaceDuringWmPaintOnly) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    PaintedForm form;
    form.deleteOnClose = false;
    form.quitWhenLast = false;
    ASSERT_TRUE(form.Create(plat::kNoWindow, 2));
    form.SetBounds(10, 10, 200, 120);
    form.Show(true);
    GtkWidget* top = gtk::TopLevelWidget(form.Handle());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(top) && form.paints > 0; }));
    EXPECT_EQ(plat::GetWindowPainter(form.Handle()), nullptr);
    GdkWindow* client = gtk_layout_get_bin_window(GTK_LAYOUT(gtk::ClientContainer(form.Handle())));
    auto at = [&](int x, int y) { return PixelOf(client, x, y); };
    EXPECT_TRUE(PumpUntil([&] { return at(100, 60) == 0x0000C8u; })) << std::hex << at(100, 60);
    EXPECT_EQ(at(100, 0), 0xC80000u);   // the outline along the top edge
    EXPECT_EQ(at(40, 50), 0xC80000u);   // the small frame's left side
    EXPECT_EQ(at(50, 50), 0x0000C8u);   // inside it, the fill
    form.Close();
}

// The rectangles of the shape the X server keeps for a window's top level.
std::vector<plat::Rect> ShapeOf(WinForm& form) {
    GdkWindow* top = gtk_widget_get_window(gtk::TopLevelWidget(form.Handle()));
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(top), GDK_WINDOW_XID(top), ShapeBounding, &count,
                                            &ordering);
    std::vector<plat::Rect> out;
    for (int i = 0; i < count; ++i)
        out.push_back(plat::Rect{rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
    if (rects) XFree(rects);
    return out;
}

// A window's region becomes its shape on the X server: a rectangle as it is
// (either way round), a rounded one without its corners, and a rectangle
// larger than the window, given after the window grew, as the whole window.
TEST(GtkWindowPainter, RegionBecomesTheWindowsShape) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    PaintedForm form;
    form.deleteOnClose = false;
    form.quitWhenLast = false;
    ASSERT_TRUE(form.Create(plat::kNoWindow, 2));
    form.SetBounds(100, 100, 200, 120);
    form.Show(true);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(gtk::TopLevelWidget(form.Handle())); }));
    using Shape = std::vector<plat::Rect>;
    const auto shapeHolds = [&](auto check) {
        return PumpUntil([&] {
            gdk_display_sync(gdk_display_get_default());
            return check(ShapeOf(form));
        });
    };
    const auto shapeIs = [&](const Shape& expected) {
        return shapeHolds([&](const Shape& shape) { return shape == expected; });
    };
    ASSERT_TRUE(plat::SetWindowRegion(form.Handle(), plat::Rect{10, 10, 190, 110}, 0));
    EXPECT_TRUE(shapeIs(Shape{{10, 10, 190, 110}}));
    ASSERT_TRUE(plat::SetWindowRegion(form.Handle(), plat::Rect{190, 110, -5, 10}, 0));
    EXPECT_TRUE(shapeIs(Shape{{0, 10, 190, 110}}));
    ASSERT_TRUE(plat::SetWindowRegion(form.Handle(), plat::Rect{0, 0, 200, 120}, 40));
    EXPECT_TRUE(shapeHolds([](const Shape& shape) {
        const auto covers = [&](int x, int y) {
            return std::any_of(shape.begin(), shape.end(), [&](const plat::Rect& r) {
                return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            });
        };
        return !covers(0, 0) && !covers(199, 119) && covers(100, 0) && covers(0, 60) && covers(100, 60);
    }));
    form.SetBounds(100, 100, 240, 160);
    ASSERT_TRUE(plat::SetWindowRegion(form.Handle(), plat::Rect{0, 0, 300, 300}, 0));
    EXPECT_TRUE(shapeIs(Shape{{0, 0, 240, 160}}));
    form.Close();
}

}  // namespace

namespace {

// GTK's own texts (an entry's Cut/Copy/Paste menu, file dialogs) are in the
// program's language when the system has the zh_TW.UTF-8 locale.
TEST(GtkLanguage, GtksOwnTextsAreTraditionalChineseWhenTheLocaleExists) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    const locale_t probe = newlocale(LC_MESSAGES_MASK, "zh_TW.UTF-8", static_cast<locale_t>(nullptr));
    if (probe == static_cast<locale_t>(nullptr))
        GTEST_SKIP() << "no zh_TW.UTF-8 locale on this system (scripts/deps.sh makes it)";
    freelocale(probe);
    EXPECT_EQ(std::string(g_dgettext("gtk30", "_Copy")), "複製(_C)");
    EXPECT_EQ(std::string(g_dgettext("gtk30", "Cu_t")), "剪下(_T)");
}

}  // namespace
