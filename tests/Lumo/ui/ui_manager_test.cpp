// The screen manager: event delivery order, the queue and the frame update
// (also re-entered), deletion of closed screens, activation among dialogs,
// the host's input codes, resizing, the current manager, and posting from
// other threads (also run under ThreadSanitizer).
#include "Lumo/support/ControlTestSupport.h"
#include "Lumo/support/ScreenTestSupport.h"

#include <algorithm>
#include <thread>

namespace {
namespace suite {

static_assert(sizeof(UIEvent::value1) == sizeof(void*) && sizeof(UIEvent::value2) == sizeof(void*),
              "event values carry pointers");

using UIManager = ScreenTest;

std::string Small(const std::string& name, int left = 0, int top = 0) {
    return LayoutObject(name, kButtonKind, left, top, 60, 60);
}

TEST_F(UIManager, SendEventOffersTargetThenActiveThenTheOthersInOrder) {
    Screen* a = NewScreen("a", Small("a"));
    Screen* b = NewScreen("b", Small("b"));
    Screen* c = NewScreen("c", Small("c"));
    c->SetVisible(true);
    c->Activate(true);
    Take();
    struct Case {
        UI* target;
        std::set<int> aHandles;
        bool handled;
        Journal lines;
    };
    const Case cases[] = {
        {b, {}, false, {"b: event 20", "c: event 20", "a: event 20"}},
        {nullptr, {}, false, {"c: event 20", "a: event 20", "b: event 20"}},
        {nullptr, {20}, true, {"c: event 20", "a: event 20"}},
        {c, {20}, true, {"c: event 20", "a: event 20"}},
    };
    for (const Case& k : cases) {
        a->handles = k.aHandles;
        EXPECT_EQ(manager_->SendEvent(UIEvent{20, 0, 0, k.target}), k.handled);
        EXPECT_EQ(Take(), k.lines);
        EXPECT_EQ(manager_->TakeRepaintFlag(false), k.handled);
        EXPECT_EQ(manager_->TakeRepaintFlag(true), k.handled);
        EXPECT_FALSE(manager_->TakeRepaintFlag(true));
    }
    b->handles = {21};
    EXPECT_TRUE(manager_->SendEvent(UIEvent{21, 0, 0, b}));
    EXPECT_EQ(Take(), Journal({"b: event 21"}));  // handled by the target: nobody else
}

TEST_F(UIManager, PostedEventsWaitForTheNextUpdateAndKeepTheirValues) {
    Screen* a = NewScreen("a", Small("a"));
    int point[2] = {3, 4};
    std::vector<UIEvent> seen;
    a->onEvent = [&](const UIEvent& event) {
        seen.push_back(event);
        if (event.code == 17) manager_->PostEvent(18, 0, 0);  // waits for the next update
    };
    EXPECT_FALSE(manager_->HasQueuedEvents());
    manager_->PostEvent(17, reinterpret_cast<std::intptr_t>(point), -5, a);
    EXPECT_TRUE(manager_->HasQueuedEvents());
    EXPECT_TRUE(seen.empty());
    manager_->Update(0.1f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(reinterpret_cast<int*>(seen[0].value1), point);
    EXPECT_EQ(seen[0].value2, -5);
    EXPECT_EQ(seen[0].target, a);
    EXPECT_TRUE(manager_->HasQueuedEvents());
    manager_->Update(0.1f);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].code, 18);
    EXPECT_FALSE(manager_->HasQueuedEvents());
}

TEST_F(UIManager, UpdateGivesVisibleScreensTheirStepAndZeroAfterShowing) {
    Screen* shown = NewScreen("s", Small("s"));
    NewScreen("h", Small("h"));
    shown->SetVisible(true);
    Take();
    manager_->Update(0.25f);
    manager_->Update(0.25f);
    EXPECT_EQ(Take(), Journal({"s: update 0.000000", "s: update 0.250000"}));
}

TEST_F(UIManager, ScreenDestroyedInAHandlerLivesUntilTheEndOfThatUpdate) {
    Screen* a = NewScreen("a", Small("a"));
    Screen* b = NewScreen("b", Small("b"));
    a->SetVisible(true);
    b->SetVisible(true);
    a->onEvent = [b](const UIEvent&) { b->Destroy(); };
    manager_->PostEvent(30, 0, 0, a);
    Take();
    manager_->Update(0);
    EXPECT_EQ(Take(), Journal({"a: event 30", "a: update 0.000000", "b: deleted"}));
}

// Each delivery sees the list as it is then: a screen loaded by one event's
// handler gets the next event, a screen destroyed by one does not.
TEST_F(UIManager, ListChangesBetweenEventsOfOneUpdateAreSeen) {
    Screen* a = NewScreen("a", Small("a"));
    Screen* added = nullptr;
    a->onEvent = [&](const UIEvent& event) {
        if (event.code == 60) added = NewScreen("n", Small("n"));
        if (event.code == 62) added->Destroy();
    };
    for (int code : {60, 61, 62, 63}) manager_->PostEvent(code, 0, 0);
    manager_->Update(0);
    EXPECT_EQ(Take(), Journal({"a: event 60", "a: event 61", "n: event 61", "a: event 62", "n: event 62",
                               "a: event 63", "n: deleted"}));
}

TEST_F(UIManager, ReentrantUpdateKeepsClosedScreens) {
    Screen* a = NewScreen("a", Small("a"));
    Screen* b = NewScreen("b", Small("b"));
    Screen* earlier = NewScreen("e", Small("e"));
    a->SetVisible(true);
    b->SetVisible(true);
    earlier->Destroy();
    // A handler that closes a screen and then runs a modal loop which draws
    // a frame (a nested Update) before it returns.
    a->onEvent = [this, b](const UIEvent& event) {
        if (event.code != 40) return;
        b->Destroy();
        manager_->Update(0);
        journal_.push_back(b->IsDestroyed() ? "b still there" : "b alive");
    };
    manager_->PostEvent(40, 0, 0, a);
    Take();
    manager_->Update(0.5f);
    const Journal lines = Take();
    const auto position = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    ASSERT_LT(position("b still there"), static_cast<long>(lines.size()));
    // Nothing is deleted until the outer update has walked its screens.
    EXPECT_LT(position("b still there"), position("b: deleted"));
    EXPECT_LT(position("b still there"), position("e: deleted"));
    EXPECT_LT(position("a: update 0.000000"), position("b: deleted"));
    EXPECT_EQ(manager_->ClosedCount(), 0);
}

// A click handler that closes its screen and then runs a modal loop, which
// draws a frame (an Update) before the handler returns.
struct ClosingHandler {
    UI* screen = nullptr;
    ::UIManager* manager = nullptr;
    void Click(ControlBase*) { Close(); }
    void Close() {
        screen->Destroy();
        manager->Update(0);
    }
};

// Run under the address sanitizer: the screen was deleted by the nested
// Update while its OnClick or OnEvent still ran.
TEST_F(UIManager, AScreenClosedByItsOwnHandlerOutsideAnUpdateLivesUntilTheHandlerReturns) {
    ClosingHandler closing;
    closing.manager = manager_.get();
    Screen* dialog = NewScreen("d", Small("ok", 10, 10), [&closing](Screen& s, UICreateContext& context) {
        context.Ok = s.GetProject().GetObject(0);
        ControlBase* ok = context.Ok->GetControl();
        ok->Handlers.Owner = &closing;
        ok->Handlers.Click.Bind(&ClosingHandler::Click);
    });
    closing.screen = dialog;
    dialog->SetVisible(true);
    Take();
    const UIPoint onOk{15, 15};
    manager_->DispatchInput(ui_input::kPointerMove, &onOk);
    manager_->DispatchInput(ui_input::kLeftDown, &onOk);
    manager_->DispatchInput(ui_input::kLeftUp, &onOk);  // OnClick: the handler, then the screen hides
    EXPECT_EQ(manager_->ClosedCount(), 1);
    EXPECT_EQ(Take(), Journal({"d: activate"}));  // the press; nothing deleted yet
    manager_->Update(0);
    EXPECT_EQ(Take(), Journal({"d: deleted"}));

    Screen* target = NewScreen("t", Small("t"));
    target->onEvent = [&closing, target](const UIEvent&) {
        closing.screen = target;
        closing.Close();
    };
    target->handles = {70};
    EXPECT_TRUE(manager_->SendEvent(UIEvent{70, 0, 0, target}));
    EXPECT_EQ(manager_->ClosedCount(), 1);
    manager_->Update(0);
    EXPECT_EQ(Take(), Journal({"t: event 70", "t: deleted"}));
}

TEST_F(UIManager, ScreenClosedByADeletedScreenGoesNextTime) {
    Screen* owner = NewScreen("o", Small("o"));
    Screen* box = NewScreen("box", Small("box"));
    owner->onDelete = [box] { box->Destroy(); };
    owner->Destroy();
    Take();
    manager_->Update(0);
    EXPECT_EQ(Take(), Journal({"o: deleted"}));
    EXPECT_EQ(manager_->ClosedCount(), 1);
    manager_->Update(0);
    EXPECT_EQ(Take(), Journal({"box: deleted"}));

    // The manager's own end deletes such screens too (the leak check sees any left).
    Screen* last = NewScreen("l", Small("l"));
    Screen* follower = NewScreen("f");  // not loaded: the manager's end closes it only through `last`
    last->onDelete = [follower] { follower->Destroy(); };
    manager_.reset();
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "f: deleted"), 1);
}

