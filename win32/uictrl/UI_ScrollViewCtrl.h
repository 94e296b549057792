// The two-axis drag scroller of a content rectangle inside a view rectangle:
// a drag follows its first movement's dominant axis, each axis can be pulled
// past its limits by its overscroll range (elastic) and springs back when
// released, and a released axis glides on under friction.
#pragma once

#include "plat/window.h"
#include "uictrl/UI_Ctrl.h"

class UI_ScrollViewCtrl : public UI_Ctrl {
public:
    struct Axis {
        float position = 0.0f;
        int min = 0;
        int max = 0;
        int range = 0;
        bool overscrolled = false;
        bool elasticOff = false;
        float velocity = 0.0f;
    };

    explicit UI_ScrollViewCtrl(UI* owner) : UI_Ctrl(owner) {}

    void SetView(const plat::Rect& view);
    void SetContent(const plat::Rect& content);
    void Reset();
    bool FitsInView() const;
    void SetElastic(bool x, bool y);
    void SetRanges(int x, int y);
    void SetFriction(float factor) { friction_ = factor; }
    void OnPointerDown(float x, float y);
    void OnPointerMove(float x, float y);
    void OnPointerUp(float x, float y);
    void Update(float seconds) override;

    const plat::Rect& GetContent() const { return content_; }
    const Axis& GetX() const { return x_; }
    const Axis& GetY() const { return y_; }
    bool IsDragging() const { return dragging_; }

private:
    enum class Lock { None, Horizontal, Vertical };
    void MoveAxis(Axis& axis, float delta);
    void Release(Axis& axis, float seconds);
    void ShiftContent();

    plat::Rect view_;
    plat::Rect content_;
    Axis x_;
    Axis y_;
    bool dragging_ = false;
    Lock lock_ = Lock::None;
    float pointerX_ = 0.0f;
    float pointerY_ = 0.0f;
    float previousX_ = 0.0f;
    float previousY_ = 0.0f;
    float dragX_ = 0.0f;
    float dragY_ = 0.0f;
    float friction_ = 1.0f;
};
