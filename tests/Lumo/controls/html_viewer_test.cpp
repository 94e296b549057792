// HTMLViewer on the fixed-metrics font at the viewer's size 12 (ASCII 6 x 12
// pixels; a line of text is 15 high, its runs 2 pixels down) with the default
// margin of 4: the document it
// shows, the scroll range by lines and by pixels, links under the pointer,
// drawing, the form fields and their queries, and the ownership of lent
// documents and replaced form controls.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/HTMLViewer.h"
#include "controls/HtmlFormControls.h"
#include "texturecache/TextureCache.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace suite {

// A screen stand-in for the viewer's two events; a click may run a reaction.
struct LinkLog {
    std::vector<std::string> clicks;
    std::vector<std::string> hovers;
    // Runs inside the click event, which lets a test rebuild the viewer's document while the
    // viewer is still handling that click.
    std::function<void()> onClick;

    // The link is copied before the reaction runs, because the reaction may replace the document
    // that the link came from.
    void Clicked(ControlBase*, const char* link) {
        clicks.emplace_back(link);
        if (onClick) onClick();
    }
    // A null link reports that the pointer has left the links. It is logged as "(none)" because a
    // std::string cannot be built from a null pointer.
    void Hover(ControlBase*, const char* link) { hovers.emplace_back(link == nullptr ? "(none)" : link); }
};

// Gives "l0<br>l1<br>l2" for 3: the break stands between the lines, so count is also the number of
// lines laid out.
std::string NumberedLines(int count) {
    std::string html;
    for (int i = 0; i < count; ++i) html += (i > 0 ? "<br>l" : "l") + std::to_string(i);
    return html;
}

// The fixture owns the viewer through viewer_ and does not attach it to the desktop. A test that
// attaches it must either detach it again or hand over the ownership with release, or two owners
// would be left.
class HTMLViewer : public ControlTest {
protected:
    // A viewer at (10, 20) showing the html, parsed by its first update.
    ::HTMLViewer& Make(int width, int height, const std::string& html) {
        viewer_ = std::make_unique<::HTMLViewer>();
        Placed(viewer_.get(), 10, 20, width, height);
        device_.SetClip(nullptr);
        SplitLines(viewer_->Document, html, false);
        // The update does the first parse. The handlers are bound only afterwards, so nothing the
        // first layout might raise can reach the log.
        viewer_->Update();
        EventHandlers h = viewer_->Handlers;
        h.Owner = &log_;
        ::HTMLViewer::BindLinkClicked(h, &LinkLog::Clicked);
        ::HTMLViewer::BindLinkHover(h, &LinkLog::Hover);
        viewer_->Handlers = h;
        return *viewer_;
    }
    // Replaces the text and parses at once, without an update. The 0 sets no limit on the lines.
    void Show(const std::string& html) {
        SplitLines(viewer_->Document, html, false);
        viewer_->RebuildDocument(false, 0);
    }
    // The text has to match exactly, spaces included: the run after a link is " plain", not
    // "plain". Null when no run matches.
    HtmlItem* Run(const std::string& text) {
        for (HtmlItem* item : viewer_->Items) {
            if (item->kind == HI_TEXT && item->text == text) return item;
        }
        return nullptr;
    }
    // Picks by the field's dynamic type and returns the first match in the order of FormControls,
    // or null.
    template <typename Field>
    Field* FieldOfKind() {
        for (HtmlFormField* field : viewer_->FormControls()) {
            if (auto* found = dynamic_cast<Field*>(field)) return found;
        }
        return nullptr;
    }
    std::size_t Count(const std::string& call, const std::string& text) const {
        std::size_t n = 0;
        for (const auto& c : device_.CallsNamed(call.c_str())) n += c.text == text ? 1 : 0;
        return n;
    }

    LinkLog log_;
    std::unique_ptr<::HTMLViewer> viewer_;
};

