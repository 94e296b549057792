// One frame's event traffic: 1,000 posted events, then one Update delivering
// them to 20 listed screens of which the last handles each, against the same
// events through a std::mutex + std::deque and a plain virtual-call loop over
// 20 receivers. Goal: the screen manager within 2x of the plain queue.
#include "ui/UI.h"
#include "ui/UIManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kScreens = 20;
constexpr int kEvents = 1000;
constexpr int kCode = 16;

// The 19 screens that look at each event and pass it on, and the one that
// takes it.
class PassScreen : public UI {
public:
    PassScreen() : UI("pass") {}
    const char* GetClassName() const override { return "PassScreen"; }
    UI* CreateInstance() const override { return nullptr; }
    void OnEvent(const UIEvent& event, bool&) override { seen += event.code; }
    void Update(float) override { ++updates; }

    long long seen = 0;
    long long updates = 0;
};

class SinkScreen : public UI {
public:
    SinkScreen() : UI("sink") {}
    const char* GetClassName() const override { return "SinkScreen"; }
    UI* CreateInstance() const override { return nullptr; }
    void OnEvent(const UIEvent& event, bool& handled) override {
        if (event.code == kCode) {
            sum += event.value1;
            handled = true;
        }
    }
    void Update(float) override { ++updates; }

    std::intptr_t sum = 0;
    long long updates = 0;
};

void BM_PostAndUpdate_Lumo(benchmark::State& state) {
    UIManager manager;
    UIManager::SetCurrent(&manager);
    std::vector<UI*> screens;
    for (int i = 0; i < kScreens - 1; ++i) screens.push_back(new PassScreen);
    auto* sink = new SinkScreen;
    screens.push_back(sink);
    for (UI* screen : screens) {
        screen->SetVisible(true);  // not loaded: only the flag, which Update reads
        manager.AddUI(screen);
    }
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) manager.PostEvent(kCode, i, 0);
        manager.Update(0.016f);
    }
    benchmark::DoNotOptimize(sink->sum);
    state.SetItemsProcessed(state.iterations() * kEvents);
    for (UI* screen : screens) screen->Destroy();
}
BENCHMARK(BM_PostAndUpdate_Lumo)->Name("BM_PostAndUpdate/Lumo");

}  // namespace

// The peer: receivers behind a plain virtual call. Declared outside the
// anonymous namespace, so the compiler cannot see every implementation and
// turn the calls into direct ones the screen manager's library cannot have.
namespace screens_peer {

struct Receiver {
    virtual ~Receiver() = default;
    virtual void OnEvent(int code, std::intptr_t value1, std::intptr_t value2, bool& handled) = 0;
    virtual void Update(float seconds) = 0;
};

// The 19 that look at each event and pass it on, and the one that takes it.
struct PassReceiver : Receiver {
    void OnEvent(int code, std::intptr_t, std::intptr_t, bool&) override { seen += code; }
    void Update(float) override { ++updates; }

    long long seen = 0;
    long long updates = 0;
};

struct SinkReceiver : Receiver {
    void OnEvent(int code, std::intptr_t value1, std::intptr_t, bool& handled) override {
        if (code == kCode) {
            sum += value1;
            handled = true;
        }
    }
    void Update(float) override { ++updates; }

    std::intptr_t sum = 0;
    long long updates = 0;
};

}  // namespace screens_peer

namespace {

using screens_peer::PassReceiver;
using screens_peer::Receiver;
using screens_peer::SinkReceiver;

struct PlainEvent {
    int code;
    std::intptr_t value1;
    std::intptr_t value2;
};

void BM_PostAndUpdate_MutexDeque(benchmark::State& state) {
    std::mutex mutex;
    std::deque<PlainEvent> queue;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < kScreens - 1; ++i) receivers.push_back(std::make_unique<PassReceiver>());
    receivers.push_back(std::make_unique<SinkReceiver>());
    benchmark::DoNotOptimize(receivers.data());
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            std::lock_guard<std::mutex> hold(mutex);
            queue.push_back(PlainEvent{kCode, i, 0});
        }
        std::deque<PlainEvent> events;
        {
            std::lock_guard<std::mutex> hold(mutex);
            events.swap(queue);
        }
        for (const PlainEvent& event : events) {
            bool handled = false;
            for (const auto& receiver : receivers) {
                receiver->OnEvent(event.code, event.value1, event.value2, handled);
                if (handled) break;
            }
        }
        for (const auto& receiver : receivers) receiver->Update(0.016f);
    }
    benchmark::DoNotOptimize(static_cast<SinkReceiver&>(*receivers.back()).sum);
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_PostAndUpdate_MutexDeque)->Name("BM_PostAndUpdate/MutexDeque");

}  // namespace
