// Native-kind windows and the queue's rules on the GTK backend (under
// xvfb-run): a GTK entry in its window's client area, the focus rule, a
// worker posting faster than the UI thread dispatches, and the UI-thread check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/GObjectWatch.h"
#include "gui/GuiTestSupport.h"
#include "gtk_host.h"
#include "plat/clock.h"
#include "plat/ui_queue.h"
#include "plat/editor.h"
#include "plat/webview.h"
#include "plat/widgets.h"
#include "plat/window.h"
#include "support/LoadRule.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

namespace {

namespace gtk = plat::detail::gtk;

std::vector<plat::Message> got;

plat::LResult RecordProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == plat::WM_COMMAND || m == plat::WM_SETFOCUS || m == plat::WM_KILLFOCUS || m == plat::WM_TIMER)
        got.push_back(plat::Message{w, m, wp, lp});
    return plat::DefWindowProc(w, m, wp, lp);
}

class GtkNative : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        got.clear();
        plat::WindowClass cls;
        cls.name = "GuiRecord";
        cls.proc = RecordProc;
        plat::RegisterWindowClass(cls);
        host = Make(plat::kNoWindow, plat::NativeKind::Plain, plat::WS_POPUP | plat::WS_VISIBLE, {0, 0, 400, 300});
        ASSERT_NE(host, plat::kNoWindow);
    }
    // The host goes, and every GTK object of it and its controls with it.
    void TearDown() override {
        watch.WatchWindow(host);
        plat::DestroyWindow(host);
        EXPECT_TRUE(PumpUntil([&] { return watch.Alive() == 0; }, 2000)) << "still alive: " << watch.AliveTypes();
    }

    static plat::WindowId Make(plat::WindowId parent, plat::NativeKind kind, std::uint32_t style, plat::Rect r,
                               int id = 0, const std::string& className = "GuiRecord") {
        plat::CreateParams p;
        p.className = className;
        p.kind = kind;
        p.controlId = id;
        p.parent = parent;
        p.style = style;
        p.x = r.left;
        p.y = r.top;
        p.width = r.Width();
        p.height = r.Height();
        return plat::CreateWindow(p);
    }
    std::vector<std::pair<plat::WindowId, std::uint32_t>> FocusMessages() const {
        std::vector<std::pair<plat::WindowId, std::uint32_t>> out;
        for (const auto& m : got)
            if (m.message == plat::WM_SETFOCUS || m.message == plat::WM_KILLFOCUS) out.emplace_back(m.window, m.message);
        return out;
    }

    plat::WindowId host = plat::kNoWindow;
    GObjectWatch watch;
};

TEST_F(GtkNative, EditControlFillsItsWindowAndReportsTyping) {
    const plat::WindowId edit =
        Make(host, plat::NativeKind::Edit, plat::WS_CHILD | plat::WS_VISIBLE, {10, 10, 210, 40}, 42, "");
    ASSERT_NE(edit, plat::kNoWindow);
    EXPECT_EQ(plat::GetClassName(edit), "Edit");
    GtkWidget* entry = gtk::EmbeddedControl(edit);
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_EQ(gtk_widget_get_parent(entry), gtk::ClientContainer(edit));
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(entry); }));

    // The user types into the entry: the parent hears of it, the text is the window's.
    plat::SetFocus(edit);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(gtk::TopLevelWidget(host))), entry);
    got.clear();
    SendKey(gtk_widget_get_window(gtk::TopLevelWidget(host)), GDK_KEY_PRESS, GDK_KEY_a);
    EXPECT_EQ(plat::GetWindowText(edit), "a");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().message, plat::WM_COMMAND);
    EXPECT_EQ(got.back().wParam, plat::MakeWParam(42, plat::EN_CHANGE));
    EXPECT_EQ(got.back().lParam, static_cast<plat::LParam>(edit));
    plat::SetWindowText(edit, "台積電");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "台積電");

    // The control follows its window's size.
    plat::SetWindowPos(edit, 0, 0, 300, 40, plat::SWP_NOMOVE);
    EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_allocated_width(entry) == 300; }))
        << gtk_widget_get_allocated_width(entry);
}

