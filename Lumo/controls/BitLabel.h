// A label whose caption is drawn from a bitmap font: Glyph holds a row (or a
// column) of equally sized cells and IndexText says which character each cell
// shows, byte k naming cell k. Caption bytes are looked up one by one; a byte
// IndexText lacks is not drawn but still takes its advance. Without a glyph
// image it is a plain Label.
#pragma once

#include "controls/Label.h"

class BitLabel : public Label {
public:
    enum Alignments { DA_LEFT_TOP = 0, DA_RIGHT_BOTTOM = 1, DA_CENTER = 2 };
    enum Orientations { HORIZONTAL = 0, VERTICAL = 1 };

    BitLabel() = default;
    ~BitLabel() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // Glyph text is never wrapped or scaled.
    void Update() override;
    // With AutoSize: n cells of the strip for an n-byte caption.
    void FitToCaption() override;
    void DrawCaption() override;

    std::string IndexText;
    DesignerBitmap Glyph;
    int Align = DA_LEFT_TOP;
    int Orientation = HORIZONTAL;
    // Pixels each advance is shortened by (glyphs overlap); unused when the
    // glyph stretches.
    float IndexTextPadding = 0.0f;
};
