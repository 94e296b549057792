/*
 * Parses small pages into an HtmlDocument and checks the items, sizes, colours and title that come
 * out, tag by tag. Parse adds to what the document already holds, so tests call ClearLines between
 * pages, and ClearOpenTags where a tag may still be open. Colours set by a body tag outlive
 * ClearLines and reach the next parse. The picture tests add a texture cache and a folder of real
 * files, because an image takes its size from its texture.
 */
#include "Lumo/html/HtmlTestSupport.h"
#include "Lumo/image/ImageFixtures.h"
#include "html/HtmlTags.h"
#include "html/HtmlText.h"
#include "texturecache/TextureCache.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using HtmlDocumentTest = HtmlTest;

// The texts of the list markers of a document, in order.
std::vector<std::string> Markers(HtmlDocument& doc) {
    std::vector<std::string> markers;
    for (HtmlItem* item : doc.CollectItems()) {
        // A marker is told from other text only by its two leading spaces, and the whole run is
        // returned. Pages passed here must therefore not contain runs of their own that begin that
        // way, and an item's text must differ in style from its marker.
        if (item->kind == HI_TEXT && item->text.rfind("  ", 0) == 0) markers.push_back(item->text);
    }
    return markers;
}

std::string ListOf(const std::string& open, int count) {
    std::string html = open;
    for (int i = 0; i < count; ++i) html += "<li><b>x</b></li>";  // bold: no merge with the marker
    // Both closers are written so that the list ends whichever tag opened it; the one left over
    // finds nothing open and is ignored.
    return html + "</ol></ul>";
}

TEST_F(HtmlDocumentTest, DefaultsAndPrototypesInFactoryOrder) {
    HtmlDocument doc;
    EXPECT_EQ(doc.width, 800);
    EXPECT_EQ(doc.size, 12);
    // Colours are stored with red in the low byte, so 0xff0000 is blue and 0x0000bb a dark red.
    EXPECT_EQ(doc.linkColor, 0xff0000);
    EXPECT_EQ(doc.activeLinkColor, 0x0000bb);
    EXPECT_EQ(doc.visitedLinkColor, 0x008000);
    EXPECT_EQ(doc.backgroundColor, 0xffffff);
    const char* names[] = {"font", "a",    "br",  "b",     "i",        "center", "h3",   "p",    "span", "ol",
                           "li",   "img",  "input", "textarea", "pf",   "body",   "html", "head", "title"};
    ASSERT_EQ(doc.prototypes.size(), 19u);
    // The index is part of the check: each tag must sit at its place in the list. The names
    // strong, em and ul belong to entries 3, 4 and 9 and add no entries, so the count stays 19.
    for (std::size_t i = 0; i < 19; ++i) EXPECT_TRUE(doc.prototypes[i]->Recognises(names[i])) << names[i];
    EXPECT_TRUE(doc.prototypes[3]->Recognises("strong"));
    EXPECT_TRUE(doc.prototypes[4]->Recognises("em"));
    EXPECT_TRUE(doc.prototypes[9]->Recognises("ul"));
}

// The numbering depends on the tag as well as the style: a ul set to decimal shows 1. for both of
// its items, while an ol counts on. With the style none the marker run is still made, holding just
// its two spaces.
TEST_F(HtmlDocumentTest, ListMarkers) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::string> markers;
    } cases[] = {
        {"ordered", ListOf("<ol>", 3), {"  1.", "  2.", "  3."}},
        {"unordered", ListOf("<ul>", 2), {"  * ", "  * "}},
        {"disc", ListOf("<ul style=\"list-style-type: disc\">", 1), {"  . "}},
        {"square", ListOf("<ul style=\"list-style-type:square\">", 1), {"  - "}},
        {"ul decimal counts nothing", ListOf("<ul style=\"list-style-type:decimal\">", 2), {"  1.", "  1."}},
        {"lower roman", ListOf("<ol style=\"list-style-type:lower-roman\">", 4), {"  i.", "  ii.", "  iii.", "  iv."}},
        {"none", ListOf("<ol style=\"list-style-type:none\">", 1), {"  "}},
    };
    for (const Case& c : cases) {
        doc_.ClearLines();
        doc_.ClearOpenTags();
        Parse(c.html);
        EXPECT_EQ(Markers(doc_), c.markers) << c.name;
    }
}