TEST_F(GtkNative, EveryCommonKindIsItsGtkWidgetAndReportsToItsParent) {
    // Where SetFocus puts the toolkit's focus: the control, its inner widget
    // (a combo box's entry, a tree's view), or for a control that takes no
    // focus the window's own client area.
    enum class Focus { Control, Inner, Client };
    struct Case {
        plat::NativeKind kind;
        GType type;
        Focus focus;
    };
    const Case cases[] = {
        {plat::NativeKind::Button, GTK_TYPE_BUTTON, Focus::Control},
        {plat::NativeKind::Static, GTK_TYPE_LABEL, Focus::Client},
        {plat::NativeKind::Edit, GTK_TYPE_ENTRY, Focus::Control},
        {plat::NativeKind::ComboBox, GTK_TYPE_COMBO_BOX_TEXT, Focus::Inner},
        {plat::NativeKind::Tree, GTK_TYPE_SCROLLED_WINDOW, Focus::Inner},
        {plat::NativeKind::List, GTK_TYPE_SCROLLED_WINDOW, Focus::Inner},
        {plat::NativeKind::Toolbar, GTK_TYPE_TOOLBAR, Focus::Client},
        {plat::NativeKind::TabStrip, GTK_TYPE_NOTEBOOK, Focus::Control},
    };
    int id = 1;
    for (const Case& c : cases) {
        const plat::WindowId w = Make(host, c.kind, plat::WS_CHILD | plat::WS_VISIBLE, {0, 0, 120, 30}, id++, "");
        ASSERT_NE(w, plat::kNoWindow) << plat::NativeKindClassName(c.kind);
        GtkWidget* control = gtk::EmbeddedControl(w);
        EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(control, c.type)) << plat::NativeKindClassName(c.kind);
        GtkWidget* focused = c.focus == Focus::Control ? control
                             : c.focus == Focus::Inner ? gtk_bin_get_child(GTK_BIN(control))
                                                       : gtk::ClientContainer(w);
        plat::SetFocus(w);
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(gtk::TopLevelWidget(host))), focused)
            << plat::NativeKindClassName(c.kind);
        EXPECT_EQ(plat::GetFocus(), w);
    }
    EXPECT_TRUE(plat::EditorAvailable());
    EXPECT_TRUE(plat::WebViewAvailable());

    const plat::WindowId button = plat::GetChild(host, 0);
    const plat::WindowId label = plat::GetChild(host, 1);
    got.clear();
    gtk_button_clicked(GTK_BUTTON(gtk::EmbeddedControl(button)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, plat::MakeWParam(1, plat::BN_CLICKED));
    plat::SetWindowText(label, "成交量");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk::EmbeddedControl(label))), "成交量");
    EXPECT_EQ(plat::GetWindowText(button), "");
}

// Focus moving into the control embedded in a window leaves that window the
// focus; moving into it from another window is an ordinary change.
TEST_F(GtkNative, FocusInsideAnEmbeddedControlStaysWithItsWindow) {
    const plat::WindowId combo =
        Make(host, plat::NativeKind::ComboBox, plat::WS_CHILD | plat::WS_VISIBLE, {10, 10, 210, 40}, 5);
    ASSERT_NE(combo, plat::kNoWindow);
    GtkWidget* toplevel = gtk::TopLevelWidget(host);
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(gtk::EmbeddedControl(combo)));
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(entry); }));
    using Focus = std::vector<std::pair<plat::WindowId, std::uint32_t>>;

    plat::SetFocus(host);
    got.clear();
    gtk_widget_grab_focus(gtk::ClientContainer(combo));  // a click on the window's own area
    EXPECT_EQ(plat::GetFocus(), combo);
    EXPECT_EQ(FocusMessages(), (Focus{{host, plat::WM_KILLFOCUS}, {combo, plat::WM_SETFOCUS}}));

    got.clear();
    gtk_widget_grab_focus(entry);  // on into its control
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(toplevel)), entry);
    EXPECT_EQ(plat::GetFocus(), combo);
    EXPECT_TRUE(FocusMessages().empty());

    // SetFocus puts the toolkit's focus into the control.
    plat::SetFocus(host);
    plat::SetFocus(combo);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(toplevel)), entry);

    // Another program takes the desktop's focus, and gives it back.
    got.clear();
    SendFocusChange(gtk_widget_get_window(toplevel), false);
    EXPECT_EQ(plat::GetFocus(), plat::kNoWindow);
    SendFocusChange(gtk_widget_get_window(toplevel), true);
    EXPECT_EQ(plat::GetFocus(), combo);
    EXPECT_EQ(FocusMessages(), (Focus{{combo, plat::WM_KILLFOCUS}, {combo, plat::WM_SETFOCUS}}));
}

