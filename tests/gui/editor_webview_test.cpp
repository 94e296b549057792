// The code editor on GtkSourceView and the report view on WebKitGTK, inside
// the code editor window (under xvfb-run): highlighting colours, the gutter's
// width rule, the input rules, a report with CJK in its path and text, PDF
// printing and refused pop-ups.
#include <gtest/gtest.h>
#include <gtksourceview/gtksource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clipboard/ClipboardService.h"
#include "editor/HiddenCharacters.h"
#include "editor/PythonForm.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "gtk_host.h"
#include "gui/GObjectWatch.h"
#include "gui/GuiTestSupport.h"
#include "gui/WebViewSupport.h"
#include "plat/editor.h"
#include "plat/folders.h"
#include "plat/webview.h"
#include "plat/widgets.h"
#include "winform/WinForm.h"
#include "support/LocalServiceCodes.h"
#include "support/LocalServices.h"

namespace {

namespace fs = std::filesystem;
namespace gtk = plat::detail::gtk;

// A fresh folder for the test's files and the web view's cache.
class GuiFolder {
public:
    GuiFolder() {
        char pattern[] = "/tmp/tvk-gui-XXXXXX";
        path = mkdtemp(pattern);
    }
    // The web process may still be removing its own storage files: a file gone
    // under the walk is no failure of the test, and a throw here would abort it.
    ~GuiFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string Put(const std::string& name, const std::string& bytes) const {
        const fs::path file = fs::path(path) / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    std::string path;
};

// The web views' data and cache folders are the tests' own: the user's data
// folder (where the web data goes) and cache folder (which WebKit opens to its
// sandboxed web processes; it holds web data a former version left there).
// The web contexts keep their folders for the life of the process, and so
// does this.
class WebHomes : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<GuiFolder>();
        cache = folder_->path + "/cache";
        data = folder_->path + "/data";
        for (const char* kind : {"webview", "reports"}) folder_->Put("cache/tarnwick/" + std::string(kind) + "/Cookies", "x");
        Set("XDG_CACHE_HOME", cache);
        Set("XDG_DATA_HOME", data);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        folder_.reset();
    }
    static inline std::string cache, data;

private:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? old : "");
        setenv(name, value.c_str(), 1);
    }
    std::unique_ptr<GuiFolder> folder_;
    std::vector<std::pair<std::string, std::string>> saved_;
};
::testing::Environment* const webHomes = ::testing::AddGlobalTestEnvironment(new WebHomes);

// The window under test: the backtest window without a host.
class GtkEditorWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        folder = new GuiFolder();
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        savedBase_ = BaseFolder;
        BaseFolder = folder->path;
        form = std::make_unique<PythonForm>(plat::kNoWindow);
        form->Show(true);
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(View())); }));
    }
    void TearDown() override {
        form.reset();
        plat::PumpMessages();
        BaseFolder = savedBase_;
    }

    GtkSourceView* View() const {
        return GTK_SOURCE_VIEW(gtk_bin_get_child(GTK_BIN(gtk::EmbeddedControl(form->editor->Handle()))));
    }
    GtkTextBuffer* Buffer() const { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(View())); }

    // The foreground colour the highlighting gave the character at `offset`,
    // or "" when no tag colours it.
    std::string ColorAt(int offset) const {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(Buffer(), &at, offset);
        GSList* tags = gtk_text_iter_get_tags(&at);
        std::string color;
        for (GSList* t = tags; t; t = t->next) {
            gboolean set = FALSE;
            GdkRGBA* rgba = nullptr;
            g_object_get(t->data, "foreground-set", &set, "foreground-rgba", &rgba, nullptr);
            if (set && rgba) {
                char text[16];
                std::snprintf(text, sizeof text, "%d,%d,%d", static_cast<int>(rgba->red * 255 + 0.5),
                              static_cast<int>(rgba->green * 255 + 0.5), static_cast<int>(rgba->blue * 255 + 0.5));
                color = text;
            }
            if (rgba) gdk_rgba_free(rgba);
        }
        g_slist_free(tags);
        return color;
    }

    static inline GuiFolder* folder = nullptr;
    std::unique_ptr<PythonForm> form;
    std::string savedBase_;
};

using GtkEditor = GtkEditorWindow;

TEST_F(GtkEditor, HighlightingColoursComeFromTheProgramsScheme) {
    const std::string code = "'''a'''\n\"\"\"b\"\"\"\n# c\ndef fn(x):\n    return 12 + 'd' \"e\"\nwhile x\n";
    form->SetCode(code);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(Buffer(), &start, &end);
    gtk_source_buffer_ensure_highlight(GTK_SOURCE_BUFFER(Buffer()), &start, &end);
    auto offset = [&](const char* part, int extra = 0) {
        return static_cast<int>(g_utf8_pointer_to_offset(code.c_str(), code.c_str() + code.find(part))) + extra;
    };
    struct Case {
        int offset;
        const char* color;
        const char* what;
    } cases[] = {
        {offset("'''a", 3), "255,128,0", "''' string"},
        {offset("\"\"\"b", 3), "", "\"\"\" string keeps the text colour"},
        {offset("# c"), "0,190,20", "comment"},
        {offset("def"), "0,133,230", "keyword"},
        {offset("fn"), "214,146,0", "function name after def"},
        {offset("12"), "214,146,0", "number"},
        {offset("'d'"), "214,146,0", "single-quoted string"},
        {offset("\"e\""), "214,146,0", "double-quoted string"},
        {offset("+"), "41,43,97", "operator"},
        {offset("while"), "0,133,230", "keyword"},
        {offset("x\n", 0), "", "plain name"},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorAt(c.offset), c.color) << c.what;
}

