#pragma once
// Window size and display scale rules of the main form, free of widgets.
#include <QRect>

struct TWindowFit {
    double Scale = 1.0;
    QRect Geometry; // left, top, width, height of the fixed-size window
};

// The display scale clamped to 1.0..2.5.
double ClampScale(double scale);
// The scale rounded to tenths (1.3, not 1.2999999).
double RoundScale(double scale);
// The scale from SysData 125 (tenths; empty, 0 or non-numeric give 1.0), clamped.
double ScaleFromSysValue(const QString& text);
// SysData 125 of a scale: tenths as decimal text ("13" for 1.3).
QString ScaleSysValue(double scale);
// The whole percent shown in "Anzeigegröße: %d%%".
int ScalePercent(double scale);

// The fixed-size window for a scale on a screen: 360 x 615 scaled (width + 1),
// shrunk to the screen's width or height when it does not fit, centred.
TWindowFit FitWindow(double scale, int screenWidth, int screenHeight);
