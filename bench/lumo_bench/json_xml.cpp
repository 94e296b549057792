// JSON parse and write, and XML load, against well-known peers on the same
// inputs in the same run: a block-list-shaped service reply of about 5 MB and
// a layout file of 2,000 designer objects, both generated here.
#include "json/JsonNode.h"
#include "json/JsonParser.h"
#include "json/JsonTape.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <tinyxml2.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// A small deterministic generator, so every run sees the same input.
class Numbers {
public:
    // A linear congruential step; unsigned overflow supplies the modulo 2^32. The low bits of such
    // a generator repeat after short cycles, so the lowest eight are dropped, leaving a value from
    // 0 to 16,777,215.
    std::uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // Gives 0 to limit - 1. The limit must not be 0.
    std::uint32_t Below(std::uint32_t limit) { return Next() % limit; }

private:
    // A fixed seed, so each Numbers object starts the same sequence. Adding or removing a draw in
    // a generator below changes all the values drawn after it.
    std::uint32_t state_ = 12345;
};

// Mostly three-byte UTF-8 characters with a few ASCII words, so the parsers meet both kinds of
// text within one string.
const char* const kWords[] = {"收盤價", "開盤價", "成交量", "均線", "大於", "小於", "突破", "跌破",
                              "KD", "MACD", "RSI", "布林通道", "外資", "投信", "連續", "日"};

// Joins the words with single spaces; about one in three gets a number from 1 to 60 stuck on. It
// takes two draws for a word, or three when a number follows, so the generator's position
// afterwards depends on the values drawn.
std::string Sentence(Numbers& numbers, int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i != 0) text += ' ';
        text += kWords[numbers.Below(std::size(kWords))];
        if (numbers.Below(3) == 0) text += std::to_string(numbers.Below(60) + 1);
    }
    return text;
}

// {"code":0,"msg":"success","data":{"types":[{..."tags":[{..."subs":[{..."blocks":[...]}]}]}]}}
std::string MakeBlockListReply(std::size_t targetBytes) {
    Numbers numbers;
    std::string text = R"({"code":0,"msg":"success","data":{"types":[)";
    int block = 0;
    // The size is tested between types, not inside one, so the reply is complete JSON and may pass
    // the target by up to one type: 8 tags of 6 subs of 10 blocks, 480 blocks.
    for (int type = 0; text.size() < targetBytes; ++type) {
        // Each level writes its comma before an element unless it is the first, which avoids a
        // trailing comma that JSON does not allow.
        if (type != 0) text += ',';
        text += R"({"id":")" + std::to_string(type) + R"(","name":")" + Sentence(numbers, 1) + R"(","tags":[)";
        for (int tag = 0; tag < 8; ++tag) {
            if (tag != 0) text += ',';
            text += R"({"id":"t)" + std::to_string(tag) + R"(","name":")" + Sentence(numbers, 2) + R"(","subs":[)";
            for (int sub = 0; sub < 6; ++sub) {
                if (sub != 0) text += ',';
                text += R"({"id":"s)" + std::to_string(sub) + R"(","name":")" + Sentence(numbers, 2) +
                        R"(","blocks":[)";
                // b restarts in each sub and decides the comma, while block runs on through the
                // whole reply and makes the ids unique: the second sub starts with b = 0 but id
                // B10.
                for (int b = 0; b < 10; ++b, ++block) {
                    if (b != 0) text += ',';
                    // Drawn once and written twice, so the value in parameterMatch is also the
                    // first entry of the list in parameter.
                    const std::string n = std::to_string(numbers.Below(120) + 1);
                    // Inside the raw strings the backslashes reach the text as they are, so
                    // descriptionMatch holds JSON escapes for a newline and two quotes that a
                    // parser must decode. The other fields add numbers, true, null, arrays and
                    // nested objects, so a block covers most kinds of value.
                    text += R"({"id":"B)" + std::to_string(block) + R"(","description":")" +
                            Sentence(numbers, 6) + R"(","descriptionMatch":")" + Sentence(numbers, 4) +
                            R"(\n\"x\"","sort":)" + std::to_string(block) + R"(,"enabled":true,"weight":0.)" +
                            std::to_string(numbers.Below(100)) + R"(,"parameter":{"n":[")" + n +
                            R"(","5","10","20"],"price":["close","open"]},"parameterMatch":{"n":")" + n +
                            R"(","price":"close"},"note":null})";
                }
                // Closes the blocks array and its sub; the same pair closes the subs and the tags
                // further down.
                text += "]}";
            }
            text += "]}";
        }
        text += "]}";
    }
    // Closes the types array, the data object and the root.
    text += "]}}";
    return text;
}

// Writes the value as it stands, with no escaping, so callers must pass text that is already valid
// XML content.
void AppendElement(std::string& out, const std::string& indent, const std::string& name, const std::string& value) {
    out += indent + "<" + name + ">" + value + "</" + name + ">\r\n";
}

