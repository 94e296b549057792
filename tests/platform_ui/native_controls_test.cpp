// Native-kind windows on the recording fake: controls made with their window,
// their notifications, the editor and web view calls, and the focus rule.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "plat/editor.h"
#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "plat/webview.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace {

// Checks that a control is made, reports, takes the focus and dies together with the plat window
// that holds it. The fixture makes one host window; tests hang controls on it and act either as
// the user, through plat::fake, or as the program, through plain plat calls. HostProc logs what it
// receives in hostGot, and Commands() reads the notifications back out of that log. The log is
// shared, so a test that must not see earlier messages empties it just before the actions it
// counts.
std::vector<plat::Message> hostGot;

// Logs before it passes the message on, so the list keeps the order of arrival even when the
// default handling sends further messages. Any window made with the class "Host" logs here too,
// which the focus test uses for its editor.
plat::LResult HostProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    hostGot.push_back(plat::Message{w, m, wp, lp});
    return plat::DefWindowProc(w, m, wp, lp);
}

class NativeControls : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        hostGot.clear();
        plat::WindowClass cls;
        cls.name = "Host";
        cls.proc = HostProc;
        plat::RegisterWindowClass(cls);
        plat::CreateParams p;
        p.className = "Host";
        p.style = plat::WS_POPUP | plat::WS_VISIBLE;
        p.width = 400;
        p.height = 300;
        p.x = p.y = 0;
        host = plat::CreateWindow(p);
        ASSERT_NE(host, plat::kNoWindow);
    }
    void TearDown() override { plat::fake::Reset(); }

    // Makes a visible child of the host. Without a className the control gets the class name of
    // its kind and its messages bypass HostProc; with "Host" they are logged. The result is
    // kNoWindow when the kind is refused.
    plat::WindowId Control(plat::NativeKind kind, int id, const std::string& title = "",
                           const std::string& className = "") {
        plat::CreateParams p;
        p.className = className;
        p.kind = kind;
        p.controlId = id;
        p.parent = host;
        p.style = plat::WS_CHILD | plat::WS_VISIBLE;
        p.title = title;
        return plat::CreateWindow(p);
    }
    // The WM_COMMANDs the host received, as (control id, code, control).
    std::vector<std::tuple<int, int, plat::WindowId>> Commands() const {
        std::vector<std::tuple<int, int, plat::WindowId>> out;
        // Reads the whole log in order and leaves it as it is. A command packs the control id in
        // the low word of wParam and the notification code in the high word; lParam carries the
        // control's window.
        for (const auto& m : hostGot)
            if (m.message == plat::WM_COMMAND)
                out.emplace_back(plat::LowWord(m.wParam), plat::HighWord(m.wParam),
                                 static_cast<plat::WindowId>(m.lParam));
        return out;
    }
    plat::WindowId host = plat::kNoWindow;
};

TEST_F(NativeControls, EveryKindMakesItsControlWithTheWindowAndLosesItWithTheParent) {
    const std::pair<plat::NativeKind, const char*> kinds[] = {
        {plat::NativeKind::Button, "Button"},          {plat::NativeKind::Static, "Static"},
        {plat::NativeKind::Edit, "Edit"},              {plat::NativeKind::ComboBox, "ComboBox"},
        {plat::NativeKind::Tree, "SysTreeView32"},     {plat::NativeKind::List, "SysListView32"},
        {plat::NativeKind::Toolbar, "ToolbarWindow32"}, {plat::NativeKind::TabStrip, "SysTabControl32"},
        {plat::NativeKind::Editor, "Scintilla"},       {plat::NativeKind::WebView, "WebView"},
        {plat::NativeKind::LocalWebView, "WebView"},
    };
    std::vector<plat::WindowId> made;
    for (const auto& [kind, className] : kinds) {
        // The id comes from the number made so far: 100 for the button, up to 110 for the eleventh
        // kind. The window joins made only at the end of the round, so the id check below computes
        // the same number.
        const plat::WindowId w = Control(kind, 100 + static_cast<int>(made.size()));
        ASSERT_NE(w, plat::kNoWindow) << className;
        EXPECT_EQ(plat::GetClassName(w), className);
        EXPECT_EQ(plat::GetNativeKind(w), kind);
        EXPECT_EQ(plat::GetControlId(w), 100 + static_cast<int>(made.size()));
        ASSERT_NE(plat::fake::ControlOf(w), nullptr);
        EXPECT_EQ(plat::fake::ControlOf(w)->kind, kind);
        EXPECT_EQ(plat::fake::CountCalls("control.create", w), 1);
        made.push_back(w);
    }
    plat::DestroyWindow(host);
    // Only the host was destroyed. The fake still answers for a control after its window is gone,
    // and the count of 1 also catches a control destroyed twice.
    for (plat::WindowId w : made) {
        EXPECT_TRUE(plat::fake::ControlOf(w)->destroyed);
        EXPECT_EQ(plat::fake::CountCalls("control.destroy", w), 1);
    }
    // A program class keeps its own procedure around a control.
    EXPECT_EQ(plat::GetNativeKind(host), plat::NativeKind::Plain);
}

