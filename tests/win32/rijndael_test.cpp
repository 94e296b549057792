/*
 * Checks CRijndael's modes, padding, length checks and chaining by comparing its output with known
 * answers, with OpenSSL and with a slow byte-wise cipher kept in the reference namespace.
 * EncryptWith and DecryptWith build and key a new object per call, because a cipher object carries
 * its chaining value from one call to the next. Tests about refusals, that carry-over or larger
 * blocks drive CRijndael directly. Since encryption always appends a pad, known answers without
 * one are compared with only the leading blocks of the output.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "TestBytes.h"
#include "crypto/CRijndael.h"

namespace {

// NIST SP 800-38A, appendix F: one key, IV and four-block plaintext for every
// mode.
const Bytes kSpKey = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kSpIv = FromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kSpPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

// outLength is both the buffer size and the expected return value, so callers must pass the full
// padded length: 64 bytes of plaintext need 80. The block size is fixed at 16 here.
Bytes EncryptWith(const Bytes& key, const Bytes& chain, int mode, const Bytes& plain, std::size_t outLength) {
    CRijndael cipher;
    cipher.MakeKey(key.data(), chain.data(), static_cast<int>(key.size()), 16);
    Bytes out(outLength, 0);
    EXPECT_EQ(cipher.EncryptPadded(plain.data(), plain.size(), out.data(), out.size(), mode),
              static_cast<int>(outLength));
    return out;
}

// The result is as long as the ciphertext. A cleared pad shows up as trailing zeros, so callers
// extend their expected plaintext with zeros before comparing.
Bytes DecryptWith(const Bytes& key, const Bytes& chain, int mode, const Bytes& cipherText) {
    CRijndael cipher;
    cipher.MakeKey(key.data(), chain.data(), static_cast<int>(key.size()), 16);
    Bytes out(cipherText.size(), 0);
    EXPECT_TRUE(cipher.Decrypt(cipherText.data(), cipherText.size(), out.data(), out.size(), mode));
    return out;
}

// length must not exceed bytes.size(), or the end iterator would lie past the data.
Bytes Head(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

// A byte-by-byte Rijndael encryption written straight from the cipher's
// description (S-box by searching for inverses), to check the table-driven
// cipher on the 24- and 32-byte blocks that AES test vectors do not cover.
namespace reference {

// Multiplies in the AES field by shift and add: a doubles at each step, and the copies matching
// set bits of b are XORed together. When the doubling pushes out the top bit, 0x1B folds it back
// in. For Mul(0x80, 2), a becomes 0x1B after the first step and bit 1 of b selects it, giving
// 0x1B.
std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (b & (1 << bit)) product ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    }
    return product;
}

// Finds the field inverse by trying every candidate, then applies the S-box's bit mixing and its
// constant 0x63. Zero has no inverse and keeps 0, so Sub(0) is 0x63. For x = 1 the inverse is 1,
// the mixing sets bits 0 to 4 (0x1F), and 0x1F ^ 0x63 gives 0x7C.
std::uint8_t Sub(std::uint8_t x) {
    std::uint8_t inverse = 0;
    for (int y = 1; x != 0 && y < 256; ++y) {
        if (Mul(x, static_cast<std::uint8_t>(y)) == 1) inverse = static_cast<std::uint8_t>(y);
    }
    std::uint8_t result = 0x63;
    for (int bit = 0; bit < 8; ++bit) {
        const int b = ((inverse >> bit) ^ (inverse >> ((bit + 4) % 8)) ^ (inverse >> ((bit + 5) % 8)) ^
                       (inverse >> ((bit + 6) % 8)) ^ (inverse >> ((bit + 7) % 8))) & 1;
        result ^= static_cast<std::uint8_t>(b << bit);
    }
    return result;
}

// Encrypts exactly one block, with neither padding nor chaining. Key and block may each be 16, 24
// or 32 bytes, and the longer one sets the round count: a 16-byte key with a 32-byte block takes 8
// + 6 = 14 rounds.
Bytes Encrypt(const Bytes& key, const Bytes& block) {
    const int nk = static_cast<int>(key.size()) / 4, nb = static_cast<int>(block.size()) / 4;
    const int rounds = std::max(nk, nb) + 6;
    // Left shift of each row in columns. Rows 2 and 3 move one column further when the block has
    // eight columns.
    const int shift[4] = {0, 1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};
    // One block-sized round key for the initial step and one per round: 4 * 4 * 11 = 176 bytes for
    // a 16-byte key and block.
    Bytes w(static_cast<std::size_t>(4 * nb * (rounds + 1)));
    std::copy(key.begin(), key.end(), w.begin());
    std::uint8_t rcon = 1;
    // i counts four-byte words, and the first nk words are the key itself.
    for (int i = nk; i < nb * (rounds + 1); ++i) {
        std::uint8_t t[4] = {w[4 * i - 4], w[4 * i - 3], w[4 * i - 2], w[4 * i - 1]};
        if (i % nk == 0) {
            // t[0] is overwritten before t[3] needs its old value in this one-byte rotation.
            const std::uint8_t first = t[0];
            t[0] = static_cast<std::uint8_t>(Sub(t[1]) ^ rcon);
            t[1] = Sub(t[2]);
            t[2] = Sub(t[3]);
            t[3] = Sub(first);
            // Doubling must happen in the field, not as a plain shift: a 16-byte key with a
            // 32-byte block needs 120 words and so 29 of these steps, which runs well past 0x80.
            rcon = Mul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys reach this extra substitution, halfway through each group of eight
            // words.
            for (auto& b : t) b = Sub(b);
        }
        for (int k = 0; k < 4; ++k) w[4 * i + k] = static_cast<std::uint8_t>(w[4 * (i - nk) + k] ^ t[k]);
    }
    Bytes s = block;  // byte r of column c at 4c + r
    auto addKey = [&](int round) {
        for (int i = 0; i < 4 * nb; ++i) s[i] ^= w[4 * nb * round + i];
    };
    addKey(0);
    for (int round = 1; round <= rounds; ++round) {
        for (auto& b : s) b = Sub(b);
        // The row shift reads from a copy, since wrapped columns would otherwise already be
        // overwritten. With four columns, row 1 of column 3 takes its byte from column 0.
        const Bytes before = s;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < nb; ++c) s[4 * c + r] = before[4 * ((c + shift[r]) % nb) + r];
        }
        // The last round leaves out the column mixing.
        if (round != rounds) {
            for (int c = 0; c < nb; ++c) {
                std::uint8_t col[4] = {s[4 * c], s[4 * c + 1], s[4 * c + 2], s[4 * c + 3]};
                for (int r = 0; r < 4; ++r) {
                    s[4 * c + r] = static_cast<std::uint8_t>(Mul(col[r], 2) ^ Mul(col[(r + 1) % 4], 3) ^
                                                             col[(r + 2) % 4] ^ col[(r + 3) % 4]);
                }
            }
        }
        addKey(round);
    }
    return s;
}

}  // namespace reference

}  // namespace

TEST(CRijndael, Fips197KnownAnswersForEveryKeyLength) {
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    const Bytes zeroChain(16, 0);
    struct Case {
        const char* key;
        const char* cipher;
        int rounds;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = FromHex(c.key);
        // The 16-byte plaintext grows to 32 bytes with its pad block; the published answer covers
        // only the first 16.
        const Bytes out = EncryptWith(key, zeroChain, CRijndael::ECB, plain, 32);
        EXPECT_EQ(ToHex(Head(out, 16)), c.cipher);

        CRijndael cipher;
        cipher.MakeKey(key.data(), zeroChain.data(), static_cast<int>(key.size()), 16);
        EXPECT_EQ(cipher.Rounds(), c.rounds);
        Bytes back(16, 0);
        // Only the first block is decrypted, without the pad block. Its last plaintext byte is
        // 0xff, which is no pad length from 1 to 16, so all 16 bytes are expected back.
        ASSERT_TRUE(cipher.Decrypt(out.data(), 16, back.data(), back.size(), CRijndael::ECB));
        EXPECT_EQ(ToHex(back), ToHex(plain));
    }
}

TEST(CRijndael, Sp80038aVectorsForEachMode) {
    struct Case {
        int mode;
        const char* cipher;
    };
    const Case cases[] = {
        {CRijndael::ECB,
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {CRijndael::CBC,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {CRijndael::CFB,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Bytes out = EncryptWith(kSpKey, kSpIv, c.mode, kSpPlain, 80);
        EXPECT_EQ(ToHex(Head(out, 64)), c.cipher);

        // The plaintext's last byte is 0x10, so ECB and CBC decryption take it
        // for a pad of 16 and clear the whole last block; CFB keeps it.
        const Bytes back = DecryptWith(kSpKey, kSpIv, c.mode, FromHex(c.cipher));
        Bytes expected = kSpPlain;
        if (c.mode != CRijndael::CFB) std::fill(expected.begin() + 48, expected.end(), 0);
        EXPECT_EQ(ToHex(back), ToHex(expected));
    }
}

TEST(CRijndael, PaddingAndLengthChecks) {
    const Bytes zeroChain(16, 0);
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    CRijndael cipher;
    cipher.MakeKey(kSpKey.data(), zeroChain.data(), 16, 16);

    Bytes out(32, 0xAA);
    // A full 16-byte input needs 32 bytes of output, so 16 is too small. In the third call 20
    // bytes would hold the single padded block, yet the call is refused: having enough room is not
    // sufficient.
    EXPECT_EQ(cipher.EncryptPadded(plain.data(), 16, out.data(), 16, CRijndael::ECB), -1);
    EXPECT_EQ(cipher.EncryptPadded(plain.data(), 16, out.data(), 0, CRijndael::ECB), -1);
    EXPECT_EQ(cipher.EncryptPadded(plain.data(), 10, out.data(), 20, CRijndael::ECB), -1);
    EXPECT_EQ(out, Bytes(32, 0xAA)) << "a refused call writes nothing";

    // A 16-byte input into 32 bytes gains a whole block of sixteen 16s.
    ASSERT_EQ(cipher.EncryptPadded(plain.data(), 16, out.data(), 32, CRijndael::ECB), 32);
    // With mode ECB the pad block would be cleared to zeros, the value this buffer starts with,
    // and the sixteens could not be seen.
    Bytes lastBlock(16, 0);
    ASSERT_TRUE(cipher.Decrypt(out.data() + 16, 16, lastBlock.data(), 16, 99));  // unknown mode: ECB, no strip
    EXPECT_EQ(lastBlock, Bytes(16, 16));

    Bytes back(32, 0);
    ASSERT_TRUE(cipher.Decrypt(out.data(), 32, back.data(), 32, CRijndael::ECB));
    Bytes expected = plain;
    expected.resize(32, 0);
    EXPECT_EQ(back, expected);

    // The refusals below cover an input of 20 bytes that is not whole blocks, an output smaller
    // than the input, and an output of size 0. The 0x55 fill reveals any write.
    Bytes untouched(32, 0x55);
    EXPECT_FALSE(cipher.Decrypt(out.data(), 20, untouched.data(), 32, CRijndael::ECB));
    EXPECT_FALSE(cipher.Decrypt(out.data(), 32, untouched.data(), 16, CRijndael::ECB));
    EXPECT_FALSE(cipher.Decrypt(out.data(), 16, untouched.data(), 0, CRijndael::ECB));
    EXPECT_EQ(untouched, Bytes(32, 0x55));

    // Nothing to decrypt: accepted, and no pad byte is looked for.
    EXPECT_TRUE(cipher.Decrypt(out.data(), 0, untouched.data(), 16, CRijndael::CBC));
    EXPECT_EQ(untouched, Bytes(32, 0x55));
}

TEST(CRijndael, CbcHidesRepeatedBlocksAndEcbDoesNot) {
    const Bytes twoEqualBlocks(32, 0x41);
    for (int mode : {CRijndael::ECB, CRijndael::CBC}) {
        const Bytes out = EncryptWith(kSpKey, kSpIv, mode, twoEqualBlocks, 48);
        // Compares the first ciphertext block with the second; the third holds the pad and plays
        // no part. CBC mixes the previous ciphertext block into the next one, so equal plaintext
        // blocks come out different.
        const bool blocksEqual = std::equal(out.begin(), out.begin() + 16, out.begin() + 16);
        EXPECT_EQ(blocksEqual, mode == CRijndael::ECB) << "mode " << mode;
    }
}

TEST(CRijndael, ObjectWithoutKeyOrWithBadLengthsRefusesWork) {
    const Bytes in(16, 1);
    Bytes out(32, 0);
    CRijndael fresh;
    EXPECT_EQ(fresh.EncryptPadded(in.data(), in.size(), out.data(), out.size(), CRijndael::CBC), -1);
    EXPECT_FALSE(fresh.Decrypt(in.data(), in.size(), out.data(), out.size(), CRijndael::CBC));

    CRijndael badKey;
    // 20 is not a Rijndael key length used here. The rejection is observed through the next call,
    // which returns -1 just as for an object that never got a key.
    badKey.MakeKey(kSpKey.data(), kSpIv.data(), 20, 16);
    EXPECT_EQ(badKey.EncryptPadded(in.data(), in.size(), out.data(), out.size(), CRijndael::CBC), -1);
}

TEST(CRijndael, PadToBlockRoundsUpToSixteen) {
    // Unlike EncryptPadded, which adds a whole block to a full input, this rounding leaves 32 at
    // 32 and 0 at 0.
    EXPECT_EQ(PadToBlock(31), Bytes(32, 0));
    EXPECT_EQ(PadToBlock(32), Bytes(32, 0));
    EXPECT_EQ(PadToBlock(1), Bytes(16, 0));
    EXPECT_TRUE(PadToBlock(0).empty());
}

// Random keys, chaining values and lengths against OpenSSL's AES, the padded
// plaintext given to OpenSSL as it is.
TEST(CRijndael, MatchesOpenSslOnRandomInput) {
    // The fixed seed makes mt19937 produce the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937 random(20240305);
    for (int round = 0; round < 300; ++round) {
        // Key length changes every round and mode every third, so nine rounds cover all nine
        // pairs. Round 5 gives a 32-byte key and mode 1.
        const int keyLength = 16 + 8 * (round % 3);
        const int mode = round / 3 % 3;
        const std::size_t length = random() % 200;
        const Bytes key = RandomBytes(random, static_cast<std::size_t>(keyLength));
        const Bytes chain = RandomBytes(random, 16);
        const Bytes plain = RandomBytes(random, length);
        SCOPED_TRACE(testing::Message() << "key " << keyLength << " mode " << mode << " length " << length);

        // Rounds up to the next multiple of 16 and adds a full block when length is already one: 0
        // and 15 give 16, 16 gives 32.
        const std::size_t outLength = (length + 16) / 16 * 16;
        const Bytes ours = EncryptWith(key, chain, mode, plain, outLength);

        Bytes padded = plain;
        // Each pad byte holds the pad's length: 20 bytes of plaintext get twelve 12s.
        padded.resize(outLength, static_cast<std::uint8_t>(16 - length % 16));
        // Rows follow the key length and columns the mode number, so the lookup relies on ECB, CBC
        // and CFB being 0, 1 and 2.
        const EVP_CIPHER* kinds[3][3] = {
            {EVP_aes_128_ecb(), EVP_aes_128_cbc(), EVP_aes_128_cfb128()},
            {EVP_aes_192_ecb(), EVP_aes_192_cbc(), EVP_aes_192_cfb128()},
            {EVP_aes_256_ecb(), EVP_aes_256_cbc(), EVP_aes_256_cfb128()},
        };
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_EncryptInit_ex(context, kinds[round % 3][mode], nullptr, key.data(),
                                     mode == CRijndael::ECB ? nullptr : chain.data()),
                  1);
        // The data is already padded to whole blocks. With OpenSSL's own padding off, the update
        // call delivers the entire ciphertext and no final call is needed.
        EVP_CIPHER_CTX_set_padding(context, 0);
        Bytes theirs(outLength, 0);
        int written = 0;
        ASSERT_EQ(EVP_EncryptUpdate(context, theirs.data(), &written, padded.data(), static_cast<int>(outLength)), 1);
        EVP_CIPHER_CTX_free(context);
        ASSERT_EQ(written, static_cast<int>(outLength));
        ASSERT_EQ(ToHex(ours), ToHex(theirs));

        // Decryption gives the plaintext back; ECB and CBC clear the pad.
        const Bytes back = DecryptWith(key, chain, mode, ours);
        Bytes expected = mode == CRijndael::CFB ? padded : plain;
        // For CFB this changes nothing, as padded already has outLength bytes; for the other modes
        // it adds zeros where the pad was.
        expected.resize(outLength, 0);
        ASSERT_EQ(ToHex(back), ToHex(expected));
    }
}

// The second call must continue from the last ciphertext block of the first, which is the
// encrypted pad block, and not from the original IV.
TEST(CRijndael, ChainCarriesOverFromOneCallToTheNext) {
    const Bytes first(16, 0x01), second(5, 0x02);
    CRijndael cipher;
    cipher.MakeKey(kSpKey.data(), kSpIv.data(), 16, 16);
    Bytes out(48, 0);
    ASSERT_EQ(cipher.EncryptPadded(first.data(), first.size(), out.data(), 32, CRijndael::CBC), 32);
    ASSERT_EQ(cipher.EncryptPadded(second.data(), second.size(), out.data() + 32, 16, CRijndael::CBC), 16);

    // One CBC run over both padded messages gives the same bytes.
    Bytes joined = first;
    // Rebuilds by hand the pads that the two calls add: sixteen 16s after the full first block,
    // then eleven 11s after the 5-byte message, since 32 + 5 + 11 = 48.
    joined.resize(32, 16);
    joined.insert(joined.end(), second.begin(), second.end());
    joined.resize(48, 11);
    CRijndael single;
    single.MakeKey(kSpKey.data(), kSpIv.data(), 16, 16);
    // The 48 joined bytes are whole blocks, so this call appends a pad block of its own. Only the
    // first 48 output bytes have a counterpart in out.
    Bytes expected(64, 0);
    ASSERT_EQ(single.EncryptPadded(joined.data(), 48, expected.data(), 64, CRijndael::CBC), 64);
    EXPECT_EQ(ToHex(out), ToHex(Head(expected, 48)));
}

TEST(CRijndael, LargerBlocksMatchTheByteWiseCipher) {
    // The byte-wise cipher itself reproduces the AES known answer.
    ASSERT_EQ(ToHex(reference::Encrypt(FromHex("000102030405060708090a0b0c0d0e0f"),
                                       FromHex("00112233445566778899aabbccddeeff"))),
              "69c4e0d86a7b0430d8cdb78070b4c55a");

    std::mt19937 random(7);
    for (int blockSize : {16, 24, 32}) {
        for (int keyLength : {16, 24, 32}) {
            SCOPED_TRACE(testing::Message() << "block " << blockSize << " key " << keyLength);
            const Bytes key = RandomBytes(random, static_cast<std::size_t>(keyLength));
            // The chaining value is as long as the block, not fixed at 16 bytes.
            const Bytes chain = RandomBytes(random, static_cast<std::size_t>(blockSize));
            const Bytes plain = RandomBytes(random, static_cast<std::size_t>(blockSize));

            CRijndael cipher;
            cipher.MakeKey(key.data(), chain.data(), keyLength, blockSize);
            EXPECT_EQ(cipher.Rounds(), std::max(keyLength, blockSize) / 4 + 6);
            // A full block of input gains a full pad block, hence twice the block size. The
            // reference encrypts no pad, so only the first block is compared.
            Bytes out(static_cast<std::size_t>(2 * blockSize), 0);
            ASSERT_EQ(cipher.EncryptPadded(plain.data(), plain.size(), out.data(), out.size(), CRijndael::ECB),
                      2 * blockSize);
            EXPECT_EQ(ToHex(Head(out, plain.size())), ToHex(reference::Encrypt(key, plain)));

            // CBC over three blocks and a short tail comes back intact.
            const Bytes message = RandomBytes(random, static_cast<std::size_t>(3 * blockSize + 5));
            // Two objects are needed because encrypting moves the chaining value on, while
            // decryption must start from the initial one.
            CRijndael encryptor, decryptor;
            encryptor.MakeKey(key.data(), chain.data(), keyLength, blockSize);
            decryptor.MakeKey(key.data(), chain.data(), keyLength, blockSize);
            Bytes sealed(static_cast<std::size_t>(4 * blockSize), 0), opened(sealed.size(), 0);
            ASSERT_GT(encryptor.EncryptPadded(message.data(), message.size(), sealed.data(), sealed.size(),
                                              CRijndael::CBC), 0);
            ASSERT_TRUE(decryptor.Decrypt(sealed.data(), sealed.size(), opened.data(), opened.size(), CRijndael::CBC));
            Bytes expected = message;
            expected.resize(opened.size(), 0);
            EXPECT_EQ(ToHex(opened), ToHex(expected));
        }
    }
}
