// The program's font: whatever face is asked for, text is set in the system's
// Traditional Chinese UI face (found through fontconfig, see SystemFonts.h)
// and rasterised by FreeType. Faces are made once per size and style and kept.
#pragma once

#include "font/FreeTypeGlyphFace.h"
#include "font/ShapeFontWin32.h"
#include "font/SystemFonts.h"

#include <map>
#include <memory>
#include <utility>

class ShapeFontWin32Ex : public ShapeFontWin32 {
public:
    // The largest em height made; larger sizes are drawn at this one.
    static constexpr int kMaxPixelSize = 1024;

    ShapeFontWin32Ex();
    ~ShapeFontWin32Ex() override;

    // The face argument is not used. The size is in points at 96 dpi: the em
    // height is size * 16 / 12 pixels (rounded toward zero); bold asks for a
    // medium weight and no bold a light one.
    bool CreateFont(std::string_view face, int size, int style) override;

    // The em height CreateFont uses for a size.
    static int PixelSizeOf(int size);
    // The font file the current face comes from; empty without a font.
    const std::string& CurrentFile() const { return currentFile_; }
    std::size_t CachedFaceCount() const { return faces_.size(); }

private:
    const SystemFontMatch* MatchFor(int style);

    FT_Library library_ = nullptr;
    std::map<int, SystemFontMatch> matches_;  // by bold and italic bits; file empty: none found
    std::map<std::pair<int, int>, std::unique_ptr<FreeTypeGlyphFace>> faces_;  // by em height and style
    std::string currentFile_;
};

// A new program font (no face made yet, white text), or null when memory runs out.
ShapeFontWin32Ex* NewShapeFontWin32Ex();
