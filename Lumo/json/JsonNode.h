// The toolkit's one document tree: parsed JSON texts, XML documents, and what
// is about to be written back as either.
//
// Every value is text. In JSON trees `type` records the kind of the value:
//   ""            a string member, or an object member (then with children)
//   "value"       a bare word as a member (number, true, false)
//   "array"       an array element that is a string, an object or an array
//   "arrayvalue"  an array element that is a bare word (null gives "")
// An array is not a container: it is the run of children of one parent that
// share its key, one child per element. In XML trees `type` holds the text of
// the comments that preceded the element.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class JsonNode {
public:
    std::string key;
    std::string value;
    std::string type;
    std::vector<JsonNode> children;
    // Position in `children` of the child FindChild/FindNextChild last
    // returned; -1 for none.
    int findIndex = -1;

    JsonNode() = default;
    JsonNode(const JsonNode&) = default;
    JsonNode(JsonNode&&) noexcept = default;
    JsonNode& operator=(const JsonNode&) = default;
    JsonNode& operator=(JsonNode&&) noexcept = default;
    ~JsonNode() = default;

    // The first child keyed `key`; when there is none, a new child with only
    // that key is appended and returned. Appending may move the other
    // children: references taken earlier are void after a call that appends.
    JsonNode& Child(std::string_view key);

    // The first child keyed `key` (null when none); starts a find walk.
    JsonNode* FindChild(std::string_view key);
    // The next child after the last one found that has the same key; null
    // (and the walk ended) after the last one or when no walk runs.
    JsonNode* FindNextChild();

    // Appends a copy (or the moved node) as the last child and returns it.
    JsonNode& AppendChild(JsonNode child);

    // Tolerant JSON reader (see JsonParser.h). Appends to the children this
    // node already has. With `position`, parsing starts there and, after an
    // object, `*position` is set just past it. False for a text without an
    // object or array, an empty object, a member whose value could not be read,
    // or nesting deeper than kMaxJsonDepth; what was read stays in the tree.
    bool ParseJsonText(std::string_view text, std::size_t* position = nullptr);
    // The same grammar from the stream's current position; the stream is left
    // after the last character the parser used (at its end when it cannot
    // seek).
    bool ParseJson(std::istream& in);
    // Reads a JSON file (byte-order marks handled). False when it cannot be
    // opened or read; true otherwise, also when the text does not parse.
    bool LoadJsonFile(const std::string& fileName);

    // Compact JSON (no white space) from the kinds in `type` (see
    // JsonWriter.h). Depth 0 writes one complete object; any other depth
    // writes the node as a member ("key":value) for an enclosing object.
    void ToJson(std::ostream& out, int depth) const;
    // The same text appended to `out`.
    void AppendJson(std::string& out, int depth = 0) const;

    // Reads an XML document (or the binary node form, a file starting FF FF)
    // into this node. False when the file cannot be opened or read; true
    // otherwise, also when no element could be read.
    bool LoadXml(const std::string& fileName);
    // Reads the root element of XML text into this node; false when none could
    // be read (the node keeps what was read before the fault).
    bool ReadXmlText(std::string_view text);
    // Writes the declaration and this node as the root element, every line
    // ended by CR LF. With asUtf8 the file gets a UTF-8 byte-order mark. The
    // old file is replaced only once the new one is written whole.
    bool SaveXml(const std::string& fileName, bool asUtf8) const;
    // The document text SaveXml writes.
    std::string ToXmlText() const;
};

// Same key, value, type and children (recursively); find walks are ignored.
bool operator==(const JsonNode& a, const JsonNode& b);

// Nesting deeper than this fails a parse (JSON, XML and the binary form).
inline constexpr int kMaxJsonDepth = 512;

// Backslash-escapes \ " / backspace, form feed, LF, CR and TAB, and writes the
// other control characters below 0x20 as \u00XX. Other bytes pass unchanged.
std::string JsonEscape(std::string_view text);
void AppendJsonEscaped(std::string& out, std::string_view text);

// Decodes the escapes JsonEscape writes and \uXXXX runs (surrogate pairs
// included); an unknown escape stays as it is.
std::string JsonUnescape(std::string_view text);
