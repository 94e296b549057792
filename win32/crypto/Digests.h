// Message digests as lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// MD5 of the bytes: 32 hexadecimal characters.
std::string Md5String(const void* bytes, std::size_t length);

// MD5 of a file's bytes, read in chunks of 1024 bytes. False, with `hex`
// unchanged, when the file cannot be opened for binary reading or a read fails.
// The path goes through the toolkit's file system (UTF-8, with "\" read as "/").
bool Md5File(const std::string& path, std::string& hex);

// SHA-256 of the text's bytes: 64 hexadecimal characters.
std::string Sha256Hex(std::string_view text);