struct Reply {
    static inline std::atomic<int> alive{0};
    Reply() { ++alive; }
    ~Reply() { --alive; }
};

plat::LResult ReplyProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == plat::WM_APP) {
        std::unique_ptr<Reply> reply(reinterpret_cast<Reply*>(lp));
        return 0;
    }
    return RecordProc(w, m, wp, lp);
}

// A worker keeps the queue full: the main loop still gets its passes and the
// timer its ticks, and the replies of a window that goes are freed.
TEST_F(GtkNative, FastPosterStarvesNeitherTheLoopNorTheTimers) {
    plat::WindowClass cls;
    cls.name = "GuiReplies";
    cls.proc = ReplyProc;
    plat::RegisterWindowClass(cls);
    const plat::WindowId target =
        Make(host, plat::NativeKind::Plain, plat::WS_CHILD, {0, 0, 10, 10}, 0, "GuiReplies");
    plat::SetTimer(target, 1, 20);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) {
            if (plat::PendingMessageCount() < 2000)
                plat::PostOwned(target, plat::WM_APP, 0, std::make_unique<Reply>());
            else
                std::this_thread::yield();
        }
    });
    int passes = 0;
    load_rule::Deadline deadline{std::chrono::seconds(5)};
    auto ticks = [] {
        return std::count_if(got.begin(), got.end(), [](const auto& m) { return m.message == plat::WM_TIMER; });
    };
    while (ticks() < 3 && !deadline.Passed()) {
        plat::PumpMessages();
        ++passes;
    }
    EXPECT_GE(ticks(), 3);
    EXPECT_GE(passes, 3);
    plat::DestroyWindow(target);  // replies still queued and still coming
    plat::SleepMs(20);
    stop = true;
    worker.join();
    plat::PumpMessages();
    EXPECT_EQ(Reply::alive, 0);
}

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST_F(GtkNative, WindowCallFromAWorkerAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const plat::WindowId w = host;
    EXPECT_DEATH(std::thread([w] { plat::SetWindowText(w, "x"); }).join(), "other than the UI thread");
}
#endif

// The shown file chooser of a running save dialog (or any, shown or not), or null.
GtkWidget* ShownFileChooser(bool shownOnly = true) {
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it && !found; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && (!shownOnly || gtk_widget_get_mapped(GTK_WIDGET(it->data))))
            found = GTK_WIDGET(it->data);
    g_list_free(tops);
    return found;
}

// Every critical or warning GLib, GObject, GDK or GTK logs while it lives.
class LoggedTroubles {
public:
    LoggedTroubles() {
        for (const char* domain : kDomains)
            handlers_.push_back(g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                +[](const gchar* domain, GLogLevelFlags, const gchar* message, gpointer lines) {
                    static_cast<std::vector<std::string>*>(lines)->push_back(std::string(domain) + ": " + message);
                },
                &lines));
    }
    ~LoggedTroubles() {
        for (std::size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
    }
    std::vector<std::string> lines;

private:
    static constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject"};
    std::vector<guint> handlers_;
};

