/*
 * Pins down how JSON text becomes a tree of nodes and how a tree is written back. Parsing appends
 * children to the node and marks their kind in type: "value" for a bare member, "arrayvalue" for a
 * bare element, "array" for other elements, empty for other members. An array has no node of its
 * own; its elements repeat the key as neighbours, and the writer joins such a run into brackets
 * again. A parse can fail and still leave the children it had read.
 */
#include "json/JsonNode.h"
#include "support/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

namespace {

std::string ChildrenOf(const JsonNode& node) { return DescribeChildren(node); }

std::string ToJsonText(const JsonNode& node) {
    std::ostringstream out;
    node.ToJson(out, 0);
    return out.str();
}

struct ParseCase {
    const char* name;
    std::string text;
    bool result;
    // One line per node, two spaces deeper per level: key, equals sign, value, then the type in
    // angle brackets, as in k=s<array>.
    std::string tree;  // ChildrenOf the parsed root
};

class JsonParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JsonParseTable, BuildsTheTree) {
    const ParseCase& c = GetParam();
    JsonNode root;
    EXPECT_EQ(root.ParseJsonText(c.text), c.result);
    EXPECT_EQ(ChildrenOf(root), c.tree);
}

// Null depends on its place: a null member leaves no node, while [null,"",3] keeps an empty
// element so that 3 stays third. A member without a value takes the next string, so "a":,"b":2
// gives a=b and the 2 is dropped. A bare word needs a character after it to end it, so 12 at the
// end of the text fails. A bad member inside a nested object does not fail the parse: "p":{"q":}
// leaves p empty and "r" is still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonParseTable,
    ::testing::Values(
        ParseCase{"ScalarsAndNull", R"({"a":"x","b":12,"c":true,"d":null})", true,
                  "a=x<>\nb=12<value>\nc=true<value>\n"},
        ParseCase{"ArrayElementKinds", R"({"k":[1,"s",{"m":"v"},[2]]})", true,
                  "k=1<arrayvalue>\nk=s<array>\nk=<array>\n  m=v<>\nk=<array>\n  =2<arrayvalue>\n"},
        ParseCase{"NullElementIsEmpty", R"({"k":[null,"",3]})", true, "k=<arrayvalue>\nk=<array>\nk=3<arrayvalue>\n"},
        ParseCase{"EmptyArrayLeavesNothing", R"({"k":[]})", true, ""},
        ParseCase{"EmptyObjectFails", "{}", false, ""},
        ParseCase{"NestedEmptyObjectStays", R"({"o":{}})", true, "o=<>\n"},
        ParseCase{"EscapedBackslashEndsString", R"({"a":"x\\","b":"y"})", true, "a=x\\<>\nb=y<>\n"},
        ParseCase{"EscapedQuoteContinues", R"({"a":"x\"y"})", true, "a=x\"y<>\n"},
        ParseCase{"FirstWordOfLiteral", R"({"a": 1 2,"b":3})", true, "a=1<value>\nb=3<value>\n"},
        ParseCase{"WhiteSpaceAndCommasSkipped", "\r\n{ \"a\" :\t\"x\" ,, \"b\":[ 1 , 2 ] }", true,
                  "a=x<>\nb=1<arrayvalue>\nb=2<arrayvalue>\n"},
        ParseCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF{\"a\":1}", true, "a=1<value>\n"},
        ParseCase{"NonAsciiTextSkipped", "\xE4\xB8\xAD\xE6\x96\x87{\"a\":1}", true, "a=1<value>\n"},
        ParseCase{"LeadingAsciiTextFails", R"(x{"a":1})", false, ""},
        ParseCase{"NoObjectFails", "", false, ""},
        ParseCase{"TopLevelArray", R"([1,{"a":"b"}])", true, "=1<arrayvalue>\n=<array>\n  a=b<>\n"},
        ParseCase{"MissingValueTakesTheNextString", R"({"x":1,"a":,"b":2})", true, "x=1<value>\na=b<>\n"},
        ParseCase{"ValueAtCloseFails", R"({"x":1,"a":})", false, "x=1<value>\n"},
        ParseCase{"UnterminatedStringFails", R"({"x":1,"a":"abc)", false, "x=1<value>\n"},
        ParseCase{"LiteralAtEndFails", R"({"x":1,"a":12)", false, "x=1<value>\n"},
        ParseCase{"KeysAreUnescaped", R"({"a\/b\u0041":1})", true, "a/bA=1<value>\n"},
        ParseCase{"NonAsciiInStrings", "{\"\xE5\x90\x8D\":\"\xE5\x8F\xB0\xE8\x82\xA1\"}", true,
                  "\xE5\x90\x8D=\xE5\x8F\xB0\xE8\x82\xA1<>\n"},
        // A joiner chains only wide characters: the quote after it still
        // closes the string.
        ParseCase{"QuoteAfterJoinerCloses", "{\"a\":\"\xC3\xA9\xE2\x80\x8D\",\"b\":1}", true,
                  "a=\xC3\xA9\xE2\x80\x8D<>\nb=1<value>\n"},
        // Trees whose children come from several levels at once.
        ParseCase{"ArrayKeyUnescapedForEachElement", R"({"a\u0041":[1,{"b":"c"}],"z":1})", true,
                  "aA=1<arrayvalue>\naA=<array>\n  b=c<>\nz=1<value>\n"},
        ParseCase{"DeepMixedNesting", R"({"a":{"b":[{"c":{"d":"e"}}]}})", true,
                  "a=<>\n  b=<array>\n    c=<>\n      d=e<>\n"},
        ParseCase{"EmptyContainersInArrays", R"({"k":[[],[[]],{}]})", true,
                  "k=<array>\nk=<array>\n  =<array>\nk=<array>\n"},
        ParseCase{"NullMembersOfNestedObjects", R"({"o":{"n":null,"m":null},"p":[null]})", true,
                  "o=<>\np=<arrayvalue>\n"},
        ParseCase{"EscapesInArrayElements", R"({"k":["a\nb",x\u0041y]})", true, "k=a\nb<array>\nk=xAy<arrayvalue>\n"},
        ParseCase{"FailedMemberOfNestedObjectStays", R"({"o":{},"p":{"q":},"r":1})", true,
                  "o=<>\np=<>\nr=1<value>\n"},
        ParseCase{"FailedValueAfterNestedArray", R"({"o":{"a":[1]},"b":})", false, "o=<>\n  a=1<arrayvalue>\n"},
        ParseCase{"TruncatedInNestedArrays", R"({"k":[{"a":"b"},[1,{"c":)", true,
                  "k=<array>\n  a=b<>\nk=<array>\n  =1<arrayvalue>\n  =<array>\n"},
        ParseCase{"TruncatedTopLevelArray", R"([1,[2,{"a":)", true,
                  "=1<arrayvalue>\n=<array>\n  =2<arrayvalue>\n  =<array>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnescapeCase {
    const char* name;
    std::string escaped;
    std::string text;
};

