// The list view's user actions on the recording fake: each acts on the row the
// user pointed at, even when the parent refills the list while it is asked,
// and typed letters select the row they begin.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/fake.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace {

struct Notice {
    int code;
    int row;
    plat::LParam param;
};
std::vector<Notice> notices;
// Called on LVN_ITEMCHANGING (as a parent that asks a question and saves
// would); its answer is the parent's.
std::function<plat::LResult()> onChanging;

plat::LResult ParentProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m != plat::WM_NOTIFY) return plat::DefWindowProc(w, m, wp, lp);
    const auto* notify = reinterpret_cast<const plat::ListNotify*>(lp);
    notices.push_back({notify->hdr.code, notify->row, notify->param});
    if (notify->hdr.code == plat::LVN_ITEMCHANGING && onChanging) return onChanging();
    // Labels are kept; the right click is taken.
    return notify->hdr.code == plat::LVN_ENDLABELEDITW || notify->hdr.code == plat::NM_RCLICK ? 1 : 0;
}

class ListUser : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        notices.clear();
        onChanging = nullptr;
        plat::WindowClass cls;
        cls.name = "ListParent";
        cls.proc = ParentProc;
        plat::RegisterWindowClass(cls);
        plat::CreateParams p;
        p.className = "ListParent";
        p.style = plat::WS_POPUP | plat::WS_VISIBLE;
        p.width = 400;
        p.height = 300;
        const plat::WindowId parent = plat::CreateWindow(p);
        p = plat::CreateParams{};
        p.kind = plat::NativeKind::List;
        p.parent = parent;
        p.style = plat::WS_CHILD | plat::WS_VISIBLE | plat::LVS_EDITLABELS;
        list = plat::CreateWindow(p);
        ASSERT_NE(list, plat::kNoWindow);
        plat::ListInsertColumn(list, 0, "name", 100);
        Fill({"A", "B", "C"});
    }
    // The parent's answer puts a new row in front (a copy saved while it asked).
    void RefillWithCopyFirstWhenAsked() {
        onChanging = [this] {
            Fill({"Copy", "A", "B", "C"});
            return plat::LResult{0};
        };
    }
    void TearDown() override {
        onChanging = nullptr;
        plat::UseRealClock();
        plat::fake::Reset();
    }
    // Rows named by their labels; each label's first letter is its parameter.
    void Fill(const std::vector<std::string>& names) {
        plat::ListDeleteAll(list);
        for (const std::string& name : names)
            plat::ListInsertRow(list, plat::ListRowCount(list), name, static_cast<plat::LParam>(name[0]));
    }
    std::string SelectedName() const {
        const int row = plat::ListSelectedRow(list);
        return row < 0 ? std::string("-") : plat::ListCell(list, row, 0);
    }
    const Notice* Last(int code) const {
        for (auto it = notices.rbegin(); it != notices.rend(); ++it)
            if (it->code == code) return &*it;
        return nullptr;
    }

    plat::WindowId list = plat::kNoWindow;
};

TEST_F(ListUser, AClickSelectsItsRowsItemAfterTheParentRefilledTheList) {
    RefillWithCopyFirstWhenAsked();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list, 1));
    EXPECT_EQ(SelectedName(), "B");
    ASSERT_NE(Last(plat::LVN_ITEMCHANGED), nullptr);
    EXPECT_EQ(Last(plat::LVN_ITEMCHANGED)->param, 'B');
    EXPECT_EQ(Last(plat::LVN_ITEMCHANGED)->row, 2);

    // The clicked row went with the refill: nothing is selected or reported.
    notices.clear();
    onChanging = [this] {
        Fill({"X"});
        return plat::LResult{0};
    };
    EXPECT_FALSE(plat::fake::UserSelectsRow(list, 1));
    EXPECT_EQ(Last(plat::LVN_ITEMCHANGED), nullptr);
    EXPECT_EQ(SelectedName(), "-");
}

TEST_F(ListUser, TheMenuOfARightClickNamesTheClickedRowsItem) {
    ASSERT_TRUE(plat::fake::UserSelectsRow(list, 0));
    RefillWithCopyFirstWhenAsked();
    EXPECT_EQ(plat::fake::UserRightClicksList(list, 1, plat::Point{5, 5}), 1);
    const Notice* click = Last(plat::NM_RCLICK);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->param, 'B');
    EXPECT_EQ(SelectedName(), "B");

    // A refused selection shows no menu.
    notices.clear();
    onChanging = [] { return plat::LResult{1}; };
    EXPECT_EQ(plat::fake::UserRightClicksList(list, 3, plat::Point{5, 5}), 0);
    EXPECT_EQ(Last(plat::NM_RCLICK), nullptr);
    EXPECT_EQ(SelectedName(), "B");
}

TEST_F(ListUser, TypedLettersSelectTheFirstRowTheyBegin) {
    Fill({"alpha", "Beta", "bravo", "均線", "RSI 反彈"});
    plat::SetManualClock(10000);
    struct Case {
        const char* typed;
        std::uint32_t pauseMs;  // before the letters
        bool selects;
        const char* selected;
    };
    const Case cases[] = {
        {"b", 2000, true, "Beta"},        // any case
        {"r", 100, true, "bravo"},        // "br" together
        {"x", 100, false, "bravo"},       // "brx" matches nothing
        {"均", 2000, true, "均線"},       // after a pause, a new search
        {"rsi ", 2000, true, "RSI 反彈"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        plat::AdvanceManualClock(c.pauseMs);
        EXPECT_EQ(plat::fake::UserTypesInList(list, c.typed), c.selects);
        EXPECT_EQ(SelectedName(), c.selected);
    }
    // Typing asks the parent as a click does.
    onChanging = [] { return plat::LResult{1}; };
    plat::AdvanceManualClock(2000);
    EXPECT_FALSE(plat::fake::UserTypesInList(list, "a"));
    EXPECT_EQ(SelectedName(), "RSI 反彈");
}

}  // namespace
