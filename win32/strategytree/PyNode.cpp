/*
 * Moves a tree node between memory and its enciphered JSON file, and checks the names that members
 * type. Load and Save do the file work, while the virtual Read and Write supply the fields, so a
 * subclass with more fields extends those two. The name checks work on the UTF-8 bytes directly,
 * without converting them.
 */
#include "strategytree/PyNode.h"

#include <algorithm>

#include "strategytree/StrategyFiles.h"
#include "wickcenter/RecordValues.h"

namespace {

// A strategy file holds one JSON object (its root folder).
bool StartsWithObject(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
}

}  // namespace

void PyNode::Read(const JsonNode& node) { record_values::ReadText(node, "name", name); }

void PyNode::Write(JsonNode& node) const { record_values::WriteText(node, "name", name); }

bool PyNode::Load(const std::string& path) {
    const std::string text = LoadEncryptedText(path);
    if (!StartsWithObject(text)) return false;
    JsonNode root;
    // The text is parsed into a separate root and Read runs only after that has succeeded, so a
    // bad file cannot leave the node half filled.
    if (!root.ParseJsonText(text)) return false;
    Read(root);
    return true;
}

std::string PyNode::JsonText() const {
    JsonNode root;
    Write(root);
    std::string text;
    root.AppendJson(text, 0);
    return text;
}

bool PyNode::Save(const std::string& path) const { return SaveEncryptedText(path, JsonText()); }

NameCheck CheckTypedName(std::string& name) {
    // The length 3 is given because the set begins with a NUL, which would otherwise end it at
    // once. Without a match npos is larger than the size, so the name keeps its length.
    name.resize(std::min(name.size(), name.find_first_of(std::string_view("\0\r\n", 3))));
    if (IsBlankName(name)) return NameCheck::kBlank;
    // UTF-16 units: one per character, two for one beyond U+FFFF (a four-byte sequence).
    std::size_t units = 0;
    for (const char byte : name) {
        const auto lead = static_cast<unsigned char>(byte);
        // Bytes of the form 10xxxxxx continue a character and are skipped: "A" and a four-byte
        // emoji are five bytes, but 1 + 2 = 3 units.
        if ((lead & 0xC0) != 0x80) units += lead >= 0xF0 ? 2 : 1;
    }
    return units > kNameChars ? NameCheck::kTooLong : NameCheck::kOk;
}

bool IsBlankName(std::string_view utf8) {
    static constexpr std::string_view kWideBlanks[] = {"\xC2\xA0", "\xE3\x80\x80"};  // U+00A0, U+3000
    while (!utf8.empty()) {
        if (utf8.front() == ' ' || utf8.front() == '\t' || utf8.front() == '\r' || utf8.front() == '\n') {
            utf8.remove_prefix(1);
            continue;
        }
        bool blank = false;
        for (std::string_view wide : kWideBlanks) {
            if (utf8.starts_with(wide)) {
                utf8.remove_prefix(wide.size());
                blank = true;
                break;
            }
        }
        // The first character that is not a blank settles it; an empty string never enters the
        // loop and counts as blank.
        if (!blank) return false;
    }
    return true;
}
