// The text functions of the HTML scanner and its tag classes: matching a tag
// name, reading attributes and style properties, and turning colours, font
// sizes and numbers into values. Everything is forgiving: a value that cannot
// be read gives -1 (colours), 0 (numbers) or an empty string.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Whether the tag text (between '<' and '>') names `name` (lower case).
// isClosing receives whether the text began with '/'. Spaces, LFs and CRs
// before the name are skipped; the name ends at a space, LF, CR or the end
// (a tab is part of the name).
bool MatchTagName(std::string_view tagText, std::string_view name, bool& isClosing);

// A-Z lowered, other bytes kept.
std::string LowerAscii(std::string_view text);

// The name MatchTagName compares, lowered ("" for an empty text).
std::string TagNameOf(std::string_view tagText, bool& isClosing);

// The value of the attribute `name` (lower case), or empty. Attribute names
// are found without regard to case; values keep theirs.
std::string GetAttribute(std::string_view tagText, std::string_view name);

// The value that starts at `position` of the tag text: up to the next double
// quote when it begins with one, else up to the next space or the end.
std::string ReadAttributeValue(std::string_view tagText, std::size_t position);

// A property of a style attribute's value ("color" in "color: red; ..."), or
// empty. Leading spaces are skipped, trailing ones kept.
std::string GetStyleProperty(std::string_view styleText, std::string_view name);

// "#RRGGBB" (any number of hex digits) or a colour name to 0x00BBGGRR; -1 when
// the text is neither or its number does not fit.
int ParseHtmlColor(std::string_view text);

// A size in points: "12pt" is 12, "16px" 12 (12/16 of the pixels), the HTML
// sizes 1 to 6 are 8, 10, 12, 16, 20 and 24, any other number itself; 0 when
// there is no number.
int ParseFontSize(std::string_view text);

// The leading decimal integer (leading white space and a sign allowed); 0 when
// there is none or it does not fit an int.
int ParseInt(std::string_view text);

// Reads a decimal integer as "%d" would from `pos` on (white space and a sign
// first) and moves `pos` past it. No value when there is no digit or the
// number does not fit an int (`pos` still moves past the digits).
std::optional<int> ScanDecimal(std::string_view text, std::size_t& pos);

// Reads a hexadecimal number as "%x" would (white space, a sign and a 0x
// prefix allowed) as a 32-bit unsigned value; no value without a digit or when
// the number needs more than 32 bits.
std::optional<unsigned> ScanHex(std::string_view text);

// Whether a page may load a picture by this name: a relative name without a
// scheme or a ".." part that names a regular file (not a device, pipe or
// folder) from the current folder.
bool IsLocalImageName(std::string_view name);