TEST_F(HtmlDocumentTest, RomanMarkersEndAtAHundredAndLettersGoOnPastZ) {
    Parse(ListOf("<ol style=\"list-style-type:upper-roman\">", 101));
    std::vector<std::string> markers = Markers(doc_);
    ASSERT_EQ(markers.size(), 101u);
    // The index is one less than the item's number: 3 is the fourth item, 48 the 49th and 100 the
    // 101st. That last one has no numeral but still has its marker run.
    EXPECT_EQ(markers[3], "  IV.");
    EXPECT_EQ(markers[48], "  XLIX.");
    EXPECT_EQ(markers[99], "  C.");
    EXPECT_EQ(markers[100], "  ");

    doc_.ClearLines();
    Parse(ListOf("<ol style=\"list-style-type:upper-alpha\">", 29));
    markers = Markers(doc_);
    ASSERT_EQ(markers.size(), 29u);
    EXPECT_EQ(markers[0], "  A.");
    EXPECT_EQ(markers[25], "  Z.");
    // Item 27 starts a second letter, as spreadsheet columns do, so item 29 is AC.
    EXPECT_EQ(markers[26], "  AA.");
    EXPECT_EQ(markers[28], "  AC.");
    doc_.ClearLines();
    Parse(ListOf("<ol style=\"list-style-type:lower-alpha\">", 27));
    EXPECT_EQ(Markers(doc_).back(), "  aa.");
}

TEST_F(HtmlDocumentTest, NestedListsAndItemsWithoutAList) {
    // The first li is outside any list and gets no marker. Then b takes 1. from the outer list, c
    // takes 1. from the inner one, and e takes 2. because the text d came before it.
    Parse("<li>a</li><ol><li><b>b</b><ol><li><b>c</b></li></ol><i>d</i><li><b>e</b></li></ol>");
    // The inner list's close leaves no current list until the next character
    // inside the outer one ("d") makes it current again.
    EXPECT_EQ(Markers(doc_), (std::vector<std::string>{"  1.", "  1.", "  2."}));
    doc_.ClearLines();
    // Here no character stands between the inner list's close and the next li, so no list is
    // current when c starts, although the outer one is still open.
    Parse("<ol><li><b>a</b><ol><li><b>b</b></li></ol><li><b>c</b></li></ol>");
    EXPECT_EQ(Markers(doc_), (std::vector<std::string>{"  1.", "  1."}));  // c gets none
}

TEST_F(HtmlDocumentTest, HeadTitleAndBody) {
    Parse("<head><title>My page</title></head>hidden");
    EXPECT_EQ(doc_.title, "My page");
    // The title's characters made the head act and switch collecting off. Closing the head does
    // not switch it on again, so text that follows without a body stays out of the lines. An empty
    // head, as in the next page, never acts and hides nothing.
    EXPECT_EQ(RunWith("hidden"), nullptr);
    EXPECT_FALSE(doc_.collecting);

    doc_.ClearLines();
    Parse("<head></head>shown");
    EXPECT_NE(RunWith("shown"), nullptr);

    // Only a character inside a tag lets it act: an empty body changes
    // nothing, and once it closed the head around it stops collecting again.
    doc_.ClearLines();
    Parse("<body text=#ff0000></body>x<head><body>y</body>z</head>");
    EXPECT_EQ(doc_.textColor, 0);
    EXPECT_NE(RunWith("x"), nullptr);
    EXPECT_NE(RunWith("y"), nullptr);
    EXPECT_EQ(RunWith("z"), nullptr);

    doc_.ClearLines();
    Parse("<body text=#ff0000 bgcolor=#000080 link=blue alink=white vlink=#00ff00>t</body>");
    // The red and blue bytes change places between page and document: #ff0000 is stored as
    // 0x0000ff and #000080 as 0x800000.
    EXPECT_EQ(doc_.textColor, 0x0000ff);
    EXPECT_EQ(doc_.backgroundColor, 0x800000);
    EXPECT_EQ(doc_.linkColor, 0xff0000);
    EXPECT_EQ(doc_.activeLinkColor, 0xffffff);
    EXPECT_EQ(doc_.visitedLinkColor, 0x00ff00);
    EXPECT_EQ(RunWith("t")->color, 0u);  // the base style coloured it already
    doc_.ClearLines();
    // The text colour takes effect in the next parse, whose base style starts from the textColor
    // the body left behind.
    Parse("u");
    EXPECT_EQ(RunWith("u")->color, 0x0000ffu);
}

