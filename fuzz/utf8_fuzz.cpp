// Feeds arbitrary bytes to the UTF-8 rules: the cluster length must stay inside
// the text and agree between the terminated and bounded forms, and the coders
// must round-trip what they accept.
#include "text/TextConvert.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string terminated = text.substr(0, text.find('\0'));

    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = Utf8CharLength(text, pos);
        if (length == 0 || length > text.size() - pos) std::abort();
        if (pos < terminated.size() && Utf8CharLength(terminated.c_str() + pos) != Utf8CharLength(terminated, pos)) std::abort();
        pos += length;
    }

    std::u16string wide;
    if (Utf8ToWide(text, wide)) {
        std::string back;
        WideToUtf8(wide, back);
        std::u16string again;
        if (!Utf8ToWide(back, again)) std::abort();
        std::u16string withoutZeros;
        for (char16_t unit : wide) if (unit != 0) withoutZeros += unit;
        if (again != withoutZeros) std::abort();
    }

    const std::u16string converted = ToWide(text);
    std::u16string check;
    if (!Utf8ToWide(ToNarrow(converted), check)) std::abort();
    return 0;
}
