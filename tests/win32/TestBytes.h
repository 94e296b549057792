// Byte helpers shared by the cipher, digest and encoding tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Takes the digits in pairs; an odd last digit is dropped, so "abc" gives the single byte 0xab. A
// pair such as "zz" makes std::stoi throw.
inline Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Writes the high four bits first and in lower case, so 0x0F becomes "0f".
inline std::string ToHex(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < length; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Keeps the low eight bits of one draw per byte, so equal seeds give equal bytes.
inline Bytes RandomBytes(std::mt19937& random, std::size_t length) {
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