TEST_F(HTMLViewer, EntriesJoinWithNothingBetweenAndTheBodyStyleReplacesTheViewers) {
    Make(200, 100, "");
    // The two entries split a word and a tag pair. Joined without a separator they form one bold
    // run, "and b", of 5 * 6 = 30 pixels; a line break or space in between would change both its
    // text and its width.
    viewer_->Document.items = {"<b>a", "nd b</b>"};
    viewer_->RebuildDocument(false, 0);
    const HtmlItem* run = Run("and b");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->bold);
    EXPECT_EQ(run->width, 30);

    // The body tag gives a colour without an alpha, so the viewer's own alpha has to survive: 0.25
    // * 255 is cut down to 63, or 0x3f. Packed colours have red in the lowest byte, so #ff0000
    // reads 0xff0000ff.
    viewer_->LinkColor.A = 0.25f;
    Show("<head><title>T</title></head><body bgcolor=#ff0000 link=#00ff00 text=#0000ff>x</body>");
    EXPECT_EQ(viewer_->Title, "T");
    EXPECT_EQ(PackColor(viewer_->Color), 0xff0000ffu);
    EXPECT_EQ(PackColor(viewer_->LinkColor), 0x3f00ff00u);  // the alpha stays
    EXPECT_EQ(PackColor(viewer_->Font.Color), 0xffff0000u);
    // Content = document + the margin on both sides.
    EXPECT_EQ(viewer_->ContentWidth, 6 + 8);
    EXPECT_EQ(viewer_->ContentHeight, viewer_->ShownDocument()->height + 8);
}

TEST_F(HTMLViewer, ScrollRangeByLinesAndByPixels) {
    // Ten lines of 15: content 158 high in a viewer of 50.
    Make(200, 50, NumberedLines(10));
    ASSERT_EQ(viewer_->ShownDocument()->height, 150);
    EXPECT_EQ(viewer_->LineAtOffset(108), 7);
    EXPECT_EQ(viewer_->LineAtOffset(14), 0);
    EXPECT_EQ(viewer_->LineAtOffset(15), 1);
    EXPECT_EQ(viewer_->LinesHeight(7), 105);
    EXPECT_EQ(viewer_->LinesHeight(-1), 0);
    EXPECT_EQ(viewer_->LinesHeight(99), 150);
    EXPECT_EQ(viewer_->LineAtOffset(1000), 9);
    // Line 7 holds offset 108; 105 + 50 still falls short of 158.
    EXPECT_EQ(viewer_->VScrollBar->Max, 8);
    viewer_->OnWheel(1);  // one notch, one line
    EXPECT_EQ(viewer_->VerticalOffset(), 15);
    // The wheel asks for far more than the range, and the position ends at Max, 8.
    viewer_->OnWheel(100);
    viewer_->Update();
    EXPECT_EQ(viewer_->VScrollBar->Position, 8);
    EXPECT_TRUE(viewer_->VScrollBar->Visible);
    EXPECT_EQ(viewer_->VScrollBar->Left, 210);  // along the right edge

    // The bar keeps its position of 8 when the unit changes, so what meant eight lines now means 8
    // pixels. The range becomes the content less the viewer's height, 158 - 50 = 108.
    viewer_->ScrollByLine = false;
    viewer_->UpdateScrollRange();
    EXPECT_EQ(viewer_->VScrollBar->Max, 108);
    EXPECT_EQ(viewer_->VerticalOffset(), 8);
    EXPECT_EQ(viewer_->HScrollBar->Max, 0);
    EXPECT_FALSE(viewer_->HScrollBar->Visible);

    Show("<img width=300 height=10 src=none.bmp>");  // no picture, but its space
    EXPECT_EQ(viewer_->HScrollBar->Max, 308 - 200);
    EXPECT_EQ(viewer_->VScrollBar->Max, 0);
}

TEST_F(HTMLViewer, OnlyAWiderViewerParsesAgain) {
    Make(200, 50, "aaaa bbbb cccc dddd");  // 114 px
    // The address of the first line serves as a mark for the layout: if it is the same after an
    // update, the document was not parsed again. A change of height alone keeps it.
    const HtmlBlock* first = viewer_->ShownDocument()->lines.front().get();
    viewer_->Height = 400;
    viewer_->Update();
    EXPECT_EQ(viewer_->ShownDocument()->lines.front().get(), first);
    EXPECT_EQ(viewer_->LaidOutHeight, 400);
    // A narrower viewer lays out again too. "aaaa bbbb" takes 54 pixels and a third word would
    // bring it to 84, more than the 72 available, so the four words fill two lines.
    viewer_->Width = 80;  // 72 px of document: two words a line
    viewer_->Update();
    EXPECT_EQ(viewer_->ShownDocument()->lines.size(), 2u);
    EXPECT_EQ(viewer_->LaidOutWidth, 80);
}

