/*
 * Turns a size and style into a FreeType face of the system's UI font and selects it in the base
 * class. The bold and italic bits lead to a font file, and that file with the pixel size and
 * underline bit opens a face. Matches and faces stay in the object's maps, so a repeated request
 * costs only lookups. The base class gets a bare pointer to a face owned here.
 */
#include "font/ShapeFontWin32Ex.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr int kFaceStyleBits = kFontBold | kFontItalic | kFontUnderline;

}  // namespace

ShapeFontWin32Ex::ShapeFontWin32Ex() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

// The face is deselected before it is destroyed, and the library goes last because its faces need
// it.
ShapeFontWin32Ex::~ShapeFontWin32Ex() {
    SelectFace(nullptr, 0);
    faces_.clear();
    if (library_ != nullptr) FT_Done_FreeType(library_);
}

// The sign is dropped: 12 and -12 both give 16, and 10 gives 160 / 12 = 13. The cap applies before
// narrowing to int.
int ShapeFontWin32Ex::PixelSizeOf(int size) {
    const long long height = static_cast<long long>(size) * -16 / 12;
    return static_cast<int>(std::min<long long>(std::llabs(height), kMaxPixelSize));
}

bool ShapeFontWin32Ex::CreateFont(std::string_view, int size, int style) {
    SelectFace(nullptr, style);
    currentFile_.clear();
    const int pixelSize = PixelSizeOf(size);
    const SystemFontMatch* match = MatchFor(style);
    if (pixelSize == 0 || match == nullptr || library_ == nullptr) return false;

    std::unique_ptr<FreeTypeGlyphFace>& face = faces_[{pixelSize, style & kFaceStyleBits}];
    if (!face) {
        FreeTypeFaceOptions options;
        options.file = match->file;
        options.index = match->index;
        options.pixelSize = pixelSize;
        options.shear = match->shear;
        options.underline = (style & kFontUnderline) != 0;
        // A file without the asked-for weight is emboldened: fully when
        // fontconfig says so, by half for a medium weight it lacks.
        if (match->embolden) {
            options.emboldenStrength = pixelSize * 64 / 24;
        } else if ((style & kFontBold) && match->weight < FC_WEIGHT_MEDIUM) {
            options.emboldenStrength = pixelSize * 64 / 48;
        }
        auto made = std::make_unique<FreeTypeGlyphFace>();
        if (!made->Open(library_, options)) {
            // The lookup above already inserted an empty entry; taking it out keeps
            // CachedFaceCount to real faces.
            faces_.erase({pixelSize, style & kFaceStyleBits});
            return false;
        }
        face = std::move(made);
    }
    SelectFace(face.get(), style);
    currentFile_ = match->file;
    return true;
}

const SystemFontMatch* ShapeFontWin32Ex::MatchFor(int style) {
    const int key = style & (kFontBold | kFontItalic);
    // A failed search is remembered too, as an entry with an empty file, so fontconfig is asked
    // once per key.
    auto [it, added] = matches_.try_emplace(key);
    if (added) {
        const int weight = (style & kFontBold) ? FC_WEIGHT_MEDIUM : FC_WEIGHT_LIGHT;
        if (!MatchUiFont(weight, (style & kFontItalic) != 0, it->second)) it->second.file.clear();
    }
    return it->second.file.empty() ? nullptr : &it->second;
}

ShapeFontWin32Ex* NewShapeFontWin32Ex() { return new (std::nothrow) ShapeFontWin32Ex(); }