// The save dialog (匯出報告's) closed by each road: it answers no path, goes once and leaves no
// critical behind (Escape and the close button let GTK destroy it before the program did too).
TEST_F(GtkNative, TheSaveDialogClosedByEveryRoadAnswersNothingAndGoesCleanly) {
    const struct {
        const char* what;
        void (*close)(GtkWidget* chooser);
    } roads[] = {
        // GTK finds a key's bindings by its key code, as the X server sends it.
        {"Escape",
         [](GtkWidget* chooser) {
             GdkEvent* key = NewEvent(GDK_KEY_PRESS, gtk_widget_get_window(chooser));
             key->key.keyval = GDK_KEY_Escape;
             GdkKeymapKey* keys = nullptr;
             gint count = 0;
             if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                                   GDK_KEY_Escape, &keys, &count) && count > 0)
                 key->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
             g_free(keys);
             gdk_event_put(key);
             gdk_event_free(key);
         }},
        {"the close button",
         [](GtkWidget* chooser) {
             GdkEvent* request = gdk_event_new(GDK_DELETE);
             request->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(chooser)));
             request->any.send_event = TRUE;
             gdk_event_put(request);
             gdk_event_free(request);
         }},
        {"取消",
         [](GtkWidget* chooser) {
             gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL)));
         }},
    };
    // A folder of its own: the chooser reads the folder it opens in, which takes seconds for a
    // crowded /tmp.
    gchar* folder = g_dir_make_tmp("save-dialog-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        LoggedTroubles troubles;
        // Closes the chooser by the road once it shows (polled from the dialog's own loop); one
        // the road left open is cancelled after a while, so the loop ends either way.
        struct Closer {
            void (*close)(GtkWidget*);
            std::optional<load_rule::Deadline> closing;
            bool stuck = false;
            bool over = false;
        } closer{road.close, std::nullopt};
        const guint poll = g_timeout_add(20, +[](gpointer data) -> gboolean {
            auto* c = static_cast<Closer*>(data);
            GtkWidget* chooser = ShownFileChooser();
            if (c->closing && !chooser) return (c->over = true, G_SOURCE_REMOVE);
            if (!chooser) return G_SOURCE_CONTINUE;
            if (!c->closing) {
                c->closing.emplace(std::chrono::seconds(20));
                c->close(chooser);
            } else if (c->closing->Passed()) {
                c->stuck = true;
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
                return (c->over = true, G_SOURCE_REMOVE);
            }
            return G_SOURCE_CONTINUE;
        }, &closer);
        const std::string path = plat::SaveFileDialog(host, "Tarnwick", "HTML File", "*.html", "report.html", folder);
        const bool shown = PumpUntil([&] { return closer.closing && !ShownFileChooser(); });
        if (!closer.over) g_source_remove(poll);
        ASSERT_TRUE(shown) << "the chooser never showed";
        EXPECT_FALSE(closer.stuck) << "the road left the chooser open";
        EXPECT_EQ(path, "");
        plat::PumpMessages();
        EXPECT_EQ(ShownFileChooser(), nullptr);
        // Destroyed once GTK's own work on it (the folder's first read) is over: nothing of it
        // runs after it went.
        EXPECT_TRUE(PumpUntil([] { return ShownFileChooser(false) == nullptr; }, 5000)) << "the chooser stays";
        EXPECT_TRUE(troubles.lines.empty()) << troubles.lines.front();
    }
    g_rmdir(folder);
    g_free(folder);
}

