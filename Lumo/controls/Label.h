// A caption of one or more lines with a font, optional word wrap, truncation,
// font shrinking and automatic sizing; it can place another label of its
// layout right after itself.
//
// The layout is lazy: Update lays the caption out again only when the
// caption, the font's face or size changed, or after Invalidate (needed for a
// change of size, padding or the wrap and truncation settings).
#pragma once

#include "controls/ControlBase.h"
#include "stringlist/StringList.h"

class Label : public ControlBase {
public:
    enum TruncateTypes { TRUNCATE_NONE = 0, TRUNCATE_BLANK = 1, TRUNCATE_ELLIPSIS = 2 };

    Label() = default;
    ~Label() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    void Update() override;
    // Nothing for an empty caption; labels have no children.
    void Draw() override;
    void Invalidate() override { NeedsLayout = true; }
    // With AutoSize: the size of the laid-out lines plus the padding.
    virtual void FitToCaption();
    virtual void DrawCaption();

    std::string Caption;
    FontDesc Font;
    bool AutoSize = false;
    bool CaptionAutoWrap = false;
    bool CaptionAutoScale = false;
    int FitCaptionPadding = 0;
    std::string FollowLabelName;
    int FollowPadding = 1;
    int TruncateType = TRUNCATE_NONE;
    std::string LaidOutCaption;
    std::string LaidOutFace;
    int LaidOutFontSize = 0;
    int DrawFontSize = 0;
    StringList Lines;
    int LineHeight = 0;
    bool NeedsLayout = false;
    DesignerObject* SourceObject = nullptr;

private:
    void SplitCaption();
    void TruncateLines();
    void ScaleFontToFit();
    void PlaceFollowingObject();
};
