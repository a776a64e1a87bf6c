/*
 * Converts the display scale between stored tenths, factor and percent, and fits a centred window
 * of that scale to a screen.
 */
#include "app/windowgeometry.h"

#include <QString>
#include <cmath>

double ClampScale(double scale) {
    // Negated so that NaN also gives 1.0.
    if (!(scale >= 1.0))
        return 1.0;
    if (scale > 2.5)
        return 2.5;
    return scale;
}

double RoundScale(double scale) {
    return std::round(scale * 10.0) / 10.0;
}

double ScaleFromSysValue(const QString& text) {
    bool ok = false;
    const int tenths = text.trimmed().toInt(&ok);
    if (!ok)
        return 1.0;
    const double s = tenths * 0.1;
    // "13" gives 1.3, "30" is cut to 2.5, and "-5" is raised to 1.0.
    return s == 0 ? 1.0 : ClampScale(RoundScale(s));
}

QString ScaleSysValue(double scale) {
    return QString::number(static_cast<int>(std::lround(scale * 10.0)));
}

int ScalePercent(double scale) {
    return static_cast<int>(std::lround(scale * 100.0));
}

TWindowFit FitWindow(double scale, int screenWidth, int screenHeight) {
    TWindowFit fit;
    double s = ClampScale(scale);
    auto width = [&] { return static_cast<int>(std::trunc(s * 360.0 + 1e-9)) + 1; };
    // The 1e-9 offsets rounding errors just below a whole number: a screen height of 492 gives s =
    // 0.8 and again 492.
    auto height = [&] { return static_cast<int>(std::trunc(s * 615.0 + 1e-9)); };
    int w = width();
    int h = height();
    if (screenWidth > 0 && screenWidth < w) {
        s = screenWidth / 360.0;
        w = width();
        h = height();
    }
    // Compares the height already reduced by the width step, so both can apply; s may fall below
    // 1.0.
    if (screenHeight > 0 && screenHeight < h) {
        s = screenHeight / 615.0;
        w = width();
        h = height();
    }
    fit.Scale = s;
    fit.Geometry = QRect((screenWidth - w) / 2, (screenHeight - h) / 2, w, h);
    return fit;
}
