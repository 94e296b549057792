// The AI strategy chat on its real layout (win32/res/strategychatui.xml),
// fed by canned chat replies placed in WickCenter and the event 16 the
// GameForm forwards: reply items and their strategy link, the member's long
// messages collapsed at seven lines, picture sources confined to img/, the
// list's scroll rule and the growing input.
#include "support/ScreenHarness.h"
#include "ChatScreenChecks.h"

#include "canvas/PackedColor.h"
#include "controls/ControlBase.h"
#include "controls/HTMLViewer.h"
#include "controls/Panel.h"
#include "controls/RichEdit.h"
#include "controls/ScrollBar.h"
#include "html/HtmlDocument.h"
#include "screens/CustomUI.h"
#include "screens/StrategyChatUI.h"
#include "texturecache/TextureCache.h"
#include "ui/UIEvent.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ScreenHarness;
using testsupport::ScreenObject;
using Item = StrategyChatUI::ChatItem;

// Records the analysis requests instead of sending them.
class RecordingChat : public StrategyChatUI {
public:
    // Holds one entry per request in the order of the calls, so a test can check both which
    // reply's list went out and that nothing was requested twice.
    std::vector<std::vector<std::string>> analysed;

protected:
    void RequestAnalysis(const std::vector<std::string>& summaries) override { analysed.push_back(summaries); }
};

// The screen that owns the chat in these tests. It adds nothing to CustomUI beyond its name and
// factory; its layout is the canvasstandin.xml that SetUp writes, which has to exist before Load
// is called.
class CanvasStandIn : public CustomUI {
public:
    const char* ClassName() const override { return "CanvasStandIn"; }
    UI* Create() const override { return new CanvasStandIn(); }
};

class StrategyChatUi : public ::testing::Test {
protected:
    // The order matters: the test folder becomes current and the harness starts before any layout
    // is written or loaded, and the owner is loaded before the holder makes the chat on it. A
    // failed ASSERT here makes the test body be skipped, so the tests use chat_ without checking
    // it again.
    void SetUp() override {
        harness_.MakeFolderCurrent();
        harness_.Start();
        harness_.WriteLayout("canvasstandin.xml", ScreenObject("BasePanel", 2, 0, 0, 1840, 900));
        canvas_ = new CanvasStandIn();
        ASSERT_TRUE(canvas_->Load(true));
        holder_ = std::make_unique<ChildScreenHolder<RecordingChat>>(canvas_);
        chat_ = holder_->Get();
        ASSERT_NE(chat_, nullptr);
        chat_->OnLayout();
        // A reply that arrives while the chat is hidden adds no item, so without this line the
        // tests that feed replies would find an empty list.
        chat_->SetVisible(true);
    }

    // Stores the reply in the center first and then sends the event, because the event carries
    // only the message and the result, not the text. A result of 0 stands for success; the failure
    // test passes 500.
    void Reply(const std::string& response, std::vector<std::string> summarize, int result = 0) {
        auto reply = RefHolder<WickCenter::ChatResponse>::Adopt(new WickCenter::ChatResponse());
        reply->response = response;
        reply->summarize = std::move(summarize);
        center_.chatReply.Set(std::move(reply));
        harness_.Context().SendEvent(ui_event::kServiceReply, MSG_CHAT_REPLY, result);
    }
    // Puts the whole text into the input as a single entry, line feeds included, and sends it
    // through the same method the screen uses. Whatever was in the input before is replaced.
    void Say(const std::string& text) {
        Edit()->Lines.items = {text};
        chat_->Send(nullptr);
    }
    RichEdit* Edit() const { return dynamic_cast<RichEdit*>(chat_->FindControl("ChatEdit")); }
    ControlBase* List() const { return chat_->FindControl("ListPanel"); }
    Item& At(std::size_t index) const { return *chat_->GetItems().at(index); }

