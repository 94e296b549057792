// Feeds arbitrary bytes to the XML reader. Whatever tree it builds, written
// out and read again, must come back the same.
#include "json/JsonNode.h"
#include "xml/XmlText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    JsonNode node;
    node.ReadXmlText(text);
    if (!node.key.empty()) {
        JsonNode back;
        if (!back.ReadXmlText(node.ToXmlText())) std::abort();
        if (!(back == node)) std::abort();
    }

    if (XmlUnescape(XmlEscape(text)) != text) std::abort();
    return 0;
}