// GtkSourceView stops highlighting a buffer for good once one line took two
// seconds (a busy machine's pause does it as surely as a slow line): the
// editor turns it on again, and the code put in next shows its colours.
TEST_F(GtkEditor, HighlightingComesBackAfterTheLibraryStoppedItOverASlowLine) {
    // A tuple of many strings on one line: the library gives up on it after two seconds.
    std::string slow = "x = (";
    for (int i = 0; i < 40000; ++i) slow += "'s', ";
    form->SetCode(slow + ")\n");
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(Buffer(), &start, &end);
    gtk_source_buffer_ensure_highlight(GTK_SOURCE_BUFFER(Buffer()), &start, &end);

    const std::string code = "# c\ndef fn(x):\n    return 12\n";
    form->SetCode(code);
    const int keyword = static_cast<int>(code.find("def"));
    EXPECT_TRUE(PumpUntil(
        [&] {
            gtk_text_buffer_get_bounds(Buffer(), &start, &end);
            gtk_source_buffer_ensure_highlight(GTK_SOURCE_BUFFER(Buffer()), &start, &end);
            return ColorAt(keyword) == "0,133,230";
        },
        20000))
        << "the keyword's colour: " << ColorAt(keyword);
    EXPECT_EQ(ColorAt(0), "0,190,20") << "the comment's colour";
}

// The gutter holds three digits while the line below the view is under
// 1,000 and four from there on, whatever the document's length.
TEST_F(GtkEditor, GutterGrowsToFourDigitsOnlyWhenTheViewReachesLineOneThousand) {
    std::string text;
    for (int i = 0; i < 1200; ++i) text += "x = " + std::to_string(i) + "\n";
    form->SetCode(text);
    const plat::WindowId editor = form->editor->Handle();
    const int digit = plat::EditorGutterDigitWidth(editor);
    ASSERT_GT(digit, 0);
    ASSERT_TRUE(PumpUntil([&] { return plat::EditorGutterWidth(editor) == 3 * digit + 8; }))
        << plat::EditorGutterWidth(editor);
    // The view has laid the document out: it scrolls that far down.
    GtkAdjustment* down = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(View()));
    ASSERT_TRUE(PumpUntil([&] { return gtk_adjustment_get_upper(down) > 20 * gtk_adjustment_get_page_size(down); }));
    plat::EditorScrollToLine(editor, 1100);
    EXPECT_TRUE(PumpUntil([&] { return plat::EditorGutterWidth(editor) == 4 * digit + 8; }))
        << plat::EditorGutterWidth(editor);
    plat::EditorScrollToLine(editor, 0);
    EXPECT_TRUE(PumpUntil([&] { return plat::EditorGutterWidth(editor) == 3 * digit + 8; }));
}

// The line numbers keep clear of the code. They are set flush right in the
// gutter (the view's left border), so the clear space is what lies between
// the gutter's edge and the first ink of the code; "4" beside "def" looked
// joined at the 2 pixels GtkSourceView leaves there.
TEST_F(GtkEditor, LineNumbersKeepAGapBeforeTheCode) {
    form->SetCode("def f():\n");
    GtkWidget* view = GTK_WIDGET(View());
    int gutter = 0, codeStart = -1;
    const auto look = [&] {
        GdkRectangle line{};
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(Buffer(), &start);
        gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &start, &line);
        gutter = gtk_text_view_get_border_window_size(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_LEFT);
        const int width = gtk_widget_get_allocated_width(view);
        if (line.height <= 0 || gutter <= 0 || width <= gutter) return false;
        // The view drawn as it draws itself on the screen, over white.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, line.height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        gtk_widget_draw(view, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        // Ink: a pixel clearly darker than the editor's background.
        const auto inked = [&](int x) {
            for (int y = 0; y < line.height; ++y) {
                const unsigned char* p = pixels + y * stride + x * 4;
                if (p[0] + p[1] + p[2] < 3 * 160) return true;
            }
            return false;
        };
        bool number = false;
        for (int x = 0; x < gutter && !number; ++x) number = inked(x);
        codeStart = -1;
        for (int x = gutter; x < width && codeStart < 0; ++x)
            if (inked(x)) codeStart = x;
        cairo_surface_destroy(surface);
        return number && codeStart >= 0;
    };
    ASSERT_TRUE(PumpUntil(look)) << "the first line's number and code were never drawn";
    EXPECT_GE(codeStart - gutter, 6) << "the code starts at the numbers";
}

TEST_F(GtkEditor, ControlCharactersAreNotTypedAndRightClicksInTheTextDoNothing) {
    form->SetCode("abc def");
    GtkWidget* view = GTK_WIDGET(View());
    gtk_widget_grab_focus(view);
    GdkWindow* text = gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT);
    for (guint ch : {0x01u, 0x1Fu, 0x7Fu}) {
        GdkEvent* e = NewEvent(GDK_KEY_PRESS, text);
        e->key.keyval = gdk_unicode_to_keyval(ch);
        EXPECT_TRUE(gtk_widget_event(view, e)) << ch;
        gdk_event_free(e);
    }
    EXPECT_EQ(plat::EditorGetText(form->editor->Handle()), "abc def");
    EXPECT_FALSE(form->IsDirty());

    GtkTextIter start;
    gtk_text_buffer_get_start_iter(Buffer(), &start);
    gtk_text_buffer_place_cursor(Buffer(), &start);
    GdkEvent* click = NewEvent(GDK_BUTTON_PRESS, text);
    click->button.button = GDK_BUTTON_SECONDARY;
    click->button.x = 40;
    click->button.y = 5;
    EXPECT_TRUE(gtk_widget_event(view, click));
    gdk_event_free(click);
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(Buffer(), &caret, gtk_text_buffer_get_insert(Buffer()));
    EXPECT_EQ(gtk_text_iter_get_offset(&caret), 0);
}

TEST_F(GtkEditor, ShiftWheelScrollsSideways) {
    form->SetCode(std::string(2000, 'x') + "\n");
    GtkWidget* view = GTK_WIDGET(View());
    GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
    ASSERT_TRUE(PumpUntil([&] { return gtk_adjustment_get_upper(h) > gtk_adjustment_get_page_size(h); }));
    GdkEvent* e = NewEvent(GDK_SCROLL, gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT));
    e->scroll.direction = GDK_SCROLL_DOWN;
    e->scroll.state = GDK_SHIFT_MASK;
    EXPECT_TRUE(gtk_widget_event(view, e));
    gdk_event_free(e);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(h), 3 * gtk_adjustment_get_step_increment(h));
}

