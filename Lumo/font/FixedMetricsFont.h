// A glyph source with fixed, font-file-free metrics, for the logic tests of
// the toolkit and the screens: at size s every character is a cell s pixels
// high; a character below U+1100 is max(1, s / 2) pixels wide, any other s
// pixels. A glyph is a solid box covering its cell but the cell's last column;
// a space is blank. The strip, outline and shadow composition is the real
// one (ShapeFontWin32).
#pragma once

#include "font/ShapeFontWin32.h"

#include <map>
#include <memory>

class FixedMetricsFont : public ShapeFontWin32 {
public:
    static int AdvanceOf(char32_t character, int size);

    // The face argument is ignored; a size below 1 makes no font.
    bool CreateFont(std::string_view face, int size, int style) override;
    bool BeginText(std::string_view text, int& width, int& height) override;

    // How often the device asked for a font, and the last size it asked for.
    int CreateCount() const { return createCount_; }
    int LastSize() const { return lastSize_; }
    // How many texts were begun (rendered or attempted).
    int BeginCount() const { return beginCount_; }

private:
    std::map<int, std::unique_ptr<GlyphFace>> faces_;
    int createCount_ = 0;
    int lastSize_ = 0;
    int beginCount_ = 0;
};