class JsonUnescapeTable : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(JsonUnescapeTable, Decodes) { EXPECT_EQ(JsonUnescape(GetParam().escaped), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonUnescapeTable,
    ::testing::Values(UnescapeCase{"Letters", R"(\\\"\/\b\f\n\r\t)", "\\\"/\b\f\n\r\t"},
                      UnescapeCase{"TwoByteCharacter", R"(\u00e9)", "\xC3\xA9"},
                      UnescapeCase{"SurrogatePair", R"(x\ud83d\ude00y)", "x\xF0\x9F\x98\x80y"},
                      UnescapeCase{"RunOfUnits", R"(\u4e2d\u6587)", "\xE4\xB8\xAD\xE6\x96\x87"},
                      UnescapeCase{"UnknownEscapeStays", R"(a\qb)", R"(a\qb)"},
                      UnescapeCase{"NonHexStays", R"(\uzzzz)", R"(\uzzzz)"},
                      UnescapeCase{"HexDigitsUpToTheFirstOther", R"(\u41zz!)", "A!"},
                      UnescapeCase{"LoneLowSurrogateStays", R"(\udc00x)", R"(\udc00x)"},
                      UnescapeCase{"TrailingBackslashStays", "ab\\", "ab\\"},
                      UnescapeCase{"ShortFinalGroup", R"(\u41)", "A"},
                      UnescapeCase{"EscapedBackslashBeforeU", R"(\\u0041)", R"(\u0041)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonEscape, EscapesTheTableAndOtherControlCharacters) {
    EXPECT_EQ(JsonEscape("\\\"/\b\f\n\r\t"), R"(\\\"\/\b\f\n\r\t)");
    EXPECT_EQ(JsonEscape(std::string("a\x01\x1f\x7f", 4)), "a\\u0001\\u001f\x7f");
    // The length argument keeps the zero byte, which the constructor without it would take as the
    // end of the text.
    EXPECT_EQ(JsonEscape(std::string("\0", 1)), "\\u0000");
    const std::string ordinary = "plain text \xE5\x8F\xB0 123";
    EXPECT_EQ(JsonEscape(ordinary), ordinary);
    // Everything JsonEscape writes decodes back.
    const std::string all = "\x01\x02\x1f \\ \" / \b \f \n \r \t \xC3\xA9";
    EXPECT_EQ(JsonUnescape(JsonEscape(all)), all);
}

TEST(JsonWriter, WritesMembersValuesAndArrays) {
    JsonNode root;
    root.Child("name").value = "n";
    JsonNode& n = root.Child("n");
    n.value = "5";
    n.type = "value";
    for (const char* item : {"a", "b"}) {
        JsonNode& element = root.children.emplace_back();
        element.key = "list";
        element.value = item;
        element.type = "array";
    }
    // Neighbours with the same key become one bracketed list; "n" goes out without quotes because
    // its type is "value".
    EXPECT_EQ(ToJsonText(root), R"({"name":"n","n":5,"list":["a","b"]})");
}

TEST(JsonWriter, ArrayRunsAndKeys) {
    JsonNode root;
    JsonNode& single = root.children.emplace_back();
    single.key = "one/arr";
    single.value = "x";
    single.type = "array";
    root.Child("mem/ber").value = "y";
    JsonNode& marker = root.children.emplace_back();
    marker.key = "none";
    marker.type = "array";
    // A single array element is still an array; an array key goes out as it
    // is, other keys are escaped; a lone empty element is an empty array.
    EXPECT_EQ(ToJsonText(root), R"({"one/arr":["x"],"mem\/ber":"y","none":[]})");
}

TEST(JsonWriter, EmptyBareValuesAreWrittenAsNull) {
    JsonNode root;
    // A bare word of blanks only reads as an empty value.
    ASSERT_TRUE(root.ParseJsonText("{\"k\":[1,null,3],\"v\":\f}"));
    // Unlike a null member, which the parser drops, this one stays in the tree with an empty
    // value, so the writer has to supply the word null to keep the text valid.
    ASSERT_EQ(root.Child("v").type, "value");
    EXPECT_EQ(ToJsonText(root), R"({"k":[1,null,3],"v":null})");
}

TEST(JsonWriter, KeysThatWouldBreakTheDocumentAreEscaped) {
    JsonNode root;
    // Two neighbours with the same key are written as a list even without the "array" type. A
    // quote in the key would end it early, so it is escaped in this form too.
    for (int i = 0; i < 2; ++i) {
        JsonNode& element = root.children.emplace_back();
        element.key = "a\"b";
        element.value = "v";
    }
    EXPECT_EQ(ToJsonText(root), R"({"a\"b":["v","v"]})");
}

TEST(JsonWriter, DepthOtherThanZeroWritesAMember) {
    JsonNode node;
    node.key = "k";
    node.Child("a").value = "1";
    std::string out;
    // A non-zero depth writes the node as a member of something larger: key and colon first, with
    // no braces around them.
    node.AppendJson(out, 2);
    EXPECT_EQ(out, R"("k":{"a":"1"})");
}

// Texts in the writer's own form read back and write out unchanged.
class JsonRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(JsonRoundTrip, WritesWhatItRead) {
    JsonNode root;
    ASSERT_TRUE(root.ParseJsonText(GetParam()));
    EXPECT_EQ(ToJsonText(root), GetParam());
}

// Raw literals do not process \x escapes, so the UTF-8 name sits in an ordinary literal between
// two raw ones, and the compiler joins the three. The texts have no blanks between tokens, write a
// slash as \/ and hold no null member, because those would not come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRoundTrip,
    ::testing::Values(
        R"({"code":0,"msg":"ok","data":{"types":[{"id":"1","name":")" "\xE9\x81\xB8" R"(","tags":[{"subs":[{"blocks":[{"id":"b1","parameter":{"n":["5","10"]}}]}]}]}]}})",
        R"({"k":[1,"s",{"m":"v"},[2,[3,"x"]]]})", R"({"a":"line\nbreak\ttab \"q\" \\ \/"})",
        R"({"":[1,2]})", R"({"o":{"":{"a":1}}})", R"({"e":[{"":"x"}]})", R"({"t":true,"f":false,"n":-1.5e3})"));

