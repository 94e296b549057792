// The screens' small time-driven controllers: each belongs to one screen, is
// advanced by that screen's Update with the frame's elapsed seconds, and
// moves the screen or its controls directly. UI thread only.
#pragma once

class UI;

class UI_Ctrl {
public:
    explicit UI_Ctrl(UI* owner) : owner_(owner) {}
    virtual ~UI_Ctrl() = default;
    UI_Ctrl(const UI_Ctrl&) = delete;
    UI_Ctrl& operator=(const UI_Ctrl&) = delete;

    virtual void Update(float seconds) = 0;
    UI* GetOwner() const { return owner_; }

protected:
    UI* owner_;
};
