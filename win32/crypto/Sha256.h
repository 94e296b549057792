// SHA-256 message digest: feed bytes with Update, take the 32-byte digest with
// Final.
#pragma once

#include <cstddef>
#include <cstdint>

class Sha256 {
public:
    static constexpr std::size_t kDigestSize = 32;

    Sha256();
    void Update(const void* bytes, std::size_t length);
    // Pads, writes the digest and leaves the object to be discarded.
    void Final(std::uint8_t digest[kDigestSize]);

private:
    void ProcessBlocks(const std::uint8_t* blocks, std::size_t count);

    std::uint32_t state_[8];
    std::uint64_t processedBytes_ = 0;  // in whole blocks
    std::size_t pendingBytes_ = 0;
    std::uint8_t buffer_[128];  // room for the final two blocks
};