    // The view point of the first document item of `item` with `link`.
    bool LinkPoint(const Item& item, const std::string& link, int& x, int& y) const {
        const int margin = chat_->GetViewer()->ClientMargin;
        // Replies stand at the list's left edge and the member's items against its right edge, so
        // the left side of the latter depends on the item's own width.
        const int left = item.IsReply() ? List()->Left : List()->Left + List()->Width - item.width;
        // An item's top counts from the start of the conversation, not from the view. With a top
        // of 300, the bar at 250 and the list at 40, the item starts at 300 - 250 + 40 = 90.
        const int top = item.top - chat_->GetScrollBar()->Position + List()->Top;
        for (const auto& line : item.document->lines) {
            for (const HtmlItem& piece : line->items) {
                if (piece.link != link) continue;
                // The document is laid out inside the viewer's margin, so the margin is added to
                // the piece's own place. Half the piece's size then moves the point to its middle,
                // clear of the edges.
                x = left + margin + piece.x + piece.width / 2;
                y = top + margin + piece.y + piece.height / 2;
                return true;
            }
        }
        // Without such a link x and y keep their values; callers have to look at the result before
        // they click.
        return false;
    }
    // A click through the list's handlers (points in view coordinates).
    void ClickList(int pressX, int pressY, int releaseX, int releaseY) {
        // The handlers expect points relative to the list, hence the subtraction. Press and
        // release are given separately so that a test can let go over another item.
        chat_->OnListPress(List(), 0, pressX - List()->Left, pressY - List()->Top);
        chat_->OnListRelease(List(), 0, releaseX - List()->Left, releaseY - List()->Top);
    }
    // Counts the picture pieces of the laid-out document. With several pictures, source ends as
    // that of the last one; with none it is left as it was.
    static int Pictures(const Item& item, std::string* source = nullptr) {
        int count = 0;
        for (const auto& line : item.document->lines) {
            for (const HtmlItem& piece : line->items) {
                if (piece.kind != HI_IMAGE) continue;
                ++count;
                if (source != nullptr) *source = piece.text;
            }
        }
        return count;
    }
    // Numbers joined by line feeds with none at the end: Lines(3) is "1\n2\n3", which makes three
    // lines.
    static std::string Lines(int count) {
        std::string text = "1";
        for (int k = 2; k <= count; ++k) text += "\n" + std::to_string(k);
        return text;
    }
    // The text an item's document shows, its lines joined by line feeds, and
    // whether any piece of it is bold, italic or a link.
    static std::string Shown(const Item& item, bool* styled = nullptr) {
        std::string text;
        for (const auto& line : item.document->lines) {
            // The feed goes in only once there is text, so empty lines at the very start of a
            // document leave no trace in the result.
            if (!text.empty()) text += '\n';
            for (const HtmlItem& piece : line->items) {
                text += piece.text;
                // The flag is only ever raised, so the caller has to set it to false before the
                // call for the answer to mean anything.
                if (styled != nullptr && (piece.bold || piece.italic || !piece.link.empty())) *styled = true;
            }
        }
        return text;
    }

    // Members are destroyed in reverse order, so the holder with the chat goes first, then the
    // center, and the harness they run on last. Keep it declared ahead of them.
    ScreenHarness harness_;
    WickCenter center_{nullptr};
    CanvasStandIn* canvas_ = nullptr;
    std::unique_ptr<ChildScreenHolder<RecordingChat>> holder_;
    // Borrowed from holder_ and valid only as long as that holds the screen.
    RecordingChat* chat_ = nullptr;
};

// The reply in the middle has no summaries and so must offer no link. Clicking the first and the
// third then has to give two requests with different lists, which would fail if the link used the
// latest reply's list.
TEST_F(StrategyChatUi, TheStrategyLinkSendsExactlyItsOwnRepliesList) {
    Reply("第一個策略", {"均線多頭", "量增"});
    Reply("沒有策略", {});
    Reply("第二個策略", {"突破"});
    ASSERT_EQ(chat_->GetItems().size(), 3u);
    int x = 0;
    int y = 0;
    EXPECT_FALSE(LinkPoint(At(1), "@", x, y));
    ASSERT_TRUE(LinkPoint(At(0), "@", x, y));
    ClickList(x, y, x, y);
    // Worked out anew just before the click, since the point depends on the scroll position at
    // that moment.
    ASSERT_TRUE(LinkPoint(At(2), "@", x, y));
    ClickList(x, y, x, y);
    EXPECT_EQ(chat_->analysed, (std::vector<std::vector<std::string>>{{"均線多頭", "量增"}, {"突破"}}));
    harness_.Tick();  // the list draws every kind of item
}