TEST_F(HtmlDocumentTest, LinksEndAtAnyClosingAnchor) {
    Parse("<a href=outer>x<a href=inner>y</a>z</a>w");
    EXPECT_EQ(RunWith("x")->link, "outer");
    EXPECT_EQ(RunWith("y")->link, "inner");
    // The inner closing tag clears the link altogether. It does not go back to the outer address,
    // although the outer anchor is still open at z.
    EXPECT_EQ(RunWith("z")->link, "");
    EXPECT_EQ(RunWith("w")->link, "");
}

TEST_F(HtmlDocumentTest, FormItems) {
    Parse("<input type=checkbox name=c value=1><input name=q size=0><input type=HIDDEN name=h value=2>"
          "<input type=submit name=go value=Send><input name=s size=3>");
    const auto boxes = ItemsOfKind(HI_CHECK_BOX);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text, "c=1");
    EXPECT_EQ(boxes[0]->width, 24);
    EXPECT_EQ(boxes[0]->height, 20);
    const auto fields = ItemsOfKind(HI_TEXT_FIELD);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->text, "q=");
    // A size of 0 falls back to 20 characters, 120 pixels; the second field's size of 3 is used as
    // given, 18 pixels.
    EXPECT_EQ(fields[0]->width, 20 * kNarrow);
    EXPECT_EQ(fields[0]->height, kLineHeight + 8);
    EXPECT_EQ(fields[1]->width, 3 * kNarrow);
    const auto hidden = ItemsOfKind(HI_HIDDEN);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0]->width, 0);
    const auto submits = ItemsOfKind(HI_SUBMIT);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0]->text, "go=Send");
    // Seven is the length of the whole text go=Send, not of the four-letter label.
    EXPECT_EQ(submits[0]->width, 7 * kNarrow);
    EXPECT_EQ(submits[0]->height, kLineHeight + 8);
}

TEST_F(HtmlDocumentTest, TextAreaCollectsItsCharactersAsZeroSizeRuns) {
    Parse("<textarea name=t cols=4>ab&lt;</textarea>after");
    const auto areas = ItemsOfKind(HI_TEXT_AREA);
    ASSERT_EQ(areas.size(), 1u);
    // The value is collected after entities are decoded and follows the name and an equals sign.
    // Without a rows attribute the area is five lines high.
    EXPECT_EQ(areas[0]->text, "t=ab<");
    EXPECT_EQ(areas[0]->width, 4 * kNarrow);
    EXPECT_EQ(areas[0]->height, 5 * kLineHeight);
    const HtmlItem* run = RunWith("ab");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->size, 0);
    EXPECT_EQ(run->width, 0);

    // Clearing the open tags does their closing work: the open area is added.
    doc_.ClearLines();
    // The area's item is made when its tag closes, so an unclosed textarea gives no item until
    // ClearOpenTags closes it.
    Parse("<textarea name=u>v");
    EXPECT_TRUE(ItemsOfKind(HI_TEXT_AREA).empty());
    doc_.ClearOpenTags();
    ASSERT_EQ(ItemsOfKind(HI_TEXT_AREA).size(), 1u);
    EXPECT_EQ(ItemsOfKind(HI_TEXT_AREA)[0]->text, "u=v");
}