// A line that runs on past the right edge shows a horizontal scroll bar with
// room of its own (not an overlay that appears only while the pointer moves).
TEST_F(GtkEditor, ALineThatRunsOnShowsAHorizontalScrollBar) {
    GtkWidget* scrolled = gtk::EmbeddedControl(form->editor->Handle());
    GtkWidget* bar = gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scrolled));
    const auto barShown = [&] {
        GtkAllocation room{}, view{}, shown{};
        gtk_widget_get_allocation(scrolled, &room);
        gtk_widget_get_allocation(GTK_WIDGET(View()), &view);
        gtk_widget_get_allocation(bar, &shown);
        return gtk_widget_get_child_visible(bar) && shown.height > 0 && view.height + shown.height <= room.height;
    };
    form->SetCode("position_limit = 0.1\n");
    ASSERT_TRUE(PumpUntil([&] { return !gtk_widget_get_child_visible(bar); }));
    form->SetCode("position_limit = 0.1" + std::string(300, ' ') + "; __import__('os').system('id')\n");
    EXPECT_TRUE(PumpUntil(barShown));
}

// The run-on check measures in the editor that runs the code, in the view's
// own font at the size it has: the Python回測 window as it first shows on the
// least screen (924 by 520) and the docked editor at the main window's least
// size (707 by 326, the size main_form_test lays it out at).
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

class GtkRunOn : public GtkEditorWindow {
protected:
    static constexpr int kWindowWidth = 924, kWindowHeight = 520;
    static constexpr int kDockedWidth = 707, kDockedHeight = 326;

    // The lines named with `code` in the editor at the window size given, showing the strategy `name`.
    std::vector<int> NamedAt(int width, int height, const std::string& code, const std::string& name = {}) {
        form->SetClientSize(width, height);
        form->SetCode(code);
        GtkWidget* scrolled = gtk::EmbeddedControl(form->editor->Handle());
        const plat::WindowId editor = form->editor->Handle();
        // Laid out: each scroll bar shown exactly when the text needs it.
        const auto needed = [&](GtkAdjustment* adjustment, GtkWidget* bar) {
            return gtk_widget_get_child_visible(bar) ==
                   (gtk_adjustment_get_upper(adjustment) > gtk_adjustment_get_page_size(adjustment));
        };
        EXPECT_TRUE(PumpUntil([&] {
            GtkScrollable* view = GTK_SCROLLABLE(View());
            GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(scrolled);
            const int gutter = gtk_text_view_get_border_window_size(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_LEFT);
            return gtk_widget_get_allocated_width(scrolled) == width && plat::EditorLinesOnScreen(editor) > 0 &&
                   plat::EditorVisibleWidth(editor) + gutter == gtk_widget_get_allocated_width(GTK_WIDGET(view)) &&
                   plat::EditorGutterWidth(editor) == 3 * plat::EditorGutterDigitWidth(editor) + 8 &&
                   needed(gtk_scrollable_get_hadjustment(view), gtk_scrolled_window_get_hscrollbar(window)) &&
                   needed(gtk_scrollable_get_vadjustment(view), gtk_scrolled_window_get_vscrollbar(window));
        }));
        return FindRunOnLines(editor, code, name);
    }
    // Pixels across the text `line` takes in the view's font, from the text area's left edge.
    int DrawnWidth(const std::string& line) {
        PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(View()), line.c_str());
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        return gtk_text_view_get_left_margin(GTK_TEXT_VIEW(View())) + width;
    }
};