TEST(JsonParse, PositionResumesAfterEachObject) {
    const std::string text = R"( {"a":1} {"b":2} )";
    std::size_t position = 0;
    JsonNode first;
    JsonNode second;
    ASSERT_TRUE(first.ParseJsonText(text, &position));
    // Index 0 is a blank and the first object fills 1 to 7, so reading resumes at 8; the second
    // object fills 9 to 15 and ends at 16.
    EXPECT_EQ(position, 8u);
    ASSERT_TRUE(second.ParseJsonText(text, &position));
    EXPECT_EQ(position, 16u);
    EXPECT_EQ(ChildrenOf(first), "a=1<value>\n");
    EXPECT_EQ(ChildrenOf(second), "b=2<value>\n");
}

TEST(JsonParse, AppendsToExistingChildren) {
    JsonNode root;
    root.Child("old").value = "1";
    // Parsing adds to the children, so a caller that wants the new tree alone has to start from an
    // empty node.
    ASSERT_TRUE(root.ParseJsonText(R"({"new":2})"));
    EXPECT_EQ(ChildrenOf(root), "old=1<>\nnew=2<value>\n");
}

// The text may live in the node parsed into: growing its children must not
// move the text before it is read.
TEST(JsonParse, ReadsTextHeldByTheNodesOwnChild) {
    JsonNode root;
    root.Child("saved").value = R"({"a":1})";
    ASSERT_TRUE(root.ParseJsonText(root.children[0].value));
    EXPECT_EQ(ChildrenOf(root), "saved={\"a\":1}<>\na=1<value>\n");
}

