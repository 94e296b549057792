#include "controls/Animation.h"

#include "controls/ControlProperties.h"
#include "filesystem/FileSystem.h"
#include "json/JsonNode.h"
#include "text/NumberText.h"
#include "texturecache/TextureCache.h"

#include <map>

namespace cp = control_properties;

namespace {

// Sheet numbers through the integer reader; a missing member is appended
// empty by Child and so reads as 0.
int MemberInt(JsonNode& node, std::string_view key) {
    int value = 0;
    ReadIntFromText(node.Child(key).value, value);
    return value;
}

}  // namespace

void Animation::LoadProperties(DesignerObject& source, std::string_view prefix) {
    AnimatedImage::LoadProperties(source, prefix);
    if (DesignerProperty* property = cp::Find(source, prefix, "JsonFile")) {
        JsonFile = MakeRelativePath(property->StringValue);
        property->Type = kPropertySound;
        LoadSpriteSheet();
    }
    ClampTiming(static_cast<int>(Frames.size()), false);
}

void Animation::SaveProperties(PropertyList& target, std::string_view prefix) {
    AnimatedImage::SaveProperties(target, prefix);
    cp::SaveSound(target, prefix, "JsonFile", JsonFile);
}

void Animation::LoadSpriteSheet() {
    if (JsonFile == loadedSheet_) return;
    Frames.clear();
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
        byName.emplace(frame.Name, frame);  // the first frame of a name stays
    }
    Frames.reserve(byName.size());
    for (auto& [name, frame] : byName) Frames.push_back(std::move(frame));
}

DesignerBitmap Animation::GetFrame(int index, int& offsetX, int& offsetY) const {
    DesignerBitmap bitmap = Bitmap;
    offsetX = 0;
    offsetY = 0;
    if (index < 0 || static_cast<std::size_t>(index) >= Frames.size()) return bitmap;
    const Frame& frame = Frames[static_cast<std::size_t>(index)];
    bitmap.UV = frame.UV;
    offsetX = frame.OffsetX;
    offsetY = frame.OffsetY;
    return bitmap;
}

void Animation::Draw() {
    Canvas.MoveTo(0, 0);
    if (!AdvanceAnimation()) {
        DrawWhole(Bitmap);
        return;
    }
    int offsetX = 0;
    int offsetY = 0;
    const DesignerBitmap frame = GetFrame(Timer.Current, offsetX, offsetY);
    Canvas.MoveTo(offsetX, offsetY);
    DrawWhole(frame);
}
