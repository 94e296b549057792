/*
 * Checks the object that holds the program's shared state: its start values, the program-wide
 * pointer to it, the order in which it lets go of its records, and its use from several threads.
 * Constructing one sets GlobalWickCenter, and destroying it clears the pointer only if it still
 * refers to that object. Records are reference counted, so a list or field shares them with
 * whoever has fetched them. The last test has workers write fields and a list while the main
 * thread reads, and looks for values mixed from two writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cslock/CS_Lock.h"
#include "wickcenter/WickCenter.h"

namespace {

TEST(WickCenter, StartsEmptyAndNamesItselfProgramWide) {
    auto* connection = reinterpret_cast<HTTPConnectionImp*>(0x1000);  // only kept, never used
    WickCenter center(connection);
    EXPECT_EQ(GlobalWickCenter, &center);
    EXPECT_EQ(center.serviceConnection, connection);
    for (const LockedField<std::string>* text :
         {&center.account, &center.password, &center.backtestCode, &center.bearerToken, &center.lastServiceMessage,
          &center.patchFilePath}) {
        EXPECT_EQ(text->Get(), "");
    }
    EXPECT_FALSE(center.keepId);
    EXPECT_FALSE(center.keepPwd);
    // The sizes are unsigned and added up, so the sum is 0 when every one of these lists is empty.
    EXPECT_EQ(center.blockGroupLists.Size() + center.strategyTypeGroups.Size() + center.myAssemblies.Size() +
                  center.stockSelection.Size() + center.selectedStocks.Size() + center.stockGroups.Size(),
              0u);
    EXPECT_FALSE(center.chatReply.Get());
    EXPECT_FALSE(center.analysisReply.Get());
    EXPECT_FALSE(center.askReply.Get());
    EXPECT_EQ(center.member.Get().memberId, "");
    EXPECT_EQ(center.memberLoginState.Get(), 0);
    EXPECT_EQ(center.settingsPath, "");
    EXPECT_EQ(center.aiReplyWindow.load(), 0u);
    EXPECT_EQ(center.managementReplyWindow.load(), 0u);
}

TEST(WickCenter, DestroyingAnotherObjectLeavesThePointer) {
    auto* first = new WickCenter(nullptr);
    auto* second = new WickCenter(nullptr);
    EXPECT_EQ(GlobalWickCenter, second);
    // The pointer already refers to the second object, so the first one's destructor must leave it
    // alone. Clearing it regardless would cut off the object still in use.
    delete first;
    EXPECT_EQ(GlobalWickCenter, second);
    delete second;
    EXPECT_EQ(GlobalWickCenter, nullptr);
}

// Records that note, when they are freed, their list's name and whether the
// program-wide pointer was already cleared.
std::vector<std::string> gFreed;

template <class Record>
struct Probe : Record {
    explicit Probe(std::string list) : list_(std::move(list)) {}
    // Runs when the last reference goes. The override compiles only if Record's destructor is
    // virtual, which is what lets a release through the base type end up here. The suffix is added
    // if the pointer has not been cleared yet, so a wrong order of steps shows up in the compared
    // names.
    ~Probe() override { gFreed.push_back(list_ + (GlobalWickCenter == nullptr ? "" : " (pointer still set)")); }
    std::string list_;
};

template <class Record, class Array>
void AddProbe(Array& array, const char* list) {
    // The local holder gives up its reference on return. The array's own reference then keeps the
    // probe alive, so the probe is freed when the array lets go of it.
    auto probe = RefHolder<Record>::Adopt(new Probe<Record>(list));
    array.Append(probe.Get());
}

template <class Record, class Field>
void SetProbe(Field& field, const char* list) {
    field.Set(RefHolder<Record>::Adopt(new Probe<Record>(list)));
}

TEST(WickCenter, TheDestructorReleasesInItsOrderAfterClearingThePointer) {
    gFreed.clear();
    {
        WickCenter center(nullptr);
        AddProbe<WickCenter::StrategyBlockGroupList>(center.blockGroupLists, "blockGroupLists");
        AddProbe<WickCenter::StrategyBlockAssemblyGroup>(center.strategyTypeGroups, "strategyTypeGroups");
        AddProbe<WickCenter::StrategyBlockAssembly>(center.myAssemblies, "myAssemblies");
        SetProbe<WickCenter::ChatResponse>(center.chatReply, "chatReply");
        SetProbe<WickCenter::StrategyBlockAssembly>(center.analysisReply, "analysisReply");
        SetProbe<WickCenter::AskResponse>(center.askReply, "askReply");
        AddProbe<WickCenter::StockInfo>(center.stockSelection, "stockSelection");
        AddProbe<WickCenter::StockInfo>(center.selectedStocks, "selectedStocks");
        AddProbe<WickCenter::StockGroup>(center.stockGroups, "stockGroups");
        // Nothing may be freed so far: the helpers' holders are gone, but the lists and fields
        // still hold their records. The closing brace below runs the destructor under test.
        EXPECT_TRUE(gFreed.empty());
    }
    // This is the reverse of the order in which the lists and fields were filled above. Names
    // without a suffix also show that the pointer was cleared before the first release.
    EXPECT_EQ(gFreed, (std::vector<std::string>{"stockGroups", "selectedStocks", "stockSelection", "askReply",
                                                "analysisReply", "chatReply", "myAssemblies", "strategyTypeGroups",
                                                "blockGroupLists"}));
}

TEST(WickCenter, AReplacedReplyLivesWhileAReaderHoldsIt) {
    WickCenter center(nullptr);
    auto first = RefHolder<WickCenter::ChatResponse>::Adopt(new WickCenter::ChatResponse());
    first->response = "first";
    center.chatReply.Set(first);
    // Takes a second reference. Once first is reset and the field is given a new reply, this is
    // the one left, hence the count of 1 and the text still readable.
    const RefHolder<WickCenter::ChatResponse> held = center.chatReply.Get();
    first.Reset();
    center.chatReply.Set(RefHolder<WickCenter::ChatResponse>::Adopt(new WickCenter::ChatResponse()));
    EXPECT_EQ(held->response, "first");
    EXPECT_EQ(held->RefCount(), 1);
}

// Completion functions on three workers write the texts and holders while the
// UI thread reads them and refills a list; every read sees one whole value.
TEST(WickCenter, FieldsWrittenByThreeWorkersReadWhole) {
    WickCenter center(nullptr);
    constexpr int kRounds = 400;
    const auto textOf = [](int worker, int round) {
        // The tail makes the text too long for the in-object buffer of common std::string
        // implementations, so the writes also replace heap storage. It also gives looksWhole an
        // ending to test for.
        return "worker " + std::to_string(worker) + " round " + std::to_string(round) + std::string(40, 'x');
    };
    std::atomic<bool> torn{false};
    // Set to the full count before any thread starts. If the workers counted themselves in, the
    // reading loop could see 0 and end before they began.
    std::atomic<int> running{3};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 3; ++worker) {
        // The worker number is captured by value because the loop variable changes while the
        // thread runs. The rest is captured by reference and outlives the threads, which are
        // joined below.
        workers.emplace_back([&, worker] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string text = textOf(worker, round);
                center.lastServiceMessage.Set(text);
                center.bearerToken.Set(text);
                center.backtestCode.Set(text);
                center.patchFilePath.Set(text);
                center.account.Set(text);
                center.password.Set(text);
                center.memberLoginState.Set(round);
                WickCenter::MemberInfo member;
                // Both fields get the same text, so a reader that finds them different has seen
                // parts of two writes.
                member.memberId = text;
                member.memberToken = text;
                center.member.Set(member);
                auto ask = RefHolder<WickCenter::AskResponse>::Adopt(new WickCenter::AskResponse());
                ask->session = round;
                center.askReply.Set(ask);
                auto chat = RefHolder<WickCenter::ChatResponse>::Adopt(new WickCenter::ChatResponse());
                chat->sessionId = text;
                center.chatReply.Set(chat);
                center.analysisReply.Set(RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(
                    new WickCenter::StrategyBlockAssembly()));
                // A worker's list write between its field writes.
                JsonNode reply;
                reply.ParseJsonText(R"({"list":[{"code":"2330","name":"台積電"},{"code":"2317"}]})");
                // Each read replaces the list's contents, so the size stays at 2 however many
                // rounds have run. Both codes have four characters, which is what the reader
                // checks.
                center.stockSelection.Read(reply, "list");
                center.aiReplyWindow.store(static_cast<plat::WindowId>(worker + 1));
            }
            --running;
        });
    }
    const auto looksWhole = [](const std::string& text) {
        // Empty text counts as whole because a read may come before the first write.
        return text.empty() || (text.rfind("worker ", 0) == 0 && text.size() > 40 && text.back() == 'x');
    };
    while (running.load() > 0) {
        for (const std::string& text : {center.lastServiceMessage.Get(), center.bearerToken.Get(),
                                        center.backtestCode.Get(), center.patchFilePath.Get(), center.account.Get(),
                                        center.password.Get(), center.member.Get().memberToken}) {
            if (!looksWhole(text)) torn = true;
        }
        // The holder is empty until a worker has stored a reply, so it is tested before use.
        // Keeping it in a local holds the reply alive during the check even if a worker replaces
        // it meanwhile.
        if (const auto chat = center.chatReply.Get(); chat && !looksWhole(chat->sessionId)) torn = true;
        if (const auto ask = center.askReply.Get(); ask && (ask->session < 0 || ask->session >= kRounds)) torn = true;
        for (const auto& stock : center.stockSelection.Snapshot()) {
            if (stock->code.size() != 4) torn = true;
        }
        // Both fields must come from one Get. Two separate calls could return values from
        // different writes and differ although neither was torn.
        const WickCenter::MemberInfo member = center.member.Get();
        if (member.memberId != member.memberToken) torn = true;
    }
    // The counter reaches 0 slightly before the threads end, so they are joined before the final
    // checks. A std::thread destroyed while still joinable would end the program.
    for (std::thread& worker : workers) worker.join();
    EXPECT_FALSE(torn.load());
    // Each worker stores its rounds in rising order and ends with 399, so whichever writes last
    // leaves that value.
    EXPECT_EQ(center.memberLoginState.Get(), kRounds - 1);
    EXPECT_EQ(center.stockSelection.Size(), 2u);
}

}  // namespace
