// The canvas's hit region list: its compact hit test answers as a reverse
// scan with HitRegion::Contains does, out to the int limits, with each way of
// testing four boxes at once the target can run, and a frame's regions take
// the slots of the frame before.
#include "screens/HitRegionList.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct Rect {
    int x0, y0, x1, y1;
};

// The reverse scan the compact test replaces.
const HitRegion* ScanContains(const std::vector<HitRegion>& regions, int x, int y) {
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        if (region->Contains(x, y)) return &*region;
    }
    return nullptr;
}

// Every way of testing the boxes this target has, whichever the canvas uses.
template <typename List>
class HitRegionLanes : public ::testing::Test {};
#if defined(__SSE2__)
using LaneLists = ::testing::Types<BasicHitRegionList<HitTestLanes::Portable>, BasicHitRegionList<HitTestLanes::Sse2>>;
#else
using LaneLists = ::testing::Types<BasicHitRegionList<HitTestLanes::Portable>>;
#endif
TYPED_TEST_SUITE(HitRegionLanes, LaneLists);

TYPED_TEST(HitRegionLanes, FindAnswersAsAReverseScanOutToTheIntLimits) {
    const std::vector<Rect> rects = {
        {0, 0, 10, 10},                      // plain
        {5, 5, 15, 15},                      // overlaps the first, drawn later
        {20, 20, 20, 30},                    // no width
        {40, 40, 30, 50},                    // inverted
        {INT_MIN, INT_MIN, INT_MIN + 2, INT_MIN + 2},
        {INT_MAX - 2, INT_MAX - 2, INT_MAX, INT_MAX},
        {INT_MIN, -5, INT_MAX, -4},          // the whole int range wide
        {-3, INT_MIN, -2, INT_MAX},          // and high
        {INT_MAX, 0, INT_MIN, 10},           // inverted across the whole range
    };
    TypeParam list;
    list.Begin();
    for (const Rect& r : rects) list.Add(nullptr, r.x0, r.y0, r.x1, r.y1, nullptr);
    list.End();

    const std::vector<int> probes = {INT_MIN, INT_MIN + 1, INT_MIN + 2, -6, -5, -4, -3, -2, -1, 0, 4, 5, 9,
                                     10, 14, 15, 20, 25, 30, 35, 40, 45, INT_MAX - 3, INT_MAX - 2, INT_MAX - 1,
                                     INT_MAX};
    int hits = 0;
    for (const int x : probes) {
        for (const int y : probes) {
            const HitRegion* expected = ScanContains(list.Regions(), x, y);
            EXPECT_EQ(list.Find(x, y), expected) << "at " << x << ", " << y;
            hits += expected != nullptr ? 1 : 0;
        }
    }
    // The table is hit in many places, and the later of two regions wins.
    EXPECT_GT(hits, 50);
    EXPECT_EQ(list.Find(7, 7), &list.Regions()[1]);
    EXPECT_EQ(list.Find(2, 2), &list.Regions()[0]);
    EXPECT_EQ(list.Find(INT_MIN, INT_MIN), &list.Regions()[4]);
    EXPECT_EQ(list.Find(INT_MAX - 1, INT_MAX - 1), &list.Regions()[5]);
    EXPECT_EQ(list.Find(INT_MAX, INT_MAX), nullptr);
}

TEST(HitRegionList, AFrameTakesTheSlotsOfTheFrameBefore) {
    auto first = RefHolder<RefCountable>::Adopt(new RefCountable());
    auto second = RefHolder<RefCountable>::Adopt(new RefCountable());
    HitRegionList list;
    list.Begin();
    list.Add(nullptr, 0, 0, 10, 10, first.Get());
    list.Add(nullptr, 20, 0, 30, 10, second.Get());
    list.End();
    const int held = first->RefCount();

    // The next frame draws one region, the first object moved: its slot keeps
    // the reference, the second region and its box are gone.
    list.Begin();
    list.Add(nullptr, 100, 0, 110, 10, first.Get());
    list.End();
    ASSERT_EQ(list.Regions().size(), 1u);
    EXPECT_EQ(first->RefCount(), held);
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_EQ(list.Find(5, 5), nullptr);
    EXPECT_EQ(list.Find(25, 5), nullptr);
    EXPECT_EQ(list.Find(105, 5), &list.Regions()[0]);

    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(list.Find(105, 5), nullptr);
}

}  // namespace
