// The drawing surface of the OpenGL view: EGL on the view's native window in
// the program (EglViewSurface); logic tests hand the view a stand-in.
#pragma once

#include "plat/window.h"

#include <string>

class ViewSurface {
public:
    virtual ~ViewSurface() = default;
    // Makes the display, surface and context and makes them current; false
    // (with nothing left behind) when any step fails.
    virtual bool SetUp(plat::WindowId window) = 0;
    // A display exists: set-up succeeded and no tear-down since.
    virtual bool IsSetUp() const = 0;
    virtual void MakeCurrent() = 0;
    virtual bool SwapBuffers() = 0;
    // Whether a swap leaves the frame just shown in the back buffer, so that
    // the next frame may redraw a part of it only.
    virtual bool KeepsBackBuffer() const { return false; }
    virtual void TearDown() = 0;
    // Why the last set-up failed.
    virtual const std::string& LastError() const = 0;
};