TEST_F(HtmlDocumentTest, HeadingSizesAndLineHeights) {
    struct Case {
        int level;
        int size;
        // This is the height of the blank lines around the heading, not of the heading's own line,
        // so it need not grow with the font: h6 has size 8 and gaps of 18.
        int lineHeight;
    } cases[] = {{1, 24, 16}, {2, 18, 14}, {3, 14, 14}, {4, 12, 15}, {5, 9, 16}, {6, 8, 18}};
    for (const Case& c : cases) {
        doc_.ClearLines();
        const std::string level = std::to_string(c.level);
        Parse("a<h" + level + ">H</h" + level + ">b");
        const HtmlItem* heading = RunWith("H");
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->size, c.size) << c.level;
        EXPECT_TRUE(heading->bold);
        // a, a blank line, the heading, a blank line, b
        ASSERT_EQ(doc_.lines.size(), 5u) << c.level;
        EXPECT_EQ(doc_.lines[1]->height, c.lineHeight) << c.level;
        EXPECT_TRUE(doc_.lines[1]->items.empty());
        EXPECT_EQ(doc_.lines[3]->height, c.lineHeight) << c.level;
    }
}

TEST_F(HtmlDocumentTest, RemoveBlockAndCollectItems) {
    Parse("a<br>b<br>c");
    ASSERT_EQ(doc_.lines.size(), 3u);
    EXPECT_FALSE(doc_.RemoveBlock(-1));
    EXPECT_FALSE(doc_.RemoveBlock(3));
    // The lines behind a removed one move up, so c is found at index 1 afterwards and indices held
    // from before are stale.
    EXPECT_TRUE(doc_.RemoveBlock(1));
    EXPECT_EQ(LineTexts(), (std::vector<std::string>{"a", "c"}));
    const std::vector<HtmlItem*> items = doc_.CollectItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->text, "c");
}

TEST_F(HtmlDocumentTest, ImageAlignKeepsTheLastRecognisedValue) {
    // The three parses add to one document, and lines.back() is the line the newest image landed
    // on. 0 stands for top and 1 for bottom; 2 is what a line starts with.
    Parse("<img src=a align=bogus>");
    EXPECT_EQ(doc_.lines.back()->valign, 2);  // nothing recognised yet: the line keeps its own
    Parse("<img src=a align=top>x<img src=a align=bogus>");
    EXPECT_EQ(doc_.lines.back()->valign, 0);
    Parse("<img src=a align=bottom>");
    EXPECT_EQ(doc_.lines.back()->valign, 1);
}

TEST_F(HtmlDocumentTest, WithoutADeviceEverythingIsZeroSized) {
    // With no device there is nothing to measure with, so text runs are 0 wide. The tags still
    // split the page into lines, which the final check relies on.
    RenderDevice::SetCurrent(nullptr);
    HtmlDocument doc;
    doc.Parse("<h1>t</h1><input name=a><textarea></textarea><ul><li>x</li></ul>abc<br>", 0);
    for (HtmlItem* item : doc.CollectItems()) {
        if (item->kind == HI_TEXT) {
            EXPECT_EQ(item->width, 0);
        }
    }
    EXPECT_GT(doc.lines.size(), 3u);
}

// Pictures come from plain files beside the page only; the fixture works in
// a fresh temporary folder.
class HtmlImageTest : public HtmlTest {
protected:
    void SetUp() override {
        HtmlTest::SetUp();
        TextureCache::SetCurrent(&cache_);
        // The size 8 x 4 is what the crop fractions in the tests below are worked out from.
        WriteBmp("pic.bmp", 8, 4);
    }
    void TearDown() override {
        // Both current pointers are cleared while the cache and the device still exist, so neither
        // is left dangling for the next test.
        TextureCache::SetCurrent(nullptr);
        HtmlTest::TearDown();
    }
    void WriteBmp(const std::string& name, int w, int h) {
        const fixtures::Picture picture = fixtures::Pattern(w, h, 3);
        fixtures::WriteFile(folder_.Path(name), fixtures::MakeBmp(w, h, fixtures::BmpOptions{}, &picture));
    }