TEST_F(HTMLViewer, RebuildWithALineLimitParsesOnlyTheHead) {
    Make(200, 50, "");
    viewer_->Document.items = {NumberedLines(40)};
    // The limit is checked after a line is finished, so 7 gives eight lines. A limit of 0 parses
    // the whole text.
    viewer_->RebuildDocument(false, 7);
    EXPECT_EQ(viewer_->ShownDocument()->lines.size(), 8u);  // stopped once past 7
    EXPECT_EQ(Run("l39"), nullptr);
    viewer_->RebuildDocument(false, 0);
    EXPECT_NE(Run("l39"), nullptr);
    EXPECT_EQ(viewer_->ShownDocument()->lines.size(), 40u);
}

TEST_F(HTMLViewer, LinksUnderThePointerHoverAndClick) {
    Make(200, 100, "<a href=\"go:1\">link</a> plain");
    // "link" covers 4 < x < 28 and 6 < y < 18 in the viewer.
    const struct {
        int x, y;
        bool linksOnly;
        const char* run;
    } cases[] = {{5, 7, true, "link"},     {27, 17, true, "link"},     {4, 10, true, nullptr},
                 {28, 10, true, nullptr},  {5, 6, true, nullptr},      {40, 10, true, nullptr},
                 {40, 10, false, " plain"}, {-1, 10, false, nullptr},  {5, 101, false, nullptr}};
    // The edges do not count: x 4 and 28 and y 6 miss the link, while 5, 27 and 7 hit it. With
    // linksOnly off plain runs are found as well, but a point outside the viewer finds nothing
    // either way.
    for (const auto& c : cases) {
        const HtmlItem* item = viewer_->ItemAt(c.x, c.y, c.linksOnly);
        EXPECT_EQ(item == nullptr ? std::string("null") : item->text, c.run == nullptr ? "null" : c.run)
            << c.x << "," << c.y;
    }

    // A hover event is raised when the link under the pointer changes, not for each move. Three
    // moves therefore log two entries, the link and then the null that says it was left.
    viewer_->OnMouseMove(5, 10);
    viewer_->OnMouseMove(6, 11);  // the same link: one event
    EXPECT_TRUE(Run("link")->hot);
    viewer_->OnMouseMove(60, 10);
    EXPECT_FALSE(Run("link")->hot);
    EXPECT_EQ(log_.hovers, (std::vector<std::string>{"go:1", "(none)"}));

    // Button 2 over the link raises nothing, and neither does the left press on plain text that
    // follows, so two clicks are logged out of four presses.
    for (int button : {0, 1, 2}) viewer_->OnMouseDown(button, 10, 10);
    viewer_->OnMouseDown(0, 60, 10);
    EXPECT_EQ(log_.clicks, (std::vector<std::string>{"go:1", "go:1"}));  // left and right only

    // Scrolled sideways, the link moves with the text: 4 + 60 - 30 = 34.
    Show("<a href=\"far\">" + std::string(10, 'x') + "</a>");
    EXPECT_NE(viewer_->ItemAt(40, 10, true), nullptr);
    // The ten characters cover 4 to 64 before the scroll and -26 to 34 after it. So x 40 no longer
    // hits, while x 3, left of the margin, now does.
    viewer_->HScrollBar->Position = 30;
    EXPECT_EQ(viewer_->ItemAt(40, 10, true), nullptr);
    EXPECT_NE(viewer_->ItemAt(3, 10, true), nullptr);
}

TEST_F(HTMLViewer, AClickHandlerMayReplaceTheDocumentItCameFrom) {
    Make(200, 100, "<a href=\"first-link-text-long-enough-to-live-on-the-heap\">link</a>");
    // The handler rebuilds the document while OnMouseDown is still at work on a run of the old
    // one. The logged link must be the first document's, although that document has been replaced
    // by the time the call returns.
    log_.onClick = [this] { Show("<a href=\"second\">other</a>"); };
    viewer_->OnMouseDown(0, 10, 10);
    ASSERT_EQ(log_.clicks.size(), 1u);
    EXPECT_EQ(log_.clicks[0], "first-link-text-long-enough-to-live-on-the-heap");
    EXPECT_NE(Run("other"), nullptr);
}

