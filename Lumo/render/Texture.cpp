#include "render/Texture.h"

bool Texture::UploadFrom(const void*, bool) { return false; }

bool Texture::LoadFile(const std::string&) { return false; }

void Texture::SetFrameIndex(int index) { frameIndex_ = index; }

bool Texture::Reserved6(int, int, int, int) { return false; }

bool Texture::ReadPixels(void*) { return false; }
