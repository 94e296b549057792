// The in-memory clipboard of the fake window backend.
#include "plat/clipboard.h"
#include "plat/fake_clipboard.h"

namespace plat::fake {
namespace {

struct FakeClipboard {
    ClipboardContent content = ClipboardContent::Empty;
    std::string text;
    bool failing = false;
    int reads = 0;
    int writes = 0;
};

FakeClipboard& Clipboard() {
    static FakeClipboard clipboard;
    return clipboard;
}

// Changes only what is held. The counters and the failure switch stay as they were, so content
// planted by a test does not count as a write and works even while failing is set.
void Hold(ClipboardContent content, const std::string& text) {
    Clipboard().content = content;
    Clipboard().text = text;
}

}  // namespace

ClipboardContent ClipboardHolds() { return Clipboard().content; }
const std::string& ClipboardText() { return Clipboard().text; }

void SetForeignClipboardText(const std::string& utf8) { Hold(ClipboardContent::Text, utf8); }
void SetForeignClipboardImage() { Hold(ClipboardContent::ImageOnly, {}); }
void EmptyClipboard() { Hold(ClipboardContent::Empty, {}); }

void SetClipboardFailure(bool fail) { Clipboard().failing = fail; }

int ClipboardReads() { return Clipboard().reads; }
int ClipboardWrites() { return Clipboard().writes; }

void ResetClipboard() { Clipboard() = FakeClipboard{}; }

}  // namespace plat::fake

namespace plat {

// Counts the read before it can fail, so refused reads count too. On false, utf8 is left
// untouched.
bool GetClipboardText(std::string& utf8) {
    auto& clipboard = fake::Clipboard();
    ++clipboard.reads;
    if (clipboard.failing || clipboard.content != fake::ClipboardContent::Text) return false;
    // Text ends at its first zero byte: "ab\0cd" reads as "ab". Without one, find gives npos and
    // substr takes the whole text.
    utf8 = clipboard.text.substr(0, clipboard.text.find('\0'));
    return true;
}

// A failed write is counted but leaves the earlier content in place.
bool SetClipboardText(const std::string& utf8) {
    auto& clipboard = fake::Clipboard();
    ++clipboard.writes;
    if (clipboard.failing) return false;
    fake::Hold(fake::ClipboardContent::Text, utf8);
    return true;
}

// The in-memory clipboard reads no other program's transfer: nothing to bound.
void SetClipboardReadLimits(std::size_t, std::uint32_t) {}

}  // namespace plat