// <RZProject><Objects><Object>...</Object> x count</Objects><Desktop>...</Desktop></RZProject>
std::string MakeLayout(int objects) {
    // A generator of its own, so the layout is the same whether or not the JSON reply was built
    // first.
    Numbers numbers;
    std::string text = "<?xml version='1.0'?>\r\n<RZProject>\r\n  <Objects>\r\n";
    for (int i = 0; i < objects; ++i) {
        const std::string in = "      ";
        const std::string in2 = in + "  ";
        // One comment for each object, so the readers also have to skip comments between elements.
        text += "    <!--control " + std::to_string(i) + "-->\r\n    <Object>\r\n";
        AppendElement(text, in, "Name", "Control" + std::to_string(i));
        // Types run from 0 to 18.
        AppendElement(text, in, "Type", std::to_string(numbers.Below(19)));
        text += in + "<Property>\r\n";
        AppendElement(text, in2, "Left", std::to_string(numbers.Below(1600)));
        AppendElement(text, in2, "Top", std::to_string(numbers.Below(900)));
        // The 10 keeps sizes above zero: widths run from 10 to 409 and heights from 10 to 209.
        AppendElement(text, in2, "Width", std::to_string(numbers.Below(400) + 10));
        AppendElement(text, in2, "Height", std::to_string(numbers.Below(200) + 10));
        AppendElement(text, in2, "Visible", "true");
        AppendElement(text, in2, "Enabled", "true");
        // Already escaped, as AppendElement requires. For object 12 the caption ends in " & <12>"
        // once the entities are decoded, which makes the readers do that work.
        AppendElement(text, in2, "Caption", Sentence(numbers, 3) + " &amp; &lt;" + std::to_string(i) + "&gt;");
        AppendElement(text, in2, "Hint", Sentence(numbers, 5));
        AppendElement(text, in2, "Color", "249 249 249 255");
        AppendElement(text, in2, "ZIndex", std::to_string(i));
        // A dot is legal inside an XML name, so this is one element and not a nested one.
        AppendElement(text, in2, "VScrollBar.Position", "0");
        text += in2 + "<Font>\r\n";
        const std::string in3 = in2 + "  ";
        AppendElement(text, in3, "Name", "QM");
        AppendElement(text, in3, "Size", std::to_string(numbers.Below(20) + 10));
        AppendElement(text, in3, "Color", "#1E1E1EFF");
        AppendElement(text, in3, "ShadowColor", "0 0 0 255");
        AppendElement(text, in3, "Flags", "11");
        text += in2 + "</Font>\r\n" + in2 + "<Glyph>\r\n";
        AppendElement(text, in3, "UV", "0 0 1 1");
        AppendElement(text, in3, "Stretch", "1");
        AppendElement(text, in3, "Brightness", "0");
        AppendElement(text, in3, "Transparency", "0");
        AppendElement(text, in3, "Color", "4294967295");
        AppendElement(text, in3, "Bitmap", "img/button_" + std::to_string(numbers.Below(50)) + ".png");
        AppendElement(text, in3, "Flip", "0");
        AppendElement(text, in3, "Rotation", "0");
        text += in2 + "</Glyph>\r\n" + in + "</Property>\r\n    </Object>\r\n";
    }
    text += "  </Objects>\r\n  <Desktop>\r\n    <Name>Desktop</Name>\r\n    <Type>3</Type>\r\n  </Desktop>\r\n";
    text += "</RZProject>\r\n";
    return text;
}

// Built on first use and kept for the life of the process, so the JSON cases share one text. They
// fetch it before their loops, which keeps the building out of the timing. The target, 5 << 20, is
// 5,242,880 bytes.
const std::string& BlockListReply() {
    static const std::string text = MakeBlockListReply(5u << 20);
    return text;
}

// Works as BlockListReply does, for the XML cases.
const std::string& Layout() {
    static const std::string text = MakeLayout(2000);
    return text;
}

