// Plays a user through a modal loop on the in-memory backend: each step is
// called while the loop idles until it answers true, then the next one. A
// loop still running 20 s later (on a quiet machine, stretched by the load)
// is ended by WM_QUIT.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "support/LoadRule.h"

using Step = std::function<bool()>;

// Runs `modal` (which runs the loop) with the steps; what it returned.
template <typename Modal>
auto RunModalSteps(const std::vector<Step>& steps, Modal&& modal) {
    std::size_t next = 0;
    bool quitPosted = false;
    load_rule::Deadline deadline{std::chrono::seconds(20)};
    plat::fake::SetIdleHook([&] {
        if (next < steps.size() && steps[next]()) ++next;
        if (!quitPosted && deadline.Passed()) {
            quitPosted = true;
            plat::PostQuitMessage(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    auto result = modal();
    plat::fake::SetIdleHook(nullptr);
    EXPECT_EQ(next, steps.size()) << "steps left undone";
    EXPECT_FALSE(quitPosted) << "the modal loop did not end";
    return result;
}
