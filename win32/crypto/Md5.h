// MD5 message digest: feed bytes with Update, take the 16-byte digest with
// Final. Used for checksums and file names, never to protect anything.
#pragma once

#include <cstddef>
#include <cstdint>

class Md5 {
public:
    static constexpr std::size_t kDigestSize = 16;

    Md5();
    void Update(const void* bytes, std::size_t length);
    // Pads, writes the digest and leaves the object to be discarded.
    void Final(std::uint8_t digest[kDigestSize]);

private:
    void ProcessBlocks(const std::uint8_t* blocks, std::size_t count);

    std::uint32_t state_[4];
    std::uint64_t bitCount_ = 0;
    std::uint8_t buffer_[64];
};
