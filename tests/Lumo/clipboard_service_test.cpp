// The clipboard service on the in-memory clipboard of plat_fake.
#include "clipboard/ClipboardService.h"

#include "plat/fake_clipboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using plat::fake::ClipboardContent;

// A service that only exists: the base's own behaviour.
class BareService : public ::ClipboardService {
public:
    bool GetText(std::string&) override { return false; }
    bool SetText(const std::string&) override { return false; }
};

// The fake clipboard is shared by the whole process, so it is reset on both sides of each test.
// The fixture hides the class of the same name, which is why the base above is written with a
// leading ::.
class ClipboardService : public ::testing::Test {
protected:
    void SetUp() override { plat::fake::ResetClipboard(); }
    void TearDown() override { plat::fake::ResetClipboard(); }
};

// A service becomes current by being constructed and stops being so when destroyed. The first
// check also requires that no earlier test has left one alive.
TEST_F(ClipboardService, TheNewestServiceIsCurrentUntilItGoes) {
    EXPECT_EQ(GetClipboardService(), nullptr);
    auto first = std::make_unique<BareService>();
    EXPECT_EQ(GetClipboardService(), first.get());
    auto second = std::make_unique<BareService>();
    EXPECT_EQ(GetClipboardService(), second.get());
    first.reset();  // not current: the current one stays
    EXPECT_EQ(GetClipboardService(), second.get());
    second.reset();
    EXPECT_EQ(GetClipboardService(), nullptr);
}

void ContextHookA(ControlBase*) {}

TEST_F(ClipboardService, BaseHasNoContextHookAndNoPictures) {
    BareService service;
    EXPECT_EQ(service.GetContextHook(), nullptr);
    service.SetContextHook(ContextHookA);
    EXPECT_EQ(service.GetContextHook(), &ContextHookA);

    // A name is filled in beforehand to show that a refused read does not touch the caller's
    // string.
    std::string path = "kept.png";
    EXPECT_FALSE(service.GetImage(path));
    EXPECT_EQ(path, "kept.png");
    EXPECT_FALSE(service.SetImage("picture.png"));
}

TEST_F(ClipboardService, CreatedServiceIsCurrentAndRoundTripsText) {
    auto service = CreateClipboardService();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(GetClipboardService(), service.get());
    EXPECT_EQ(service->GetContextHook(), nullptr);

    const std::string text = "台積電 2330\n收盤 ¥5,000";
    ASSERT_TRUE(service->SetText(text));
    EXPECT_EQ(plat::fake::ClipboardHolds(), ClipboardContent::Text);
    EXPECT_EQ(plat::fake::ClipboardText(), text);
    std::string read;
    ASSERT_TRUE(service->GetText(read));
    EXPECT_EQ(read, text);
}

TEST_F(ClipboardService, EmptyTextIsATextOnTheClipboard) {
    auto service = CreateClipboardService();
    // A picture lies on the clipboard first, so setting empty text has to replace it and not
    // merely leave the clipboard as it was.
    plat::fake::SetForeignClipboardImage();
    ASSERT_TRUE(service->SetText(""));
    EXPECT_EQ(plat::fake::ClipboardHolds(), ClipboardContent::Text);
    // Starts non-empty, so a successful read of empty text must actually clear it.
    std::string read = "old";
    ASSERT_TRUE(service->GetText(read));
    EXPECT_EQ(read, "");
}

TEST_F(ClipboardService, ReadsAnotherProgramsText) {
    auto service = CreateClipboardService();
    const std::string foreign = "\xF0\x9F\x93\x88 漲停";  // U+1F4C8 and two CJK characters
    plat::fake::SetForeignClipboardText(foreign);
    std::string read;
    ASSERT_TRUE(service->GetText(read));
    EXPECT_EQ(read, foreign);
}

TEST_F(ClipboardService, NoTextOnTheClipboardLeavesTheOutTextAlone) {
    auto service = CreateClipboardService();
    struct Case {
        const char* name;
        void (*arrange)();
    };
    const Case cases[] = {
        {"empty clipboard", [] { plat::fake::EmptyClipboard(); }},
        {"picture only", [] { plat::fake::SetForeignClipboardImage(); }},
        {"clipboard fails", [] {
             // The text is put there before the failure is switched on, so the failure alone
             // explains the refused read.
             plat::fake::SetForeignClipboardText("unreachable");
             plat::fake::SetClipboardFailure(true);
         }},
    };
    for (const Case& c : cases) {
        plat::fake::ResetClipboard();
        c.arrange();
        std::string read = "unchanged";
        EXPECT_FALSE(service->GetText(read)) << c.name;
        EXPECT_EQ(read, "unchanged") << c.name;
        // One read for each case: a read without result is not tried again. The reset at the top
        // of the loop restarts the count.
        EXPECT_EQ(plat::fake::ClipboardReads(), 1) << c.name;
    }
}

TEST_F(ClipboardService, FailedSetAnswersFalseAndKeepsTheContent) {
    auto service = CreateClipboardService();
    plat::fake::SetForeignClipboardText("theirs");
    plat::fake::SetClipboardFailure(true);
    EXPECT_FALSE(service->SetText("ours"));
    // The write was attempted, and just once, so the false answer comes from the clipboard and not
    // from an early return.
    EXPECT_EQ(plat::fake::ClipboardWrites(), 1);
    EXPECT_EQ(plat::fake::ClipboardText(), "theirs");
}

// The text goes to the system clipboard well-formed, as UTF-16 would hold it.
TEST_F(ClipboardService, SetTextHandsOverWellFormedUtf8) {
    // The two surrogates D83D and DCC8 join to 0x10000 + 0x3D x 0x400 + 0xC8 = U+1F4C8, coded on
    // four bytes. A lone surrogate's three bytes become one U+FFFD (EF BF BD), while a sequence
    // cut short gives one for each of its bytes.
    auto service = CreateClipboardService();
    struct Case {
        const char* name;
        // A std::string and not a C string, so that a zero byte can sit inside it; the explicit
        // length 12 in that case covers "kept", the zero and "dropped".
        std::string given;
        std::string stored;
    };
    const Case cases[] = {
        {"surrogate pair coded on 3 + 3 bytes", "a\xED\xA0\xBD\xED\xB3\x88z", "a\xF0\x9F\x93\x88z"},
        {"4-byte character kept", "\xF0\x9F\x93\x88", "\xF0\x9F\x93\x88"},
        {"lone high surrogate", "a\xED\xA0\xBDz", "a\xEF\xBF\xBDz"},
        {"lone low surrogate", "\xED\xB3\x88", "\xEF\xBF\xBD"},
        {"stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"byte that starts nothing", "\xFF", "\xEF\xBF\xBD"},
        {"sequence cut short at the end", "ok\xE5\x8F", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"text ends at a zero byte", std::string("kept\0dropped", 12), "kept"},
        {"well-formed text unchanged", "收盤價 12.5", "收盤價 12.5"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(service->SetText(c.given)) << c.name;
        EXPECT_EQ(plat::fake::ClipboardText(), c.stored) << c.name;
    }
}

}  // namespace
