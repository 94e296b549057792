/*
 * Logs the composition font, position and open-status calls in one shared list that tests read and
 * clear, and answers the context query from a switch that starts on. The setters log whatever the
 * switch or the window says.
 */
#include "plat/fake_ime.h"

namespace plat {
namespace {

std::vector<fake::ImeCall>& Calls() {
    static std::vector<fake::ImeCall> calls;
    return calls;
}
bool available = true;

// The reference points into the vector, so the field must be filled in before another call is
// recorded.
fake::ImeCall& Record(fake::ImeCall::Kind kind, WindowId window) {
    fake::ImeCall& call = Calls().emplace_back();
    call.kind = kind;
    call.window = window;
    return call;
}

}  // namespace

bool ImeHasContext(WindowId window) { return available && IsWindow(window); }

void ImeSetCompositionFont(WindowId window, const ImeFont& font) { Record(fake::ImeCall::Font, window).font = font; }

void ImeSetCompositionWindow(WindowId window, Point client) { Record(fake::ImeCall::Window, window).point = client; }

void ImeSetOpenStatus(WindowId window, bool open) { Record(fake::ImeCall::Open, window).open = open; }

namespace fake {

const std::vector<ImeCall>& ImeCalls() { return Calls(); }
void ClearImeCalls() { Calls().clear(); }
void SetImeAvailable(bool value) { available = value; }

}  // namespace fake
}  // namespace plat