// A multi-line field's and the console's first character stand clear of the field's left side.
TEST_F(GtkNative, MultiLineFieldsAndTheConsoleKeepTheirTextOffTheLeftSide) {
    const plat::WindowId field = Make(host, plat::NativeKind::Edit, plat::WS_CHILD | plat::WS_VISIBLE | plat::ES_MULTILINE,
                                      {10, 10, 200, 100}, 1, "");
    const plat::WindowId console =
        Make(host, plat::NativeKind::Console, plat::WS_CHILD | plat::WS_VISIBLE, {10, 120, 200, 220}, 2, "");
    for (const plat::WindowId control : {field, console}) {
        GtkWidget* scrolled = gtk::EmbeddedControl(control);
        ASSERT_NE(scrolled, nullptr);
        GtkTextView* view = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(scrolled)));
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(view), "x", -1);
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)); }));
        GtkTextIter first;
        gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &first);
        GdkRectangle at{};
        gtk_text_view_get_iter_location(view, &first, &at);
        int x = 0, y = 0;
        gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, at.x, at.y, &x, &y);
        EXPECT_GE(x, 4) << (control == field ? "the field" : "the console");
    }
}

// The page strip's marked button keeps the mark colour and the others their
// own colour, also while the window is disabled (a modal box is open over
// it). Before, every button of a disabled window took the mark colour.
TEST_F(GtkNative, OnlyTheMarkedToolbarButtonTakesTheMarkColour) {
    const plat::WindowId strip =
        Make(host, plat::NativeKind::Toolbar, plat::WS_CHILD | plat::WS_VISIBLE, {0, 0, 80, 240}, 3, "");
    ASSERT_NE(strip, plat::kNoWindow);
    for (int command = 1; command <= 3; ++command) {
        ASSERT_TRUE(plat::ToolbarAddButton(strip, plat::ToolbarButton{command, "tip", "", "", 0}));
        ASSERT_TRUE(plat::ToolbarSetButtonText(strip, command, "頁" + std::to_string(command)));
    }
    const plat::ColorRef text = plat::Rgb(147, 148, 174);
    const plat::ColorRef mark = plat::Rgb(41, 43, 97);
    ASSERT_TRUE(plat::SetControlColors(strip, text, plat::Rgb(229, 229, 235)));
    ASSERT_TRUE(plat::ToolbarSetMarkColor(strip, mark));
    ASSERT_TRUE(plat::ToolbarEnableButton(strip, 2, false));
    GtkWidget* toolbar = gtk::EmbeddedControl(strip);
    ASSERT_NE(toolbar, nullptr);
    // The colour of each button's label as the style gives it, as 0xBBGGRR.
    const auto labelColours = [&] {
        std::vector<plat::ColorRef> colours;
        for (int at = 0; at < gtk_toolbar_get_n_items(GTK_TOOLBAR(toolbar)); ++at) {
            GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(toolbar), at);
            // The tool button's label: the first GtkLabel below its button.
            GtkWidget* shown = nullptr;
            std::vector<GtkWidget*> open{gtk_bin_get_child(GTK_BIN(item))};
            while (!open.empty() && shown == nullptr) {
                GtkWidget* widget = open.back();
                open.pop_back();
                if (GTK_IS_LABEL(widget)) shown = widget;
                if (GTK_IS_CONTAINER(widget)) {
                    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
                    for (GList* child = children; child != nullptr; child = child->next)
                        open.push_back(GTK_WIDGET(child->data));
                    g_list_free(children);
                }
            }
            if (shown == nullptr) return colours;
            GtkStyleContext* style = gtk_widget_get_style_context(shown);
            GdkRGBA colour{};
            gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
            const auto byte = [](double part) { return static_cast<int>(part * 255.0 + 0.5); };
            colours.push_back(plat::Rgb(byte(colour.red), byte(colour.green), byte(colour.blue)));
        }
        return colours;
    };
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(toolbar); }));
    EXPECT_EQ(labelColours(), (std::vector<plat::ColorRef>{text, mark, text}));
    plat::EnableWindow(host, false);
    EXPECT_EQ(labelColours(), (std::vector<plat::ColorRef>{text, mark, text})) << "with the window disabled";
    plat::EnableWindow(host, true);
    ASSERT_TRUE(plat::ToolbarEnableButton(strip, 2, true));
    ASSERT_TRUE(plat::ToolbarEnableButton(strip, 3, false));
    EXPECT_EQ(labelColours(), (std::vector<plat::ColorRef>{text, text, mark}));
}

}  // namespace
