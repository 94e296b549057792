/*
 * Checks how a JsonNode tree is read from and written to XML text, and read from a binary node
 * form, in memory and through files. Text cases compare the result of ReadXmlText, and the tree it
 * leaves, with expected values; writer cases compare exact output and read it back. The binary
 * cases assemble their input from Word, Str and Node, which nest in that order, and feed it to
 * BinaryNodeReader. The file cases run SaveXml and LoadXml in a temporary folder, and LoadXml is
 * given both forms.
 */
#include "json/JsonNode.h"
#include "support/DocumentTestSupport.h"
#include "xml/BinaryNodeReader.h"
#include "xml/XmlText.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// In XML trees `type` holds the comments before the element.
std::string Tree(const JsonNode& node) { return DescribeTree(node); }

const char* const kDeclaration = "<?xml version='1.0'?>\r\n";

// `name` becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters, digits or underscores. `tree` lists one node a line as key=value<comments>,
// indented two spaces a level.
struct ReadCase {
    const char* name;
    std::string text;
    bool result;
    std::string tree;
};

class XmlReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(XmlReadTable, BuildsTheTree) {
    const ReadCase& c = GetParam();
    JsonNode root;
    // The result and the tree are checked apart because a failed read still leaves what came
    // before the fault. In AttributeStopsItsLevel the read returns false, `a` is kept, and neither
    // `b` nor the well-formed `c` after it appears.
    EXPECT_EQ(root.ReadXmlText(c.text), c.result);
    EXPECT_EQ(Tree(root), c.tree);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReadTable,
    ::testing::Values(
        ReadCase{"SettingsFile", "<?xml version='1.0'?><data><Account>abc</Account><KeepId>1</KeepId></data>", true,
                 "data=<>\n  Account=abc<>\n  KeepId=1<>\n"},
        ReadCase{"CommentsJoinAndStayWithTheirElement",
                 "<r>\r\n  <!--one--><!--two-->\r\n  <a>x</a>\r\n  <!--closing-->\r\n</r>", true,
                 "r=<closing>\n  a=x<onetwo>\n"},
        ReadCase{"CommentWithGreaterThanInside", "<r><!--ab>c--><a>1</a></r>", true, "r=<>\n  a=1<abc>\n"},
        // Four characters or fewer after "<" make no comment: "!--a" is a start tag.
        ReadCase{"ShortCommentStartIsATag", "<r><!--a>b--><a>1</a></r>", false, "r=<>\n"},
        ReadCase{"TextBesideChildrenIsDropped", "<r>text<a>1</a>more</r>", true, "r=<>\n  a=1<>\n"},
        ReadCase{"SelfClosingDropped", "<r><a/><b>2</b></r>", true, "r=<>\n  b=2<>\n"},
        ReadCase{"EmptyAndSpacedValues", "<r><a></a><b> x </b><c>\r\n</c></r>", true,
                 "r=<>\n  a=<>\n  b= x <>\n  c=\r\n<>\n"},
        ReadCase{"EntitiesDecoded", "<r>a &amp; b &lt;c&gt; \"q\" &amp;lt; &#65;</r>", true,
                 "r=a & b <c> \"q\" &lt; &#65;<>\n"},
        ReadCase{"CommentInsideTextIsNotText", "<r>x<!--c-->y</r>", true, "r=xy<c>\n"},
        ReadCase{"AttributeStopsItsLevel", "<r><a>1</a><b k='v'>2</b><c>3</c></r>", false, "r=<>\n  a=1<>\n"},
        ReadCase{"MismatchedEndTag", "<r><a>1</b></r>", false, "r=<>\n"},
        ReadCase{"UnclosedComment", "<r><!-- never ends", false, "r=<>\n"},
        ReadCase{"Empty", "", false, "=<>\n"},
        ReadCase{"TextOnly", "no tags here", false, "=<>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlWriter, WritesIndentedElementsWithCrLf) {
    JsonNode root;
    ASSERT_TRUE(root.ReadXmlText("<?xml version='1.0'?><data><Account>abc</Account><KeepId>1</KeepId></data>"));
    EXPECT_EQ(root.ToXmlText(), std::string(kDeclaration) +
                                    "<data>\r\n  <Account>abc</Account>\r\n  <KeepId>1</KeepId>\r\n</data>\r\n");
}

TEST(XmlWriter, CommentsEscapesAndNestingRoundTrip) {
    JsonNode root;
    root.key = "data";
    root.type = "top";
    JsonNode& list = root.Child("List");
    list.type = " the list ";
    // The value already holds "&lt;" as plain characters. Its ampersand must be escaped too,
    // giving "&amp;lt;", or reading it back would turn it into "<".
    list.Child("Item").value = "a & <b> \"c\" 'd' &lt;";
    // An empty element has to be written as a start and end tag: the reader drops self-closing
    // elements, so "<Empty/>" would be lost on the way back.
    list.Child("Empty");
    root.Child("Text").value = " spaced\r\nlines ";

    const std::string text = root.ToXmlText();
    EXPECT_EQ(text, std::string(kDeclaration) +
                        "<!--top-->\r\n<data>\r\n  <!-- the list -->\r\n  <List>\r\n"
                        "    <Item>a &amp; &lt;b&gt; \"c\" 'd' &amp;lt;</Item>\r\n    <Empty></Empty>\r\n"
                        "  </List>\r\n  <Text> spaced\r\nlines </Text>\r\n</data>\r\n");
    JsonNode back;
    ASSERT_TRUE(back.ReadXmlText(text));
    EXPECT_EQ(back, root);
}

TEST(XmlText, EscapeAndUnescape) {
    EXPECT_EQ(XmlEscape("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
    // Decoding is a single pass: "&amp;lt;" gives "&lt;" and is not decoded again to "<". Only lt,
    // gt and amp are known here; "&quot;", "&#60;" and a lone "&" stay as written.
    EXPECT_EQ(XmlUnescape("&lt;&gt;&amp;&amp;lt;&quot;&#60;&"), "<>&&lt;&quot;&#60;&");
    EXPECT_EQ(XmlUnescape(XmlEscape("&lt; & <>")), "&lt; & <>");
}

TEST(XmlRead, NestingPastTheLimitFails) {
    // The outermost element counts as level one, so exactly kMaxJsonDepth nested elements are
    // accepted and one more is refused. The very deep case would risk exhausting the stack of a
    // reader that recursed without a limit.
    for (const int depth : {kMaxJsonDepth, kMaxJsonDepth + 1, 100000}) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<a>";
        text += "x";
        for (int i = 0; i < depth; ++i) text += "</a>";
        JsonNode root;
        EXPECT_EQ(root.ReadXmlText(text), depth <= kMaxJsonDepth) << depth;
    }
}

TEST(XmlRead, EveryPrefixOfADocumentReadsSafely) {
    const std::string text =
        "<?xml version='1.0'?>\r\n<!--c--><data><a>1 &amp; 2</a><b><!--xy>z--><c/><d>\xE5\x8F\xB0</d></b></data>";
    // The cuts fall inside the declaration, comments, an entity, tags and the three-byte
    // character. Even the longest proper prefix, which lacks just the final ">", must fail because
    // the root element is not closed.
    for (std::size_t length = 0; length <= text.size(); ++length) {
        JsonNode root;
        EXPECT_EQ(root.ReadXmlText(text.substr(0, length)), length == text.size()) << length;
    }
}

// Binary node form: little-endian words and strings.
std::string Word(std::uint32_t w) {
    // The low byte goes first, so 0x00FFFFFF becomes FF FF FF 00. The braces build the string from
    // four characters, which keeps zero bytes that a C string would end at.
    return {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8 & 0xFF), static_cast<char>(w >> 16 & 0xFF),
            static_cast<char>(w >> 24)};
}
// The length shares its word with the encoding mark: a top byte of 0xFF means UTF-8. Str("b",
// true) gives 01 00 00 FF 62. The text must stay under 2^24 bytes, or its length would run into
// the mark.
std::string Str(const std::string& text, bool utf8 = false) {
    return Word(static_cast<std::uint32_t>(text.size()) | (utf8 ? 0xFF000000u : 0u)) + text;
}
// The third string, the node's `type`, is left empty. Only the child count is written, so the
// caller must append that many nodes directly behind.
std::string Node(const std::string& key, const std::string& value, std::uint32_t count) {
    return Str(key) + Str(value) + Str("") + Word(count);
}

TEST(BinaryNodeForm, ReadsNodesAndStrings) {
    // The root and `b` are spelled out field by field because Node can neither set a type nor mark
    // strings as UTF-8.
    const std::string bytes = Str("root") + Str("") + Str("note") + Word(2) + Node("a", "1", 0) +
                              Str("b", true) + Str("\xE5\x8F\xB0", true) + Str("") + Word(0);
    JsonNode root;
    // Reading must replace the children already there; "old" may not show up in the tree.
    root.Child("old");
    ASSERT_TRUE(BinaryNodeReader(bytes).ReadNode(root));
    EXPECT_EQ(Tree(root), "root=<note>\n  a=1<>\n  b=\xE5\x8F\xB0<>\n");
}

// The first string has a length word of 5 though its key reads as "ab". The reader must still step
// over all five bytes, or the strings behind it would be read from the wrong place.
TEST(BinaryNodeForm, StringRules) {
    // Bytes count up to a zero; malformed UTF-8 in a UTF-8 string reads as
    // empty; without the UTF-8 mark the bytes are taken as they are.
    const std::string bytes = Str(std::string("ab\0cd", 5)) + Str("\xFF\xFE", true) + Str("\xFF\xFE") + Word(0);
    JsonNode root;
    ASSERT_TRUE(BinaryNodeReader(bytes).ReadNode(root));
    EXPECT_EQ(root.key, "ab");
    EXPECT_EQ(root.value, "");
    EXPECT_EQ(root.type, "\xFF\xFE");
}

TEST(BinaryNodeForm, BadCountsAndLengthsFailBeforeAllocating) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In MissingChildren the count promises three nodes and two follow. The last word then reads
    // as the third node's empty key, and the input ends before its value.
    const Case cases[] = {
        {"Empty", ""},
        {"TruncatedWord", "\x01\x00"},
        {"LengthPastTheEnd", Word(0x00FFFFFF) + "abc"},
        {"HugeChildCount", Node("r", "", 0xFFFFFFFF) + Node("a", "", 0)},
        {"MissingChildCount", Str("r") + Str("") + Str("")},
        {"MissingChildren", Node("r", "", 3) + Node("a", "", 0) + Node("b", "", 0) + Word(0)},
    };
    for (const Case& c : cases) {
        JsonNode root;
        EXPECT_FALSE(BinaryNodeReader(c.bytes).ReadNode(root)) << c.name;
    }
}

TEST(BinaryNodeForm, NestingPastTheLimitFails) {
    for (const int depth : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
        std::string bytes;
        // Builds a chain in which every node but the last announces one child, so the nodes simply
        // follow each other.
        for (int i = 0; i < depth; ++i) bytes += Node("n", "", i + 1 < depth ? 1 : 0);
        JsonNode root;
        EXPECT_EQ(BinaryNodeReader(bytes).ReadNode(root), depth <= kMaxJsonDepth) << depth;
    }
}

using XmlFileTest = TempFolderTest;

TEST_F(XmlFileTest, SaveWritesAMarkedUtf8DocumentAndLoadReadsItBack) {
    JsonNode root;
    root.key = "data";
    root.Child("Account").value = "\xE5\x8F\xB0 & co";
    ASSERT_TRUE(root.SaveXml(Path("settings.xml"), true));
    EXPECT_EQ(Read("settings.xml"), "\xEF\xBB\xBF" + std::string(kDeclaration) +
                                        "<data>\r\n  <Account>\xE5\x8F\xB0 &amp; co</Account>\r\n</data>\r\n");
    EXPECT_FALSE(std::filesystem::exists(Path("settings.xml.tmp")));

    // Without the flag only the three-byte UTF-8 mark is left out; the rest must match byte for
    // byte.
    ASSERT_TRUE(root.SaveXml(Path("plain.xml"), false));
    EXPECT_EQ(Read("plain.xml"), Read("settings.xml").substr(3));

    JsonNode back;
    back.Child("stale");
    ASSERT_TRUE(back.LoadXml(Path("settings.xml")));
    EXPECT_EQ(back, root);
}

TEST_F(XmlFileTest, FailedSaveLeavesTheOldFileWhole) {
    const std::string old = "<?xml version='1.0'?>\r\n<data><A>1</A></data>\r\n";
    Write("settings.xml", old);
    JsonNode root;
    root.key = "data";
    root.Child("A").value = "2";
    // The temporary file cannot be created: a folder is in its way.
    std::filesystem::create_directory(Path("settings.xml.tmp"));
    EXPECT_FALSE(root.SaveXml(Path("settings.xml"), true));
    EXPECT_EQ(Read("settings.xml"), old);
    // Saving does not create a missing folder; it reports failure.
    EXPECT_FALSE(root.SaveXml(Path("missing-folder/settings.xml"), true));
}

// LoadXml is more lenient than ReadXmlText: an empty text or an attribute makes the latter return
// false, yet files with such content load. A missing file, or a byte that is not valid UTF-8
// behind the mark, does fail.
TEST_F(XmlFileTest, LoadResults) {
    JsonNode root;
    EXPECT_FALSE(root.LoadXml(Path("missing.xml")));
    EXPECT_TRUE(root.LoadXml(Write("empty.xml", "")));
    // Unreadable content still loads: the tree holds what could be read.
    EXPECT_TRUE(root.LoadXml(Write("attr.xml", "<r><a>1</a><b x='1'>2</b></r>")));
    EXPECT_EQ(Tree(root), "r=<>\n  a=1<>\n");
    EXPECT_FALSE(root.LoadXml(Write("bad-mark.xml", "\xEF\xBB\xBF<r>\xFF</r>")));
}

// Two FF bytes at the front select the binary form, where broken content makes the load fail,
// unlike in the text form.
TEST_F(XmlFileTest, LoadReadsTheBinaryForm) {
    const std::string body = Str("root") + Str("") + Str("") + Word(1) + Node("a", "1", 0);
    JsonNode root;
    ASSERT_TRUE(root.LoadXml(Write("tree.bin", "\xFF\xFF" + body)));
    EXPECT_EQ(Tree(root), "root=<>\n  a=1<>\n");
    // Cutting three bytes leaves one of the four in the last child count, so even a tree whose
    // strings are all complete is refused.
    EXPECT_FALSE(root.LoadXml(Write("cut.bin", "\xFF\xFF" + body.substr(0, body.size() - 3))));
    EXPECT_FALSE(root.LoadXml(Write("mark-only.bin", "\xFF\xFF")));
}

}  // namespace
