// Splits arbitrary text into lines and wraps them on the fixed-metrics font to
// a width taken from the first byte. Joining the wrapped lines must give the
// text back without its carriage returns.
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
    return 0;
}
