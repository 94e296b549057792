// The image base of Picture and Animation: a bitmap, the frame timing
// (FPS, StartPosition, Step, FrameCount, Repeat) and the embedded frame timer.
// The animation advances while the control is drawn, on the millisecond clock:
// the first draw with FrameCount above 0 starts it, and each draw catches up
// the frames that fell due since the last one. With Repeat N above 0 the last
// frame stays after N cycles and the animation-end event (Kind3) is raised
// once for that run.
#pragma once

#include "controls/AnimationTimer.h"
#include "controls/ControlBase.h"

class AnimatedImage : public ControlBase {
public:
    AnimatedImage() = default;
    ~AnimatedImage() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // Only the children; the kinds draw the image.
    void Draw() override;
    // Calls the bound Kind3 handler with the control.
    virtual void OnAnimationEnd();

    // Sets the timer up for a run from StartPosition and starts it.
    void StartAnimation();

    DesignerBitmap Bitmap;
    float FPS = 30.0f;
    int StartPosition = 0;
    int Step = 1;
    int FrameCount = 0;
    int Repeat = 0;
    bool Started = false;
    int FinishedCycles = 0;
    AnimationTimer Timer;

protected:
    // The timing part of a draw: ends or restarts a finished cycle, starts a
    // run not yet started and advances the timer. False, with nothing done,
    // when FrameCount is 0 and the whole bitmap is shown instead.
    // Inline for the usual draw of a running animation, which only updates
    // the timer.
    bool AdvanceAnimation() {
        if (FrameCount <= 0) return false;
        if (Started && !Timer.StoppedByHandler && FPS == intervalFps_) [[likely]] {
            Timer.Update();
            return true;
        }
        return AdvanceAnimationState();
    }
    // StartPosition, FrameCount and Step made usable for `frames` frames; a
    // grid counts one more frame when the run ends exactly on its last cell.
    void ClampTiming(int frames, bool countLastCell);
    // The bitmap at the pen, then the children.
    void DrawWhole(const DesignerBitmap& bitmap);

private:
    // AdvanceAnimation when a run starts, ends or repeats, or FPS changed.
    bool AdvanceAnimationState();

    // The end event of the finished run was raised; a later draw raises no other.
    bool endRaised_ = false;
    // The FPS the timer's interval was worked out from.
    float intervalFps_ = 0.0f;
};