TEST_F(UIManager, DeactivatingTheActiveDialogActivatesTheFrontMostVisibleDialog) {
    const auto dialog = [](Screen& s, UICreateContext& context) { context.Ok = s.GetProject().GetObject(0); };
    Screen* back = NewScreen("back", Small("x", 0, 0), dialog);
    Screen* front = NewScreen("front", Small("y", 50, 0), dialog);
    Screen* plain = NewScreen("plain", Small("z", 100, 0));
    Screen* top = NewScreen("top", Small("w", 150, 0), dialog);
    back->SetVisible(true);
    front->SetVisible(true);
    plain->SetVisible(true);
    plain->BringToFront(nullptr);  // in front, but not a dialog
    top->Activate(true);
    EXPECT_EQ(manager_->GetActiveScreen(), top);
    top->SetVisible(false);
    EXPECT_EQ(manager_->GetActiveScreen(), front);
    front->SetVisible(false);
    EXPECT_EQ(manager_->GetActiveScreen(), back);
    back->SetVisible(false);
    EXPECT_EQ(manager_->GetActiveScreen(), nullptr);
}

TEST_F(UIManager, DispatchInputDrivesTheDesktopAndActivatesDialogs) {
    EventLog log;
    Screen* dialog = NewScreen("d", Small("ok", 10, 10), [](Screen& s, UICreateContext& context) {
        context.Ok = s.GetProject().GetObject(0);
    });
    Screen* other = NewScreen("o", Small("b", 100, 100));
    dialog->SetVisible(true);
    other->SetVisible(true);
    other->Control("b")->Focusable = true;
    log.BindAll(*other->Control("b"));
    log.BindAll(*dialog->Control("ok"));

    const UIPoint onDialog{15, 15};
    manager_->DispatchInput(ui_input::kPointerMove, &onDialog);
    manager_->DispatchInput(ui_input::kRightDown, &onDialog);
    EXPECT_EQ(manager_->GetActiveScreen(), dialog);
    manager_->DispatchInput(ui_input::kRightUp, &onDialog);
    const UIPoint onOther{105, 106};
    manager_->DispatchInput(ui_input::kPointerMove, &onOther);
    manager_->DispatchInput(ui_input::kLeftDoubleClick, &onOther);
    EXPECT_EQ(manager_->GetActiveScreen(), other);  // a double click activates any screen
    Desktop().SetFocus(other->Control("b"));
    manager_->DispatchInput(ui_input::kKeyUp, nullptr, 65);
    manager_->DispatchInput(ui_input::kChar, nullptr, reinterpret_cast<std::intptr_t>("é"));
    manager_->DispatchInput(ui_input::kChar, nullptr, 0);  // no text: nothing
    manager_->DispatchInput(10, &onDialog);                 // outside the codes: nothing
    manager_->DispatchInput(ui_input::kLeftDown, nullptr);  // a pointer code without a point: nothing
    int x = 0, y = 0;
    manager_->GetLastPointer(x, y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({105, 106}));
    EXPECT_EQ(log.events, Journal({"enter", "move 5,5", "down 1 5,5", "up 1 5,5", "leave", "enter", "move 5,6", "dblclick 0 5,6",
                                   "keyup 65", "char é"}));
    manager_.reset();  // the screens go (leaving the hovered control) while the log still exists
}

