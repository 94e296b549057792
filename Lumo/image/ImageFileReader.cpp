/*
 * Serves small reads from a 64 KB buffer so that decoders can ask for single bytes cheaply. The
 * unread bytes lie between begin_ and end_, and position_ grows with what callers consume, not
 * with what was fetched. ReadSome and GetByte refill the buffer, and the other reads build on
 * them.
 */
#include "image/ImageFileReader.h"

#include <algorithm>
#include <cstring>

// Discards the buffer's contents, so call it only when begin_ equals end_.
bool ImageFileReader::Refill() {
    begin_ = 0;
    end_ = GetFileSystem()->Read(buffer_, 1, sizeof(buffer_), file_);
    return end_ > 0;
}

std::size_t ImageFileReader::ReadSome(void* buffer, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (begin_ == end_) {
            // Large requests go straight to the file once the buffer is drained.
            if (size - done >= sizeof(buffer_)) {
                const std::size_t got = GetFileSystem()->Read(out + done, 1, size - done, file_);
                done += got;
                position_ += got;
                break;
            }
            if (!Refill()) break;
        }
        const std::size_t take = std::min(size - done, end_ - begin_);
        std::memcpy(out + done, buffer_ + begin_, take);
        begin_ += take;
        done += take;
        position_ += take;
    }
    return done;
}

int ImageFileReader::GetByte() {
    if (begin_ == end_ && !Refill()) return -1;
    ++position_;
    return buffer_[begin_++];
}

bool ImageFileReader::ReadU8(std::uint8_t& value) {
    const int byte = GetByte();
    if (byte < 0) return false;
    value = static_cast<std::uint8_t>(byte);
    return true;
}

bool ImageFileReader::ReadU16(std::uint16_t& value) {
    std::uint8_t bytes[2];
    if (!Read(bytes, 2)) return false;
    // Low byte first: 0x34 0x12 gives 0x1234.
    value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool ImageFileReader::ReadU32(std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!Read(bytes, 4)) return false;
    // Widened before shifting, since a top byte of 128 or more would overflow a signed int.
    value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
            (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

// Reads past the buffer instead of seeking, which is how it notices an early end. With 100 bytes
// buffered, skipping 5000 takes steps of 4096 and 904.
bool ImageFileReader::Skip(std::uint64_t count) {
    const std::uint64_t buffered = end_ - begin_;
    if (count <= buffered) {
        begin_ += count;
        position_ += count;
        return true;
    }
    std::uint8_t scratch[4096];
    while (count > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof(scratch)));
        const std::size_t got = ReadSome(scratch, step);
        count -= got;
        if (got < step) return false;
    }
    return true;
}
