/*
 * Reduces both colours to luminances and divides the lighter by the darker, so argument order does
 * not matter.
 */
#include "common/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double Channel(quint32 v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(quint32 argb) {
    return 0.2126 * Channel((argb >> 16) & 0xFF) + 0.7152 * Channel((argb >> 8) & 0xFF) + 0.0722 * Channel(argb & 0xFF);
}

} // namespace

double ContrastRatio(quint32 argb1, quint32 argb2) {
    const double a = Luminance(argb1);
    const double b = Luminance(argb2);
    // Adding 0.05 keeps the divisor above zero for black.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
