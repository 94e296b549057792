// JsonNode's XML entry points: reading and writing documents and files.
#include "filesystem/FileSystem.h"
#include "json/JsonNode.h"
#include "xml/BinaryNodeReader.h"
#include "xml/XmlReader.h"
#include "xml/XmlText.h"

namespace {

constexpr std::string_view kDeclaration = "<?xml version='1.0'?>\r\n";

// Writes one element and recurses two spaces deeper for its children. A node with children is
// written without its value, which matches the reader keeping text for leaves alone. A leaf's
// value sits directly between its tags, because added line breaks or indentation would be read
// back as part of it.
void AppendElement(std::string& out, const JsonNode& node, std::size_t indent) {
    if (!node.type.empty()) {
        out.append(indent, ' ');
        out += "<!--";
        out += node.type;
        out += "-->\r\n";
    }
    out.append(indent, ' ');
    out += '<';
    out += node.key;
    out += '>';
    if (node.children.empty()) {
        AppendXmlEscaped(out, node.value);
    } else {
        out += "\r\n";
        for (const JsonNode& child : node.children) AppendElement(out, child, indent + 2);
        out.append(indent, ' ');
    }
    out += "</";
    out += node.key;
    out += ">\r\n";
}

// The bytes after the first two of an open file.
bool ReadBinaryBody(FileSystem* fs, FileHandle file, std::string& bytes) {
    if (fs->Seek(file, 0, 2) != 0) return false;
    const long size = fs->Tell(file);
    // A size below 2 has to be refused here, or size - 2 would turn into a huge length for resize.
    if (size < 2 || fs->Seek(file, 2, 0) != 0) return false;
    bytes.resize(static_cast<std::size_t>(size - 2));
    return fs->Read(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

// Parsing ends with the first complete element, so text after it is not looked at.
bool JsonNode::ReadXmlText(std::string_view text) {
    XmlReader reader(text);
    return reader.ReadElement(*this);
}

std::string JsonNode::ToXmlText() const {
    std::string out(kDeclaration);
    AppendElement(out, *this, 0);
    return out;
}

bool JsonNode::LoadXml(const std::string& fileName) {
    FileSystem* fs = GetFileSystem();
    FileHandle file = fs->Open(fileName, "rb");
    if (file == nullptr) return false;
    unsigned char head[4] = {0, 0, 0, 0};
    const std::size_t headSize = fs->Read(head, 1, sizeof head, file);
    if (headSize >= 2 && head[0] == 0xFF && head[1] == 0xFF) {
        std::string bytes;
        const bool read = ReadBinaryBody(fs, file, bytes);
        fs->Close(file);
        // The reader holds a view of bytes, so the string has to outlive the ReadNode call.
        return read && BinaryNodeReader(bytes).ReadNode(*this);
    }
    std::string text;
    const bool read = ReadTextFile(file, text);
    fs->Close(file);
    if (!read) return false;
    // The result reports whether the file could be read, not whether its text parsed. An empty
    // text leaves the node as it was.
    if (!text.empty()) ReadXmlText(text);
    return true;
}

bool JsonNode::SaveXml(const std::string& fileName, bool asUtf8) const {
    return ReplaceTextFile(fileName, ToXmlText(), asUtf8);
}