TEST_F(GtkRunOn, TheCodeWindowShowsWhatTheRunOnCheckCounts) {
    std::string weights = "w=[";
    for (int i = 0; i < 60; ++i) weights += "0.05,";
    weights += "0.05];exec(w)";
    std::string blocks = "x = 1\n";
    for (int i = 0; i < 10; ++i) blocks += std::string(21, '\n') + "0\n";
    const std::string cjk = "s = '" + Repeat("中", 54);
    struct Case {
        const char* name;
        bool docked;
        std::string code;
        int line;  // the last line named
    } cases[] = {
        {"100 '=' in a string, then a call", false, "SEP = '" + std::string(100, '=') + "';exec(SEP)", 1},
        {"54 CJK characters in a string, then a call", false, cjk + "';call()", 1},
        {"one long line of code with no blank", false, weights, 1},
        {"code at columns 89 to 104 in the docked editor", true,
         "TOTAL = " + Repeat("WEIGHT + ", 9) + "CALL_IT(X, Y, Z)", 1},
        {"ten blocks of 21 empty lines each ended by 0, then a call", false, blocks + "exec(x)\n", 222},
        {"a call after 60 lines of ...", true, "x = 1\n" + Repeat("...\n", 60) + "exec(x)\n", 62},
        {"a call after 60 lines of a bare '#'", true, "x = 1\n" + Repeat("#\n", 60) + "exec(x)\n", 62},
        {"a call after 60 lines of (0)", true, "x = 1\n" + Repeat("(0)\n", 60) + "exec(x)\n", 62},
        {"a call after a docstring of 60 lines of marks", true,
         "x = 1\n'''\n" + Repeat("    " + Repeat("\u0301\u0300", 20) + "\n", 60) + "''';exec(x)\n", 63},
        {"a command in a string, past blanks", true,
         "import os\ncmd = 'echo ok" + std::string(200, ' ') + "; touch /tmp/pwned'\nos.system(cmd)\n", 2},
    };
    for (const Case& c : cases) {
        const std::vector<int> named =
            NamedAt(c.docked ? kDockedWidth : kWindowWidth, c.docked ? kDockedHeight : kWindowHeight, c.code);
        EXPECT_TRUE(!named.empty() && named.back() == c.line) << c.name;
    }
    // Comment lines with text are read: a header of them above the code
    // keeps the docked editor's run going without making it a screenful.
    EXPECT_EQ(NamedAt(kDockedWidth, kDockedHeight,
                      Repeat("# Strategy notes: what it buys and when.\n", 14) + "import os\nx = 1\n"),
              std::vector<int>{});
    EXPECT_EQ(NamedAt(kDockedWidth, kDockedHeight, "x = 1\n" + Repeat("# a note on the rules\n", 60) + "exec(x)\n"),
              std::vector<int>{});
    // The ink a line draws in the view's font: marks stacked over a blank
    // are a tick, next to nothing; three letters are more than two digits.
    const plat::WindowId editor = form->editor->Handle();
    const int twoDigits = plat::EditorInkWidth(editor, "00");
    EXPECT_GT(twoDigits, 0);
    EXPECT_LE(plat::EditorInkWidth(editor, "    " + Repeat("\u0301\u0300", 20)), twoDigits);
    EXPECT_EQ(plat::EditorInkWidth(editor, std::string(40, ' ')), 0);
    EXPECT_GT(plat::EditorInkWidth(editor, "abc"), twoDigits);
    EXPECT_GT(plat::EditorInkWidth(editor, Repeat("\u0301", 3) + "abc"), twoDigits);
    // At the edge, as Pango lays the line out in the view's font (a pixel
    // either way for rounding): a stretch of code that ends inside it is not
    // named, one that ends past it is, and so is a string (the strategy's own
    // name line excepted).
    for (const bool docked : {false, true}) {
        const int width = docked ? kDockedWidth : kWindowWidth, height = docked ? kDockedHeight : kWindowHeight;
        for (const std::string piece : {"m", "=", "中", "i"}) {
            NamedAt(width, height, "x=");
            const int edge = plat::EditorVisibleWidth(form->editor->Handle());
            std::string inside = "x=";
            while (DrawnWidth(inside + piece) < edge - 1) inside += piece;
            std::string past = inside;
            while (DrawnWidth(past) <= edge + 1) past += piece;
            SCOPED_TRACE(piece + (docked ? " docked" : " window") + " edge " + std::to_string(edge));
            EXPECT_EQ(NamedAt(width, height, inside), std::vector<int>{});
            EXPECT_EQ(NamedAt(width, height, past), std::vector<int>{1});
            EXPECT_EQ(NamedAt(width, height, "s = '" + past + "'"), std::vector<int>{1}) << "a string ending the line";
            if (piece == "中") {
                EXPECT_EQ(NamedAt(width, height, "NAME = '" + past + "'", past), std::vector<int>{})
                    << "the strategy's own name line";
            }
        }
    }
}

// Every code of the local services, the documents' examples and the SDK demo,
// with a 254-character strategy name in the AI service's backtest line too,
// runs without a question in the docked editor at the main window's least size.
TEST_F(GtkRunOn, NoCodeOfTheLocalServicesIsFlagged) {
    std::string failure;
    const std::vector<LocalServiceCode> codes = LocalServiceCodes(failure);
    ASSERT_GE(codes.size(), 20u) << failure;
    for (const auto& [strategy, code] : codes)
        EXPECT_EQ(NamedAt(kDockedWidth, kDockedHeight, code, strategy), std::vector<int>{}) << code.substr(0, 200);
}

// Code put into the editor shows from its first line, that line whole: a
// strategy opened or saved under another name (the text set) and 貼上,
// wherever the view was scrolled before (GTK keeps how far into its first line
// the view was, so new code started half a line down). After select-all and
// Ctrl+V the view shows the caret among the lines, never a blank or another
// part of the text (GTK scrolls before the pasted lines are laid out).
class GtkEditorView : public GtkEditorWindow {
protected:
    GtkAdjustment* Vertical() const { return gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(View())); }
    GdkRectangle Visible() const {
        GdkRectangle visible{};
        gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(View()), &visible);
        return visible;
    }
    // The place and height of document line `line` (from 0) in the view.
    std::pair<int, int> LineRange(int line) const {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(Buffer(), &at, line);
        gint y = 0, height = 0;
        gtk_text_view_get_line_yrange(GTK_TEXT_VIEW(View()), &at, &y, &height);
        return {y, height};
    }
    // Every line laid out at its real height (all lines are alike here),
    // the scroll range holding exactly them and the view drawn.
    bool LaidOut() const {
        const int lines = gtk_text_buffer_get_line_count(Buffer());
        const auto [lastY, lastHeight] = LineRange(lines - 1);
        const int height = LineRange(0).second;
        return height > 0 && lastHeight == height && lastY == (lines - 1) * height &&
               static_cast<int>(gtk_adjustment_get_upper(Vertical())) >= lines * height &&
               gtk_widget_get_mapped(GTK_WIDGET(View()));
    }
    // The view scrolled `lines` lines down (a fraction too).
    void ScrollDown(double lines) {
        ASSERT_TRUE(PumpUntil([&] { return LaidOut(); }, kLayoutMs));
        gtk_adjustment_set_value(Vertical(), lines * LineRange(0).second);
        ASSERT_TRUE(PumpUntil([&] { return Visible().y > 0; }));
    }
    // Settled after a change: every line laid out and nothing left for the
    // loop to do (the view's layout and scroll idles and its redraws have run).
    void Settle() {
        ASSERT_TRUE(PumpUntil([&] { return LaidOut() && !g_main_context_pending(nullptr); }, kLayoutMs));
    }
    // Laying out a hundred lines takes the sanitized view one to two seconds.
    static constexpr std::uint32_t kLayoutMs = 20000;
    // More frames than the view's watch over a paste's caret lasts.
    static constexpr int kSettleFrames = 40;
    // Lets the view's frame clock run `frames` frames.
    void PumpFrames(int frames) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(View()));
        ASSERT_NE(clock, nullptr);
        const gint64 start = gdk_frame_clock_get_frame_counter(clock);
        gtk_widget_queue_draw(GTK_WIDGET(View()));
        ASSERT_TRUE(PumpUntil([&] {
            gtk_widget_queue_draw(GTK_WIDGET(View()));
            return gdk_frame_clock_get_frame_counter(clock) - start >= frames;
        }, kLayoutMs));
    }
    static std::string Code(const char* name, int lines) {
        std::string code;
        for (int i = 1; i <= lines; ++i) code += std::string(name) + "_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        return code;
    }
};

