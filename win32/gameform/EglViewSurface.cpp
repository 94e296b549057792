/*
 * Binds an OpenGL ES 2 context to an X11 window through EGL and presents its frames. SetUp builds
 * display, config, surface and context in that order, storing each handle as soon as it exists so
 * that Fail can undo a partial set-up. A non-null display_ is the mark of being set up: SetUp,
 * MakeCurrent, SwapBuffers and TearDown all test it, and both Fail and TearDown clear it, after
 * which SetUp may run again.
 */
#include "gameform/EglViewSurface.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

EglViewSurface::~EglViewSurface() { TearDown(); }

// Frees what the failed set-up made and notes which step failed and why.
bool EglViewSurface::Fail(const char* step) {
    char text[96];
    // The error is read before the clean-up below, since each later EGL call replaces it. A
    // context refused with EGL_BAD_MATCH gives "eglCreateContext failed (EGL error 0x3009)".
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", step, static_cast<unsigned>(eglGetError()));
    error_ = text;
    EGLDisplay display = display_;
    if (display != EGL_NO_DISPLAY) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display, surface_);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display, context_);
        eglTerminate(display);
    }
    display_ = surface_ = context_ = config_ = nullptr;
    return false;
}

bool EglViewSurface::SetUp(plat::WindowId window) {
    if (display_ != nullptr) return true;
    error_.clear();
    void* x11 = plat::GetNativeDisplay();
    const std::uintptr_t native = plat::GetNativeWindow(window);
    if (x11 == nullptr || native == 0) {
        error_ = "no native window for the view";
        return false;
    }
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11, nullptr);
    if (display == EGL_NO_DISPLAY) return Fail("eglGetPlatformDisplay");
    // Stored before eglInitialize so that a failure from here on reaches the clean-up in Fail.
    display_ = display;
    if (!eglInitialize(display, nullptr, nullptr)) return Fail("eglInitialize");
    eglBindAPI(EGL_OPENGL_ES_API);
    // A back buffer kept across swaps is asked for first: a frame in which
    // only a caret blinks then redraws the caret's box alone.
    const EGLint keptAttributes[] = {EGL_RED_SIZE,        8, EGL_GREEN_SIZE,      8,
                                     EGL_BLUE_SIZE,       8, EGL_DEPTH_SIZE,      0,
                                     EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                     EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT, EGL_NONE};
    const EGLint configAttributes[] = {EGL_RED_SIZE,   8, EGL_GREEN_SIZE,      8,
                                       EGL_BLUE_SIZE,  8, EGL_DEPTH_SIZE,      0,
                                       EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, with a count of 0, so the count is
    // tested too.
    const bool kept = eglChooseConfig(display, keptAttributes, &config, 1, &count) && count >= 1;
    if (!kept && (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)) {
        return Fail("eglChooseConfig");
    }
    config_ = config;
    surface_ = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(native), nullptr);
    if (surface_ == EGL_NO_SURFACE) return Fail("eglCreateWindowSurface");
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context_ == EGL_NO_CONTEXT) return Fail("eglCreateContext");
    if (!eglMakeCurrent(display, surface_, surface_, context_)) return Fail("eglMakeCurrent");
    eglSwapInterval(display, 1);
    EGLint behaviour = EGL_BUFFER_DESTROYED;
    // Preserving is asked for only on a config that offers it, as EGL refuses it on others. The
    // value is then read back, and GameForm redraws a caret's box alone only when this is true.
    keepsBackBuffer_ = kept && eglSurfaceAttrib(display, surface_, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) &&
                       eglQuerySurface(display, surface_, EGL_SWAP_BEHAVIOR, &behaviour) &&
                       behaviour == EGL_BUFFER_PRESERVED;
    return true;
}

void EglViewSurface::MakeCurrent() {
    if (display_ != nullptr) eglMakeCurrent(display_, surface_, surface_, context_);
}

// False without a set-up surface as well as on a failed swap.
bool EglViewSurface::SwapBuffers() { return display_ != nullptr && eglSwapBuffers(display_, surface_) == EGL_TRUE; }

void EglViewSurface::TearDown() {
    if (display_ == nullptr) return;
    // A surface or context that is still current is only marked for deletion, so both are released
    // first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display_, surface_);
    eglDestroyContext(display_, context_);
    eglTerminate(display_);
    display_ = surface_ = context_ = config_ = nullptr;
    keepsBackBuffer_ = false;
}