TEST_F(NativeControls, ControlsReportToTheirParentAsWin32ControlsDo) {
    const plat::WindowId edit = Control(plat::NativeKind::Edit, 7, "start");
    const plat::WindowId button = Control(plat::NativeKind::Button, 8, "確定");
    const plat::WindowId combo = Control(plat::NativeKind::ComboBox, 9);
    EXPECT_EQ(plat::GetWindowText(edit), "start");
    // Drops whatever the creation, with its starting text, sent to the host.
    hostGot.clear();

    EXPECT_TRUE(plat::fake::UserTypes(edit, "typed 文字"));
    EXPECT_EQ(plat::GetWindowText(edit), "typed 文字");
    EXPECT_TRUE(plat::SetWindowText(edit, "set"));
    EXPECT_TRUE(plat::SetWindowText(edit, "set"));  // unchanged: no notification
    EXPECT_TRUE(plat::fake::UserClicks(button));
    EXPECT_TRUE(plat::fake::UserTypes(combo, "2330"));
    plat::EnableWindow(button, false);
    // Three refused actions: a disabled button, a click on an edit, typing into a button. Each
    // returns false and must leave no command behind.
    EXPECT_FALSE(plat::fake::UserClicks(button));
    EXPECT_FALSE(plat::fake::UserClicks(edit));
    EXPECT_FALSE(plat::fake::UserTypes(button, "x"));

    using C = std::tuple<int, int, plat::WindowId>;
    // The whole list is compared, so order and absence count too: typing and the first set give
    // the edit's two entries, then come one click and one combo edit. The repeated set and the
    // refused actions add nothing.
    EXPECT_EQ(Commands(), (std::vector<C>{{7, plat::EN_CHANGE, edit},
                                          {7, plat::EN_CHANGE, edit},
                                          {8, plat::BN_CLICKED, button},
                                          {9, plat::CBN_EDITCHANGE, combo}}));
    EXPECT_EQ(plat::GetWindowText(button), "確定");
}

TEST_F(NativeControls, EditorKeepsItsTextAndReadOnlyState) {
    const plat::WindowId editor = Control(plat::NativeKind::Editor, 3);
    ASSERT_TRUE(plat::EditorAvailable());
    EXPECT_TRUE(plat::EditorSetText(editor, "print('霽')\n"));
    EXPECT_EQ(plat::EditorGetText(editor), "print('霽')\n");
    EXPECT_TRUE(plat::EditorSetReadOnly(editor, true));
    EXPECT_TRUE(plat::EditorIsReadOnly(editor));
    EXPECT_FALSE(plat::fake::UserTypes(editor, "x = 1"));
    EXPECT_TRUE(plat::EditorSetText(editor, "y = 2"));  // the program may still set it
    EXPECT_EQ(plat::EditorGetText(editor), "y = 2");
    EXPECT_TRUE(plat::EditorIsReadOnly(editor));
    using C = std::tuple<int, int, plat::WindowId>;
    // One entry for each EditorSetText call. The refused typing and the switch to read-only add
    // none, and as the log was not emptied here, neither does creating the editor.
    EXPECT_EQ(Commands(), (std::vector<C>{{3, plat::EN_CHANGE, editor}, {3, plat::EN_CHANGE, editor}}));

    // The calls name editors only.
    const plat::WindowId edit = Control(plat::NativeKind::Edit, 4);
    EXPECT_FALSE(plat::EditorSetText(edit, "no"));
    EXPECT_FALSE(plat::EditorSetReadOnly(host, true));
    EXPECT_EQ(plat::EditorGetText(edit), "");
}