TEST_F(HTMLViewer, HotLinkOverItsFillLinksAndPlainRunsInTheirColours) {
    Make(200, 100, "<a href=\"a\">hot</a><a href=\"b\">cold</a><font color=#00ff00>plain</font>");
    viewer_->OnMouseMove(6, 10);
    device_.ClearCalls();
    device_.textColors.clear();
    viewer_->Draw();
    const auto texts = device_.CallsNamed("DrawText");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "hot");
    // The run under the pointer takes LinkColor and the other link takes ALinkColor. Plain text
    // keeps the colour of its font tag.
    EXPECT_EQ(device_.textColors[0], PackColor(viewer_->LinkColor));
    EXPECT_EQ(device_.textColors[1], PackColor(viewer_->ALinkColor));
    EXPECT_EQ(device_.textColors[2], 0xff00ff00u);
    // Text at the margin; the fill is drawn under the hot run only.
    EXPECT_EQ(texts[0].values[0], 14);
    EXPECT_EQ(texts[0].values[1], 26);
    std::vector<std::vector<int>> hotFills;
    for (const auto& fill : device_.CallsNamed("FillRect")) {
        // Fills are picked by colour, since other rectangles may be drawn as well. The one left is
        // the hot run's own box: x 10 + 4, y 20 + 4 + 2, three characters of 6 wide and 12 high.
        if (fill.color == PackColor(viewer_->HotSpotColor)) hotFills.push_back(fill.values);
    }
    EXPECT_EQ(hotFills, (std::vector<std::vector<int>>{{14, 26, 18, 12}}));

    // Colours with alpha 0 keep the runs' own; no fill.
    viewer_->LinkColor.A = 0.0f;
    viewer_->ALinkColor.A = 0.0f;
    viewer_->HotSpotColor.A = 0.0f;
    device_.ClearCalls();
    device_.textColors.clear();
    viewer_->Draw();
    // The run holds its colour without an alpha, so the opaque alpha is added before comparing
    // with what was drawn.
    const std::uint32_t own = 0xff000000u | Run("hot")->color;
    EXPECT_EQ(device_.textColors[0], own);
    EXPECT_EQ(device_.textColors[1], own);
}

TEST_F(HTMLViewer, OnlyVisibleItemsAreDrawnAtTheScrolledPlace) {
    Make(200, 50, NumberedLines(10));
    viewer_->VScrollBar->Position = 3;  // 45 px down: the window is 41 to 91
    device_.ClearCalls();
    viewer_->Draw();
    std::vector<std::string> drawn;
    for (const auto& call : device_.CallsNamed("DrawText")) {
        drawn.push_back(call.text + "@" + std::to_string(call.values[1]));
    }
    // Line 2's run (32 to 44) is cut by the top, line 6's (92) starts below.
    EXPECT_EQ(drawn, (std::vector<std::string>{"l2@11", "l3@26", "l4@41", "l5@56"}));
}

TEST_F(HTMLViewer, SubmitQueriesTheFieldsAsTheyStand) {
    Make(400, 200,
         "<input name=a value=1><input type=checkbox name=c value=x><input type=hidden name=h value=z>"
         "<input type=submit name=s value=Go>");
    // The hidden input makes no control but still appears in the query. The submit button is a
    // control, yet its own name and value are left out.
    ASSERT_EQ(viewer_->FormControls().size(), 3u);
    auto* submit = FieldOfKind<HtmlSubmitButton>();
    auto* box = FieldOfKind<HtmlCheckBox>();
    auto* field = FieldOfKind<HtmlTextField>();
    ASSERT_TRUE(submit && box && field);
    EXPECT_EQ(submit->Caption, "Go");
    EXPECT_EQ(field->Text, "1");
    // An untouched checkbox sends the value from the page, "x". Once clicked it sends "on" or
    // "off" instead, and the page's value does not come back.
    submit->OnClick();
    box->OnClick();
    submit->OnClick();
    box->OnClick();
    submit->OnClick();
    field->SetText("a b&c=%");  // the handler gets the text as it stands
    submit->OnClick();
    EXPECT_EQ(log_.clicks, (std::vector<std::string>{"?a=1&c=x&h=z", "?a=1&c=on&h=z", "?a=1&c=off&h=z",
                                                     "?a=a b&c=%&c=off&h=z"}));
}

