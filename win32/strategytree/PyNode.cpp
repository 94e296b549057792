#include "strategytree/PyNode.h"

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
    if (!root.ParseJsonText(text)) return false;
    Read(root);
    return true;
}

bool PyNode::Save(const std::string& path) const {
    JsonNode root;
    Write(root);
    std::string text;
    root.AppendJson(text, 0);
    return SaveEncryptedText(path, text);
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
        if (!blank) return false;
    }
    return true;
}
