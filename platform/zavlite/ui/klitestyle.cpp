#include "zavlite/ui/klitestyle.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDesignDpi = 96.0;

double g_overrideFactor = 0.0;

double displayFactor()
{
    // Without a GUI application or a screen there is no display to follow.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    const double raw = screen->logicalDotsPerInch() / kDesignDpi;
    return std::max(1.0, std::round(raw * 4.0) / 4.0);
}

// The suite's style sheets name its Windows interface font. Off Windows the first of these
// that the system has stands in for it: families of like metrics first, and the condensed
// DejaVu last, since plain DejaVu Sans is so much wider that short button texts overflow.
void installFontSubstitutes()
{
    const QStringList substitutes { QStringLiteral("Microsoft YaHei UI"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans"),
        QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed") };
    const QString family = QStringLiteral("Microsoft YaHei");
    if (QFont::substitutes(family).isEmpty())
        QFont::insertSubstitutions(family, substitutes);
}
Q_COREAPP_STARTUP_FUNCTION(installFontSubstitutes)

int scaledInt(int value)
{
    return qRound(KLiteStyle::dpiScaled(value));
}

} // namespace

double KLiteStyle::scaleFactor()
{
    return g_overrideFactor > 0.0 ? g_overrideFactor : displayFactor();
}

void KLiteStyle::setScaleFactor(double factor)
{
    g_overrideFactor = factor > 0.0 ? factor : 0.0;
}

double KLiteStyle::dpiScaled(double value)
{
    return value * scaleFactor();
}

QSize KLiteStyle::dpiScaledSize(int width, int height)
{
    return QSize(scaledInt(width), scaledInt(height));
}

QRect KLiteStyle::dpiScaledRect(int x, int y, int width, int height)
{
    return QRect(scaledInt(x), scaledInt(y), scaledInt(width), scaledInt(height));
}

QColor KLiteStyle::textColor()
{
    return QColor(0x1F, 0x23, 0x29);
}
