// A 1,000,000-byte chat-style page (p, b, i, font, a, br, ul/li, img; Traditional
// Chinese and ASCII): HtmlDocument::Parse with its layout at 760 pixels on the
// recording device with the fixed-metrics font, against Gumbo (gumbo_parse)
// and libxml2's HTML parser (htmlReadMemory), each followed by a walk that
// sums the text. A hostile page of the same length (deep nesting, zero-width
// runs, unmatched closers) against the plain one, both ours.
#include "font/FixedMetricsFont.h"
#include "html/HtmlDocument.h"
#include "render/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>

#include <string>

namespace {

constexpr std::size_t kPageBytes = 1000000;
constexpr int kLayoutWidth = 760;

// Cut to the length at a character boundary.
std::string CutTo(std::string text, std::size_t length) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    // The loop above has stepped back over UTF-8 continuation bytes (10xxxxxx) until the cut falls
    // in front of a whole character. With a three-byte character at bytes 4 to 6 and a length of
    // 5, it moves to 4 and drops the character completely. The length must not exceed the text's
    // size; equal is fine, as text[size] is the terminating zero.
    text.resize(length);
    return text;
}

// Adds numbered blocks until the target is reached or passed, then cuts. The end can therefore
// fall inside a tag, and the body and html elements are not closed, which each parser has to
// accept.
std::string ChatPage() {
    std::string page = "<html><head><title>AI</title></head><body>";
    for (int i = 0; page.size() < kPageBytes; ++i) {
        const std::string n = std::to_string(i);
        page += "<p>台積電今日收盤上漲 <b>" + n + ".5%</b>，外資連續三日買超。The strategy buys on a <i>golden cross</i> "
                "of the 5 and 20 day moving averages and exits when the RSI crosses 70.</p>"
                "<ul><li>停損條件：<font color=#c00000>跌破季線或虧損超過百分之八</font></li>"
                "<li>停利條件：<font size=+1>獲利達百分之二十</font>分批出場</li></ul>"
                "<a href=\"?block=" + n + "\">查看第 " + n + " 個區塊</a><br>"
                "<img src=icon.png width=16 height=16> 回測期間自二〇一八年起至今，年化報酬率與最大回落如下。<br>";
    }
    return CutTo(page, kPageBytes);
}

// None of the closers at the end of a block matches the b, i, font and span opened at its start,
// so four more tags stay open with each block. A block is roughly 2,860 bytes, which gives about
// 350 blocks and some 1,400 unclosed tags by the end.
std::string HostilePage() {
    std::string page;
    for (int i = 0; page.size() < kPageBytes; ++i) {
        page += "<b><i><font color=red><span style=\"color:#ff0000; line-height:20px\">nested " + std::to_string(i);
        page += "<font size=-20>";
        // Each repeat is 9 bytes and changes style twice, so one block puts 600 one-letter text
        // runs, 2,700 bytes, into the tiny font.
        for (int k = 0; k < 300; ++k) page += "<b>a</b>a";  // hundreds of items on a line
        page += "</font>";
        page += "</zz></q></li></ul></ol></textarea>台積電<p>closers</p>";
    }
    return CutTo(page, kPageBytes);
}

// Installs a recording device as the process-wide current one while it lives. The font has to be
// added before the fonts are reset for layout to use it.
struct LumoSetup {
    RecordingRenderDevice device;

    LumoSetup() {
        device.AddFont(new FixedMetricsFont);
        device.ResetFonts(256, 256, 500);
        RenderDevice::SetCurrent(&device);
    }
    // The device is a member and about to be destroyed, so the global pointer is cleared first.
    ~LumoSetup() { RenderDevice::SetCurrent(nullptr); }
};

// Shared by the chat and hostile cases, so their times differ by the page alone. The page is built
// by the caller, before timing starts.
void RunLumo(benchmark::State& state, const std::string& page) {
    LumoSetup lumo;
    std::size_t lines = 0;
    for (auto _ : state) {
        // A new document for each iteration, so allocating and freeing its content is part of the
        // time.
        HtmlDocument doc;
        // The width must be set before Parse, which also does the layout and breaks lines at it.
        doc.width = kLayoutWidth;
        doc.Parse(page, 0);
        lines = doc.lines.size();
        benchmark::DoNotOptimize(doc.height);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_HtmlParse_Lumo(benchmark::State& state) { RunLumo(state, ChatPage()); }

// Sums text over the whole tree, recursing once per nesting level.
std::size_t GumboTextBytes(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        return std::char_traits<char>::length(node->v.text.text);
    }
    // v is a union, so the type must be known before a child list is read from it. Comments and
    // other node kinds add nothing.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return 0;
    const GumboVector& children =
        node->type == GUMBO_NODE_ELEMENT ? node->v.element.children : node->v.document.children;
    std::size_t bytes = 0;
    for (unsigned i = 0; i < children.length; ++i) bytes += GumboTextBytes(static_cast<const GumboNode*>(children.data[i]));
    return bytes;
}

void BM_HtmlParse_Gumbo(benchmark::State& state) {
    const std::string page = ChatPage();
    std::size_t bytes = 0;
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        // The nodes belong to the output, so the walk must finish before the output is destroyed.
        // Both are timed.
        bytes = GumboTextBytes(output->document);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// Siblings are handled by the loop and children by recursion, so the stack grows with nesting and
// not with the number of siblings. A null start gives 0, which ends the recursion at leaves.
std::size_t XmlTextBytes(const xmlNode* node) {
    std::size_t bytes = 0;
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE && node->content != nullptr) {
            bytes += std::char_traits<char>::length(reinterpret_cast<const char*>(node->content));
        }
        bytes += XmlTextBytes(node->children);
    }
    return bytes;
}

void BM_HtmlParse_Libxml2(benchmark::State& state) {
    const std::string page = ChatPage();
    // Recovery keeps a tree for the cut-off page, the two message flags keep error printing out of
    // the timing, and the last one forbids network access.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    std::size_t bytes = 0;
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8", options);
        // A failed read counts as 0 text bytes, which shows up in the counter; xmlFreeDoc accepts
        // null.
        bytes = doc != nullptr ? XmlTextBytes(xmlDocGetRootElement(doc)) : 0;
        xmlFreeDoc(doc);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_HtmlHostile_Lumo(benchmark::State& state) { RunLumo(state, HostilePage()); }

// The same work as BM_HtmlParse_Lumo, registered again so the hostile time has its yardstick next
// to it.
void BM_HtmlHostile_Plain(benchmark::State& state) { RunLumo(state, ChatPage()); }

}  // namespace

BENCHMARK(BM_HtmlParse_Lumo)->Name("BM_HtmlParse/Lumo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlParse_Gumbo)->Name("BM_HtmlParse/Gumbo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlParse_Libxml2)->Name("BM_HtmlParse/Libxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlHostile_Lumo)->Name("BM_HtmlHostile/Lumo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlHostile_Plain)->Name("BM_HtmlHostile/Plain")->Unit(benchmark::kMillisecond);
