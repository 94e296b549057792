/*
 * Parses by recursive descent over one text view, with pos_ as the cursor. ReadElement takes a
 * start tag, tries child elements until one fails, then takes its own end tag. The failed try puts
 * pos_ back, which is what lets the parent read that end tag again.
 */
#include "xml/XmlReader.h"

#include "xml/XmlText.h"

#include <utility>

// One piece stays a view into the source, and copying starts with the second: "a<!--x-->b" gives
// "a" and "b", joined to "ab".
void XmlReader::TextPieces::Add(std::string_view piece) {
    if (piece.empty()) return;
    if (count == 0) {
        first = piece;
    } else {
        if (count == 1) joined.assign(first);
        joined.append(piece);
    }
    ++count;
}

bool XmlReader::ReadComment(std::string_view tag, JsonNode& commentsTo) {
    // The '>' characters inside a comment are dropped: the comment ends at
    // the first '>' after which the collected text ends with "--".
    if (tag.ends_with("--")) {
        commentsTo.type.append(tag.substr(3, tag.size() - 5));
        return true;
    }
    std::string collected(tag);
    while (!collected.ends_with("--")) {
        const std::size_t close = text_.find('>', pos_);
        if (close == std::string_view::npos) {
            pos_ = text_.size();
            return false;
        }
        // For "<!--ab>c-->" the tag is "!--ab"; appending "c--" gives "!--abc--", and the cut
        // below keeps "abc".
        collected.append(text_.substr(pos_, close - pos_));
        pos_ = close + 1;
    }
    commentsTo.type.append(collected, 3, collected.size() - 5);
    return true;
}

XmlReader::TagKind XmlReader::ReadTag(JsonNode& commentsTo, std::string_view& name, TextPieces* text) {
    for (;;) {
        const std::size_t open = text_.find('<', pos_);
        if (open == std::string_view::npos) {
            pos_ = text_.size();
            return TagKind::None;
        }
        if (text != nullptr) text->Add(text_.substr(pos_, open - pos_));
        const std::size_t close = text_.find('>', open + 1);
        if (close == std::string_view::npos) {
            pos_ = text_.size();
            return TagKind::None;
        }
        const std::string_view tag = text_.substr(open + 1, close - open - 1);
        pos_ = close + 1;
        if (tag.empty()) return TagKind::None;
        if (tag.size() > 4 && tag.starts_with("?xml")) continue;
        // The length test keeps size - 5 in ReadComment from going below zero.
        if (tag.size() > 4 && tag.starts_with("!--")) {
            if (!ReadComment(tag, commentsTo)) return TagKind::None;
            continue;
        }
        if (tag.front() == '/') {
            name = tag.substr(1);
            return TagKind::End;
        }
        if (tag.back() == '/') continue;
        name = tag;
        return TagKind::Start;
    }
}

bool XmlReader::ReadElement(JsonNode& node) {
    node.key.clear();
    node.value.clear();
    node.type.clear();
    node.children.clear();
    const std::size_t start = pos_;
    std::string_view name;
    if (depth_ >= kMaxJsonDepth || ReadTag(node, name, nullptr) != TagKind::Start) {
        pos_ = start;
        return false;
    }
    node.key.assign(name);

    ++depth_;
    for (;;) {
        JsonNode child;
        // An end tag also ends this loop, as a failed child. Comments met by that try are lost
        // with the child, so in "<a><!--x--></a>" it is the ReadTag below, starting from the
        // restored position, that puts "x" into the type of "a".
        if (!ReadElement(child)) break;
        node.children.push_back(std::move(child));
    }
    --depth_;

    TextPieces text;
    // With children present, the text between them is mostly indentation, so it is not gathered.
    const bool leaf = node.children.empty();
    if (ReadTag(node, name, leaf ? &text : nullptr) != TagKind::End || name != node.key) {
        pos_ = start;
        return false;
    }
    if (leaf) node.value = XmlUnescape(text.Text());
    return true;
}