TEST_F(StrategyChatUi, ImageSourcesConfinedToImgFolder) {
    TextureCache* cache = TextureCache::GetCurrent();
    ASSERT_NE(cache, nullptr);
    // Five sources, of which one survives: an absolute path, a bare file name, a path that leaves
    // img/ by "..", a device, and a plain file in img/. The count of 1 and the source checked
    // below both rest on that last one.
    Reply(R"(<img src="/etc/passwd"><img src="strategychatui.xml"><img src="img/../strategychatui.xml">)"
          R"(<img src="/dev/zero"><img src="img/ico-chat-expand.png">看)",
          {});
    Reply(R"(<img src="../../etc/passwd">回覆 <b>粗體</b>)", {});
    std::string source;
    EXPECT_EQ(Pictures(At(0), &source), 1);
    EXPECT_EQ(source, "img/ico-chat-expand.png");
    EXPECT_EQ(Pictures(At(1)), 0);
    // A picture missing from the document could still have been loaded on the way, so the texture
    // cache is checked for the refused names too.
    for (const char* refused : {"/etc/passwd", "strategychatui.xml", "/dev/zero", "../../etc/passwd"}) {
        EXPECT_EQ(cache->Find(refused), cache->End()) << refused;
    }
    struct Case {
        const char* source;
        bool accepted;
    };
    // The rule at its edges: subfolders are accepted, while the folder without a file name, an
    // empty or ".." part, backslashes, a leading slash and a drive prefix are refused.
    for (const Case& c : {Case{"img/a.png", true}, Case{"img/sub/a.png", true}, Case{"img/", false},
                          Case{"img/../a.png", false}, Case{"img//a.png", false}, Case{"img\\..\\a.png", false},
                          Case{"/img/a.png", false}, Case{"c:img/a.png", false}, Case{"a.png", false}}) {
        EXPECT_EQ(StrategyChatUI::IsChatPicture(c.source), c.accepted) << c.source;
    }
}

// The member's text shows as typed: tags, entities and a lone '&' are text.
// Before, "<b>bold</b>" showed bold and the '&' vanished. The reply beside it
// keeps its mark-up.
TEST_F(StrategyChatUi, TheMembersTextShowsAsTypedAndTheReplyKeepsItsMarkup) {
    for (const std::string typed : {"<b>bold</b> & <i>x</i>", "股價 < 10 & 量 > 1000", "&amp; &lt;br&gt; \"q\" <a href=\"@\">",
                                    "a <\nb & c"}) {
        Say(typed);
        const Item& item = *chat_->GetItems().back();
        bool styled = false;
        // The comparison is exact, so the member's document holds the typed text and nothing else.
        // A reply's document also carries its time, which is why replies are searched for a part
        // or an ending instead.
        EXPECT_EQ(Shown(item, &styled), typed);
        EXPECT_FALSE(styled) << typed;
        EXPECT_EQ(item.text, typed);
    }
    Reply("<b>粗體</b> &amp; 字", {"策略"});
    bool styled = false;
    const std::string shown = Shown(*chat_->GetItems().back(), &styled);
    EXPECT_NE(shown.find("粗體 & 字"), std::string::npos) << shown;
    EXPECT_TRUE(styled);
    // The AI stand-in's echo of the member's text (escaped in its mark-up) shows as typed.
    Reply("收到：股價 &lt; 10 &amp; 量 &gt; 1000", {});
    const std::string echoed = Shown(*chat_->GetItems().back(), &styled);
    EXPECT_TRUE(echoed.ends_with("\n收到：股價 < 10 & 量 > 1000")) << echoed;  // below the time
}

