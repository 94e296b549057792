/*
 * Maps lower-cased file names to Image objects that the cache owns until Detach hands one out or
 * ReleaseAll deletes them. Get looks under the lock, loads outside it and looks again before
 * storing, so two threads asking for the same picture end up with one image. The methods here
 * touch the map under lock_, while event 1 is sent after the lock is released.
 */
#include "texturecache/TextureCache.h"

#include "filesystem/FileSystem.h"
#include "image/Image.h"

#include <atomic>

namespace {

std::atomic<TextureCache*> currentCache{nullptr};

}  // namespace

TextureCache::TextureCache() {
    TextureCache* none = nullptr;
    // Fills the slot only when it is empty, so a second cache does not displace the first.
    currentCache.compare_exchange_strong(none, this);
}

TextureCache::~TextureCache() {
    ReleaseAll();
    TextureCache* self = this;
    // Clears the slot only if it still names this cache; another one set through SetCurrent stays.
    currentCache.compare_exchange_strong(self, nullptr);
}

TextureCache* TextureCache::GetCurrent() { return currentCache.load(); }

void TextureCache::SetCurrent(TextureCache* cache) { currentCache.store(cache); }

std::string TextureCache::KeyOf(const std::string& path) {
    std::string folder;
    std::string key;
    SplitPath(path, folder, key);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

TextureCache::Map::iterator TextureCache::Find(const std::string& path) {
    CS_LOCK_SCOPE(lock_);
    // The lock ends on return, so the iterator holds good only while nobody erases the entry.
    return images_.find(KeyOf(path));
}

Image* TextureCache::Get(const std::string& path) {
    if (path.empty()) return nullptr;
    {
        CS_LOCK_SCOPE(lock_);
        auto found = images_.find(KeyOf(path));
        if (found != images_.end() && found->second) return found->second;
    }
    // Loaded outside the cache lock: the image has a lock of its own.
    auto* image = new Image();
    if (!image->LoadFile(path, InfoOnly)) {
        delete image;
        return nullptr;
    }
    CS_LOCK_SCOPE(lock_);
    Image*& slot = images_[KeyOf(image->GetName())];
    if (slot) {
        // Someone cached the same name meanwhile; theirs stays, ours goes.
        delete image;
        return slot;
    }
    slot = image;
    image->SetOwner(this);
    return image;
}

void TextureCache::ReleaseTextures() {
    CS_LOCK_SCOPE(lock_);
    for (auto& entry : images_) {
        if (entry.second) entry.second->ReleaseTexture();
    }
}

bool TextureCache::Detach(Image* image) {
    {
        CS_LOCK_SCOPE(lock_);
        auto entry = images_.begin();
        while (entry != images_.end() && entry->second != image) ++entry;
        if (entry == images_.end()) return false;
        images_.erase(entry);
        image->SetOwner(nullptr);
    }
    Notify(1, image);
    return true;
}

void TextureCache::Notify(int event, Image* image) {
    if (notification_) notification_(event, image);
}

std::size_t TextureCache::Size() {
    CS_LOCK_SCOPE(lock_);
    return images_.size();
}

void TextureCache::ReleaseAll() {
    // Takes one entry per round and starts again from the beginning, so a handler may change the
    // map between rounds.
    for (;;) {
        Image* image = nullptr;
        {
            CS_LOCK_SCOPE(lock_);
            if (images_.empty()) return;
            image = images_.begin()->second;
            images_.erase(images_.begin());
            if (image) image->SetOwner(nullptr);
        }
        if (image) {
            Notify(1, image);
            delete image;
        }
    }
}
