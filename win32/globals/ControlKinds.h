// Names of the 19 control kinds, by the toolkit's control factory index: the
// runtime class names and the names layout files carry.
#pragma once

inline constexpr int kControlKindCount = 19;

extern const char* const ControlKindNames[kControlKindCount];
extern const char* const DesignerKindNames[kControlKindCount];

// The names of kind `kind`, or null outside 0..18.
const char* ControlKindName(int kind);
const char* DesignerKindName(int kind);
