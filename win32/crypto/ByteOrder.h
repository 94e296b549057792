// Loads and stores of 32-bit words in a fixed byte order, from and to memory
// of any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    std::memcpy(p, &w, 4);
}

inline std::uint32_t LoadBe32(const std::uint8_t* p) { return __builtin_bswap32(LoadLe32(p)); }

inline void StoreBe32(std::uint8_t* p, std::uint32_t w) { StoreLe32(p, __builtin_bswap32(w)); }
