/*
 * Turns the timing properties into a run of the frame timer and moves that run on at each draw.
 * ClampTiming fits the properties to the frames at hand and marks the run as not started; the next
 * advance then calls StartAnimation, unless the timer still stands stopped by its handler.
 */
#include "controls/AnimatedImage.h"

#include "controls/ControlProperties.h"

namespace cp = control_properties;

namespace {

// Seconds per frame; an FPS of 0 or less gives an interval that never fires,
// so the animation rests on its first frame.
float IntervalOf(float fps) { return fps > 0.0f ? 1.0f / fps : 0.0f; }

}  // namespace

void AnimatedImage::LoadProperties(DesignerObject& source, std::string_view prefix) {
    ControlBase::LoadProperties(source, prefix);
    cp::Load(source, prefix, "FPS", FPS);
    cp::Load(source, prefix, "StartPosition", StartPosition);
    cp::Load(source, prefix, "Step", Step);
    cp::Load(source, prefix, "FrameCount", FrameCount);
    cp::Load(source, prefix, "Repeat", Repeat);
}

void AnimatedImage::SaveProperties(PropertyList& target, std::string_view prefix) {
    ControlBase::SaveProperties(target, prefix);
    cp::SaveFloat(target, prefix, "FPS", FPS);
    cp::SaveInt(target, prefix, "StartPosition", StartPosition);
    cp::SaveInt(target, prefix, "Step", Step);
    cp::SaveInt(target, prefix, "FrameCount", FrameCount);
    cp::SaveInt(target, prefix, "Repeat", Repeat);
}

void AnimatedImage::Draw() { ControlBase::Draw(); }

void AnimatedImage::OnAnimationEnd() { Handlers.Kind3.Call(Handlers.Owner, this); }

void AnimatedImage::StartAnimation() {
    Timer.Interval = IntervalOf(FPS);
    intervalFps_ = FPS;
    Timer.Repeat = 1;
    Timer.First = StartPosition;
    // The last frame is inclusive: StartPosition 4, Step 2 and FrameCount 3 give 4 + 2 * 2 = 8, so
    // the run shows 4, 6 and 8.
    Timer.Last = StartPosition + Step * (FrameCount - 1);
    Timer.Step = Step;
    Timer.Wrap = Repeat == 0;
    Timer.Tick();
    Timer.Stop();
    Timer.Start();
    FinishedCycles = 0;
    Started = true;
    endRaised_ = false;
}

void AnimatedImage::ClampTiming(int frames, bool countLastCell) {
    if (StartPosition < 0) StartPosition = 0;
    if (FrameCount < 0) FrameCount = 0;
    if (Step <= 0) Step = 1;
    if (StartPosition > frames) StartPosition = frames;
    // Worked out in 64 bits, since the product of two large ints would overflow an int.
    const long long span = static_cast<long long>(Step) * (static_cast<long long>(FrameCount) - 1);
    // With 10 frames, StartPosition 2, Step 3 and FrameCount 5 the span 12 exceeds the 8 left, so
    // FrameCount becomes 8 / 3 = 2, or 3 with countLastCell.
    if (span > frames - StartPosition) FrameCount = (frames - StartPosition) / Step + (countLastCell ? 1 : 0);
    Started = false;
}

bool AnimatedImage::AdvanceAnimationState() {
    // The end event's handler sees the pen at the corner.
    Canvas.MoveTo(0, 0);
    // With Repeat 3 the first two stops restart the timer from First and the third ends the run.
    // While the timer stays stopped, the start branch below is not reached, so the last frame
    // remains.
    if (Timer.StoppedByHandler) {
        if (!endRaised_) {
            ++FinishedCycles;
            if (FinishedCycles < Repeat) {
                Timer.Stop();
                Timer.Start();
            } else {
                // Both flags are set before the event, so a handler that calls StartAnimation has
                // its new run's flags kept.
                Started = false;
                endRaised_ = true;
                OnAnimationEnd();
            }
        }
    } else if (!Started) {
        StartAnimation();
    }
    Timer.Update();
    // A changed FPS takes effect from the next update.
    if (FPS != intervalFps_) {
        Timer.Interval = IntervalOf(FPS);
        intervalFps_ = FPS;
    }
    return true;
}

void AnimatedImage::DrawWhole(const DesignerBitmap& bitmap) {
    Canvas.DrawImage(bitmap, false);
    ControlBase::Draw();
}