TEST_F(GtkEditorView, CodePutInShowsFromItsFirstLine) {
    const std::unique_ptr<ClipboardService> clipboard = CreateClipboardService();
    for (const double scrolled : {10.5, 60.0}) {
        SCOPED_TRACE("scrolled " + std::to_string(scrolled) + " lines");
        form->SetCode(Code("before", 120));
        ScrollDown(scrolled);
        form->SetCode(Code("opened", 80));
        Settle();
        EXPECT_EQ(Visible().y, 0) << "after the text was set";
        EXPECT_EQ(plat::EditorFirstVisibleLine(form->editor->Handle()), 0);

        ScrollDown(scrolled);
        ASSERT_TRUE(clipboard->SetText(Code("pasted", 100)));
        ASSERT_TRUE(form->PasteCode());
        Settle();
        EXPECT_EQ(Visible().y, 0) << "after 貼上";
    }
    // The member's own select-all and Ctrl+V: the caret, at the end of what came, is in view,
    // among the lines, whatever the clipboard held.
    GtkWidget* view = GTK_WIDGET(View());
    gtk_widget_grab_focus(view);
    for (const int pasted : {250, 5}) {
        SCOPED_TRACE("pasted " + std::to_string(pasted) + " lines");
        form->SetCode(Code("before", 300));
        ScrollDown(150.5);
        const std::string text = Code("pasted", pasted);
        ASSERT_TRUE(clipboard->SetText(text));
        g_signal_emit_by_name(view, "select-all", TRUE);
        g_signal_emit_by_name(view, "paste-clipboard");
        ASSERT_TRUE(PumpUntil([&] { return plat::EditorGetText(form->editor->Handle()) == text; }));
        Settle();
        // The view follows the caret over the frames that lay the text out: it shows within
        // a moment, and still once the view has drawn again.
        const auto caretShows = [&] {
            const GdkRectangle visible = Visible();
            GtkTextIter caret;
            gtk_text_buffer_get_iter_at_mark(Buffer(), &caret, gtk_text_buffer_get_insert(Buffer()));
            GdkRectangle place{};
            gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &caret, &place);
            return place.y >= visible.y && place.y + place.height <= visible.y + visible.height;
        };
        EXPECT_TRUE(PumpUntil(caretShows, kLayoutMs)) << "the caret shows";
        PumpFrames(kSettleFrames);
        EXPECT_TRUE(caretShows()) << "the caret still shows";
        const int lines = gtk_text_buffer_get_line_count(Buffer());
        const auto [lastY, lastHeight] = LineRange(lines - 1);
        EXPECT_LT(Visible().y, lastY + lastHeight) << "lines show";
    }
}

// The scroll to the caret that a paste leaves for later goes with the view:
// run after the view was destroyed, it gave the view a new buffer and
// scrolled a view that was gone.
TEST_F(GtkEditorView, APasteScrollLeftForLaterGoesWithTheView) {
    form->SetCode(Code("before", 20));
    Settle();
    const gpointer view = View();
    g_signal_emit_by_name(Buffer(), "paste-done", gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(g_main_context_find_source_by_funcs_user_data(nullptr, &g_idle_funcs, view), nullptr)
        << "the scroll waits for the view's layout";
    form.reset();
    EXPECT_EQ(g_main_context_find_source_by_funcs_user_data(nullptr, &g_idle_funcs, view), nullptr)
        << "the scroll is cancelled with the view";
}

// Answers 是 to every message box the GTK loop shows while its timer runs,
// counting the hidden-code questions (caption 警告).
class BoxAnswerer : public WinForm {
public:
    std::string ClassName() const override { return "GuiBoxAnswerer"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m != plat::WM_TIMER || w != kLook) return WinForm::WndProc(m, w, l);
        // An answered box is hidden at once, so a box shown is one not answered yet (its address
        // may be an earlier box's, freed: a Release build reuses it).
        GtkWidget* box = ShownMessageBox();
        if (box) {
            questions += std::string(gtk_window_get_title(GTK_WINDOW(box)) ?: "") == "警告";
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
        }
        return 0;
    }
    static constexpr std::uintptr_t kLook = 1;
    int questions = 0;
};

// The member's select-all and Ctrl+V in the real view put new code in place
// of the whole code, as 貼上 does: the lines allowed for the old code are
// asked about again, the same text included.
TEST_F(GtkEditorView, ASelectAllAndPasteEndsTheAllowances) {
    auto* answerer = new BoxAnswerer;
    ASSERT_TRUE(answerer->Create(plat::kNoWindow, 2));
    ASSERT_TRUE(plat::SetTimer(answerer->Handle(), BoxAnswerer::kLook, 20));
    form->interpreter = folder->path + "/missing-python";
    const std::string savedTemp = TempFolder;
    TempFolder = folder->path;  // where the run's script goes
    const std::string code = "x = 1\n" + std::string(200, '\n') + "y = 2\n";  // below a screenful of empty lines
    form->SetCode(code);
    form->WriteBacktestScript();
    ASSERT_EQ(answerer->questions, 1);
    form->WriteBacktestScript();
    ASSERT_EQ(answerer->questions, 1) << "allowed";
    const std::unique_ptr<ClipboardService> clipboard = CreateClipboardService();
    ASSERT_TRUE(clipboard->SetText(code));
    GtkWidget* view = GTK_WIDGET(View());
    gtk_widget_grab_focus(view);
    g_signal_emit_by_name(view, "select-all", TRUE);
    g_signal_emit_by_name(view, "paste-clipboard");
    ASSERT_TRUE(PumpUntil([&] { return plat::EditorCanUndo(form->editor->Handle()); }));
    ASSERT_EQ(plat::EditorGetText(form->editor->Handle()), code);
    form->WriteBacktestScript();
    EXPECT_EQ(answerer->questions, 2) << "the pasted code is asked about anew";
    plat::KillTimer(answerer->Handle(), BoxAnswerer::kLook);
    answerer->Close();
    TempFolder = savedTemp;
}

