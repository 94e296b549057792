/*
 * Numbers texture contents and gives the optional operations a base answer of false.
 */
#include "render/Texture.h"

#include <atomic>

void Texture::NewContent() {
    static std::atomic<std::uint64_t> lastContent{0};
    // fetch_add returns the old value, so the first id is 1.
    contentId_ = lastContent.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool Texture::UploadFrom(const void*, bool) { return false; }

bool Texture::LoadFile(const std::string&) { return false; }

void Texture::SetFrameIndex(int index) { frameIndex_ = index; }

bool Texture::Reserved6(int, int, int, int) { return false; }

bool Texture::ReadPixels(void*) { return false; }
