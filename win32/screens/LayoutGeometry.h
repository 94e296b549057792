// Geometry helpers shared by the screens' layout scaling.
#pragma once

#include "designer/DesignerProperty.h"
#include "plat/window.h"

// Keeps the properties a relayout restores: the integer properties whose
// names contain Left, Top, Width, Height, Padding, ClientMargin or Spacing,
// and the fonts.
void ReduceToGeometry(PropertyList& properties);

// A position times the factor, rounded half away from zero.
int ScalePosition(int value, float factor);

// The part of `area` that a panel shown over it leaves open: the largest of
// the four strips of the area beside the panel's sides (left of it, right
// of it, above it and below it, each reaching across the area). A panel
// docked at the area's right edge leaves the strip left of it, one docked
// at its bottom the strip above it; a panel that misses the area leaves all
// of it, one that covers it all leaves an empty rectangle.
plat::Rect OpenPartBeside(const plat::Rect& area, const plat::Rect& panel);
