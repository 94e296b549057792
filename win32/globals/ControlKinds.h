// Names of the 19 control kinds, by the toolkit's control factory index: the
// runtime class names and the names layout files carry.
#pragma once

// The designer kind names and the kind count live with the toolkit's designer
// objects, which need them without the program's library.
#include "designer/DesignerKinds.h"

extern const char* const ControlKindNames[kControlKindCount];

// The names of kind `kind`, or null outside 0..18.
const char* ControlKindName(int kind);
const char* DesignerKindName(int kind);