TEST_F(HTMLViewer, TextAreaEditsSeveralLinesThatRoundTripIntoTheQuery) {
    Make(400, 200,
         "<textarea name=t cols=12 rows=3>first</textarea><textarea name=w cols=8 rows=2>aaaa bbbb cccc</textarea>"
         "<input type=submit value=Go>");
    std::vector<HtmlTextArea*> areas;
    for (HtmlFormField* field : viewer_->FormControls()) {
        if (auto* area = dynamic_cast<HtmlTextArea*>(field)) areas.push_back(area);
    }
    ASSERT_EQ(areas.size(), 2u);
    HtmlTextArea& area = *areas[0];
    EXPECT_EQ(area.Lines.items, (std::vector<std::string>{"first"}));
    EXPECT_EQ(area.ScrollType, ::Memo::SCROLL_VERTICAL);
    // Twelve columns of 6 and three rows of 12 give 72 by 36, less 2 pixels of frame on each side.
    // The second area has 48 - 4 = 44 pixels, too few for two words of four letters, so each word
    // gets its own line and keeps its space.
    EXPECT_EQ(area.Width, 72 - 4);
    EXPECT_EQ(area.Height, 36 - 4);
    // A value longer than the field is wrapped into lines, not cut.
    EXPECT_EQ(areas[1]->Lines.items, (std::vector<std::string>{"aaaa ", "bbbb ", "cccc"}));

    // The areas need a desktop to take the focus, so the viewer is attached for the typing. The
    // fixture still owns it.
    desktop_->AttachControl(viewer_.get());
    // OnChar takes a zero-terminated string, so each character is passed on its own. This suits
    // ASCII only; a longer UTF-8 character would be split into its bytes.
    const auto type = [](HtmlTextArea& into, const std::string& text) {
        for (char c : text) {
            const char one[2] = {c, 0};
            into.LineEditor->OnChar(one);
        }
    };
    area.SetFocus();
    area.LineEditor->SetCurrentLine(0, 5);
    area.LineEditor->OnKeyDown(::RichLineEditor::KEY_ENTER);
    type(area, "second");
    area.LineEditor->OnKeyDown(::RichLineEditor::KEY_ENTER);
    type(area, "third");
    EXPECT_EQ(area.Lines.items, (std::vector<std::string>{"first\n", "second\n", "third"}));
    areas[1]->SetFocus();
    areas[1]->LineEditor->SetCurrentLine(2, 4);
    type(*areas[1], "!");
    FieldOfKind<HtmlSubmitButton>()->OnClick();
    // Lines ended with Enter carry their "\n" into the query, while lines that were only wrapped
    // are joined again without one. This is why the second value comes back as a single line.
    EXPECT_EQ(log_.clicks, (std::vector<std::string>{"?t=first\nsecond\nthird&w=aaaa bbbb cccc!"}));
    // The desktop has to let go of the viewer before the fixture's unique_ptr destroys it.
    desktop_->DetachControl(viewer_.get());
}

TEST_F(HTMLViewer, FormFieldsFollowTheScrolledLinesAndAreDrawnOnce) {
    Make(200, 40, NumberedLines(3) + "<br><input name=q value=v size=5><br>" + NumberedLines(5));
    auto* field = FieldOfKind<HtmlTextField>();
    ASSERT_NE(field, nullptr);
    const HtmlItem& item = *field->Item;
    viewer_->VScrollBar->Position = 1;
    device_.ClearCalls();
    // Draw moves the field to its scrolled place, so its position is checked only after this call.
    viewer_->Draw();
    // The 6 is the margin of 4 and 2 pixels of frame; the width loses those 2 pixels on both
    // sides.
    EXPECT_EQ(field->Left, 10 + item.x + 6);
    EXPECT_EQ(field->Top, 20 + item.y - viewer_->LinesHeight(1) + 4);  // one line up, as the text
    EXPECT_EQ(field->Width, item.width - 4);
    // The field is in the viewer's children and among its form controls, so it could be drawn
    // through both. Its text must appear once.
    EXPECT_EQ(Count("DrawText", "v"), 1u);
    // A field is also a child, so the desktop's hit tests reach it.
    EXPECT_EQ(viewer_->HitTest(field->Left + 2, field->Top + 2), field);
}

