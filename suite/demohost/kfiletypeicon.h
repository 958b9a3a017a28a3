#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// A small painted document icon for a file name: a sheet with a folded corner and a coloured band
// with the kind's letters (W, X, P, PDF, TXT, IMG, ...), drawn at each size asked so it stays
// sharp at any scale.
class KFileTypeIcon
{
public:
    static QIcon forName(const QString& fileName);
    // The band's colour and letters for the name's kind.
    static QColor colourOf(const QString& fileName);
    static QString badgeOf(const QString& fileName);
};
