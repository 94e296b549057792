// The sizes of measured strings, by text, face, font size (as the font is
// made, text scale applied), style and the font object that measured them.
// Measuring a string means shaping it glyph by glyph; a screen that lays out
// and draws the same captions every frame asks the same questions again, and
// this answers them from one hash probe. The owner clears it whenever its
// fonts change. Full, it starts over rather than tracking use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

class ShapeFont;

class TextMeasureCache {
public:

    struct Key {
        std::string_view text;
        std::string_view face;
        int size = 0;
        int style = 0;
        const ShapeFont* font = nullptr;
    };

    // True with the stored size when the key was measured before.
    bool Find(const Key& key, int& width, int& height);
    void Add(const Key& key, int width, int height);
    void Clear() {
        sizes_.clear();
        last_ = nullptr;
    }

private:
    struct StoredKey {
        std::string text;
        std::string face;
        int size = 0;
        int style = 0;
        const ShapeFont* font = nullptr;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const Key& key) const;
        std::size_t operator()(const StoredKey& key) const { return (*this)(View(key)); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const;
        bool operator()(const StoredKey& a, const Key& b) const { return (*this)(View(a), b); }
        bool operator()(const Key& a, const StoredKey& b) const { return (*this)(a, View(b)); }
        bool operator()(const StoredKey& a, const StoredKey& b) const { return (*this)(View(a), View(b)); }
    };
    struct Measured {
        int width = 0;
        int height = 0;
    };

    static Key View(const StoredKey& key) { return Key{key.text, key.face, key.size, key.style, key.font}; }

    using Map = std::unordered_map<StoredKey, Measured, Hash, Equal>;
    Map sizes_;
    // The entry found or added last: a caption drawn again right after its
    // layout, or the same value in a column of fields, is found without hashing.
    const Map::value_type* last_ = nullptr;
    // Some thousands of captions with the heads the word wrap measures.
    static constexpr std::size_t kLimit = 16384;
};