void BM_JsonParse_Lumo(benchmark::State& state) {
    const std::string& text = BlockListReply();
    for (auto _ : state) {
        // Declared inside the loop, so destroying the tree is part of the time, as it is for the
        // peers.
        JsonNode root;
        if (!root.ParseJsonText(text)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    // Counted in bytes of input, so the rates of the parse cases can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What BM_JsonParse/Lumo is made of, for comparison with the peers' times
// (not peers themselves): TreeOnly makes and drops the same tree (the same
// nodes and strings, each child list allocated once at its size) from a tape
// scanned before the timing, the part no reader can avoid with this node;
// ScanOnly is the rest, the scan into the tape. RapidJsonSax is RapidJSON's
// scanner alone, reading the text as BM_JsonParse/RapidJson does but building
// nothing.
void BM_JsonParseFloor_TreeOnly(benchmark::State& state) {
    const std::string& text = BlockListReply();
    JsonTape tape;
    // One scan before the loop; the same tape is then turned into a new tree in each iteration.
    if (!JsonParser(text).Scan(tape, nullptr)) state.SkipWithError("scan failed");
    for (auto _ : state) {
        JsonNode root;
        tape.AppendTo(root);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonParseFloor_ScanOnly(benchmark::State& state) {
    const std::string& text = BlockListReply();
    // One tape serves all iterations, so creating and destroying the tape object itself is not
    // measured.
    JsonTape tape;
    for (auto _ : state) {
        if (!JsonParser(text).Scan(tape, nullptr)) state.SkipWithError("scan failed");
        benchmark::DoNotOptimize(tape);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonParseFloor_RapidJsonSax(benchmark::State& state) {
    const std::string& text = BlockListReply();
    for (auto _ : state) {
        rapidjson::MemoryStream memory(text.data(), text.size());
        // Decodes through the UTF-8 input stream over a length-bounded memory stream, so the end
        // comes from the size and not from a terminating zero.
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(memory);
        // The base handler accepts each event and throws it away, which leaves the scanner's own
        // cost.
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        if (reader.Parse(in, handler).IsError()) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonParse_Nlohmann(benchmark::State& state) {
    const std::string& text = BlockListReply();
    for (auto _ : state) {
        // parse throws on bad input by default, so no result has to be tested here.
        nlohmann::json document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonParse_RapidJson(benchmark::State& state) {
    const std::string& text = BlockListReply();
    for (auto _ : state) {
        // A new document for each iteration, so its pool allocator is set up and released within
        // the timing.
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        if (document.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonWrite_Lumo(benchmark::State& state) {
    JsonNode root;
    // The tree is built once before the loop; the timing covers writing alone.
    root.ParseJsonText(BlockListReply());
    std::size_t bytes = 0;
    for (auto _ : state) {
        // An empty string for each iteration, so the growth of the buffer is timed. The two peers
        // below start from an empty output too.
        std::string out;
        root.AppendJson(out);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    // The bytes here are the writer's own output, taken from the last iteration. The rate is
    // therefore per byte written, and writers that produce different lengths for the same data are
    // best compared by time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_JsonWrite_Nlohmann(benchmark::State& state) {
    const nlohmann::json document = nlohmann::json::parse(BlockListReply());
    std::size_t bytes = 0;
    for (auto _ : state) {
        // With no indent given, dump writes compact JSON, as RapidJSON's plain Writer does.
        std::string out = document.dump();
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_JsonWrite_RapidJson(benchmark::State& state) {
    rapidjson::Document document;
    // Parses up to the terminating zero, which c_str provides; this happens before the timing.
    document.Parse(BlockListReply().c_str());
    std::size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        // Walks the document and sends each value to the writer as an event, which appends to the
        // buffer.
        document.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Reads the XML into the same JsonNode type that the JSON cases use.
void BM_XmlLoad_Lumo(benchmark::State& state) {
    const std::string& text = Layout();
    for (auto _ : state) {
        JsonNode root;
        if (!root.ReadXmlText(text)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_XmlLoad_Tinyxml2(benchmark::State& state) {
    const std::string& text = Layout();
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        // tinyxml2 works on a copy it makes of the text, so the shared layout stays unchanged for
        // the next iteration; the copy is part of its time.
        if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_XmlLoad_Pugixml(benchmark::State& state) {
    const std::string& text = Layout();
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer also copies its input, unlike the in-place variant, which would alter the
        // shared text. The result converts to true on success.
        if (!document.load_buffer(text.data(), text.size())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// The part before the slash groups the peers. A filter of BM_JsonParse/ picks the three full
// parsers and leaves out the Floor cases, which are parts of a parse and not rivals to it.
BENCHMARK(BM_JsonParse_Lumo)->Name("BM_JsonParse/Lumo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseFloor_TreeOnly)->Name("BM_JsonParseFloor/TreeOnly")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseFloor_ScanOnly)->Name("BM_JsonParseFloor/ScanOnly")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseFloor_RapidJsonSax)->Name("BM_JsonParseFloor/RapidJsonSax")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse_Nlohmann)->Name("BM_JsonParse/Nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse_RapidJson)->Name("BM_JsonParse/RapidJson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWrite_Lumo)->Name("BM_JsonWrite/Lumo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWrite_Nlohmann)->Name("BM_JsonWrite/Nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWrite_RapidJson)->Name("BM_JsonWrite/RapidJson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlLoad_Lumo)->Name("BM_XmlLoad/Lumo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlLoad_Tinyxml2)->Name("BM_XmlLoad/Tinyxml2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlLoad_Pugixml)->Name("BM_XmlLoad/Pugixml")->Unit(benchmark::kMillisecond);