TEST_F(NativeControls, WebViewNavigatesAndMissingCapabilitiesRefuseTheirKind) {
    const plat::WindowId view = Control(plat::NativeKind::WebView, 5);
    EXPECT_EQ(plat::WebViewGetUri(view), "");
    EXPECT_TRUE(plat::WebViewNavigate(view, "file:///tmp/report.html"));
    EXPECT_EQ(plat::WebViewGetUri(view), "file:///tmp/report.html");
    EXPECT_EQ(plat::fake::CountCalls("webview.navigate", view), 1);
    EXPECT_FALSE(plat::WebViewNavigate(host, "https://example.test/"));
    const plat::WindowId report = Control(plat::NativeKind::LocalWebView, 7);
    EXPECT_TRUE(plat::WebViewNavigate(report, "file:///tmp/other.html"));
    EXPECT_EQ(plat::WebViewGetUri(report), "file:///tmp/other.html");

    plat::fake::SetWebViewAvailable(false);
    plat::fake::SetEditorAvailable(false);
    EXPECT_FALSE(plat::WebViewAvailable());
    EXPECT_FALSE(plat::EditorAvailable());
    // Counted before the refused creations, so that a window made first and abandoned when its
    // control failed would show as an extra child.
    const int children = plat::GetChildCount(host);
    EXPECT_EQ(Control(plat::NativeKind::WebView, 6), plat::kNoWindow);
    EXPECT_EQ(Control(plat::NativeKind::LocalWebView, 6), plat::kNoWindow);
    EXPECT_EQ(Control(plat::NativeKind::Editor, 6), plat::kNoWindow);
    EXPECT_EQ(plat::GetChildCount(host), children);
    EXPECT_NE(Control(plat::NativeKind::Tree, 6), plat::kNoWindow);
}

// The focus rule: the window is the focus while the toolkit's focus is in its
// client area or its control; moving between the two changes nothing.
TEST_F(NativeControls, FocusInsideAnEmbeddedControlStaysWithItsWindow) {
    // The editor has a class of the program's (as the program's editor window
    // has), so its focus messages are seen.
    const plat::WindowId editor = Control(plat::NativeKind::Editor, 1, "", "Host");
    // Has no class of the program's, so the messages sent to it do not reach hostGot.
    const plat::WindowId tree = Control(plat::NativeKind::Tree, 2);
    auto focusMessages = [] {
        std::vector<std::pair<plat::WindowId, std::uint32_t>> out;
        for (const auto& m : hostGot)
            if (m.message == plat::WM_SETFOCUS || m.message == plat::WM_KILLFOCUS) out.emplace_back(m.window, m.message);
        return out;
    };

    using Focus = std::vector<std::pair<plat::WindowId, std::uint32_t>>;
    hostGot.clear();
    plat::SetFocus(editor);  // puts the toolkit's focus into the control
    EXPECT_EQ(plat::fake::CountCalls("focus", editor), 1);
    EXPECT_EQ(plat::GetFocus(), editor);
    EXPECT_EQ(focusMessages(), (Focus{{editor, plat::WM_SETFOCUS}}));

    // The user clicks around inside the editor: its client area, its control.
    hostGot.clear();
    plat::fake::UserFocuses(editor);
    plat::fake::UserFocuses(editor);
    EXPECT_EQ(plat::GetFocus(), editor);
    EXPECT_TRUE(focusMessages().empty());

    // From the host's own client area into the tree's control: an ordinary move.
    plat::SetFocus(host);
    // Emptied after the host has taken the focus from the editor, so only the move to the tree is
    // seen. The list then holds just the host's loss, because the tree's own messages are not
    // logged.
    hostGot.clear();
    plat::fake::UserFocuses(tree);
    EXPECT_EQ(plat::GetFocus(), tree);
    EXPECT_EQ(focusMessages(), (Focus{{host, plat::WM_KILLFOCUS}}));
    EXPECT_EQ(plat::fake::CountCalls("focus", tree), 0);  // the toolkit moved it; nothing to repeat

    // Another program takes the focus; a top-level window without it cannot.
    plat::CreateParams other;
    other.className = "Host";
    // Has no parent, so it is a second top-level window beside the host. Its loss must change
    // nothing, as the focus lies in the host's tree; the host's loss clears the focus, though a
    // child holds it and not the host itself.
    const plat::WindowId otherTop = plat::CreateWindow(other);
    plat::fake::ProgramLosesFocus(otherTop);
    EXPECT_EQ(plat::GetFocus(), tree);
    plat::fake::ProgramLosesFocus(host);
    EXPECT_EQ(plat::GetFocus(), plat::kNoWindow);
}

}  // namespace
