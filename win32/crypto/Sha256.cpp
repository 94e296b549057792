/*
 * Computes SHA-256 over input that may arrive in pieces of any size. Update first completes a
 * partly filled buffer, then sends whole 64-byte blocks to ProcessBlocks and keeps the remainder
 * in buffer_. ProcessBlocks mixes each block into state_ through 64 rounds and counts its bytes.
 * Final appends the padding and the message length, runs the last one or two blocks and writes
 * state_ out as big-endian bytes, so it must come once, after the last Update.
 */
#include "crypto/Sha256.h"

#include "crypto/ByteOrder.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Bitwise choice: where a bit of x is 1 the result takes the bit of y, elsewhere that of z.
inline std::uint32_t Ch(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
// Bitwise majority: a result bit is 1 when at least two of the three inputs have it set.
inline std::uint32_t Maj(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (z & (x | y)); }
inline std::uint32_t BigSigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
inline std::uint32_t BigSigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
inline std::uint32_t SmallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t SmallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// One round on the working variables named in their rotated order, so eight
// rounds in a row need no moves. W is the 16-word schedule window.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, t)                                   \
    do {                                                                          \
        const std::uint32_t t1 = h + BigSigma1(e) + Ch(e, f, g) + kRoundConstants[t] + w[(t) & 15]; \
        d += t1;                                                                  \
        h = t1 + BigSigma0(a) + Maj(a, b, c);                                     \
    } while (0)

// Each round passes the letters shifted by one place, and after eight rounds every letter is back
// in its own role. That is why groups of eight can follow one another and why t advances in steps
// of 8. The macro uses a to h and w from the enclosing scope.
#define SHA256_EIGHT_ROUNDS(t)                      \
    SHA256_ROUND(a, b, c, d, e, f, g, h, (t) + 0); \
    SHA256_ROUND(h, a, b, c, d, e, f, g, (t) + 1); \
    SHA256_ROUND(g, h, a, b, c, d, e, f, (t) + 2); \
    SHA256_ROUND(f, g, h, a, b, c, d, e, (t) + 3); \
    SHA256_ROUND(e, f, g, h, a, b, c, d, (t) + 4); \
    SHA256_ROUND(d, e, f, g, h, a, b, c, (t) + 5); \
    SHA256_ROUND(c, d, e, f, g, h, a, b, (t) + 6); \
    SHA256_ROUND(b, c, d, e, f, g, h, a, (t) + 7)

// Extends the schedule window for rounds t..t+7 (t >= 16).
inline void ExtendSchedule(std::uint32_t* w, int t) {
    for (int i = t; i < t + 8; ++i) {
        // Slot i & 15 still holds word i - 16, so += supplies that term of the sum. For i = 16,
        // slot 0 gains terms from words 14, 9 and 1. The loop must run upwards, because word i
        // needs word i - 2, which may have been made two steps earlier.
        w[i & 15] += SmallSigma1(w[(i - 2) & 15]) + w[(i - 7) & 15] + SmallSigma0(w[(i - 15) & 15]);
    }
}

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      buffer_{} {}

void Sha256::ProcessBlocks(const std::uint8_t* blocks, std::size_t count) {
    for (; count != 0; --count, blocks += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(blocks + 4 * i);
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];

        SHA256_EIGHT_ROUNDS(0);
        SHA256_EIGHT_ROUNDS(8);
        for (int t = 16; t < 64; t += 8) {
            ExtendSchedule(w, t);
            SHA256_EIGHT_ROUNDS(t);
        }

        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
        state_[5] += f;
        state_[6] += g;
        state_[7] += h;
        // The padding blocks that Final sends through here are counted too, so the message length
        // has to be taken before they are processed.
        processedBytes_ += 64;
    }
}

void Sha256::Update(const void* bytes, std::size_t length) {
    if (length == 0) return;  // `bytes` may then be null
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    if (pendingBytes_ != 0) {
        // Takes only what the open block still lacks. With 60 bytes pending and 10 arriving, 4
        // complete the block and the other 6 become the new pending bytes.
        const std::size_t take = length < 64 - pendingBytes_ ? length : 64 - pendingBytes_;
        std::memcpy(buffer_ + pendingBytes_, in, take);
        pendingBytes_ += take;
        in += take;
        length -= take;
        if (pendingBytes_ < 64) return;
        ProcessBlocks(buffer_, 1);
        pendingBytes_ = 0;
    }
    // Whole blocks are hashed straight from the caller's memory without a copy; a count of 0 does
    // nothing.
    ProcessBlocks(in, length / 64);
    in += length / 64 * 64;
    pendingBytes_ = length % 64;
    if (pendingBytes_ != 0) std::memcpy(buffer_, in, pendingBytes_);
}

void Sha256::Final(std::uint8_t digest[kDigestSize]) {
    const std::uint64_t bits = (processedBytes_ + pendingBytes_) * 8;
    // 0x80, zeros, and the big-endian bit count in the last 8 bytes of one or
    // (from 56 pending bytes on) two blocks.
    const std::size_t blocks = pendingBytes_ < 56 ? 1 : 2;
    // Zeroing starts at the first unused byte, so it must precede the marker and the length. With
    // 55 bytes pending the marker takes byte 55 and the length bytes 56 to 63, which just fits one
    // block; with 56 it needs a second block.
    std::memset(buffer_ + pendingBytes_, 0, blocks * 64 - pendingBytes_);
    buffer_[pendingBytes_] = 0x80;
    StoreBe32(buffer_ + blocks * 64 - 8, static_cast<std::uint32_t>(bits >> 32));
    StoreBe32(buffer_ + blocks * 64 - 4, static_cast<std::uint32_t>(bits));
    ProcessBlocks(buffer_, blocks);
    pendingBytes_ = 0;
    for (int i = 0; i < 8; ++i) StoreBe32(digest + 4 * i, state_[i]);
}
