/*
 * Turns a node tree into compact JSON text appended to out_. Because the tree keeps an array as
 * sibling children sharing a key, the children of a node are first grouped by key, and each group
 * goes out once, at the place of its first child, as a single member or as an array. The groups
 * are kept per level in runsByLevel_, so those of a node stay in use while its descendants fill
 * higher levels. WriteArray reads the groups without computing them, so FindKeyRuns must have run
 * for the same node and level before it.
 */
#include "json/JsonWriter.h"

#include <string_view>
#include <unordered_map>

namespace {

// The substring test matches both "value" and "arrayvalue", the two kinds the reader gives bare
// words.
bool HasValueType(const JsonNode& node) { return node.type.find("value") != std::string::npos; }

// Children up to this count are grouped by comparing keys pairwise.
constexpr std::size_t kPairwiseLimit = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at;
}

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') ++at;
    if (at >= text.size() || !IsDigit(text[at])) return false;
    // A leading zero stands alone: for "012" the scan stops at index 1, no fraction or exponent
    // follows, and the final length test rejects it, while "0.5" goes on to the fraction.
    at = text[at] == '0' ? at + 1 : SkipDigits(text, at);
    if (at < text.size() && text[at] == '.') {
        const std::size_t digits = at + 1;
        at = SkipDigits(text, digits);
        if (at == digits) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t digits = at;
        at = SkipDigits(text, digits);
        if (at == digits) return false;
    }
    return at == text.size();
}

// Texts that stand unquoted in a JSON document.
bool IsBareWord(std::string_view text) {
    return text == "true" || text == "false" || text == "null" || IsJsonNumber(text);
}

// The slash is not tested, although AppendJsonEscaped escapes it: the key a/b stays as it is for
// an array but becomes a\/b for a plain member.
bool NeedsEscape(std::string_view text) {
    for (const char c : text) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

}  // namespace

// The outer braces are always written. A root with a key becomes the one member inside them, as in
// {"k":{"a":1}}; without a key its children are the members directly, and with neither key nor
// children the result is {}.
void JsonWriter::WriteDocument(const JsonNode& root) {
    out_ += '{';
    if (root.children.empty()) {
        if (!root.key.empty()) WriteMember(root, 0);
    } else {
        if (!root.key.empty()) {
            WriteQuoted(root.key);
            out_ += ":{";
        }
        WriteMembers(root, 0);
        if (!root.key.empty()) out_ += '}';
    }
    out_ += '}';
}

// Children take precedence: when there are any, the node's own value is not written.
void JsonWriter::WriteMember(const JsonNode& node, int level) {
    WriteQuoted(node.key);
    out_ += ':';
    if (node.children.empty()) {
        WriteLeafValue(node);
        return;
    }
    out_ += '{';
    WriteMembers(node, level + 1);
    out_ += '}';
}

void JsonWriter::WriteElement(const JsonNode& element, int level) {
    if (element.children.empty()) {
        WriteLeafValue(element);
        return;
    }
    // Grouped one level down, since the caller is still walking the runs of its own level.
    const std::vector<KeyRun>& runs = FindKeyRuns(element, level + 1);
    if (OpensObject(element, runs)) {
        out_ += '{';
        WriteMembers(element, runs, level + 1);
        out_ += '}';
        return;
    }
    // Only keyless elements: a nested array.
    WriteArray(element, 0, level + 1);
}

void JsonWriter::WriteMembers(const JsonNode& node, int level) { WriteMembers(node, FindKeyRuns(node, level), level); }

void JsonWriter::WriteMembers(const JsonNode& node, const std::vector<KeyRun>& runs, int level) {
    const std::vector<JsonNode>& children = node.children;
    for (std::uint32_t i = 0; i < children.size(); ++i) {
        const KeyRun& run = runs[i];
        if (run.first != i) continue;  // written with the first of its key
        // Child 0 is the first of its key in every list, so something has been written before any
        // later run and the comma is due.
        if (i != 0) out_ += ',';
        if (IsPlainMember(children[i], run)) {
            WriteMember(children[i], level);
        } else {
            WriteArrayKey(children[i].key);
            WriteArray(node, i, level);
        }
    }
}

