// 400 top-level controls (captioned buttons, captioned check boxes, bevelled
// panels and word-wrapped labels, 100 of each) on the recording device with
// the fixed-metrics font, and the same frame drawn two ways: through the
// controls (Update + Draw) and as a plain loop issuing the identical device
// calls from values worked out once. The control frame benchmark times both;
// a test checks that their call logs are equal.
#pragma once

#include "controls/Button.h"
#include "controls/CheckBox.h"
#include "Lumo/support/FixedMetricsDevice.h"
#include "render/RecordingRenderDevice.h"

#include <memory>
#include <string>
#include <vector>

// Builds a fixed grid of controls and turns each one into a list of ready device calls, so that
// one frame can be drawn through the controls or replayed from that list. The constructor makes
// and updates the controls before planning them, because the plan reads results of their layout.
// Both drawings write to the same device log, so a caller comparing them has to clear it in
// between. The plan is a snapshot: a control changed after construction alters the controls' frame
// but not the replayed one.
class ControlFrameScene {
public:
    static constexpr int kControls = 400;
    static constexpr int kFontSize = 10;

    ControlFrameScene() {
        UseWithFixedMetrics(device, 1280, 1024, 2000);
        // Neither drawing loop sets a clip itself, so the one left here is what the replayed calls
        // run under.
        device.SetClip(nullptr);  // the whole viewport, as between a frame's controls
        for (int i = 0; i < kControls; ++i) controls.push_back(Make(i));
        for (auto& control : controls) control->Update();  // the first layout
        // Runs only after every control's Update, since Plan reads the wrapped lines, line height
        // and caption height from the controls.
        for (std::size_t i = 0; i < controls.size(); ++i) Plan(i);
        // Drops what setup logged, including the text measuring done while planning, so the log
        // starts empty for the first drawing.
        device.ClearCalls();
    }
    ~ControlFrameScene() {
        // The controls go while the device is still current; the device member itself outlives
        // this body.
        controls.clear();
        RenderDevice::SetCurrent(nullptr);
    }
    // A copy's destructor would also reset the current device, leaving the surviving scene without
    // one.
    ControlFrameScene(const ControlFrameScene&) = delete;
    ControlFrameScene& operator=(const ControlFrameScene&) = delete;

    void DrawControls() {
        for (auto& control : controls) {
            control->Update();
            control->Draw();
        }
    }

    // The same device calls from the values Plan worked out.
    void DrawDirect() {
        // Steps replay in the order they were planned, which has to be the controls' own drawing
        // order for the logs to match.
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::Fill:
                    device.SetColor(step.color);
                    device.FillRect(step.a, step.b, step.c, step.d);
                    break;
                case Step::Line:
                    device.SetColor(step.color);
                    device.DrawLine(step.a, step.b, step.c, step.d);
                    break;
                case Step::Polygon:
                    device.SetColor(step.color);
                    device.FillPolygon(step.points, 4);
                    break;
                case Step::Text:
                    device.SetColor(step.color);
                    // Font and text colours are issued again for each text, not once per frame,
                    // because every call counts in the comparison.
                    device.SelectFont("", kFontSize, 0);
                    device.SetTextColors(0xFFFFFFFFu, 0xFF000000u);
                    device.DrawText(step.text, step.a, step.b);
                    break;
            }
        }
    }

    RecordingRenderDevice device;
    std::vector<std::unique_ptr<ControlBase>> controls;

