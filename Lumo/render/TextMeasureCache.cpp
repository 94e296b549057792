/*
 * Find tries the entry used last, then the hash map; both Find and Add leave last_ on the entry
 * they touched, so a repeated key skips hashing.
 */
#include "render/TextMeasureCache.h"

#include <functional>

std::size_t TextMeasureCache::Hash::operator()(const Key& key) const {
    std::size_t hash = std::hash<std::string_view>{}(key.text);
    const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2); };
    mix(std::hash<std::string_view>{}(key.face));
    mix(static_cast<std::size_t>(key.size));
    mix(static_cast<std::size_t>(key.style));
    mix(std::hash<const ShapeFont*>{}(key.font));
    return hash;
}

bool TextMeasureCache::Equal::operator()(const Key& a, const Key& b) const {
    return a.size == b.size && a.style == b.style && a.font == b.font && a.text == b.text && a.face == b.face;
}

bool TextMeasureCache::Find(const Key& key, int& width, int& height) {
    if (last_ == nullptr || !Equal{}(last_->first, key)) {
        const auto found = sizes_.find(key);
        if (found == sizes_.end()) return false;
        // A miss returns before this, so last_ keeps its earlier entry.
        last_ = &*found;
    }
    width = last_->second.width;
    height = last_->second.height;
    return true;
}

void TextMeasureCache::Add(const Key& key, int width, int height) {
    // Clearing must precede the insert: it also resets last_, and runs at 16384 entries even when
    // the key is already stored.
    if (sizes_.size() >= kLimit) Clear();
    const auto added = sizes_.insert_or_assign(
        StoredKey{std::string(key.text), std::string(key.face), key.size, key.style, key.font}, Measured{width, height});
    // Map nodes don't move on a rehash, so this pointer holds until Clear.
    last_ = &*added.first;
}
