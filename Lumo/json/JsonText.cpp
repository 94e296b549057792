// JsonNode's JSON text entry points: strings, streams and files.
#include "filesystem/FileSystem.h"
#include "json/JsonNode.h"
#include "json/JsonParser.h"
#include "json/JsonWriter.h"

#include <istream>
#include <iterator>
#include <ostream>

bool JsonNode::ParseJsonText(std::string_view text, std::size_t* position) {
    // The position is read here, before the parser may overwrite it with the end of the object;
    // for an array it keeps the caller's value.
    JsonParser parser(text, position != nullptr ? *position : 0);
    return parser.Parse(*this, position);
}

bool JsonNode::ParseJson(std::istream& in) {
    // Taken before the read below drains the stream, because the parser counts its position from
    // here.
    const std::istream::pos_type start = in.tellg();
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    JsonParser parser(text);
    const bool result = parser.Parse(*this, nullptr);
    // Leave the stream after what the parser used, where it can seek.
    if (start != std::istream::pos_type(-1)) {
        in.clear();
        // With a start of 10 and 25 bytes used, the stream goes to 35.
        in.seekg(start + static_cast<std::streamoff>(parser.Position()));
    }
    return result;
}

bool JsonNode::LoadJsonFile(const std::string& fileName) {
    std::string text;
    if (!LoadTextFile(fileName, text)) return false;
    if (!text.empty()) ParseJsonText(text);
    return true;
}

// Only zero or nonzero matters: depths 1 and 7 give the same text.
void JsonNode::AppendJson(std::string& out, int depth) const {
    JsonWriter writer(out);
    if (depth == 0) {
        writer.WriteDocument(*this);
    } else {
        writer.WriteFragment(*this);
    }
}

void JsonNode::ToJson(std::ostream& out, int depth) const {
    // The whole text is built in memory first, then handed over in one unformatted write; a
    // failure shows only in the stream's state.
    std::string text;
    AppendJson(text, depth);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
