/*
 * Hashes a memory block, a file or a text and returns the digest as lower-case hexadecimal text.
 * Each function builds its own hash object on the stack, feeds it, finalises it once and passes
 * the raw digest through LowerHex, so calls share no hashing state.
 */
#include "crypto/Digests.h"

#include <cstdint>

#include "crypto/Md5.h"
#include "crypto/Sha256.h"
#include "filesystem/FileSystem.h"

namespace {

std::string LowerHex(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        // The high nibble comes first: byte 0x3f becomes "3f".
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}

}  // namespace

std::string Md5String(const void* bytes, std::size_t length) {
    Md5 md5;
    md5.Update(bytes, length);
    std::uint8_t digest[Md5::kDigestSize];
    md5.Final(digest);
    return LowerHex(digest, sizeof digest);
}

bool Md5File(const std::string& path, std::string& hex) {
    FileSystem* files = GetFileSystem();
    FileHandle file = files->Open(path, "rb");
    if (file == nullptr) return false;
    Md5 md5;
    std::uint8_t chunk[1024];
    std::size_t got;
    while ((got = files->Read(chunk, 1, sizeof chunk, file)) != 0) md5.Update(chunk, got);
    // A read count of 0 can mean end of file or an error. The end-of-file state separates them and
    // must be asked for before Close gives up the handle.
    const bool wholeFile = files->IsEof(file) != 0;
    files->Close(file);
    if (!wholeFile) return false;  // a digest of part of the file would name the wrong content
    std::uint8_t digest[Md5::kDigestSize];
    md5.Final(digest);
    hex = LowerHex(digest, sizeof digest);
    return true;
}

std::string Sha256Hex(std::string_view text) {
    Sha256 sha;
    sha.Update(text.data(), text.size());
    std::uint8_t digest[Sha256::kDigestSize];
    sha.Final(digest);
    return LowerHex(digest, sizeof digest);
}