TEST_F(HTMLViewer, ASubmitWhoseHandlerRebuildsTheDocumentFinishesItsClick) {
    Make(400, 200, "<input name=a value=1><input type=submit value=Go>");
    auto* desktop = desktop_.get();
    // release hands the viewer to the desktop, leaving viewer_ empty, so the test reaches it from
    // here on through the desktop's list.
    desktop->AttachControl(viewer_.release());
    auto* viewer = dynamic_cast<::HTMLViewer*>(desktop->GetControls().front());
    ASSERT_NE(viewer, nullptr);
    auto* submit = dynamic_cast<HtmlSubmitButton*>(viewer->FormControls().back());
    ASSERT_NE(submit, nullptr);
    EventHandlers h = viewer->Handlers;
    h.Owner = &log_;
    ::HTMLViewer::BindLinkClicked(h, &LinkLog::Clicked);
    viewer->Handlers = h;
    log_.onClick = [viewer] {
        SplitLines(viewer->Document, "<input type=submit value=Again>", false);
        viewer->RebuildDocument(false, 0);
    };

    // The place is read before the click, because the handler takes this button out of the viewer.
    const int x = submit->Left + 2;
    const int y = submit->Top + 2;
    desktop->OnButtonDown(0, x, y);
    desktop->OnButtonUp(0, x, y);  // clicks; the handler replaces the button
    ASSERT_EQ(log_.clicks, (std::vector<std::string>{"?a=1"}));
    // The text field and the button are set aside, not destroyed, since the button's own click is
    // still running when the handler replaces it. They are already out of the children and off the
    // desktop, and submit can still be read here.
    EXPECT_EQ(viewer->RetiredFormControlCount(), 2u);
    EXPECT_EQ(std::count(viewer->Children.begin(), viewer->Children.end(), submit), 0);
    EXPECT_EQ(submit->Desktop, nullptr);
    ASSERT_EQ(viewer->FormControls().size(), 1u);
    EXPECT_EQ(dynamic_cast<HtmlSubmitButton*>(viewer->FormControls()[0])->Caption, "Again");
    // The update destroys the retired controls, so submit must not be used after it.
    viewer->Update();  // the replaced ones go now
    EXPECT_EQ(viewer->RetiredFormControlCount(), 0u);
}

TEST_F(HTMLViewer, ALentDocumentStaysItsOwnersAndTakesTheParse) {
    HtmlDocument lent;
    {
        ::HTMLViewer viewer;
        Placed(&viewer, 0, 0, 200, 100);
        HtmlDocument* own = viewer.ShownDocument();
        // From here on the viewer parses into the lent document, and its own stays empty.
        viewer.Layout(&lent, true);
        viewer.Document.items = {"<input type=submit value=Go>lent text"};
        viewer.RebuildDocument(false, 0);
        EXPECT_EQ(viewer.ShownDocument(), &lent);
        EXPECT_EQ(viewer.FormControls().size(), 1u);
        EXPECT_TRUE(own->lines.empty());
        // Destroyed while still showing the lent document: only its own goes.
    }
    // Read after the viewer's destruction: the lent document and its lines must still be there, as
    // they belong to the caller.
    ASSERT_FALSE(lent.lines.empty());
    EXPECT_EQ(lent.lines.front()->items.back().text, "lent text");
}

TEST_F(HTMLViewer, KeepStyleLeavesTheViewersColours) {
    Make(200, 100, "x");
    HtmlDocument other;
    other.backgroundColor = 0x0000ff;
    // With true as the second argument the viewer keeps its white background. With false it takes
    // the document's colour, which is stored with red in the lowest byte, so 0x0000ff shows as
    // red.
    viewer_->Layout(&other, true);
    EXPECT_EQ(PackColor(viewer_->Color), 0xffffffffu);
    viewer_->Layout(&other, false);
    EXPECT_EQ(PackColor(viewer_->Color), 0xff0000ffu);
    // other is a local and is destroyed before the fixture's viewer, so the viewer has to go back
    // to its own document first.
    viewer_->Layout(viewer_->OwnDocument(), true);
}