TEST_F(StrategyChatUi, SixLinesShowWholeSevenCollapseAndTheExpandPictureToggles) {
    // Six lines are the most that show whole, so this is the last case without a picture.
    Say(Lines(6));
    EXPECT_EQ(At(0).document->lines.size(), 6u);
    EXPECT_EQ(Pictures(At(0)), 0);

    Say(Lines(12));
    Item& item = At(1);
    // Collapsed, twelve lines become five lines of text and a sixth that holds only the expand
    // picture, six in all.
    ASSERT_EQ(item.document->lines.size(), 6u);
    ASSERT_EQ(item.document->lines[5]->items.size(), 1u);
    const HtmlItem& picture = item.document->lines[5]->items[0];
    EXPECT_EQ(picture.text, StrategyChatUI::kExpandPicture);
    EXPECT_EQ(picture.link, "expand");
    EXPECT_GT(picture.width, 0);
    // Centred in the document: with a width of 200 and a picture 20 wide, x is 90.
    EXPECT_EQ(picture.x, (item.document->width - picture.width) / 2);
    // Kept as a number because item is a reference to the live item, whose height changes with the
    // clicks below.
    const int collapsedHeight = item.height;

    int x = 0;
    int y = 0;
    ASSERT_TRUE(LinkPoint(item, "expand", x, y));
    ClickList(x, y, x, y);
    EXPECT_TRUE(item.expanded);
    EXPECT_EQ(item.document->lines.size(), 12u);
    EXPECT_GT(item.height, collapsedHeight);

    // The middle of the expanded item, measured from the list's right edge where the member's
    // items stand. A click there, on text and not on a link, has to fold the item again.
    const int textX = List()->Left + List()->Width - item.width / 2;
    const int textY = item.top - chat_->GetScrollBar()->Position + List()->Top + item.height / 2;
    ClickList(textX, textY, textX, textY);
    EXPECT_FALSE(item.expanded);
    EXPECT_EQ(item.height, collapsedHeight);
}

TEST_F(StrategyChatUi, PressingOneItemAndReleasingOnAnotherDoesNothing) {
    Say(Lines(9));
    Reply("答", {"x"});
    int linkX = 0;
    int linkY = 0;
    // Both points are taken after the last item was added, because adding one scrolls the list and
    // would make an earlier point stale.
    ASSERT_TRUE(LinkPoint(At(1), "@", linkX, linkY));
    int expandX = 0;
    int expandY = 0;
    ASSERT_TRUE(LinkPoint(At(0), "expand", expandX, expandY));
    // Tried in both directions: acting on the pressed item alone or on the released one alone
    // would show up in one of the two.
    ClickList(expandX, expandY, linkX, linkY);
    ClickList(linkX, linkY, expandX, expandY);
    EXPECT_TRUE(chat_->analysed.empty());
    EXPECT_FALSE(At(0).expanded);
}

TEST_F(StrategyChatUi, NewItemsScrollToTheEndAndNoItemIsShorterThanTheBubbleTemplate) {
    const int minimum = chat_->FindControl("DialogPanel")->Height;
    Say("短");
    EXPECT_GE(At(0).height, minimum);
    for (int k = 0; k < 12; ++k) Say(Lines(3));
    ScrollBar* bar = chat_->GetScrollBar();
    // Makes sure the conversation overflows the list; otherwise Position and Max could both be 0
    // and the next check would prove nothing.
    ASSERT_GT(bar->Max, 0);
    EXPECT_EQ(bar->Position, bar->Max);
    // Scrolled away from the end by hand, so that the reply has to bring the list back down.
    bar->Position = 0;
    Reply("新的回覆", {});
    EXPECT_EQ(bar->Position, bar->Max);
}

