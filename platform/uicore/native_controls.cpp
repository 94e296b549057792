// The calls of plat/editor.h and plat/webview.h and the shared parts of
// native-kind windows, on top of the capability a backend supplies.
#include "native_controls.h"

#include "plat/editor.h"
#include "plat/webview.h"
#include "plat/widgets.h"

namespace plat {

const char* NativeKindClassName(NativeKind kind) {
    switch (kind) {
    case NativeKind::Plain: return "";
    case NativeKind::Button: return "Button";
    case NativeKind::Static: return "Static";
    case NativeKind::Edit: return "Edit";
    case NativeKind::ComboBox: return "ComboBox";
    case NativeKind::Tree: return "SysTreeView32";
    case NativeKind::List: return "SysListView32";
    case NativeKind::Toolbar: return "ToolbarWindow32";
    case NativeKind::TabStrip: return "SysTabControl32";
    case NativeKind::Editor: return "Scintilla";
    case NativeKind::WebView: return "WebView";
    }
    return "";
}

namespace {

detail::EditorBackend* EditorOf(WindowId window) {
    return GetNativeKind(window) == NativeKind::Editor ? detail::GetEditorBackend() : nullptr;
}

detail::WebViewBackend* WebViewOf(WindowId window) {
    return GetNativeKind(window) == NativeKind::WebView ? detail::GetWebViewBackend() : nullptr;
}

}  // namespace

namespace detail {

void NotifyParent(WindowId control, std::uint16_t code) {
    const WindowId parent = GetParent(control);
    if (parent == kNoWindow) return;
    SendMessage(parent, WM_COMMAND, MakeWParam(GetControlId(control), code), static_cast<LParam>(control));
}

}  // namespace detail

bool EditorAvailable() { return detail::GetEditorBackend() != nullptr; }

bool EditorSetText(WindowId editor, const std::string& utf8) {
    detail::EditorBackend* backend = EditorOf(editor);
    if (!backend) return false;
    backend->SetText(editor, utf8);
    return true;
}

std::string EditorGetText(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->GetText(editor) : std::string();
}

bool EditorSetReadOnly(WindowId editor, bool readOnly) {
    detail::EditorBackend* backend = EditorOf(editor);
    if (!backend) return false;
    backend->SetReadOnly(editor, readOnly);
    return true;
}

bool EditorIsReadOnly(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend && backend->IsReadOnly(editor);
}

bool WebViewAvailable() { return detail::GetWebViewBackend() != nullptr; }

bool WebViewNavigate(WindowId view, const std::string& uri) {
    detail::WebViewBackend* backend = WebViewOf(view);
    if (!backend) return false;
    backend->Navigate(view, uri);
    return true;
}

std::string WebViewGetUri(WindowId view) {
    detail::WebViewBackend* backend = WebViewOf(view);
    return backend ? backend->Uri(view) : std::string();
}

}  // namespace plat
