// A 64-bit digest of what a frame draws, fed with the drawing calls' values
// as the device meets them. It tells whether a frame repeats the one before;
// it is no protection against anyone crafting a collision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

class FrameDigest {
public:
    void Reset() { value_ = kSeed; }
    std::uint64_t Value() const { return value_; }

    // The bytes, eight at a time, then the rest.
    void Add(const void* bytes, std::size_t size) {
        const auto* at = static_cast<const unsigned char*>(bytes);
        for (; size >= 8; size -= 8, at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, 8);
            Mix(word);
        }
        if (size > 0) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, size);
            Mix(word ^ (std::uint64_t{size} << 56));
        }
    }
    void Add(std::string_view text) {
        Mix(text.size());
        Add(text.data(), text.size());
    }
    // A value without padding bytes (numbers, pointers, packed rectangles).
    template <typename T>
        requires std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>
    void Add(const T& value) {
        Add(&value, sizeof value);
    }
    void Add(float value) { Add(&value, sizeof value); }

private:
    static constexpr std::uint64_t kSeed = 0x243F6A8885A308D3ull;
    void Mix(std::uint64_t word) {
        value_ ^= word * 0xFF51AFD7ED558CCDull;
        value_ = ((value_ << 27) | (value_ >> 37)) * 0x9E3779B97F4A7C15ull + 0x52DCE729ull;
    }

    std::uint64_t value_ = kSeed;
};
