// The place and size of a layout template that may be missing (0 then), for
// the screens that draw with templates.
#pragma once

#include "controls/ControlBase.h"

inline int LeftOf(const ControlBase* control) { return control != nullptr ? control->Left : 0; }
inline int TopOf(const ControlBase* control) { return control != nullptr ? control->Top : 0; }
inline int WidthOf(const ControlBase* control) { return control != nullptr ? control->Width : 0; }
inline int HeightOf(const ControlBase* control) { return control != nullptr ? control->Height : 0; }
