// The recording fakes of the native controls: common controls, the code
// editor and the web view keep their state in memory and log each native call.
#include <map>

#include "fake_internal.h"
#include "native_controls.h"
#include "plat/fake.h"
#include "plat/widgets.h"
#include "ui_core.h"

namespace plat::fake {
namespace {

struct ControlsState {
    std::map<WindowId, Control> controls;
    bool editorAvailable = true;
    bool webViewAvailable = true;
};

ControlsState& Controls() {
    static ControlsState state;
    return state;
}

Control* Find(WindowId window) {
    auto& controls = Controls().controls;
    auto it = controls.find(window);
    return it == controls.end() || it->second.destroyed ? nullptr : &it->second;
}

// The parts every capability shares: a record per control.
template <typename Base>
class RecordingControls : public Base {
public:
    bool CreateControl(WindowId window, const CreateParams& params) override {
        Control c;
        c.kind = params.kind;
        c.controlId = params.controlId;
        if (KindHasText(params.kind)) c.text = params.title;
        Controls().controls[window] = c;
        internal::RecordCall("control.create", window);
        return true;
    }
    void DestroyControl(WindowId window) override {
        if (Control* c = Find(window)) c->destroyed = true;
        internal::RecordCall("control.destroy", window);
    }
};

class FakeWidgets final : public RecordingControls<detail::WidgetsBackend> {
public:
    void SetText(WindowId window, const std::string& utf8) override {
        Control* c = Find(window);
        if (!c) return;
        const bool changed = c->text != utf8;
        c->text = utf8;
        internal::RecordCall("control.text", window);
        if (changed && c->kind == NativeKind::Edit) detail::NotifyParent(window, EN_CHANGE);
    }
    std::string GetText(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->text : std::string();
    }
};

class FakeEditor final : public RecordingControls<detail::EditorBackend> {
public:
    void SetText(WindowId window, const std::string& utf8) override {
        Control* c = Find(window);
        if (!c) return;
        c->text = utf8;
        internal::RecordCall("editor.text", window);
        detail::NotifyParent(window, EN_CHANGE);
    }
    std::string GetText(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->text : std::string();
    }
    void SetReadOnly(WindowId window, bool readOnly) override {
        if (Control* c = Find(window)) c->readOnly = readOnly;
        internal::RecordCall("editor.readonly", window);
    }
    bool IsReadOnly(WindowId window) override {
        const Control* c = Find(window);
        return c && c->readOnly;
    }
};

class FakeWebView final : public RecordingControls<detail::WebViewBackend> {
public:
    void Navigate(WindowId window, const std::string& uri) override {
        if (Control* c = Find(window)) c->uri = uri;
        internal::RecordCall("webview.navigate", window);
    }
    std::string Uri(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->uri : std::string();
    }
};

FakeWidgets widgets;
FakeEditor editor;
FakeWebView webView;

}  // namespace

const Control* ControlOf(WindowId window) {
    auto& controls = Controls().controls;
    auto it = controls.find(window);
    return it == controls.end() ? nullptr : &it->second;
}

void SetEditorAvailable(bool available) { Controls().editorAvailable = available; }
void SetWebViewAvailable(bool available) { Controls().webViewAvailable = available; }

bool UserTypes(WindowId control, const std::string& text) {
    Control* c = Find(control);
    if (!c) return false;
    switch (c->kind) {
    case NativeKind::Edit:
        c->text = text;
        detail::NotifyParent(control, EN_CHANGE);
        return true;
    case NativeKind::ComboBox:
        c->text = text;
        detail::NotifyParent(control, CBN_EDITCHANGE);
        return true;
    case NativeKind::Editor:
        if (c->readOnly) return false;
        c->text = text;
        detail::NotifyParent(control, EN_CHANGE);
        return true;
    default:
        return false;
    }
}

bool UserClicks(WindowId button) {
    const Control* c = Find(button);
    if (!c || c->kind != NativeKind::Button || !IsWindowEnabled(button)) return false;
    detail::NotifyParent(button, BN_CLICKED);
    return true;
}

void UserFocuses(WindowId window) { detail::NativeFocusMoved(detail::TopLevelOf(window), window); }

void ProgramLosesFocus(WindowId topLevel) { detail::NativeFocusMoved(topLevel, kNoWindow); }

void internal::ResetControls() { Controls() = ControlsState{}; }

}  // namespace plat::fake

namespace plat::detail {

WidgetsBackend* GetWidgetsBackend() { return &fake::widgets; }
EditorBackend* GetEditorBackend() { return fake::Controls().editorAvailable ? &fake::editor : nullptr; }
WebViewBackend* GetWebViewBackend() { return fake::Controls().webViewAvailable ? &fake::webView : nullptr; }

}  // namespace plat::detail