// Appends place only the new item (the earlier ones keep their places, also
// after a middle item was expanded); drawing walks only the items in view.
TEST_F(StrategyChatUi, AppendsFollowTheLastItemAndOnlyItemsInViewAreDrawn) {
    Say(Lines(9));
    int x = 0;
    int y = 0;
    ASSERT_TRUE(LinkPoint(At(0), "expand", x, y));
    ClickList(x, y, x, y);
    ASSERT_TRUE(At(0).expanded);
    for (int k = 0; k < 40; ++k) {
        // Replies fall at k = 3, 10, 17, 24, 31 and 38, so they are mixed in among the member's
        // items. Those have one to five lines, below the limit at which they would collapse.
        if (k % 7 == 3) {
            Reply("答" + Lines(k % 4 + 1), {});
        } else {
            Say(Lines(k % 5 + 1));
        }
    }
    const auto& items = chat_->GetItems();
    const int gap = chat_->GetViewer()->ClientMargin;
    EXPECT_EQ(At(0).top, gap);
    for (std::size_t k = 1; k < items.size(); ++k) {
        // Each item starts one gap below the end of the one before: with a gap of 6 and a height
        // of 40, the first stands at 6 and the second at 52.
        EXPECT_EQ(At(k).top, At(k - 1).top + At(k - 1).height + gap) << k;
    }
    ScrollBar* bar = chat_->GetScrollBar();
    // The bar ends where the last item's lower edge plus one gap meets the list's bottom. A last
    // item at 1900 with height 50, a gap of 5 and a list 600 high give 1355.
    EXPECT_EQ(bar->Max, At(items.size() - 1).top + At(items.size() - 1).height + gap - List()->Height);

    for (const int position : {0, bar->Max / 2, bar->Max}) {
        bar->Position = position;
        std::vector<std::string> expected;
        for (std::size_t k = 0; k < items.size(); ++k) {
            // The time is replaced by the item's index, which lets each recorded text be traced
            // back to its item.
            At(k).time = "@" + std::to_string(k);
            const int t = At(k).top - position;
            // An item counts as in view when at least one row of it is: at height 40 it is drawn
            // with t = -39 and left out with t = -40. Replies are not expected here, as their time
            // is part of their document.
            if (!At(k).IsReply() && t < List()->Height && t + At(k).height > 0) expected.push_back(At(k).time);
        }
        harness_.Device().ClearCalls();
        chat_->DrawList(List());
        std::vector<std::string> drawn;
        for (const auto& call : harness_.Device().CallsNamed("DrawText")) {
            if (call.text.starts_with("@")) drawn.push_back(call.text);
        }
        // An empty expectation would match a list that drew nothing at all.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(drawn, expected) << position;
    }
}

