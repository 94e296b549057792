// The clipboard service on the system clipboard of the linked window backend.
#include "clipboard/ClipboardService.h"
#include "plat/clipboard.h"
#include "text/TextConvert.h"

namespace {

// Text as the clipboard holds it: the caller's text up to its first zero byte,
// passed through UTF-16 as the system clipboard stores text. That makes it
// well-formed UTF-8: a character kept as two 3-byte-coded surrogates becomes
// one 4-byte sequence, and lone surrogates and malformed bytes become U+FFFD.
std::string ClipboardForm(const std::string& text) { return ToNarrow(ToWide(text)); }

class SystemClipboardService final : public ClipboardService {
public:
    bool GetText(std::string& text) override { return plat::GetClipboardText(text); }
    bool SetText(const std::string& text) override { return plat::SetClipboardText(ClipboardForm(text)); }
};

}  // namespace

std::unique_ptr<ClipboardService> CreateClipboardService() { return std::make_unique<SystemClipboardService>(); }