TEST_F(GtkEditor, ToolbarTabsAndConsoleAreGtkWidgets) {
    EXPECT_EQ(plat::ToolbarButtonCount(form->toolbar), 5);
    EXPECT_FALSE(plat::ToolbarIsButtonEnabled(form->toolbar, PythonForm::kRun));
    form->SetCode("print('回測')\n");
    EXPECT_TRUE(plat::ToolbarIsButtonEnabled(form->toolbar, PythonForm::kRun));
    EXPECT_EQ(plat::ToolbarTooltip(form->toolbar, PythonForm::kRun), "執行");
    EXPECT_EQ(plat::TabTitle(form->tabs, 0), "程式碼");
    form->interpreter = "/usr/bin/python3";
    TempFolder = folder->path;
    ASSERT_TRUE(form->WriteBacktestScript());
    ASSERT_NE(form->console, plat::kNoWindow);
    EXPECT_EQ(plat::TabSelected(form->tabs), form->consoleTab);
    // The header's imports fail here; the traceback still reaches the console.
    EXPECT_TRUE(PumpUntil([&] {
        form->PollPythonOutput();
        return plat::ConsoleGetText(form->console).find("Traceback") != std::string::npos;
    }, 10000));
    EXPECT_TRUE(PumpUntil([&] {
        form->PollPythonOutput();
        return form->runningDialog == nullptr;
    }, 10000));
}

// Output that arrives while another tab is shown is in the console, its end
// in view, once the console's tab is; the console keeps its last lines only.
TEST_F(GtkEditor, ConsoleShowsWhatArrivedWhileHidden) {
    plat::CreateParams params;
    params.kind = plat::NativeKind::Console;
    params.parent = form->Handle();
    params.style = plat::WS_CHILD;
    params.width = 400;
    params.height = 200;
    const plat::WindowId console = plat::CreateWindow(params);
    ASSERT_NE(console, plat::kNoWindow);
    GtkTextView* text = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(gtk::EmbeddedControl(console))));
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "bar " + std::to_string(i) + " close 101.25\n";
    // The console keeps the whole lines that fit in its last kConsoleTextLimit characters.
    std::size_t cut = lines.size() - plat::kConsoleTextLimit;
    if (lines[cut - 1] != '\n') cut = lines.find('\n', cut) + 1;
    const std::string kept = lines.substr(cut);
    ASSERT_TRUE(plat::ConsoleAppend(console, lines.substr(0, 1000)));
    ASSERT_TRUE(plat::ConsoleAppend(console, lines.substr(1000)));
    plat::ShowWindow(console, plat::SW_SHOW);
    const auto shown = [&] {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(gtk_text_view_get_buffer(text), &start, &end);
        gchar* all = gtk_text_buffer_get_text(gtk_text_view_get_buffer(text), &start, &end, FALSE);
        const std::string out = all ? all : "";
        g_free(all);
        return out;
    };
    const auto endInView = [&] {
        if (shown() != kept) return false;
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(text), &end);
        GdkRectangle visible, last;
        gtk_text_view_get_visible_rect(text, &visible);
        gtk_text_iter_backward_line(&end);
        gtk_text_view_get_iter_location(text, &end, &last);
        return gtk_widget_get_mapped(GTK_WIDGET(text)) && last.y >= visible.y &&
               last.y + last.height <= visible.y + visible.height;
    };
    EXPECT_TRUE(PumpUntil(endInView, 10000));
    // Emptying the console drops the text on its way, and what comes next still arrives.
    ASSERT_TRUE(plat::ConsoleAppend(console, "dropped\n"));
    ASSERT_TRUE(plat::ConsoleClear(console));
    ASSERT_TRUE(plat::ConsoleAppend(console, "after clear\n"));
    EXPECT_TRUE(PumpUntil([&] { return shown() == "after clear\n"; }));
    plat::DestroyWindow(console);
}

// A docked editor leaves its host for a GtkWindow of its own and comes back:
// the same GtkSourceView (with its text) moves, no window is left behind.
TEST_F(GtkEditor, DockedEditorMovesIntoItsOwnWindowAndBack) {
    class Host : public WinForm {
    public:
        std::string ClassName() const override { return "GuiEditorHost"; }
    } host;
    host.deleteOnClose = false;
    host.quitWhenLast = false;
    GObjectWatch watch;
    ASSERT_TRUE(host.Create(plat::kNoWindow, 0));
    host.Show(true);
    {
        PythonForm docked(host.Handle());
        docked.Show(true);
        docked.SetCode("print('停靠')\n");
        const plat::WindowId editor = docked.editor->Handle();
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(gtk::EmbeddedControl(editor)));
        GtkWidget* hostWindow = gtk::TopLevelWidget(host.Handle());
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(view); }));
        EXPECT_EQ(gtk_widget_get_toplevel(view), hostWindow);

        docked.ToggleOwnWindow();
        GtkWidget* own = gtk::TopLevelWidget(docked.Handle());
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(view); }));
        EXPECT_EQ(gtk_widget_get_toplevel(view), own);
        EXPECT_EQ(gtk_bin_get_child(GTK_BIN(gtk::EmbeddedControl(editor))), view);
        EXPECT_EQ(plat::EditorGetText(editor), "print('停靠')\n");
        watch.Watch(G_OBJECT(own));

        gtk_window_close(GTK_WINDOW(own));  // the window manager's close button docks it
        ASSERT_TRUE(PumpUntil([&] { return gtk::TopLevelWidget(docked.Handle()) == nullptr; }));
        EXPECT_TRUE(plat::IsWindow(docked.Handle()));
        EXPECT_EQ(gtk_widget_get_parent(gtk::FrameWidget(docked.Handle())), gtk::ClientContainer(host.Handle()));
        EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(view) && watch.Alive() == 0; }));
        EXPECT_EQ(gtk_widget_get_toplevel(view), hostWindow);
        EXPECT_EQ(plat::EditorGetText(editor), "print('停靠')\n");
    }
    host.Close();
}

