// Text lines in motion, in one of four styles: a ticker running each line
// from right to left (DEFAULT), a line that slides in and rests (NEWS), a
// crawl scrolling the whole text upwards (STARWAR) and a typewriter revealing
// the text page by page (RPG). It moves in Update by the milliseconds passed
// since the last update, and can stop after RepeatCount cycles. It draws no
// background.
#pragma once

#include "controls/ControlBase.h"
#include "stringlist/StringList.h"

#include <cstdint>
#include <string_view>

class Marquee : public ControlBase {
public:
    enum MarqueeTypes { DEFAULT = 0, NEWS = 1, STARWAR = 2, RPG = 3 };

    Marquee() = default;
    ~Marquee() override = default;

    // Ends with Reset.
    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    void Update() override;
    void Draw() override;

    // Back to the start: measures the font, sets the page up, clears the
    // cycles, the pause and the end, and takes the clock as the last update.
    void Reset();

    StringList Lines;
    FontDesc Font;
    int LineHeight = 10;
    bool AutoLineHeight = false;
    int MarqueeType = DEFAULT;
    float Speed = 1.0f;
    int RepeatCount = 0;
    bool AutoPause = false;

    // Run-time state. Position is in character widths (DEFAULT, NEWS), lines
    // (STARWAR) or bytes revealed on the page (RPG).
    float Position = 0.0f;
    int CurrentLine = 0;
    int LineWidth = 0;
    int FirstLine = 0;
    int VisibleLines = 0;
    int CharWidth = 0;
    int Cycles = 0;
    bool Paused = false;
    bool Finished = false;

private:
    int LineCount() const { return static_cast<int>(Lines.items.size()); }
    // The line without the line feed that ends its paragraph.
    std::string_view LineAt(int index) const;
    void MeasureCurrentLine();
    // A cycle ended: counts it and answers whether the marquee goes on.
    bool CountCycle();
    void UpdateTicker();
    void UpdateCrawl();
    void UpdateTypewriter();
    void DrawTicker(bool rests);
    void DrawCrawl();
    void DrawTypewriter();

    std::uint32_t lastTime_ = 0;
};
