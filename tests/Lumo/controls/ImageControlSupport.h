// Shared by the image, menu, bit label and marquee tests: the manual clock,
// controls made through the factory with some properties given as text, and
// the source rectangles of the drawn textures.
#pragma once

#include "Lumo/support/ControlTestSupport.h"
#include "plat/clock.h"

#include <array>
#include <initializer_list>
#include <utility>

// A control test whose clock stands still until the test moves it.
class ClockedControlTest : public ControlTest {
protected:
    void SetUp() override {
        plat::SetManualClock(100000);
        ControlTest::SetUp();
    }
    void TearDown() override {
        ControlTest::TearDown();
        plat::UseRealClock();
    }

    // The factory's control of the kind after loading the given property texts.
    template <typename Kind>
    Kind* Load(::DesignerObject& object, std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, text] : values) SetProperty(object, name, text);
        object.ApplyProperties();
        return dynamic_cast<Kind*>(object.GetControl());
    }

    using Rect = std::array<int, 4>;
    // Source (texture pixels) and destination rectangles of the logged texture draws.
    std::vector<Rect> Sources() const { return Part(0); }
    std::vector<Rect> Destinations() const { return Part(4); }

private:
    std::vector<Rect> Part(std::size_t first) const {
        std::vector<Rect> rects;
        for (const auto& call : device_.CallsNamed("DrawTexture")) {
            rects.push_back({call.values[first], call.values[first + 1], call.values[first + 2], call.values[first + 3]});
        }
        return rects;
    }
};

// A screen stand-in counting a kind's own events.
struct KindEventLog {
    int ended = 0;
    int changed = 0;
    void End(ControlBase*) { ++ended; }
    void Changed(ControlBase*) { ++changed; }
};
