// An OpenGL ES 2 context on an off-screen pbuffer through Mesa's surfaceless
// EGL platform: no display server needed. For pixel tests and benchmarks of
// the render device; pixels are read back with glReadPixels.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SurfacelessGl {
public:
    using Rgba = std::array<std::uint8_t, 4>;

    SurfacelessGl(int width, int height) : width_(width), height_(height) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay != nullptr) {
            display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
        if (display_ == EGL_NO_DISPLAY) display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) { Fail("no EGL display"); return; }
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display_, configAttributes, &config, 1, &count) || count < 1) {
            { Fail("no RGBA8 pbuffer configuration"); return; }
        }
        const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface_ = eglCreatePbufferSurface(display_, config, surfaceAttributes);
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
        if (surface_ == EGL_NO_SURFACE || context_ == EGL_NO_CONTEXT) { Fail("no pbuffer or context"); return; }
        if (!eglMakeCurrent(display_, surface_, surface_, context_)) { Fail("cannot make the context current"); return; }
        ok_ = true;
    }

    ~SurfacelessGl() {
        if (display_ == EGL_NO_DISPLAY) return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
        // The display stays initialised: terminating it unloads Mesa's driver,
        // and the caches the driver never frees would then show up as leaks of
        // unknown code instead of leaks of the driver's libraries.
        eglReleaseThread();
    }

    SurfacelessGl(const SurfacelessGl&) = delete;
    SurfacelessGl& operator=(const SurfacelessGl&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The pixel at (x, y) counted from the surface's top row.
    Rgba Pixel(int x, int y) const {
        Rgba pixel{};
        glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }

    // Every pixel, rows from the top.
    std::vector<Rgba> ReadAll() const {
        std::vector<Rgba> bottomUp(static_cast<std::size_t>(width_) * height_);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<Rgba> topDown(bottomUp.size());
        for (int y = 0; y < height_; ++y) {
            std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(height_ - 1 - y) * width_, width_,
                        topDown.begin() + static_cast<std::ptrdiff_t>(y) * width_);
        }
        return topDown;
    }

private:
    void Fail(const char* why) { error_ = std::string(why) + " (EGL error 0x" + Hex(eglGetError()) + ")"; }
    static std::string Hex(EGLint value) {
        static const char* digits = "0123456789ABCDEF";
        std::string text;
        for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
        return text;
    }

    int width_;
    int height_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool ok_ = false;
    std::string error_;
};
