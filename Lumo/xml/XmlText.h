// The three entities of the toolkit's XML text.
#pragma once

#include <string>
#include <string_view>

// "&" to "&amp;", "<" to "&lt;", ">" to "&gt;"; quotes stay as they are.
std::string XmlEscape(std::string_view text);
void AppendXmlEscaped(std::string& out, std::string_view text);

// "&lt;", "&gt;" and "&amp;" back to their characters, one level only (so an
// escaped ampersand before "lt;" gives the text "&lt;"); any other entity or
// character reference stays as it is.
std::string XmlUnescape(std::string_view text);