TEST_F(UIManager, ResizeTellsEveryScreen) {
    Screen* centred = NewScreen("c", Small("c"), [](Screen& s, UICreateContext&) {
        s.HAlign = 3;
        s.VAlign = 3;
    });
    int x = 0, y = 0;
    centred->GetPosition(x, y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({290, 210}));
    manager_->Resize(1000, 800);
    centred->GetPosition(x, y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({470, 370}));
}

TEST_F(UIManager, CurrentManagerAndItsEnd) {
    EXPECT_EQ(::UIManager::GetCurrent(), manager_.get());
    {
        ::UIManager second;  // a current one exists: it stays current
        EXPECT_EQ(::UIManager::GetCurrent(), manager_.get());
        ::UIManager::SetCurrent(&second);
        Screen* screen = NewScreen("s", Small("s"));
        EXPECT_EQ(screen->GetManager(), &second);
        screen->SetVisible(true);
        second.PostEvent(50, 0, 0, screen);
    }  // destroys the screen, delivers its queue, deletes it
    EXPECT_EQ(::UIManager::GetCurrent(), nullptr);
    EXPECT_EQ(Take(), Journal({"s: event 50", "s: deleted"}));
    ::UIManager::SetCurrent(manager_.get());
    EXPECT_EQ(manager_->GetUI(-1), nullptr);
    EXPECT_EQ(manager_->GetUI(0), nullptr);
}

// Worker threads post while the UI thread updates: every event arrives once,
// each thread's in the order it posted them.
TEST_F(UIManager, PostEventFromOtherThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    Screen* sink = NewScreen("sink", Small("s"));
    std::vector<std::vector<std::intptr_t>> received(kThreads);
    sink->onEvent = [&received](const UIEvent& event) {
        received[static_cast<std::size_t>(event.value1)].push_back(event.value2);
    };
    sink->handles = {16};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) manager_->PostEvent(16, t, i);
        });
    }
    while (std::any_of(received.begin(), received.end(), [](const auto& r) { return r.size() < kEach; })) {
        manager_->Update(0);
        manager_->HasQueuedEvents();
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) thread.join();
    manager_->Update(0);
    for (const auto& values : received) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(manager_->TakeRepaintFlag(true));
}

}  // namespace suite
}  // namespace

