/*
 * Picks font files through fontconfig and manages the private files added to its current
 * configuration. A search builds a pattern, lets fontconfig find the nearest font and accepts it
 * only if it has the probe character. Registered paths are also listed here under a lock, because
 * taking one away means clearing them all and adding the rest again.
 */
#include "font/SystemFonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex registryLock;
std::vector<std::string> registeredFiles;

// A character every Traditional Chinese UI font has (中).
constexpr FcChar32 kCjkProbe = 0x4E2D;

bool Match(FcPattern* pattern, SystemFontMatch& match) {
    // Both substitutions must come before FcFontMatch: the first applies the configured rules, the
    // second fills in defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    if (found == nullptr) return false;
    FcChar8* file = nullptr;
    FcCharSet* charset = nullptr;
    // FcFontMatch returns the nearest font even when no requested family is installed, so the
    // probe refuses one without Chinese glyphs. A refused font leaves match untouched.
    bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch &&
              FcPatternGetCharSet(found, FC_CHARSET, 0, &charset) == FcResultMatch &&
              FcCharSetHasChar(charset, kCjkProbe);
    if (ok) {
        // The string belongs to found, so it is copied before the pattern is destroyed.
        match.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(found, FC_INDEX, 0, &match.index);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &match.weight);
        FcBool embolden = FcFalse;
        FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden);
        match.embolden = embolden == FcTrue;
        FcMatrix* matrix = nullptr;
        match.shear = FcPatternGetMatrix(found, FC_MATRIX, 0, &matrix) == FcResultMatch ? matrix->xy : 0.0;
    }
    FcPatternDestroy(found);
    return ok;
}

bool MatchFamilies(const std::vector<const char*>& families, int weight, bool italic, SystemFontMatch& match) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    for (const char* family : families) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    }
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-tw"));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    const bool ok = Match(pattern, match);
    FcPatternDestroy(pattern);
    return ok;
}

}  // namespace

// The second search runs when the nearest font to the named families fails the probe.
bool MatchUiFont(int fontconfigWeight, bool italic, SystemFontMatch& match) {
    if (MatchFamilies({"Microsoft JhengHei", "微軟正黑體"}, fontconfigWeight, italic, match)) return true;
    return MatchFamilies({"sans-serif"}, fontconfigWeight, italic, match);
}

bool RegisterPrivateFontFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(registryLock);
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
    registeredFiles.push_back(path);
    return true;
}

// A path registered twice is listed twice, and one call removes one entry, so the file stays until
// the second call.
void UnregisterPrivateFontFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(registryLock);
    const auto it = std::find(registeredFiles.begin(), registeredFiles.end(), path);
    if (it == registeredFiles.end()) return;
    registeredFiles.erase(it);
    // fontconfig removes application fonts only all at once.
    FcConfigAppFontClear(nullptr);
    for (const std::string& file : registeredFiles) {
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()));
    }
}
