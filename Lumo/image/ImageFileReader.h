// Buffered little-endian reading of a picture file through the file system,
// for the decoders of our own. It does not own the handle.
#pragma once

#include "filesystem/FileSystem.h"

#include <cstddef>
#include <cstdint>

class ImageFileReader {
public:
    explicit ImageFileReader(FileHandle file) : file_(file) {}
    ImageFileReader(const ImageFileReader&) = delete;
    ImageFileReader& operator=(const ImageFileReader&) = delete;

    // Copies up to `size` bytes; returns how many arrived.
    std::size_t ReadSome(void* buffer, std::size_t size);
    // True when all `size` bytes arrived.
    bool Read(void* buffer, std::size_t size) { return ReadSome(buffer, size) == size; }
    // The next byte, or -1 at the end of the file.
    int GetByte();
    bool ReadU8(std::uint8_t& value);
    bool ReadU16(std::uint16_t& value);
    bool ReadU32(std::uint32_t& value);
    // Moves forward; false when the file ends first.
    bool Skip(std::uint64_t count);
    // Bytes consumed since the start of the file.
    std::uint64_t Position() const { return position_; }

private:
    bool Refill();

    FileHandle file_;
    std::uint8_t buffer_[65536];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t position_ = 0;
};

// Opens a file through the file system and closes it when the scope ends.
class ScopedImageFile {
public:
    explicit ScopedImageFile(const std::string& path) : file_(GetFileSystem()->Open(path, "rb")) {}
    ~ScopedImageFile() {
        if (file_) GetFileSystem()->Close(file_);
    }
    ScopedImageFile(const ScopedImageFile&) = delete;
    ScopedImageFile& operator=(const ScopedImageFile&) = delete;

    FileHandle Get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

private:
    FileHandle file_;
};
