// A stand-in for the OpenGL view's EGL surface: set-up succeeds or fails as
// told, and swaps are counted.
#pragma once

#include <string>

#include "gameform/ViewSurface.h"

class CountingSurface : public ViewSurface {
public:
    explicit CountingSurface(bool works) : works_(works) {}
    bool SetUp(plat::WindowId) override {
        setUp_ = works_;
        return works_;
    }
    bool IsSetUp() const override { return setUp_; }
    void MakeCurrent() override {}
    bool SwapBuffers() override {
        ++swaps;
        return true;
    }
    bool KeepsBackBuffer() const override { return keepsBackBuffer; }
    void TearDown() override { setUp_ = false; }
    const std::string& LastError() const override { return error_; }

    int swaps = 0;
    bool keepsBackBuffer = false;

private:
    bool works_;
    bool setUp_ = false;
    std::string error_ = "eglInitialize failed (EGL error 0x3001)";
};