// Every one of the member's bubbles is filled and stamped inside the list, behind its text,
// also after a reply was drawn between them (the viewer clips itself to each item it draws);
// nothing falls outside the list, even with an item half scrolled out at the top.
TEST_F(StrategyChatUi, EveryOwnBubbleIsFilledAndStampedBehindItsText) {
    for (int k = 0; k < 4; ++k) {
        Say("hello");
        Reply("收到：hello", {});
    }
    const auto& items = chat_->GetItems();
    for (std::size_t k = 0; k < items.size(); ++k) At(k).time = "@" + std::to_string(k);
    const std::uint32_t fill = PackRgba(dynamic_cast<Panel*>(chat_->FindControl("DialogPanel"))->Color);
    ScrollBar* bar = chat_->GetScrollBar();
    ControlBase* list = List();
    const RenderRect listClip{list->Left, list->Top, list->Left + list->Width, list->Top + list->Height};
    // True when box lies wholly within clip; shared edges count as inside.
    auto inside = [](const RenderRect& clip, const RenderRect& box) {
        return clip.left <= box.left && box.right <= clip.right && clip.top <= box.top && box.bottom <= clip.bottom;
    };
    // The second position cuts the first item in half at the top, the case where drawing could
    // spill over the list's edge.
    for (const int position : {0, At(0).height / 2}) {
        bar->Position = position;
        ASSERT_EQ(bar->Position, position);
        // DrawList is called directly here rather than through a frame, so the test sets the clip
        // that drawing has to respect and, at the end, give back.
        harness_.Device().SetClip(&listClip);
        harness_.Device().ClearCalls();
        chat_->DrawList(list);
        const auto& calls = harness_.Device().Calls();
        // Moves past each bubble's text once that is found, so a later bubble cannot be matched
        // with the calls of an earlier one.
        std::size_t next = 0;
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (At(k).IsReply()) continue;
            const int left = list->Left + list->Width - At(k).width;
            const int top = list->Top + At(k).top - position;
            // Only bubbles wholly in view are compared, since the clip of a cut one cannot contain
            // all of it.
            if (top < listClip.top || top + At(k).height > listClip.bottom) continue;
            const RenderRect bubble{left, top, left + At(k).width, top + At(k).height};
            const auto filled = std::find_if(calls.begin() + next, calls.end(), [&](const auto& call) {
                return call.name == "FillPolygon" && call.color == fill;
            });
            ASSERT_NE(filled, calls.end()) << k << " at " << position;
            EXPECT_TRUE(inside(filled->clip, bubble)) << k << " at " << position;
            // The search starts at the fill, and the one for the text starts at the stamp, so
            // finding all three also proves the order: fill, time, text.
            const auto stamp = std::find_if(filled, calls.end(), [&](const auto& call) {
                return call.name == "DrawText" && call.text == At(k).time;
            });
            ASSERT_NE(stamp, calls.end()) << k << " at " << position;
            // The call's first two values are where the text starts; a box of one pixel there
            // tests that the start is not clipped away.
            EXPECT_TRUE(inside(stamp->clip, RenderRect{stamp->values[0], stamp->values[1], stamp->values[0] + 1,
                                                       stamp->values[1] + 1}))
                << k << " at " << position;
            const auto text = std::find_if(stamp, calls.end(), [](const auto& call) {
                return call.name == "DrawText" && call.text == "hello";
            });
            ASSERT_NE(text, calls.end()) << k << " at " << position;
            EXPECT_TRUE(inside(filled->clip, text->clip)) << k << " at " << position;
            next = static_cast<std::size_t>(text - calls.begin());
        }
        for (const auto& call : calls) {
            // Text is drawn on the screen as "DrawText"; the glyphs' own drawing goes to textures.
            if (call.name == "FillPolygon" || call.name == "DrawText") {
                EXPECT_TRUE(inside(listClip, call.clip)) << call.name << " " << call.text << " at " << position;
            }
        }
        // Each clip lying inside the other means they are equal: after drawing, the device has the
        // list's clip again.
        EXPECT_TRUE(inside(listClip, harness_.Device().GetClip()));
        EXPECT_TRUE(inside(harness_.Device().GetClip(), listClip));
    }
}

// The widest bubble of the member still leaves its time (drawn left of it)
// whole inside the list: a clipped leading digit read "9:51" for "09:51".
TEST_F(StrategyChatUi, AWideBubbleKeepsItsWholeTimeInsideTheList) {
    // Runs without a break point, one longer than the other: both bubbles
    // are as wide as a bubble gets.
    Say(std::string(300, 'w'));
    // Twice as long and yet equally wide, which shows that the width has reached its limit and is
    // not simply that of the text.
    Say(std::string(600, 'w'));
    ASSERT_EQ(At(0).width, At(1).width);
    At(0).time = "09:51";
    At(1).time = "09:52";
    chat_->GetScrollBar()->Position = 0;
    ControlBase* list = List();
    harness_.Device().ClearCalls();
    chat_->DrawList(list);
    int stamps = 0;
    for (const auto& call : harness_.Device().CallsNamed("DrawText")) {
        if (call.text != "09:51" && call.text != "09:52") continue;
        ++stamps;
        EXPECT_GE(call.values[0], list->Left) << call.text;
        EXPECT_GE(call.values[0], call.clip.left) << call.text;
    }
    // The second bubble may lie below the view at this position, so one stamp is enough; the
    // checks in the loop must not pass for want of any.
    EXPECT_GE(stamps, 1);
    const ControlBase* time = chat_->FindControl("TimeLabel");
    // The widest bubble has to leave room for the time and a margin: in a list 800 wide with a
    // label of 60 and a margin of 10, that is at most 730.
    EXPECT_LE(At(0).width + time->Width + chat_->GetViewer()->ClientMargin, list->Width);
}

