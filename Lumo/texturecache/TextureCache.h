// One shared Image per picture file name, so every control and page that names
// the same picture shares one image and one texture. Getting an image reads
// only its header; the texture is made when the image is first drawn.
#pragma once

#include "cslock/CS_Lock.h"

#include <functional>
#include <map>
#include <string>

class Image;

class TextureCache {
public:
    // Event 0: the image's file was decoded and its texture made.
    // Event 1: the image left the cache.
    using Notification = std::function<void(int event, Image* image)>;
    using Map = std::map<std::string, Image*>;

    // Becomes the current cache when there is none.
    TextureCache();
    // Deletes every image (each announced with event 1 first).
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    static TextureCache* GetCurrent();
    static void SetCurrent(TextureCache* cache);

    // The image of the path's file name, loading its header on first use; null
    // for an empty path or a picture that cannot be read (not remembered).
    Image* Get(const std::string& path);
    // The entry for the path's file name, or End().
    Map::iterator Find(const std::string& path);
    Map::iterator End() { return images_.end(); }
    // Drops every texture; the images keep their sizes and decode again when drawn.
    void ReleaseTextures();
    // Removes the image from the cache without deleting it; false when absent.
    bool Detach(Image* image);

    void SetNotification(Notification notification) { notification_ = std::move(notification); }
    void Notify(int event, Image* image);
    std::size_t Size();

private:
    static std::string KeyOf(const std::string& path);
    void ReleaseAll();

    Notification notification_;
    Map images_;
    CS_Lock lock_;
};
