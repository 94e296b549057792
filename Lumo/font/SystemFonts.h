// The system's fonts through fontconfig: finding the font file of the
// program's UI face, and registering private font files with the process's
// font configuration.
#pragma once

#include <string>

// A font file and face that fontconfig picked, with the synthetic styling it
// asks for (emboldening, an oblique shear) when the file lacks the style.
struct SystemFontMatch {
    std::string file;
    int index = 0;
    int weight = 0;        // fontconfig's weight scale (80 regular, 100 medium, 200 bold)
    bool embolden = false;
    double shear = 0.0;    // x += shear * y, for a synthetic oblique
};

// The Traditional Chinese sans that stands for the system UI face:
// "Microsoft JhengHei" when installed, else the best sans for zh-TW that has
// CJK glyphs. Weight and slant follow the request. False without a font.
bool MatchUiFont(int fontconfigWeight, bool italic, SystemFontMatch& match);

// Adds a font file to the process's fonts; false when it is no font file.
bool RegisterPrivateFontFile(const std::string& path);
// Removes a file added by RegisterPrivateFontFile (the others stay).
void UnregisterPrivateFontFile(const std::string& path);
