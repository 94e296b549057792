// Base64 with the standard alphabet and '=' padding, and its URL-safe form
// without padding. None of them fails: bad input gives a shorter or empty
// result. Byte strings are held in std::string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string Base64Encode(const void* bytes, std::size_t length);

// Decodes up to the first '=' or the first character outside the alphabet and
// ignores the rest. A final group of 2 or 3 characters gives 1 or 2 bytes; a
// single final character gives nothing.
std::string Base64Decode(std::string_view text);

// Base64Encode with '-' for '+', '_' for '/' and no '='.
std::string Base64UrlEncode(const void* bytes, std::size_t length);

// Maps '-' and '_' back, drops CR and LF, pads with '=' to a multiple of four
// and decodes.
std::string Base64UrlDecode(std::string_view text);