// The stream reader must consume nothing past the closing brace, so that a caller can go on
// reading from the same stream.
TEST(JsonParse, StreamGivesTheSameTreeAndStopsAfterTheObject) {
    const std::string text = R"({"a":[1,{"b":"c"}],"d":"e"}tail)";
    JsonNode fromText;
    ASSERT_TRUE(fromText.ParseJsonText(text));
    std::istringstream in(text);
    JsonNode fromStream;
    ASSERT_TRUE(fromStream.ParseJson(in));
    EXPECT_EQ(fromStream, fromText);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "tail");
}

TEST(JsonParse, NestingPastTheLimitFails) {
    for (const int depth : {kMaxJsonDepth - 1, kMaxJsonDepth, kMaxJsonDepth + 1, 100000}) {
        std::string objects;
        for (int i = 0; i < depth; ++i) objects += R"({"a":)";
        objects += "1";
        objects.append(depth, '}');
        // The outer object is level 1, so one brace and depth - 1 brackets nest as deep as the
        // braces above. The limit itself is accepted; limit + 1 is the first depth to fail.
        std::string arrays = "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
        JsonNode fromObjects;
        JsonNode fromArrays;
        EXPECT_EQ(fromObjects.ParseJsonText(objects), depth <= kMaxJsonDepth) << depth;
        EXPECT_EQ(fromArrays.ParseJsonText(arrays), depth <= kMaxJsonDepth) << depth;
    }
}

