/*
 * Checks the standard and URL-safe Base64 functions in both directions, first against fixed pairs
 * and then against OpenSSL on random bytes. Both decoders report bad input only through a shorter
 * or empty result, so the tests compare the decoded bytes themselves. The anonymous helpers let
 * text cases reach the pointer-and-length encoders.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "TestBytes.h"
#include "encoding/Base64.h"

namespace {

std::string Encode(std::string_view text) { return Base64Encode(text.data(), text.size()); }
std::string UrlEncode(std::string_view text) { return Base64UrlEncode(text.data(), text.size()); }

}  // namespace

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        const char* plain;
        const char* standard;
        const char* urlSafe;
    };
    // The input lengths run from 0 to 6, so each remainder modulo 3 occurs. "fo" has 16 bits: two
    // full symbols and a third holding the last 4, giving "Zm8", which the standard form pads to
    // four.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(Encode(c.plain), c.standard);
        EXPECT_EQ(UrlEncode(c.plain), c.urlSafe);
        EXPECT_EQ(Base64Decode(c.standard), c.plain);
        EXPECT_EQ(Base64UrlDecode(c.urlSafe), c.plain);
    }
}

TEST(Base64, DecodingStopsAtPaddingOrForeignCharacter) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"Zm9v Zm9v", "foo"},       // a blank ends the text
        {"Zm9vYmFy\nZm9v", "foobar"},
        {"=Zm9v", ""},
        {"*Zm9v", ""},
        {"Zm9v=Zm9v", "foo"},
        {"Zm9vY", "foo"},            // a single final character gives nothing
        {"Zm9vYg", "foob"},          // two give one byte without "=="
        {"Zm9vYmE", "fooba"},
        {"Zm-9", "f"},               // "-" is foreign to the standard alphabet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

TEST(Base64, UrlSafeDecodingPadsAndIgnoresLineBreaks) {
    EXPECT_EQ(Base64UrlDecode("Zg"), "f");
    EXPECT_EQ(Base64UrlDecode("Zm\r\n9v\nYmFy\r"), "foobar");
    // One symbol holds only 6 bits, too few for a byte.
    EXPECT_EQ(Base64UrlDecode("Z"), "");

    // 0xFB 0xFF 0xBF encodes as "+/+/" in the standard form.
    const std::string bytes("\xfb\xff\xbf\xfb\xff", 5);
    EXPECT_EQ(Encode(bytes), "+/+/+/8=");
    EXPECT_EQ(UrlEncode(bytes), "-_-_-_8");
    EXPECT_EQ(Base64UrlDecode(UrlEncode(bytes)), bytes);
}

TEST(Base64, MatchesOpenSslOnRandomBytes) {
    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 random(4648);
    for (int round = 0; round < 200; ++round) {
        const Bytes bytes = RandomBytes(random, random() % 300);
        const std::string ours = Base64Encode(bytes.data(), bytes.size());

        // EVP_EncodeBlock also writes a terminating zero, hence the extra byte: 4 input bytes need
        // 4 * 2 + 1 = 9.
        std::string theirs(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(theirs.data()), bytes.data(),
                                           static_cast<int>(bytes.size()));
        // The returned length leaves out that zero, so resizing drops it before the comparison.
        theirs.resize(static_cast<std::size_t>(length));
        ASSERT_EQ(ours, theirs);
        ASSERT_EQ(Base64Decode(ours), std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(Base64UrlDecode(Base64UrlEncode(bytes.data(), bytes.size())), std::string(bytes.begin(), bytes.end()));
    }
}
