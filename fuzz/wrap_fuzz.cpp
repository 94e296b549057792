// Splits arbitrary text into lines and wraps them on the fixed-metrics font to
// a width taken from the first byte. Joining the wrapped lines must give the
// text back without its carriage returns. Then the text as one entry is
// wrapped, a wide character is put in at a position taken from the last
// byte, and the edited entry is wrapped keeping the head widths of the first
// wrap: it must be cut exactly as a wrap measuring afresh cuts it.
#include "canvas/Canvas.h"
#include "font/FixedMetricsFont.h"
#include "render/RecordingRenderDevice.h"
#include "stringlist/WordWrap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static RecordingRenderDevice* device = [] {
        auto* made = new RecordingRenderDevice;
        made->AddFont(new FixedMetricsFont);
        made->ResetFonts(64, 32, 200);  // sets the font up: until then it measures nothing
        RenderDevice::SetCurrent(made);
        return made;
    }();
    (void)device;
    if (size == 0) return 0;

    ControlGeometry owner;
    owner.Width = data[0] - 8;  // includes widths of zero and below
    Canvas canvas(&owner);
    canvas.Font.Size = 10;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    StringList list;
    SplitLines(list, text, false);
    WrapLines(list, canvas);
    std::string joined;
    JoinLines(list, joined, false);
    std::string expected = text;
    expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
    if (joined != expected) std::abort();

    WrapHeadWidths heads;
    StringList before;
    before.items = {expected};
    WrapLine(before, canvas, 0, heads);
    std::string edited = expected;
    edited.insert(data[size - 1] % (edited.size() + 1), "\xE4\xB8\x80");
    StringList kept;
    kept.items = {edited};
    StringList fresh = kept;
    if (WrapLine(kept, canvas, 0, heads) != WrapLine(fresh, canvas, 0) || kept.items != fresh.items) std::abort();
    return 0;
}