// Past the limit the parse stops where it is: the levels read so far stay,
// the members after them are not read.
TEST(JsonParse, NestingPastTheLimitKeepsWhatWasRead) {
    const int depth = kMaxJsonDepth + 1;
    std::string objects = R"({"first":1,"deep":)";
    // Level 1 is already open in the text above, so the loop adds depth - 1 more.
    for (int i = 1; i < depth; ++i) objects += R"({"a":)";
    objects += "1";
    objects.append(depth - 1, '}');
    objects += R"(,"after":2})";
    const std::string arrays = R"({"first":1,"deep":)" + std::string(depth - 1, '[') + "1" +
                               std::string(depth - 1, ']') + R"(,"after":2})";
    const auto levelsBelow = [](const JsonNode& node) {
        int levels = 0;
        for (const JsonNode* at = &node; !at->children.empty(); at = &at->children.back()) ++levels;
        return levels;
    };
    // With a limit of 3 the objects go four deep: "deep" holds level 2, its child level 3, and the
    // node below that stays empty because level 4 is refused, which makes 2 steps, or limit - 1.
    // In the array text "deep" is already the element inside the first bracket, so one step less
    // remains, limit - 2.
    for (const auto& [text, levels] : {std::pair{objects, kMaxJsonDepth - 1}, std::pair{arrays, kMaxJsonDepth - 2}}) {
        JsonNode root;
        EXPECT_FALSE(root.ParseJsonText(text));
        ASSERT_EQ(root.children.size(), 2u);
        EXPECT_EQ(root.children[0].key, "first");
        EXPECT_EQ(root.children[1].key, "deep");
        EXPECT_EQ(levelsBelow(root.children[1]), levels);
    }
}

TEST(JsonParse, EveryPrefixOfADocumentParsesSafely) {
    const std::string text =
        "\xEF\xBB\xBF{\"a\":[1,\"s\\\"\\u00e9\",{\"m\":[[true]]}],\"b\":{\"c\":null},\"\xE5\x90\x8D\":\"x\\ud83d\\ude00\"}";
    // The cuts fall inside the byte order mark, UTF-8 sequences, escapes and the surrogate pair. A
    // cut text may parse or fail; what counts is that the tree it leaves can still be written as
    // an object.
    for (std::size_t length = 0; length <= text.size(); ++length) {
        JsonNode root;
        const bool parsed = root.ParseJsonText(text.substr(0, length));
        if (length == text.size()) {
            EXPECT_TRUE(parsed);
        }
        std::string written;
        root.AppendJson(written);
        EXPECT_EQ(written.front(), '{');
    }
}

using JsonFileTest = TempFolderTest;

TEST_F(JsonFileTest, LoadsFilesWithOrWithoutAMark) {
    JsonNode plain;
    EXPECT_TRUE(plain.LoadJsonFile(Write("plain.json", R"({"a":"x"})")));
    JsonNode marked;
    EXPECT_TRUE(marked.LoadJsonFile(Write("marked.json", "\xEF\xBB\xBF{\"a\":\"x\"}")));
    EXPECT_EQ(ChildrenOf(plain), "a=x<>\n");
    EXPECT_EQ(marked, plain);
}

TEST_F(JsonFileTest, UnreadableFilesFailAndMalformedOnesDoNot) {
    JsonNode root;
    EXPECT_FALSE(root.LoadJsonFile(Path("missing.json")));
    // The byte 0xFF occurs in no valid UTF-8, so this load fails, while readable text that is not
    // JSON counts as loaded and adds no children.
    EXPECT_FALSE(root.LoadJsonFile(Write("bad-utf8.json", "\xEF\xBB\xBF{\"a\":\"\xFF\"}")));
    EXPECT_TRUE(root.LoadJsonFile(Write("garbage.json", "not json")));
    EXPECT_TRUE(root.LoadJsonFile(Write("empty.json", "")));
    EXPECT_TRUE(root.children.empty());
}

}  // namespace

namespace {

TEST(JsonWriter, BareValuesThatAreNoJsonWordsAreQuoted) {
    JsonNode root;
    // A bare word goes out unquoted only if it is a JSON number or literal: "1." lacks a digit
    // after the point, "01" has a leading zero and "0x1F" is hexadecimal, so they become strings
    // and the document stays valid.
    for (const char* word : {"12", "-0.5e+3", "true", "1.", "abc", "[x", "0x1F", "01"}) {
        JsonNode& element = root.children.emplace_back();
        element.key = "k";
        element.value = word;
        element.type = "arrayvalue";
    }
    EXPECT_EQ(ToJsonText(root), R"({"k":[12,-0.5e+3,true,"1.","abc","[x","0x1F","01"]})");
}

}  // namespace
