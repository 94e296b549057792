// CRijndael: the program's symmetric cipher. Rijndael with 16-, 24- or 32-byte
// keys and blocks (with a 16-byte block it is AES), chained as ECB, CBC or CFB
// (full-block feedback). Encryption pads the input to the output length;
// decryption clears the pad bytes it finds at the end.
//
// Each use builds a fresh object, sets a key, encrypts or decrypts once and
// drops the object. An object is not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CRijndael {
public:
    // Chaining modes as callers pass them; any other value is ECB without
    // pad stripping on decryption.
    enum Mode : int { ECB = 0, CBC = 1, CFB = 2 };

    static constexpr int kMaxBlockSize = 32;
    static constexpr int kMaxRounds = 14;

    CRijndael();
    virtual ~CRijndael();

    // Computes the round keys from the first keyLength bytes of `key` and sets
    // the working chain to the first blockSize bytes of `chain`. Both lengths
    // must be 16, 24 or 32; any other length leaves the object without a key,
    // and it then refuses to encrypt or decrypt.
    void MakeKey(const void* key, const void* chain, int keyLength, int blockSize);

    // Pads `in` to outLength bytes (every pad byte holds blockSize - inLength %
    // blockSize; with outLength = inLength + 1 rounded up to the block this is
    // PKCS#7) and encrypts it into `out`. Returns outLength, or -1 without
    // writing anything when outLength is 0, not a multiple of the block size or
    // not greater than inLength.
    int EncryptPadded(const void* in, std::size_t inLength, void* out, std::size_t outLength, int mode);

    // Decrypts inLength bytes into the front of `out`. For ECB and CBC a last
    // byte v in 1..blockSize clears the last v decrypted bytes; the length does
    // not change, so callers read the text up to its first zero byte. False,
    // with `out` untouched, when outLength is 0, not a multiple of the block
    // size or smaller than inLength, or when inLength is not whole blocks.
    bool Decrypt(const void* in, std::size_t inLength, void* out, std::size_t outLength, int mode);

    int BlockSize() const { return blockSize_; }
    int Rounds() const { return rounds_; }

private:
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void ExpandKey(const std::uint8_t* key);
    bool LengthsAccepted(std::size_t inLength, std::size_t outLength) const;

    bool hasKey_ = false;
    int keyLength_ = 0;
    int blockSize_ = 16;
    int rounds_ = 0;
    std::uint32_t encryptKeys_[(kMaxRounds + 1) * kMaxBlockSize / 4] = {};
    std::uint32_t decryptKeys_[(kMaxRounds + 1) * kMaxBlockSize / 4] = {};
    std::uint8_t chain_[kMaxBlockSize] = {};
};

// A zero-filled buffer of `length` rounded up to a multiple of 16 bytes: the
// output buffer callers give EncryptPadded (length = text length + 1) and
// Decrypt (length = input length).
std::vector<std::uint8_t> PadToBlock(std::size_t length);
