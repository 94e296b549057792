// The triangles of one thick polyline, kept from one frame to the next with
// everything they were built from: the points, the width, the view scale and
// the colour. Drawing the same polyline again, bit for bit, only makes the
// device calls; any change of an input builds the triangles anew.
#pragma once

#include "render/RenderDevice.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct PolylineMesh {
    bool Matches(const std::vector<float>& newPoints, float newWidth, float newScale, std::uint32_t newColor) const {
        return built && SameBits(width, newWidth) && SameBits(scale, newScale) && color == newColor &&
               points.size() == newPoints.size() &&
               std::memcmp(points.data(), newPoints.data(), points.size() * sizeof(float)) == 0;
    }

    bool built = false;
    std::vector<float> points;
    float width = 0.0f;
    float scale = 0.0f;
    std::uint32_t color = 0;
    std::vector<ColoredVertex> solid;
    std::vector<ColoredVertex> feather;
    std::vector<ColoredVertex> final;

private:
    static bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
};
