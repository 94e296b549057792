#include "controls/Animation.h"

#include "canvas/PictureDraw.h"
#include "controls/ControlProperties.h"
#include "filesystem/FileSystem.h"
#include "json/JsonNode.h"
#include "text/NumberText.h"
#include "texturecache/TextureCache.h"

#include <map>
#include <memory>
#include <mutex>

namespace cp = control_properties;

namespace {

// Sheet numbers through the integer reader; a missing member is appended
// empty by Child and so reads as 0.
int MemberInt(JsonNode& node, std::string_view key) {
    int value = 0;
    ReadIntFromText(node.Child(key).value, value);
    return value;
}

const std::shared_ptr<const std::vector<Animation::Frame>>& NoFrames() {
    static const auto none = std::make_shared<const std::vector<Animation::Frame>>();
    return none;
}

// The list of an equal sheet read before under the same name while some
// control still plays it, otherwise the new list (remembered for the next).
std::shared_ptr<const std::vector<Animation::Frame>> ShareFrames(const std::string& name,
                                                                 std::vector<Animation::Frame> frames) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<const std::vector<Animation::Frame>>> read;
    const std::lock_guard<std::mutex> guard(lock);
    std::weak_ptr<const std::vector<Animation::Frame>>& entry = read[name];
    if (auto earlier = entry.lock(); earlier != nullptr && *earlier == frames) return earlier;
    auto shared = std::make_shared<const std::vector<Animation::Frame>>(std::move(frames));
    entry = shared;
    std::erase_if(read, [](const auto& item) { return item.second.expired(); });
    return shared;
}

}  // namespace

bool Animation::Frame::operator==(const Frame& other) const {
    return Name == other.Name && UV.U == other.UV.U && UV.V == other.UV.V && UV.Width == other.UV.Width &&
           UV.Height == other.UV.Height && OffsetX == other.OffsetX && OffsetY == other.OffsetY &&
           Source == other.Source;
}

Animation::Animation() : frames_(NoFrames()) {}

void Animation::ClearFrames() { frames_ = NoFrames(); }

void Animation::LoadProperties(DesignerObject& source, std::string_view prefix) {
    AnimatedImage::LoadProperties(source, prefix);
    if (DesignerProperty* property = cp::Find(source, prefix, "JsonFile")) {
        JsonFile = MakeRelativePath(property->StringValue);
        property->Type = kPropertySound;
        LoadSpriteSheet();
    }
    ClampTiming(static_cast<int>(Frames().size()), false);
}

void Animation::SaveProperties(PropertyList& target, std::string_view prefix) {
    AnimatedImage::SaveProperties(target, prefix);
    cp::SaveSound(target, prefix, "JsonFile", JsonFile);
}

void Animation::LoadSpriteSheet() {
    if (JsonFile == loadedSheet_) return;
    ClearFrames();
    loadedSheet_ = JsonFile;
    if (JsonFile.empty()) {
        Bitmap.Image = nullptr;
        return;
    }
    JsonNode root;
    if (!root.LoadJsonFile(JsonFile)) return;
    JsonNode* meta = root.FindChild("meta");
    if (meta == nullptr) return;
    const std::string imageName = meta->Child("image").value;
    JsonNode& size = meta->Child("size");
    const int sheetWidth = MemberInt(size, "w");
    const int sheetHeight = MemberInt(size, "h");
    TextureCache* cache = TextureCache::GetCurrent();
    Bitmap.Image = cache != nullptr ? cache->Get(imageName) : nullptr;
    // Fractions of a sheet without a positive size would be infinite or NaN.
    if (sheetWidth <= 0 || sheetHeight <= 0) return;

    const float width = static_cast<float>(sheetWidth);
    const float height = static_cast<float>(sheetHeight);
    std::map<std::string, Frame> byName;  // std::string orders by unsigned bytes
    for (JsonNode& entry : root.children) {
        if (entry.key != "frames") continue;
        Frame frame;
        frame.Name = entry.Child("filename").value;
        JsonNode& source = entry.Child("spriteSourceSize");
        frame.OffsetX = MemberInt(source, "x");
        frame.OffsetY = MemberInt(source, "y");
        JsonNode& rect = entry.Child("frame");
        frame.UV = UVRect{static_cast<float>(MemberInt(rect, "x")) / width, static_cast<float>(MemberInt(rect, "y")) / height,
                          static_cast<float>(MemberInt(rect, "w")) / width, static_cast<float>(MemberInt(rect, "h")) / height};
        frame.Source = ::Canvas::SourceOf(frame.UV, sheetWidth, sheetHeight);
        byName.emplace(frame.Name, frame);  // the first frame of a name stays
    }
    std::vector<Frame> frames;
    frames.reserve(byName.size());
    for (auto& [name, frame] : byName) frames.push_back(std::move(frame));
    frames_ = ShareFrames(JsonFile, std::move(frames));
}

DesignerBitmap Animation::GetFrame(int index, int& offsetX, int& offsetY) const {
    DesignerBitmap bitmap = Bitmap;
    offsetX = 0;
    offsetY = 0;
    if (index < 0 || static_cast<std::size_t>(index) >= frames_->size()) return bitmap;
    const Frame& frame = (*frames_)[static_cast<std::size_t>(index)];
    bitmap.UV = frame.UV;
    offsetX = frame.OffsetX;
    offsetY = frame.OffsetY;
    return bitmap;
}

void Animation::Draw() {
    // The pen starts at the corner; a running animation's usual draw moves it
    // straight on to the frame's offset (a run that starts, ends or repeats
    // moves it to the corner first).
    if (!AdvanceAnimation()) {
        Canvas.MoveTo(0, 0);
        DrawWhole(Bitmap);
        return;
    }
    // Read after the advance: the end event's handler may load another sheet.
    const std::vector<Frame>& frames = *frames_;
    const int index = Timer.Current;
    if (index < 0 || static_cast<std::size_t>(index) >= frames.size()) [[unlikely]] {
        Canvas.MoveTo(0, 0);
        DrawWhole(Bitmap);
        return;
    }
    // The frame's part of the bitmap, drawn without a copy of the bitmap.
    const Frame& frame = frames[static_cast<std::size_t>(index)];
    Canvas.MoveTo(frame.OffsetX, frame.OffsetY);
    Canvas.DrawImagePart(Bitmap, frame.UV, frame.Source, false);
    if (!Children.empty()) ControlBase::Draw();
}
