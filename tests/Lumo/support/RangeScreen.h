// A screen stand-in for the range controls (scroll bars, track bars and their
// parts): counts the change events and notes the presses and moves handed to
// its handlers.
#pragma once

#include "controls/ChangeEvent.h"

#include <algorithm>
#include <string>
#include <vector>

struct RangeScreen {
    int changes = 0;
    std::vector<std::string> events;
    void Changed(ControlBase*) { ++changes; }
    void MouseDown(ControlBase*, int button, int, int) { events.push_back("down " + std::to_string(button)); }
    void MouseMove(ControlBase*, int, int) { events.push_back("move"); }
    long Moves() const { return std::count(events.begin(), events.end(), "move"); }

    void Bind(ControlBase& control) {
        EventHandlers h = control.Handlers;
        h.Owner = this;
        BindChangeHandler(h, &RangeScreen::Changed);
        h.MouseDown.Bind(&RangeScreen::MouseDown);
        h.MouseMove.Bind(&RangeScreen::MouseMove);
        control.Handlers = h;
    }
};
