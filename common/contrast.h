#pragma once
// Contrast of text against its background, as the accessibility guidelines
// compute it (relative luminance of sRGB colours): 1 for equal colours, 21 for
// black on white. Small text needs at least kMinTextContrast.
#include <QtGlobal>

constexpr double kMinTextContrast = 4.5;

// Colours as 0xAARRGGBB (alpha is ignored).
double ContrastRatio(quint32 argb1, quint32 argb2);
