// The render device's rendered strings, most recently used first. An entry
// holds the textures (strips, left to right) one string was rendered into.
// Lookups go through a hash index, so a frame full of strings costs one probe
// each; which entries stay is the plain most-recently-used rule.
#pragma once

#include "render/Texture.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class RenderDevice;

struct TextEntry {
    // The key: the text with the face, size and style it was rendered in, and,
    // when baked, its colours.
    std::string text;
    std::string face;
    int style = 0;
    int size = 0;
    std::uint32_t color = 0xFFFFFF;  // 24-bit 0xBBGGRR
    std::uint32_t shadowColor = 0;
    bool baked = false;  // rendered in its own colours, which then belong to the key

    int width = 0;
    int height = 0;  // negative when the strips' rows run bottom-up
    std::vector<std::unique_ptr<Texture>> strips;
    RenderDevice* device = nullptr;
};

class TextCache {
public:
    struct Key {
        std::string_view text;
        std::string_view face;
        int style = 0;
        int size = 0;
        std::uint32_t color = 0;        // the current colours; only baked entries compare them
        std::uint32_t shadowColor = 0;
    };

    // The most recently used entry that matches, moved to the front; null when none.
    TextEntry* Find(const Key& key);
    // With a positive limit, drops the least recently used entry while more than
    // `limit` are held, then puts the entry at the front (so at most limit + 1
    // stay); a limit of 0 or less keeps everything. With a positive byte
    // limit it also drops the least recently used entries while their strips
    // and the new entry's would hold more than `byteLimit` bytes of pixels
    // (the new entry always stays): a few very long lines cannot fill memory.
    void Add(std::unique_ptr<TextEntry> entry, int limit, std::size_t byteLimit = 0);
    void Clear();

    std::size_t Size() const { return entries_.size(); }
    // The pixel bytes of every held entry's strips.
    std::size_t Bytes() const { return bytes_; }
    // The pixel bytes of one entry's strips (4 bytes a pixel).
    static std::size_t BytesOf(const TextEntry& entry);
    // The entries, most recently used first.
    std::vector<const TextEntry*> Entries() const;

private:
    struct Slot {
        std::unique_ptr<TextEntry> entry;
        std::uint64_t used = 0;  // larger is more recent
        std::size_t bytes = 0;
    };
    using List = std::list<Slot>;

    static std::size_t HashOf(std::string_view text, std::string_view face, int style, int size);
    static bool Matches(const TextEntry& entry, const Key& key);
    void Unindex(List::iterator slot);
    void DropOldest();

    List entries_;
    std::unordered_multimap<std::size_t, List::iterator> index_;
    std::uint64_t clock_ = 0;
    std::size_t bytes_ = 0;
};
