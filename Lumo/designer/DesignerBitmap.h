// An image reference with the way to draw it: the value of every bitmap
// property, drawn by Canvas::DrawImage. The image belongs to the texture
// cache, which hands out the same Image for the same file name.
#pragma once

#include "canvas/PackedColor.h"

class Image;

// The used part of an image as fractions of its width and height.
struct UVRect {
    float U = 0.0f;
    float V = 0.0f;
    float Width = 1.0f;
    float Height = 1.0f;
};

struct DesignerBitmap {
    UVRect UV;
    ::Image* Image = nullptr;  // not owned; null: no image
    // Drawn over the owner's whole size rather than at the part's own size.
    bool Stretch = false;
    // Additive blending.
    bool Brightness = false;
    // Tint multiplied into the image; its alpha is the image's opacity.
    ColorRGBA Color{1.0f, 1.0f, 1.0f, 1.0f};
    // 0 none, 1 mirrored left to right, 2 top to bottom; others draw unmirrored.
    int Flip = 0;
    // Degrees about the centre of the drawn part.
    float Rotation = 0.0f;
};