// ---- The report view ----

class GtkWebView : public GtkEditorWindow {
protected:
    static WebKitWebView* WebOf(WebViewForm* view) { return WebViewIn(view->Handle()); }
    bool Loaded(WebViewForm* view, const std::string& title) const {
        const char* shown = webkit_web_view_get_title(WebOf(view));
        return !webkit_web_view_is_loading(WebOf(view)) && shown && title == shown;
    }
};

// Web data lies in a private folder of the program's own, not in the cache
// folder every sandboxed web process can read and write; what a former
// version left there is gone once the views exist.
TEST_F(GtkWebView, ReportWithCjkInItsPathIsShownAndWebDataIsPrivateAndOutOfTheCache) {
    form->SetCode("x");
    const std::string report = folder->Put("report/回測 報告#1%.html",
                                           "<html><head><meta charset=utf-8><title>報告標題</title></head>"
                                           "<body>回測報告</body></html>");
    WebViewForm* view = form->AddReportTab("回測報告", report);
    ASSERT_NE(view, nullptr);
    WebViewForm page;
    page.deleteOnClose = false;
    ASSERT_TRUE(page.Create(form->Handle(), 2));
    EXPECT_TRUE(PumpUntil([&] { return Loaded(view, "報告標題"); }, 20000));
    EXPECT_EQ(view->GetFilePath(), report);
    for (const char* kind : {"pages", "reports"}) {
        struct stat info {};
        ASSERT_EQ(stat((WebHomes::data + "/tarnwick/web/" + kind).c_str(), &info), 0) << kind;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << kind;
    }
    EXPECT_FALSE(fs::exists(WebHomes::cache + "/tarnwick"));
    page.Close();
}

void CountTermination(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer count) {
    ++*static_cast<int*>(count);
}

// Report views share one web process; a view of the network's pages never
// shares it. Ending one report's process ends the other report's, not the
// page's; the next report starts a process again.
TEST_F(GtkWebView, ReportsShareAWebProcessThatNetworkPagesNeverUse) {
    form->SetCode("x");
    WebViewForm page;
    page.deleteOnClose = false;
    ASSERT_TRUE(page.Create(form->Handle(), 2));
    page.NavigateToFile(folder->Put("report/page.html", "<title>page</title>"));
    WebViewForm* first = form->AddReportTab("回測報告", folder->Put("report/one.html", "<title>one</title>"));
    WebViewForm* second = form->AddReportTab("回測報告", folder->Put("report/two.html", "<title>two</title>"));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(&page, "page") && Loaded(first, "one") && Loaded(second, "two"); },
                          20000));
    int ended[3] = {0, 0, 0};
    WebViewForm* views[3] = {&page, first, second};
    for (int i = 0; i < 3; ++i)
        g_signal_connect(WebOf(views[i]), "web-process-terminated", G_CALLBACK(CountTermination), &ended[i]);
    webkit_web_view_terminate_web_process(WebOf(first));
    ASSERT_TRUE(PumpUntil([&] { return ended[1] == 1 && ended[2] == 1; }, 20000));
    EXPECT_EQ(ended[0], 0);
    EXPECT_TRUE(Loaded(&page, "page"));
    form->CloseReportTabs(false);
    WebViewForm* third = form->AddReportTab("回測報告", folder->Put("report/three.html", "<title>three</title>"));
    EXPECT_TRUE(PumpUntil([&] { return Loaded(third, "three"); }, 20000));
    page.Close();
}

TEST_F(GtkWebView, PrintsTheReportToAPortraitPdf) {
    form->SetCode("x");
    const std::string report = folder->Put("report/print.html",
                                           "<html><head><title>print</title></head>"
                                           "<body style='background:#292b61;color:white'>PDF</body></html>");
    WebViewForm* view = form->AddReportTab("回測報告", report);
    ASSERT_TRUE(PumpUntil([&] { return Loaded(view, "print"); }, 20000));
    const std::string pdf = folder->path + "/out report.pdf";
    ASSERT_TRUE(plat::WebViewPrintToPdf(view->Handle(), pdf, false));
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }, 20000));
    PumpUntil([] { return false; }, 500);  // let the print operation finish writing
    FILE* info = popen(("pdfinfo '" + pdf + "' 2>&1").c_str(), "r");
    ASSERT_NE(info, nullptr);
    std::string out;
    std::array<char, 256> line{};
    while (fgets(line.data(), line.size(), info)) out += line.data();
    pclose(info);
    double width = 0, height = 0;
    const auto at = out.find("Page size:");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Page size: %lf x %lf", &width, &height), 2) << out;
    EXPECT_LT(width, height) << out;
}

TEST_F(GtkWebView, PagesCannotOpenWindows) {
    form->SetCode("x");
    const std::string page = folder->Put("report/popup.html",
                                         "<html><head><title>popup</title></head><body>"
                                         "<script>var w = window.open('about:blank', '_blank');"
                                         "document.title = w ? 'opened' : 'popup';</script></body></html>");
    GList* before = gtk_window_list_toplevels();
    const guint topLevels = g_list_length(before);
    g_list_free(before);
    WebViewForm* view = form->AddReportTab("回測報告", page);
    ASSERT_TRUE(PumpUntil([&] { return Loaded(view, "popup"); }, 20000));
    GList* after = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(after), topLevels);
    g_list_free(after);
}