TEST_F(HTMLViewer, PicturesAreTintedAndDrawnAtTheirSize) {
    TextureCache cache;
    TextureCache::SetCurrent(&cache);
    const fixtures::Picture picture = fixtures::Pattern(8, 4, 3);
    fixtures::WriteFile(folder_.Path("pic.bmp"), fixtures::MakeBmp(8, 4, fixtures::BmpOptions{}, &picture));
    Make(200, 100, "<img src=pic.bmp color=#ff0000><img src=pic.bmp left=2 top=1 width=4 height=2>");
    device_.ClearCalls();
    viewer_->Draw();
    const auto draws = device_.CallsNamed("DrawTexture");
    ASSERT_EQ(draws.size(), 2u);
    // The whole picture at the margin, then its cropped part after it.
    EXPECT_EQ(draws[0].values, (std::vector<int>{0, 0, 8, 4, 14, 24, 22, 28}));
    EXPECT_EQ(draws[0].color, 0xff0000ffu);
    EXPECT_EQ(draws[1].values, (std::vector<int>{2, 1, 6, 3, 22, 25, 26, 27}));
    EXPECT_EQ(draws[1].color, 0xffffffffu);
    EXPECT_EQ(viewer_->Items[0]->image->GetBlendMode(), 1);
    // The cache is a local and would be gone before the fixture destroys the viewer, so the viewer
    // and its pictures go first.
    viewer_.reset();
    TextureCache::SetCurrent(nullptr);
}

TEST_F(HTMLViewer, BackgroundPicturesComeOnlyFromPlainLocalFiles) {
    Make(200, 100, "x");
    HtmlDocument page;
    page.backgroundImage = "back.bmp";
    viewer_->Layout(&page, false);  // no texture cache: no picture, no crash
    EXPECT_EQ(viewer_->Glyph.Image, nullptr);
    TextureCache cache;
    TextureCache::SetCurrent(&cache);
    const fixtures::Picture picture = fixtures::Pattern(4, 4, 3);
    fixtures::WriteFile(folder_.Path("back.bmp"), fixtures::MakeBmp(4, 4, fixtures::BmpOptions{}, &picture));
    // A parent folder, an absolute path, a scheme prefix and an absent file each leave the picture
    // null. The plain name after the loop then loads, so the cache and the file themselves are in
    // order.
    for (const char* name : {"../back.bmp", "/dev/zero", "file:back.bmp", "missing.bmp"}) {
        page.backgroundImage = name;
        viewer_->Layout(&page, false);
        EXPECT_EQ(viewer_->Glyph.Image, nullptr) << name;
    }
    page.backgroundImage = "back.bmp";
    viewer_->Layout(&page, false);
    ASSERT_NE(viewer_->Glyph.Image, nullptr);
    EXPECT_EQ(viewer_->Glyph.Image->GetWidth(), 4);
    // page and cache are locals. The viewer must stop showing the one and drop the picture from
    // the other before they are destroyed at the end of the test.
    viewer_->Layout(viewer_->OwnDocument(), true);
    viewer_->Glyph.Image = nullptr;
    TextureCache::SetCurrent(nullptr);
}

TEST_F(HTMLViewer, WithoutADeviceEverythingIsEmptyAndNothingBreaks) {
    // The device is taken away before Make, so the first parse already has nothing to measure text
    // with and the runs come out 0 wide. With no area they cannot be hit, and so no hover is
    // logged.
    RenderDevice::SetCurrent(nullptr);
    Make(200, 100, "<b>text</b><input name=a><img src=x.bmp><a href=l>link</a>");
    // Only the field keeps the 8 pixels of its frame.
    EXPECT_EQ(viewer_->ShownDocument()->height, 8);
    for (const HtmlItem* item : viewer_->Items) {
        if (item->kind == HI_TEXT) {
            EXPECT_EQ(item->width, 0) << item->text;
        }
    }
    EXPECT_EQ(viewer_->ItemAt(5, 5, true), nullptr);
    viewer_->OnMouseMove(5, 5);
    viewer_->Draw();
    EXPECT_TRUE(log_.hovers.empty());
}

