// Every dialog table of the program on the GTK backend (under xvfb-run):
// each control lies inside its dialog, GTK needs no more room for it, in the
// table's font, than the table gives it, so no text or frame is cut, and every
// field (edit, multi-line edit, combo box) shows its frame on all four sides.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "plat/dialog.h"
#include "plat/widgets.h"
#include "winform/WinForm.h"

namespace {

namespace fs = std::filesystem;
namespace gtk = plat::detail::gtk;

class TableForm : public WinForm {
public:
    std::string ClassName() const override { return "DialogTableForm"; }
};

std::string DialogsFolder() { return std::string(TARNWICK_SOURCE_DIR) + "/win32/res/dialogs"; }

// What a control needs beyond what it has, in words; empty when it fits.
std::string Shortfall(plat::WindowId control, const plat::DialogTable& table, const plat::DialogUnits& units) {
    GtkWidget* widget = gtk::EmbeddedControl(control);
    if (!widget) return "no widget";
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    const plat::Rect placed = plat::GetClientRect(control);
    if (a.width > placed.Width() || a.height > placed.Height())
        return "GTK made it " + std::to_string(a.width) + "x" + std::to_string(a.height) + " in " +
               std::to_string(placed.Width()) + "x" + std::to_string(placed.Height());
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height_for_width(widget, placed.Width(), &minimum, &natural);
    if (natural > placed.Height())
        return "needs " + std::to_string(natural) + " pixels high, has " + std::to_string(placed.Height());
    gtk_widget_get_preferred_width(widget, &minimum, &natural);
    if (minimum > placed.Width())
        return "needs " + std::to_string(minimum) + " pixels wide, has " + std::to_string(placed.Width());
    const std::string text = plat::GetWindowText(control);
    if ((plat::GetWindowStyle(control) & 0xF) == plat::BS_OWNERDRAW && plat::GetNativeKind(control) ==
                                                                           plat::NativeKind::Button &&
        !text.empty() && units.fontPixels > 0) {
        const plat::Point extent = plat::MeasureText(table.fontFace, units.fontPixels, text);
        if (extent.x > placed.Width() || extent.y > placed.Height())
            return "its text is " + std::to_string(extent.x) + "x" + std::to_string(extent.y);
    }
    return "";
}

// A field's frame as the screen shows it: each side has, within its outer three lines of pixels,
// a line that stands out from the dialog just outside it along the middle of that side (corners
// are rounded). Returns the sides that show none, empty when the frame is whole.
std::string FrameGaps(plat::WindowId control, plat::WindowId dialog, GtkWidget* top) {
    const plat::Rect r = plat::GetWindowRect(control), d = plat::GetWindowRect(dialog);
    constexpr int kMargin = 2;  // the dialog around the field, in pixels
    const int x0 = r.left - d.left - kMargin, y0 = r.top - d.top - kMargin;
    const int width = r.Width() + 2 * kMargin, height = r.Height() + 2 * kMargin;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(top), x0, y0, width, height);
    if (!shot) return "no picture";
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const auto differs = [&](int x, int y, int ox, int oy) {
        const guchar* a = pixels + y * stride + x * channels;
        const guchar* b = pixels + oy * stride + ox * channels;
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
    };
    // A side: the step inward from the outside (dx, dy) and along it (ax, ay), from its middle pixel outside.
    struct Side {
        const char* name;
        int outsideX, outsideY, dx, dy, ax, ay, length;
    };
    const int w = r.Width(), h = r.Height(), cx = kMargin + w / 2, cy = kMargin + h / 2;
    const std::vector<Side> sides = {{"top", cx, kMargin - 1, 0, 1, 1, 0, w},
                                     {"bottom", cx, kMargin + h, 0, -1, 1, 0, w},
                                     {"left", kMargin - 1, cy, 1, 0, 0, 1, h},
                                     {"right", kMargin + w, cy, -1, 0, 0, 1, h}};
    std::string gaps;
    for (const Side& side : sides) {
        const int half = side.length * 3 / 10;  // the middle 60% of the side
        bool framed = false;
        for (int depth = 1; depth <= 3 && !framed; ++depth) {
            int standing = 0;
            for (int along = -half; along <= half; ++along) {
                const int ox = side.outsideX + along * side.ax, oy = side.outsideY + along * side.ay;
                standing += differs(ox + depth * side.dx, oy + depth * side.dy, ox, oy);
            }
            framed = standing * 10 >= (2 * half + 1) * 9;
        }
        if (!framed) gaps += std::string(gaps.empty() ? "" : ", ") + side.name;
    }
    g_object_unref(shot);
    return gaps;
}

bool IsField(plat::WindowId control) {
    const plat::NativeKind kind = plat::GetNativeKind(control);
    return kind == plat::NativeKind::Edit || kind == plat::NativeKind::ComboBox;
}

TEST(GtkDialogTables, EveryControlFitsInsideItsDialogInTheTablesFont) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(DialogsFolder())) {
        if (entry.path().extension() != ".dlg") continue;
        ++tables;
        const std::string name = entry.path().filename().string();
        plat::DialogTable table;
        ASSERT_TRUE(plat::LoadDialogTable(entry.path().string(), table)) << name;
        TableForm form;
        form.deleteOnClose = false;
        form.quitWhenLast = false;
        ASSERT_TRUE(CreateDialogFromTable(form, plat::kNoWindow, entry.path().string())) << name;
        const plat::DialogUnits units = plat::MeasureDialogUnits(table, form.Dpi());
        if (!table.fontFace.empty()) {
            EXPECT_GT(units.baseX, 0) << name;
            EXPECT_GE(units.baseY, units.fontPixels) << name << ": a line is at least the font's height";
        }
        form.Show(true);
        GtkWidget* top = gtk::TopLevelWidget(form.Handle());
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(top); })) << name;
        PumpUntil([] { return false; }, 200);  // sizes settle
        const plat::Rect client = plat::GetClientRect(form.Handle());
        for (int i = 0; i < plat::GetChildCount(form.Handle()); ++i) {
            const plat::WindowId control = plat::GetChild(form.Handle(), i);
            const std::string what = name + " control " + std::to_string(plat::GetControlId(control)) + " \"" +
                                     plat::GetWindowText(control) + "\"";
            plat::Rect inDialog = plat::GetWindowRect(control);
            const plat::Point origin = plat::ClientToScreen(form.Handle(), plat::Point{0, 0});
            inDialog = plat::Rect{inDialog.left - origin.x, inDialog.top - origin.y, inDialog.right - origin.x,
                                  inDialog.bottom - origin.y};
            EXPECT_TRUE(inDialog.left >= 0 && inDialog.top >= 0 && inDialog.right <= client.right &&
                        inDialog.bottom <= client.bottom)
                << what << " lies outside the dialog";
            EXPECT_EQ(Shortfall(control, table, units), "") << what;
            if (IsField(control)) {
                std::string gaps;
                PumpUntil([&] { return (gaps = FrameGaps(control, form.Handle(), top)).empty(); });
                EXPECT_EQ(gaps, "") << what << ": its frame is open on these sides";
            }
        }
        form.Close();
        plat::PumpMessages();
    }
    EXPECT_GE(tables, 7);
}

}  // namespace
