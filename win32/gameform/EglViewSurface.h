// EGL on the view window's X11 window: an OpenGL ES 2 context with 8-bit red,
// green and blue, no depth buffer, swap interval 1.
#pragma once

#include "gameform/ViewSurface.h"

class EglViewSurface : public ViewSurface {
public:
    EglViewSurface() = default;
    ~EglViewSurface() override;

    bool SetUp(plat::WindowId window) override;
    bool IsSetUp() const override { return display_ != nullptr; }
    void MakeCurrent() override;
    bool SwapBuffers() override;
    bool KeepsBackBuffer() const override { return keepsBackBuffer_; }
    void TearDown() override;
    const std::string& LastError() const override { return error_; }

    void* Display() const { return display_; }
    void* Surface() const { return surface_; }
    void* Context() const { return context_; }
    void* Config() const { return config_; }

private:
    bool Fail(const char* step);

    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    void* config_ = nullptr;
    std::string error_;
    bool keepsBackBuffer_ = false;
};
