/*
 * Escapes and unescapes text by copying the runs between special characters whole and replacing
 * just the characters or entities between them.
 */
#include "xml/XmlText.h"

namespace {

struct Entity {
    std::string_view text;
    char character;
};
constexpr Entity kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text) {
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&' && c != '<' && c != '>') continue;
        // For "a<b" this copies "a" at index 1, the entity follows, and the append after the loop
        // adds "b".
        out.append(text, runStart, i - runStart);
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
        runStart = i + 1;
    }
    out.append(text, runStart, text.size() - runStart);
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXmlEscaped(out, text);
    return out;
}

std::string XmlUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', from)) {
        out.append(text, from, amp - from);
        from = amp + 1;
        // The ampersand goes in first as the fallback and is overwritten when an entity matches.
        // The search resumes after the match, so decoded characters are not looked at again.
        out += '&';
        for (const Entity& entity : kEntities) {
            if (text.substr(amp).starts_with(entity.text)) {
                out.back() = entity.character;
                from = amp + entity.text.size();
                break;
            }
        }
    }
    out.append(text, from, text.size() - from);
    return out;
}