private:
    // The helpers fill this by position, so a field added or moved here must be changed in their
    // braces too. The numbers a to d depend on the kind: x, y, width and height for a fill, two
    // end points for a line, the position in a and b for a text; a polygon uses points instead.
    struct Step {
        enum Kind { Fill, Line, Polygon, Text } kind;
        std::uint32_t color = 0;
        int a = 0, b = 0, c = 0, d = 0;
        RenderPoint points[4] = {};
        std::string text;
    };

    // Places control i in a grid of 20 columns, 64 apart, and rows 40 apart: i = 45 lands in
    // column 5, row 2, at (320, 80). The kind follows i % 4, so 45 is a check box, and i / 4 = 11
    // is odd, so it is unchecked.
    static std::unique_ptr<ControlBase> Make(int i) {
        const int left = (i % 20) * 64;
        const int top = (i / 20) * 40;
        std::unique_ptr<ControlBase> control;
        switch (i % 4) {
            case 0: {
                auto button = std::make_unique<Button>();
                button->Caption = "OK " + std::to_string(i);
                button->Font.Size = kFontSize;
                control = std::move(button);
                break;
            }
            case 1: {
                auto box = std::make_unique<CheckBox>();
                box->Caption = "on";
                box->Font.Size = kFontSize;
                box->CaptionPadding = 2;
                box->Checked = (i / 4) % 2 == 0;
                control = std::move(box);
                break;
            }
            case 2: {
                auto panel = std::make_unique<Panel>();
                panel->BevelStyle = (i / 4) % 2 == 0 ? Panel::BEVEL_RAISED : Panel::BEVEL_LOWERED;
                control = std::move(panel);
                break;
            }
            default: {
                auto label = std::make_unique<Label>();
                label->Caption = "alpha beta gamma";
                label->Font.Size = kFontSize;
                label->CaptionAutoWrap = true;
                control = std::move(label);
                break;
            }
        }
        control->Left = left;
        control->Top = top;
        // A check box is only the small square; its caption is drawn to the right of it, within
        // the 64 pixel column.
        control->Width = i % 4 == 1 ? 10 : 60;
        control->Height = i % 4 == 1 ? 8 : 30;
        return control;
    }

    void Fill(std::uint32_t color, int x, int y, int w, int h) { steps.push_back({Step::Fill, color, x, y, w, h, {}, {}}); }
    void Line(std::uint32_t color, int x1, int y1, int x2, int y2) {
        steps.push_back({Step::Line, color, x1, y1, x2, y2, {}, {}});
    }
    void Text(std::uint32_t color, const std::string& text, int x, int y) {
        steps.push_back({Step::Text, color, x, y, 0, 0, {}, text});
    }

    // The bevel's four edges as the canvas draws them.
    void Bevel(const ColorRGBA& c, int x, int y, int w, int h, bool sunken) {
        // Half a unit lighter and half a unit darker than the base colour, at half its alpha; the
        // inner lines get three quarters of that, 0.375 of the base alpha.
        ColorRGBA light{c.R + 0.5f, c.G + 0.5f, c.B + 0.5f, c.A * 0.5f};
        ColorRGBA dark{c.R - 0.5f, c.G - 0.5f, c.B - 0.5f, c.A * 0.5f};
        if (sunken) std::swap(light, dark);
        ColorRGBA lightInner = light;
        lightInner.A *= 0.75f;
        ColorRGBA darkInner = dark;
        darkInner.A *= 0.75f;
        // The light left and top edges come first, outer before inner, then the dark right and
        // bottom ones. The outer lines run to x + w and y + h, not one pixel less.
        Line(PackColor(light), x, y + h, x, y);
        Line(PackColor(light), x, y, x + w, y);
        Line(PackColor(lightInner), x + 1, y + h - 1, x + 1, y + 1);
        Line(PackColor(lightInner), x + 1, y + 1, x + w - 1, y + 1);
        Line(PackColor(dark), x + w, y, x + w, y + h);
        Line(PackColor(dark), x + w, y + h, x, y + h);
        Line(PackColor(darkInner), x + w - 1, y + 1, x + w - 1, y + h - 1);
        Line(PackColor(darkInner), x + w - 1, y + h - 1, x + 1, y + h - 1);
    }

    // Text drawn at (x, y) with the given alignment, as the canvas places it.
    void AlignedText(std::uint32_t color, const std::string& text, int x, int y, bool centred) {
        int w = 0;
        int h = 0;
        device.SelectFont("", kFontSize, 0);
        device.MeasureText(text, w, h);
        if (centred) {
            // Centring moves the point back by half the measured size: "OK 0" measures 20 x 10, so
            // in a 60 x 30 button at the origin the centre (30, 15) becomes (20, 10).
            x -= w / 2;
            y -= h / 2;
        }
        Text(color, text, x, y);
    }

    // Must choose by the same index % 4 as Make, since the static casts below trust it and check
    // nothing.
    void Plan(std::size_t index) {
        ControlBase& control = *controls[index];
        const int x = control.Left;
        const int y = control.Top;
        const int w = control.Width;
        const int h = control.Height;
        switch (index % 4) {
            case 0: {
                auto& button = static_cast<Button&>(control);
                Fill(PackColor(button.Color), x, y, w, h);
                Bevel(button.Color, x, y, w, h, false);
                AlignedText(PackColor(button.Color), button.Caption, x + w / 2, y + h / 2, true);
                break;
            }
            case 1: {
                auto& box = static_cast<CheckBox&>(control);
                Fill(PackColor(box.Color), x, y, w, h);
                Bevel(box.Color, x, y, w, h, true);
                std::uint32_t captionColor = PackColor(box.Color);
                if (box.Checked) {
                    // Corners as fractions of the box, two quads meeting at 0.3 of the width. In a
                    // 10 x 8 box the first becomes (0, 4), (0, 4), (3, 8), (3, 5), as fractions of
                    // a pixel are cut off.
                    const float marks[2][4][2] = {{{0.0f, 0.5f}, {0.0f, 0.56f}, {0.3f, 1.0f}, {0.3f, 0.7f}},
                                                  {{1.0f, 0.06f}, {1.0f, 0.0f}, {0.3f, 0.7f}, {0.3f, 1.0f}}};
                    for (const auto& mark : marks) {
                        Step step{Step::Polygon, PackColor(box.MarkColor), 0, 0, 0, 0, {}, {}};
                        for (int p = 0; p < 4; ++p) {
                            step.points[p] = RenderPoint{x + TruncateToInt(w * mark[p][0]), y + TruncateToInt(h * mark[p][1])};
                        }
                        steps.push_back(step);
                    }
                    captionColor = PackColor(box.MarkColor);
                }
                // A caption taller than the box starts above it: height 10 beside a box of 8 gives
                // y - 1.
                Text(captionColor, box.Caption, x + w + box.CaptionPadding, y + (h - box.CaptionHeight) / 2);
                break;
            }
            case 2: {
                auto& panel = static_cast<Panel&>(control);
                Fill(PackColor(panel.Color), x, y, w, h);
                Bevel(panel.Color, x, y, w, h, panel.BevelStyle == Panel::BEVEL_LOWERED);
                break;
            }
            default: {
                auto& label = static_cast<Label&>(control);
                const int lines = static_cast<int>(label.Lines.items.size());
                // Centres the block of lines vertically: two lines of height 10 in a height of 30
                // start at 5 and 15.
                int lineY = (h - label.LineHeight - (lines - 1) * label.LineHeight) / 2;
                for (const std::string& line : label.Lines.items) {
                    Text(0xFF000000u, line, x, y + lineY);
                    lineY += label.LineHeight;
                }
                break;
            }
        }
    }

    std::vector<Step> steps;
};