// Pages a chat reply could hold, and settings a layout could: each is shown,
// drawn, scrolled to the end and hit-tested, and ends up bounded.
TEST_F(HTMLViewer, HostilePagesStayBounded) {
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<b>";
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "<br>x";
    const struct {
        const char* name;
        std::string html;
        int margin;
        int contentWidth;
        std::size_t items;
    } cases[] = {
        {"huge picture", "<img src=none.bmp width=99999 height=99999999999 left=-5>", 4, 16384 + 8, 1},
        {"deep nesting", nested + "x", 4, 6 + 8, 1},
        {"zero byte", std::string("ab\0<a href=z>hidden</a>", 23), 4, 12 + 8, 1},
        {"many lines", lines, 4, 6 + 8, 20000},
        {"huge margin", "x", INT_MAX, INT_MAX, 1},
        {"negative margin", "x", -50, 6 - 100, 1},
    };
    for (const auto& c : cases) {
        // The viewer is made empty so that the margin is in place before the page is laid out. The
        // expected widths show the bounds: a picture is held to 16384, a zero byte ends the page
        // after "ab", and a margin of INT_MAX stops at INT_MAX instead of wrapping round.
        Make(200, 100, "");
        viewer_->ClientMargin = c.margin;
        viewer_->Document.items = {c.html};
        viewer_->RebuildDocument(false, 0);
        EXPECT_EQ(viewer_->Items.size(), c.items) << c.name;
        EXPECT_EQ(viewer_->ContentWidth, c.contentWidth) << c.name;
        EXPECT_GE(viewer_->VScrollBar->Max, 0) << c.name;
        viewer_->OnWheel(INT_MAX);
        // The second turn starts from a position already at the end, where adding INT_MAX
        // unchecked would overflow. The position must still equal Max.
        viewer_->OnWheel(INT_MAX);
        viewer_->HScrollBar->Position = INT_MAX;
        viewer_->Update();
        EXPECT_EQ(viewer_->VScrollBar->Position, viewer_->VScrollBar->Max) << c.name;
        EXPECT_GE(viewer_->VerticalOffset(), 0) << c.name;
        viewer_->OnMouseMove(100, 50);
        viewer_->Draw();
        // The one link in these pages stands behind the zero byte and is never laid out, so no
        // hover may come.
        EXPECT_EQ(log_.hovers.size(), 0u) << c.name;
    }
    // Scrolled to the end by lines, the last line is in view and one line
    // less would not show it.
    Make(200, 100, lines);
    viewer_->OnWheel(INT_MAX);
    viewer_->Update();
    const int max = viewer_->VScrollBar->Max;
    EXPECT_EQ(viewer_->VScrollBar->Position, max);
    EXPECT_GE(viewer_->LinesHeight(max) + 100, viewer_->ContentHeight);
    EXPECT_LT(viewer_->LinesHeight(max - 1) + 100, viewer_->ContentHeight);
}

TEST_F(HTMLViewer, PropertiesRoundTripAndALoadParses) {
    Make(200, 100, "");
    viewer_->Document.items = {"<b>x</b>"};
    viewer_->LinkUnderline = false;
    viewer_->ScrollType = ::HTMLViewer::SCROLL_BOTH;
    viewer_->ClientMargin = 7;
    viewer_->VScrollBar->ParentAlign = EdgeScrollBar::PA_FAR_EDGE;
    const auto [saved, again] = RoundTrip(*viewer_, 17);
    EXPECT_EQ(saved, again);
    // The scroll type is saved by its name and not as a number.
    EXPECT_NE(std::find(saved.begin(), saved.end(), "ScrollType=SCROLL_BOTH:5"), saved.end())
        << ::testing::PrintToString(saved);

    ::DesignerObject object(nullptr, 17, "viewer");
    SetProperty(object, "Width", "100");
    SetProperty(object, "Document", "<i>loaded</i>");
    // The properties are set as text and reach the control here. Its items exist right after the
    // call, so loading parses the document without a separate update.
    object.ApplyProperties();
    auto* loaded = dynamic_cast<::HTMLViewer*>(object.GetControl());
    ASSERT_NE(loaded, nullptr);
    ASSERT_FALSE(loaded->Items.empty());
    EXPECT_EQ(loaded->Items[0]->text, "loaded");
    EXPECT_TRUE(loaded->Items[0]->italic);
}

}  // namespace suite
}  // namespace