void JsonWriter::WriteArray(const JsonNode& node, std::uint32_t first, int level) {
    const std::vector<KeyRun>& runs = runsByLevel_[level];
    const std::vector<JsonNode>& children = node.children;
    const JsonNode& firstChild = children[first];
    // A lone child that is typed as an element but has neither value nor children stands for an
    // empty array and gives []. Two such "arrayvalue" children are real elements and give
    // [null,null].
    const bool emptyMarker = runs[first].count == 1 && firstChild.children.empty() &&
                             !firstChild.type.empty() && firstChild.type != "value" &&
                             firstChild.value.empty();
    out_ += '[';
    if (!emptyMarker) {
        for (std::uint32_t j = first; j != kNone; j = runs[j].next) {
            if (j != first) out_ += ',';
            WriteElement(children[j], level);
        }
    }
    out_ += ']';
}

// The type decides the quotes: the value 12 goes out as "12" under an empty type and as 12 under
// "value".
void JsonWriter::WriteLeafValue(const JsonNode& node) {
    if (!HasValueType(node)) {
        WriteQuoted(node.value);
    } else if (node.value.empty()) {
        out_ += "null";
    } else if (IsBareWord(node.value)) {
        out_ += node.value;
    } else {
        // Any other word would make the document unreadable; it goes out as
        // a string, which readers of the text take the same way.
        WriteQuoted(node.value);
    }
}

void JsonWriter::WriteQuoted(std::string_view text) {
    out_ += '"';
    AppendJsonEscaped(out_, text);
    out_ += '"';
}

void JsonWriter::WriteArrayKey(std::string_view key) {
    // Array keys go out as they are, escaped only where the text would
    // otherwise break the document.
    if (NeedsEscape(key)) {
        WriteQuoted(key);
    } else {
        out_ += '"';
        out_ += key;
        out_ += '"';
    }
    out_ += ':';
}

// A repeated key makes an array whatever the types are: {"a":1,"a":2} is written as {"a":[1,2]}. A
// single child typed "array" is an array of one.
bool JsonWriter::IsPlainMember(const JsonNode& child, const KeyRun& run) {
    return run.count == 1 && (child.type.empty() || child.type == "value");
}

bool JsonWriter::OpensObject(const JsonNode& node, const std::vector<KeyRun>& runs) {
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const JsonNode& child = node.children[i];
        // The count is kept only in the entry of a run's first child, hence the double lookup.
        if (!child.key.empty() || IsPlainMember(child, runs[runs[i].first])) return true;
    }
    return false;
}

// Gives each child the index of the first child with its key and chains equal keys in document
// order. For the keys a, b, a, entry 0 has count 2 and next 2, entry 1 is a run of its own, and
// entry 2 has first 0. The result is overwritten by the next call for the same level.
const std::vector<JsonWriter::KeyRun>& JsonWriter::FindKeyRuns(const JsonNode& node, int level) {
    if (runsByLevel_.size() <= static_cast<std::size_t>(level)) runsByLevel_.resize(level + 1);
    std::vector<KeyRun>& runs = runsByLevel_[level];
    const std::vector<JsonNode>& children = node.children;
    const auto count = static_cast<std::uint32_t>(children.size());
    runs.assign(count, KeyRun{0, kNone, 0, 0});

    // Appends child i to the run that starts at `first`.
    auto link = [&runs](std::uint32_t i, std::uint32_t first) {
        runs[i].first = first;
        // The old last child must be linked before last moves on to i; a run's first child has no
        // predecessor to link.
        if (first != i) runs[runs[first].last].next = i;
        runs[first].last = i;
        ++runs[first].count;
    };

    if (count <= kPairwiseLimit) {
        // Compared with the first child of each key seen so far; a child
        // with its predecessor's key (an array) needs one comparison.
        std::uint32_t firsts[kPairwiseLimit];
        std::uint32_t keys = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string& key = children[i].key;
            std::uint32_t first = i;
            if (i > 0 && key == children[i - 1].key) {
                first = runs[i - 1].first;
            } else {
                for (std::uint32_t k = 0; k < keys; ++k) {
                    if (children[firsts[k]].key == key) {
                        first = firsts[k];
                        break;
                    }
                }
                if (first == i) firsts[keys++] = i;
            }
            link(i, first);
        }
        return runs;
    }
    std::unordered_map<std::string_view, std::uint32_t> firstByKey;
    firstByKey.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // try_emplace keeps the index already stored for a known key, so the result is the first
        // child with that key, i itself when the key is new.
        link(i, firstByKey.try_emplace(children[i].key, i).first->second);
    }
    return runs;
}
