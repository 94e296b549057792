/*
 * Checks the MD5 and SHA-256 code against fixed known digests, against OpenSSL on random bytes,
 * and, for MD5, against files written to a temporary folder. Digests are compared as lowercase hex
 * text, so raw digest bytes go through ToHex first. The one-call functions and the Update/Final
 * objects are run on the same bytes, so a fault in carrying a partial block from one Update to the
 * next shows up apart from a fault in the hash itself.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "TestBytes.h"
#include "crypto/Digests.h"
#include "crypto/Md5.h"
#include "crypto/Sha256.h"
#include "support/TempFolder.h"

namespace {

std::string Md5Of(std::string_view text) { return Md5String(text.data(), text.size()); }

// OpenSSL reports how many bytes it wrote, and only those are turned to hex: 16 for MD5, 32 for
// SHA-256. The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns
// a value.
std::string OpenSslDigest(const EVP_MD* kind, const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr), 1);
    return ToHex(digest, length);
}

}  // namespace

TEST(Md5, Rfc1321Vectors) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Md5Of(c.text), c.digest);
    }
}

TEST(Sha256, Fips180Examples) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A null pointer with length 0 counts as empty input; the later tests rely on this, since an
    // empty vector's data() may be null.
    EXPECT_EQ(Md5String(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
    // A million bytes is exactly 15625 blocks of 64, so the padding gets a block of its own.
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lengths around the point where the padding spills into a second block, and
// random lengths fed in random pieces, against OpenSSL.
TEST(Digests, MatchOpenSslAtBlockEdgesAndInPieces) {
    std::mt19937 random(1321);
    // Padding adds at least 9 bytes: 55 + 9 fills one 64-byte block, while 56 needs a second. 119
    // and 120 repeat this one block later.
    std::vector<std::size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
    for (int i = 0; i < 100; ++i) lengths.push_back(random() % 2000);
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const Bytes bytes = RandomBytes(random, length);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(Md5String(bytes.data(), bytes.size()), OpenSslDigest(EVP_md5(), bytes));
        EXPECT_EQ(Sha256Hex(text), OpenSslDigest(EVP_sha256(), bytes));

        Md5 md5;
        Sha256 sha;
        for (std::size_t at = 0; at < length;) {
            // A piece is 0 to 149 bytes, so some updates are empty, some stay inside a block and
            // some span several. At length 0 Update is never called.
            const std::size_t piece = std::min<std::size_t>(length - at, random() % 150);
            md5.Update(bytes.data() + at, piece);
            sha.Update(bytes.data() + at, piece);
            at += piece;
        }
        std::uint8_t md5Digest[Md5::kDigestSize], shaDigest[Sha256::kDigestSize];
        md5.Final(md5Digest);
        sha.Final(shaDigest);
        EXPECT_EQ(ToHex(md5Digest, sizeof md5Digest), OpenSslDigest(EVP_md5(), bytes));
        EXPECT_EQ(ToHex(shaDigest, sizeof shaDigest), OpenSslDigest(EVP_sha256(), bytes));
    }
}

TEST(Md5, FileDigestEqualsDigestOfItsBytes) {
    const testsupport::TempFolder temp;
    const std::filesystem::path& folder = temp.Root();
    std::mt19937 random(1024);
    for (std::size_t size : {0u, 1023u, 1024u, 1025u, 5000u}) {
        SCOPED_TRACE(size);
        const Bytes bytes = RandomBytes(random, size);
        const std::string path = (folder / ("f" + std::to_string(size))).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        // Closing flushes the buffered bytes, which Md5File needs because it opens the file by
        // path.
        std::fclose(file);

        std::string hex;
        ASSERT_TRUE(Md5File(path, hex));
        EXPECT_EQ(hex, Md5String(bytes.data(), bytes.size()));
    }

    // A failed call must leave the caller's string as it was.
    std::string kept = "before";
    EXPECT_FALSE(Md5File((folder / "missing").string(), kept));
    EXPECT_EQ(kept, "before");
    EXPECT_FALSE(Md5File(folder.string(), kept)) << "a folder has no bytes to digest";
    EXPECT_EQ(kept, "before");
}