TEST_F(StrategyChatUi, FailedRepliesAndRepliesWhileHiddenShowNothing) {
    Reply("失敗", {}, 500);
    EXPECT_TRUE(chat_->GetItems().empty());
    chat_->SetVisible(false);
    Reply("隱藏時", {});
    chat_->SetVisible(true);
    // Still empty after the chat is shown again: a reply missed while hidden is dropped, not kept
    // for later.
    EXPECT_TRUE(chat_->GetItems().empty());
    // Sending an empty input adds no item either.
    Say("");
    EXPECT_TRUE(chat_->GetItems().empty());
}

TEST_F(StrategyChatUi, TheInputGrowsUpwardsToTheListAndSendingReturnsItToOneLine) {
    RichEdit* edit = Edit();
    ControlBase* panel = chat_->FindControl("ChatPanel");
    const int lineHeight = edit->LineHeight;
    const int editTop = edit->Top;
    const int panelTop = panel->Top;
    edit->Lines.items = {"a", "b", "c"};
    chat_->FitChatEdit(edit);
    // At a line height of 20, three lines make the input 60 high and move it and its panel up by
    // 40, so that the input's lower edge stays where it was.
    EXPECT_EQ(edit->Height, 3 * lineHeight);
    EXPECT_EQ(edit->Top, editTop - 2 * lineHeight);
    EXPECT_EQ(panel->Top, panelTop - 2 * lineHeight);
    edit->Lines.items = StringItems(std::vector<std::string>(100, "x"));
    chat_->FitChatEdit(edit);
    // With a hundred lines the growth stops where the panel's top reaches the list's top.
    EXPECT_EQ(panel->Top, List()->Top);
    chat_->Send(nullptr);
    EXPECT_EQ(edit->Height, lineHeight);
    EXPECT_EQ(edit->Top, editTop);
    EXPECT_EQ(panel->Top, panelTop);
}

// Typed in the input: Enter sends, Shift+Enter starts a second line.
TEST_F(StrategyChatUi, EnterSendsAndShiftEnterBreaksTheLine) {
    RichEdit* edit = Edit();
    edit->SetFocus();
    harness_.Context().OnChar("first");
    harness_.Context().OnKeyDown(EditBase::KEY_SHIFT);
    harness_.Context().OnKeyDown(RichLineEditor::KEY_ENTER);
    // Shift has to be released before the next Enter, which would otherwise break the line again
    // instead of sending.
    harness_.Context().OnKeyUp(EditBase::KEY_SHIFT);
    EXPECT_TRUE(chat_->GetItems().empty());
    EXPECT_EQ(edit->LineCount(), 2);
    harness_.Context().OnChar("second");
    harness_.Context().OnKeyDown(RichLineEditor::KEY_ENTER);
    ASSERT_EQ(chat_->GetItems().size(), 1u);
    EXPECT_EQ(At(0).text, "first\nsecond");
}

TEST_F(StrategyChatUi, DocksAtTheBottomOfItsOwner) {
    int x = 0;
    int y = 0;
    chat_->GetPosition(x, y);
    EXPECT_EQ(x, 0);
    // 900 is the height given to the owner's panel in SetUp; with a background 300 high the chat
    // would start at 600.
    EXPECT_EQ(y, 900 - chat_->FindControl("BgPanel")->Height);
}

TEST_F(StrategyChatUi, ARebindKeepsItsOneScrollBar) { ExpectRebindKeepsOneScrollBar(*chat_); }

}  // namespace

// The conversation scrolls with the list's own bar: the viewer that draws each item in turn shows
// no bar of its own across the conversation, whatever item it drew last.
TEST_F(StrategyChatUi, TheItemViewerDrawsNoScrollBarOfItsOwn) {
    Say("hello");
    Reply("收到：hello", {});
    Say(Lines(3));
    // Looked at after several frames, each followed by a direct draw of the list, so that a bar
    // turned on by a later layout or by the last item drawn would be noticed.
    for (int frame = 0; frame < 3; ++frame) {
        harness_.Tick();
        chat_->DrawList(List());
        HTMLViewer* viewer = chat_->GetViewer();
        EXPECT_FALSE(viewer->HScrollBar->Visible) << frame;
        EXPECT_FALSE(viewer->VScrollBar->Visible) << frame;
    }
}
