// Text split into lines as Python reads a file with universal newlines.
#pragma once

#include <string_view>
#include <vector>

// The lines of the text as Python counts them (LF, CR LF or CR end one),
// without their line breaks; line n (from 1) is element n - 1. The text after
// the last line break is a line of its own, empty when the text ends with one.
std::vector<std::string_view> TextLines(std::string_view text);
