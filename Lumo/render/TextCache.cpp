/*
 * Keeps rendered strings in a list ordered by use, with a hash index of iterators into it. Find
 * and Add put their entry at the front, so DropOldest can take the last one. List, index and byte
 * total must change together.
 */
#include "render/TextCache.h"

#include <functional>

// Leaves the colours out, since they count only for baked entries; Matches settles them.
std::size_t TextCache::HashOf(std::string_view text, std::string_view face, int style, int size) {
    std::size_t hash = std::hash<std::string_view>{}(text);
    auto mix = [&hash](std::size_t value) { hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2); };
    mix(std::hash<std::string_view>{}(face));
    mix(static_cast<std::size_t>(static_cast<unsigned>(style)));
    mix(static_cast<std::size_t>(static_cast<unsigned>(size)));
    return hash;
}

bool TextCache::Matches(const TextEntry& entry, const Key& key) {
    if (entry.style != key.style || entry.size != key.size || entry.text != key.text || entry.face != key.face) {
        return false;
    }
    // The key's top byte is masked off: 0xFF0000FF matches a stored 0x0000FF.
    return !entry.baked ||
           (entry.color == (key.color & 0xFFFFFF) && entry.shadowColor == (key.shadowColor & 0xFFFFFF));
}

TextEntry* TextCache::Find(const Key& key) {
    const auto [first, last] = index_.equal_range(HashOf(key.text, key.face, key.style, key.size));
    List::iterator best = entries_.end();
    for (auto it = first; it != last; ++it) {
        const List::iterator slot = it->second;
        if (Matches(*slot->entry, key) && (best == entries_.end() || slot->used > best->used)) best = slot;
    }
    if (best == entries_.end()) return nullptr;
    best->used = ++clock_;
    // splice moves the node without invalidating iterators, so the index stays correct.
    entries_.splice(entries_.begin(), entries_, best);
    return best->entry.get();
}

std::size_t TextCache::BytesOf(const TextEntry& entry) {
    std::size_t bytes = 0;
    for (const auto& strip : entry.strips) {
        // Widened before multiplying, so the product is not computed in int; a 256 x 32 strip
        // counts 32768 bytes.
        if (strip) bytes += static_cast<std::size_t>(strip->GetWidth()) * static_cast<std::size_t>(strip->GetHeight()) * 4;
    }
    return bytes;
}

void TextCache::Add(std::unique_ptr<TextEntry> entry, int limit, std::size_t byteLimit) {
    if (!entry) return;
    const std::size_t bytes = BytesOf(*entry);
    while (limit > 0 && entries_.size() > static_cast<std::size_t>(limit)) DropOldest();
    while (byteLimit > 0 && !entries_.empty() && bytes_ + bytes > byteLimit) DropOldest();
    // Hashed before the move below, which leaves entry null.
    const std::size_t hash = HashOf(entry->text, entry->face, entry->style, entry->size);
    entries_.push_front(Slot{std::move(entry), ++clock_, bytes});
    index_.emplace(hash, entries_.begin());
    bytes_ += bytes;
}

// Needs a non-empty list, which both loops in Add ensure. Unindex reads the entry, so it runs
// before pop_back.
void TextCache::DropOldest() {
    const List::iterator oldest = std::prev(entries_.end());
    bytes_ -= oldest->bytes;
    Unindex(oldest);
    entries_.pop_back();
}

void TextCache::Clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
}

std::vector<const TextEntry*> TextCache::Entries() const {
    std::vector<const TextEntry*> out;
    out.reserve(entries_.size());
    for (const Slot& slot : entries_) out.push_back(slot.entry.get());
    return out;
}

// The hash is computed again from the entry, so its text, face, style and size must not change
// while it is held.
void TextCache::Unindex(List::iterator slot) {
    const TextEntry& entry = *slot->entry;
    const auto [first, last] = index_.equal_range(HashOf(entry.text, entry.face, entry.style, entry.size));
    for (auto it = first; it != last; ++it) {
        // Compares the slot itself, because entries differing only in colour share a hash.
        if (it->second == slot) {
            index_.erase(it);
            return;
        }
    }
}
