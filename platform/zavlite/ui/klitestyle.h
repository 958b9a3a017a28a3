#pragma once

#include "zavlite/ui/zavliteui_export.h"

#include <QColor>
#include <QRect>
#include <QSize>

// Design pixels to device-independent pixels for the current display.
//
// User-interface code is written in design pixels, the sizes of a 96 DPI display. The factor
// comes from the primary screen's logical DPI (96 DPI is 1.0), rounded to the nearest quarter
// and never below 1, so that a display reporting 98 or 100 DPI does not turn every border into
// a fraction. Qt's own high-DPI scaling already lowers the logical DPI it reports, so the two
// never multiply. A host, a test or a screenshot tool can fix the factor with setScaleFactor.
class ZAVLITE_UI_EXPORT KLiteStyle
{
public:
    KLiteStyle() = delete;

    // The factor in use: the override when one is set, otherwise the display's.
    static double scaleFactor();
    // Fixes the factor; 0 (or any value not above 0) returns to the display's factor.
    static void setScaleFactor(double factor);

    static double dpiScaled(double value);
    // Each side is scaled and rounded to the nearest pixel on its own.
    static QSize dpiScaledSize(int width, int height);
    static QRect dpiScaledRect(int x, int y, int width, int height);

    // The host's default text colour; KLiteLabel uses it unless a style sheet sets another.
    static QColor textColor();
};