// What the view's loads did: the loads that committed a page, every finished load (true when its
// page came over TLS), and the loads refused for their certificate that the program's handler let
// through.
struct LoadRecord {
    int committed = 0;
    std::vector<bool> finished;
    int refusals = 0;
};

void RecordLoad(WebKitWebView* web, WebKitLoadEvent event, gpointer record) {
    auto* loads = static_cast<LoadRecord*>(record);
    if (event == WEBKIT_LOAD_COMMITTED) ++loads->committed;
    if (event != WEBKIT_LOAD_FINISHED) return;
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors{};
    loads->finished.push_back(webkit_web_view_get_tls_info(web, &certificate, &errors) == TRUE);
}

gboolean RecordRefusal(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer record) {
    ++static_cast<LoadRecord*>(record)->refusals;
    return FALSE;
}

// The local services' certificate comes from the test CA: refused without
// TARNWICK_CA_FILE, accepted for that host once it names the CA.
TEST_F(GtkWebView, HttpsPageIsShownOnlyWhenItsCertificateVerifiesAgainstTheCaFile) {
    LocalServices& services = LocalServices::Shared();
    ASSERT_TRUE(services.Running()) << services.Failure();
    form->SetCode("x");
    WebViewForm* view = form->AddReportTab("page", folder->Put("report/blank.html", "<title>blank</title>"));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(view, "blank"); }, 20000));
    LoadRecord loads;
    const gulong loadWatch = g_signal_connect(WebOf(view), "load-changed", G_CALLBACK(RecordLoad), &loads);
    const gulong refusalWatch =
        g_signal_connect(WebOf(view), "load-failed-with-tls-errors", G_CALLBACK(RecordRefusal), &loads);
    auto navigate = [&](const std::string& url) {
        loads = LoadRecord();
        view->Navigate(url);
    };
    auto idle = [&] { return !loads.finished.empty() && !webkit_web_view_is_loading(WebOf(view)); };
    const std::string url = services.HttpsUrl("/test/echo?type=text/html&" + services.TokenQuery());
    unsetenv("TARNWICK_CA_FILE");
    navigate(url);
    // Refused: WebKit's error page is the one page committed.
    EXPECT_TRUE(PumpUntil([&] { return idle() && loads.refusals == 1 && loads.committed == 1; }, 60000));
    EXPECT_EQ(std::count(loads.finished.begin(), loads.finished.end(), true), 0);
    setenv("TARNWICK_CA_FILE", services.CaFile().c_str(), 1);
    navigate(url);
    // Accepted: the refused load ends first, and the page's own load, started from that end,
    // is the one page committed.
    EXPECT_TRUE(PumpUntil([&] { return idle() && loads.finished.back(); }, 60000));
    EXPECT_FALSE(loads.finished.front());
    EXPECT_EQ(loads.committed, 1);
    EXPECT_EQ(loads.refusals, 0);  // the handler accepted the certificate and stopped the signal
    g_signal_handler_disconnect(WebOf(view), loadWatch);
    g_signal_handler_disconnect(WebOf(view), refusalWatch);
    EXPECT_EQ(plat::WebViewGetUri(view->Handle()), url);
}

std::string NamespaceOf(const std::string& process, const char* kind) {
    std::error_code error;
    return fs::read_symlink("/proc/" + process + "/ns/" + kind, error).string();
}

// Every web process, the reports' and the network pages', runs in a sandbox:
// namespaces of its own and a file system view without the member's files
// and without the program's web data, while the report (with a script beside
// it) still shows.
TEST_F(GtkWebView, WebProcessesRunSandboxedAndReportsStillShow) {
    form->SetCode("x");
    folder->Put("save/tarnwick.xml", "<settings/>");
    folder->Put("report/chart.js", "document.title = 'chart ' + document.getElementById('v').textContent;");
    WebViewForm* report = form->AddReportTab(
        "回測報告", folder->Put("report/sandboxed.html",
                                "<html><head><title>none</title></head><body><p id=v>ok</p>"
                                "<script src='chart.js'></script></body></html>"));
    WebViewForm page;
    page.deleteOnClose = false;
    ASSERT_TRUE(page.Create(form->Handle(), 2));
    page.NavigateToFile(folder->Put("page.html", "<title>page</title>"));
    // A file in each view's web data folder, which no web process may see.
    std::vector<std::string> planted;
    for (const char* kind : {"pages", "reports"}) {
        planted.push_back(WebHomes::data + "/tarnwick/web/" + kind + "/planted");
        std::ofstream(planted.back()) << "x";
    }
    ASSERT_TRUE(PumpUntil([&] { return Loaded(report, "chart ok") && Loaded(&page, "page"); }, 20000));
    int live = 0;
    for (const int id : OwnWebProcesses()) {
        const std::string process = std::to_string(id);
        const std::string root = "/proc/" + process + "/root";
        std::vector<std::string> shared;
        for (const char* kind : {"mnt", "pid", "net", "uts"})
            if (NamespaceOf(process, kind) == NamespaceOf("self", kind)) shared.push_back(kind);
        const bool seesSystem = fs::exists(root + "/usr");
        const bool seesSave = fs::exists(root + folder->path + "/save/tarnwick.xml");
        const bool seesWebData = std::any_of(planted.begin(), planted.end(),
                                             [&](const std::string& file) { return fs::exists(root + file); });
        // One an earlier view left may have ended meanwhile: only a process
        // still there when all was read counts.
        if (NamespaceOf(process, "mnt").empty()) continue;
        ++live;
        EXPECT_TRUE(shared.empty()) << process << " shares " << shared.front();
        EXPECT_TRUE(seesSystem) << process;
        EXPECT_FALSE(seesSave) << process;
        EXPECT_FALSE(seesWebData) << process;
    }
    EXPECT_GE(live, 2) << "a web process for the report and one for the page";
    page.Close();
}

}  // namespace
