// The change event of the range controls (ScrollBar, TrackBar): the bound
// Kind1 handler, called with the control and nothing else whenever the user
// changes the control's Position.
#pragma once

#include "controls/ControlBase.h"

template <typename T>
void BindChangeHandler(EventHandlers& handlers, void (T::*function)(ControlBase*)) {
    handlers.Kind1.Bind(function);
}

inline void RaiseChangeEvent(ControlBase& control) { control.Handlers.Kind1.Call(control.Handlers.Owner, &control); }
