// Arbitrary bytes through the libjpeg glue (data source, EXIF orientation),
// then through the image object, which turns the picture by its orientation
// and falls back to PNG.
#include "image_fuzz_support.h"

#include "image/Image.h"
#include "render/RecordingRenderDevice.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// libjpeg prints a line for every broken input; millions of them would bury
// the fuzzer's own output, so they go nowhere while a decoder runs.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(2)) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

bool ReadJpegFlipped(const std::string& path, bool headerOnly, DecodedPicture& picture) {
    const bool ok = ReadJpeg(path, headerOnly, true, picture);
    if (ok && (picture.orientation < 0 || picture.orientation > 8)) std::abort();
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static RecordingRenderDevice device;
    RenderDevice::SetCurrent(&device);
    const std::string path = WriteFuzzInput(data, size, ".jpg");
    const QuietStderr quiet;
    FuzzReader(ReadJpegFlipped, path);

    Image image;
    if (!image.Load(path, ImageFormatJpeg, InfoOnly)) return 0;
    if (std::int64_t{image.GetWidth()} * image.GetHeight() > kFuzzMaxPixels) return 0;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (!image.Load(path, ImageFormatJpeg, TextureAndPixels)) return 0;
    if (image.GetWidth() != width || image.GetHeight() != height) std::abort();
    const std::size_t channels = image.HasAlpha() ? 4 : 3;
    if (image.GetPixels().size() != static_cast<std::size_t>(width) * height * channels) std::abort();
    return 0;
}
