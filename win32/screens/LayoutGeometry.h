// Geometry helpers shared by the screens' layout scaling.
#pragma once

#include "designer/DesignerProperty.h"

// Keeps the properties a relayout restores: the integer properties whose
// names contain Left, Top, Width, Height, Padding, ClientMargin or Spacing,
// and the fonts.
void ReduceToGeometry(PropertyList& properties);

// A position times the factor, rounded half away from zero.
int ScalePosition(int value, float factor);
