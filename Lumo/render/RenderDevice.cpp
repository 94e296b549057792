#include "render/RenderDevice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::atomic<RenderDevice*> currentDevice{nullptr};

}  // namespace

RenderDevice::~RenderDevice() {
    RenderDevice* self = this;
    currentDevice.compare_exchange_strong(self, nullptr);
}

RenderDevice* RenderDevice::GetCurrent() { return currentDevice.load(); }

void RenderDevice::SetCurrent(RenderDevice* device) { currentDevice.store(device); }

void RenderDevice::SetSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void RenderDevice::SetViewport(const RenderRect* rect) {
    viewport_ = rect ? *rect : RenderRect{0, 0, width_, height_};
}

bool RenderDevice::SetClip(const RenderRect* rect) {
    const int vw = viewport_.Width();
    const int vh = viewport_.Height();
    if (rect == nullptr) {
        clip_ = RenderRect{0, 0, vw, vh};
        return true;
    }
    // Clamping against a negative viewport size must not invert the range.
    const int left = std::clamp(rect->left, 0, std::max(vw, 0));
    const int top = std::clamp(rect->top, 0, std::max(vh, 0));
    clip_.left = left;
    clip_.right = rect->right < left ? left : std::min(rect->right, vw);
    clip_.top = top;
    clip_.bottom = rect->bottom < top ? top : std::min(rect->bottom, vh);
    return true;
}

void RenderDevice::SetColor(std::uint32_t color) { color_ = color; }

void RenderDevice::SetScale(float sx, float sy) {
    scaleX_ = sx;
    scaleY_ = sy;
}

void RenderDevice::SetRotation(float degrees, float centerX, float centerY) {
    rotation_ = std::fmod(degrees, 360.0f);
    rotationCenterX_ = centerX;
    rotationCenterY_ = centerY;
}

void RenderDevice::FrameRect(int x, int y, int w, int h) {
    const RenderPoint corners[4] = {{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}};
    DrawLineLoop(corners, 4);
}

void RenderDevice::GetSize(int& width, int& height) const {
    width = width_;
    height = height_;
}

void RenderDevice::GetScale(float& sx, float& sy) const {
    sx = scaleX_;
    sy = scaleY_;
}

void RenderDevice::GetRotation(float& degrees, float& centerX, float& centerY) const {
    degrees = rotation_;
    centerX = rotationCenterX_;
    centerY = rotationCenterY_;
}

void RenderDevice::TransformPoints(float* points, int count, int stride) const {
    if (rotation_ == 0.0f && scaleX_ == 1.0f && scaleY_ == 1.0f) return;
    const double theta = rotation_ * 3.1415927 / 180.0;
    const float c = static_cast<float>(std::cos(theta));
    const float s = static_cast<float>(std::sin(theta));
    auto* bytes = reinterpret_cast<unsigned char*>(points);
    for (int i = 0; i < count; ++i) {
        float point[2];
        std::memcpy(point, bytes + static_cast<std::size_t>(i) * stride, sizeof(point));
        const float dx = point[0] - rotationCenterX_;
        const float dy = point[1] - rotationCenterY_;
        point[0] = rotationCenterX_ + scaleX_ * (dx * c + dy * s);
        point[1] = rotationCenterY_ + scaleY_ * (dy * c - dx * s);
        std::memcpy(bytes + static_cast<std::size_t>(i) * stride, point, sizeof(point));
    }
}
