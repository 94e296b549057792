// The caret rule of an edit checked against measuring the drawn text before
// every boundary on its own, over texts of ASCII, CJK, a character above the
// BMP and stray bytes, for each alignment, scrolled or not, masked or not.
#pragma once

#include "controls/EditBase.h"
#include "stringlist/StringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

// The caret for x with the drawn text before every boundary measured anew.
inline int CaretByMeasuredPrefixes(EditBase& edit, int x) {
    const auto width = [&edit](const std::string& text) {
        int w = 0;
        int h = 0;
        edit.Canvas.Font.CopyFrom(edit.Font);
        return !text.empty() && edit.Canvas.MeasureText(text, w, h) ? w : 0;
    };
    const auto drawn = [&edit](std::string_view text) {
        return edit.IsPassword() ? edit.MaskText(text) : std::string(text);
    };
    const int textWidth = width(drawn(edit.Text));
    int local = x;
    if (edit.Font.HAlign == 2) local = x - (edit.Width - edit.ScrollX - textWidth) / 2;
    if (edit.Font.HAlign == 1) local = x - edit.Width + textWidth;
    local = std::clamp(local, 0, textWidth);
    int previousX = 0;
    int previous = 0;
    for (int offset = 0;;) {
        const int boundaryX = edit.ScrollX + width(drawn(std::string_view(edit.Text).substr(0, offset)));
        if (offset > 0 && local <= (previousX + boundaryX) / 2) return previous;
        const int length = CharLengthAt(edit.Text, offset);
        if (length <= 0) return static_cast<int>(edit.Text.size());
        previous = offset;
        previousX = boundaryX;
        offset += length;
    }
}

// Every x from left of the text to past its end, on the current device.
inline void ExpectCaretAgreesWithPrefixes(EditBase& edit) {
    const std::string cjk = "\xE4\xB8\xAD";
    const std::string aboveBmp = "\xF0\x9F\x98\x80";
    const std::string texts[] = {
        "",
        "Hello, world: illegible WWW mmm iii",
        cjk + "ab" + cjk + cjk + " x" + aboveBmp + "y",
        std::string("a\xff\xfe") + "b" + cjk,  // bytes that start no character count one by one
    };
    int w = 0;
    int h = 0;
    edit.Canvas.Font.CopyFrom(edit.Font);
    ASSERT_TRUE(edit.Canvas.MeasureText("W", w, h) && w > 0) << "no font to measure with";
    for (const std::string& text : texts) {
        for (int align : {0, 1, 2}) {
            for (int scroll : {0, -13}) {
                for (const char* mask : {"", "*"}) {
                    edit.SetText(text);
                    edit.Font.HAlign = align;
                    edit.PasswordChar = mask;
                    edit.ScrollX = scroll;
                    for (int x = -20; x < 320; ++x) {
                        ASSERT_EQ(edit.CaretFromX(x), CaretByMeasuredPrefixes(edit, x))
                            << "text '" << text << "' align " << align << " scroll " << scroll << " mask '" << mask
                            << "' x " << x;
                    }
                }
            }
        }
    }
}
