#include "plat/fake_ime.h"

namespace plat {
namespace {

std::vector<fake::ImeCall>& Calls() {
    static std::vector<fake::ImeCall> calls;
    return calls;
}
bool available = true;

}  // namespace

bool ImeHasContext(WindowId window) { return available && IsWindow(window); }

void ImeSetCompositionFont(WindowId window, const ImeFont& font) {
    fake::ImeCall call;
    call.kind = fake::ImeCall::Font;
    call.window = window;
    call.font = font;
    Calls().push_back(call);
}

void ImeSetCompositionWindow(WindowId window, Point client) {
    fake::ImeCall call;
    call.kind = fake::ImeCall::Window;
    call.window = window;
    call.point = client;
    Calls().push_back(call);
}

void ImeSetOpenStatus(WindowId window, bool open) {
    fake::ImeCall call;
    call.kind = fake::ImeCall::Open;
    call.window = window;
    call.open = open;
    Calls().push_back(call);
}

namespace fake {

const std::vector<ImeCall>& ImeCalls() { return Calls(); }
void ClearImeCalls() { Calls().clear(); }
void SetImeAvailable(bool value) { available = value; }

}  // namespace fake
}  // namespace plat