    fixtures::TempFolder folder_;
    // Members are destroyed in reverse order: the cache goes before the folder, and both before
    // the document and device held by HtmlTest.
    TextureCache cache_;
};

TEST_F(HtmlImageTest, LocalPicturesAreSizedFromTheirTexture) {
    Parse("<img src=pic.bmp><img src=pic.bmp left=2 top=1 width=4 height=2 color=#ff0000>");
    const auto images = ItemsOfKind(HI_IMAGE);
    ASSERT_EQ(images.size(), 2u);
    ASSERT_NE(images[0]->image, nullptr);
    EXPECT_EQ(images[0]->width, 8);
    EXPECT_EQ(images[0]->height, 4);
    EXPECT_EQ(images[0]->color, 0xffffffu);
    // The crop is kept in the face field as left, top, width and height. Against the 8 x 4 texture
    // it gives u = 2/8, v = 1/4 and uScale = 4/8.
    EXPECT_EQ(images[1]->face, "2 1 4 2");
    EXPECT_EQ(images[1]->width, 4);  // cropped, not scaled
    EXPECT_EQ(images[1]->height, 2);
    EXPECT_FLOAT_EQ(images[1]->u, 0.25f);
    EXPECT_FLOAT_EQ(images[1]->v, 0.25f);
    EXPECT_FLOAT_EQ(images[1]->uScale, 0.5f);
    EXPECT_EQ(images[1]->color, 0x0000ffu);
}

TEST_F(HtmlImageTest, OtherNamesAreNoImage) {
    // These calls are asserted because a name that failed to be created would be refused merely as
    // missing, and the loop below would prove nothing about pipes and folders.
    ASSERT_EQ(mkfifo((folder_.Path("pipe.bmp")).c_str(), 0600), 0);
    ASSERT_EQ(mkdir((folder_.Path("sub.bmp")).c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder_.Path("d")).c_str(), 0700), 0);
    WriteBmp("d/inner.bmp", 2, 2);
    // The path d/../pic.bmp leads to a picture that does exist, so it is refused for its form, not
    // for a failed lookup. The folder d has to be made first for that to hold.
    for (const char* name : {"pipe.bmp", "sub.bmp", "../pic.bmp", "d/../pic.bmp", "/etc/hostname",
                             "file:pic.bmp", "http://example.com/pic.bmp", "C:\\pic.bmp", "missing.bmp", ""}) {
        EXPECT_FALSE(IsLocalImageName(name)) << name;
    }
    EXPECT_TRUE(IsLocalImageName("pic.bmp"));
    // A backslash counts as a separator, so this finds d/inner.bmp.
    EXPECT_TRUE(IsLocalImageName("d\\inner.bmp"));

    // A FIFO would block the parse for ever if it reached the cache.
    Parse("<img src=pipe.bmp><img src=../pic.bmp width=10 height=6><img src=missing.bmp>");
    const auto images = ItemsOfKind(HI_IMAGE);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0]->image, nullptr);
    EXPECT_EQ(images[0]->width, 0);
    EXPECT_EQ(images[1]->image, nullptr);
    EXPECT_EQ(images[1]->width, 10);  // the space the page asked for stays
    EXPECT_EQ(images[1]->height, 6);
    // The names were turned down before any lookup left an entry in the cache, yet each tag still
    // produced its image item.
    EXPECT_EQ(cache_.Size(), 0u);

    Parse("<body background=pipe.bmp>x");
    EXPECT_EQ(doc_.backgroundImage, "");
    Parse("<body background=pic.bmp>x");
    EXPECT_EQ(doc_.backgroundImage, "pic.bmp");
}

}  // namespace
