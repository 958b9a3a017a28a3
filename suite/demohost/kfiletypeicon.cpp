/*
 * Turns a file name into a document icon, or into just the colour and letters of that icon's band.
 * The icon, colour and badge calls share one suffix lookup, so their answers agree for the same
 * name. The lookup reads the name alone and does not open the file. An icon is painted afresh on
 * each call, once for each listed size, while the suffix table is built once and kept.
 */
#include "demohost/kfiletypeicon.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

struct Kind
{
    QColor colour;
    QString badge;
};

Kind kindOf(const QString& fileName)
{
    // The part after the last dot decides, in lower case, so "Report.v2.DOCX" gives "docx". A name
    // without a dot gives an empty suffix, which is not in the table.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    static const QHash<QString, Kind> kinds {
        { QStringLiteral("doc"), { QColor(0x2b, 0x6c, 0xd9), QStringLiteral("W") } },
        { QStringLiteral("docx"), { QColor(0x2b, 0x6c, 0xd9), QStringLiteral("W") } },
        { QStringLiteral("wps"), { QColor(0x2b, 0x6c, 0xd9), QStringLiteral("W") } },
        { QStringLiteral("xls"), { QColor(0x1f, 0x9d, 0x55), QStringLiteral("X") } },
        { QStringLiteral("xlsx"), { QColor(0x1f, 0x9d, 0x55), QStringLiteral("X") } },
        { QStringLiteral("csv"), { QColor(0x1f, 0x9d, 0x55), QStringLiteral("X") } },
        { QStringLiteral("ppt"), { QColor(0xe0, 0x6a, 0x2b), QStringLiteral("P") } },
        { QStringLiteral("pptx"), { QColor(0xe0, 0x6a, 0x2b), QStringLiteral("P") } },
        { QStringLiteral("pdf"), { QColor(0xd9, 0x3b, 0x3b), QStringLiteral("PDF") } },
        { QStringLiteral("txt"), { QColor(0x6b, 0x72, 0x80), QStringLiteral("TXT") } },
        { QStringLiteral("md"), { QColor(0x6b, 0x72, 0x80), QStringLiteral("MD") } },
        { QStringLiteral("png"), { QColor(0x8b, 0x5c, 0xf6), QStringLiteral("IMG") } },
        { QStringLiteral("jpg"), { QColor(0x8b, 0x5c, 0xf6), QStringLiteral("IMG") } },
        { QStringLiteral("jpeg"), { QColor(0x8b, 0x5c, 0xf6), QStringLiteral("IMG") } },
        { QStringLiteral("zip"), { QColor(0xb4, 0x83, 0x1f), QStringLiteral("ZIP") } },
    };
    // The empty badge of the fallback is also a signal: paint() then draws two lines in the band
    // in place of letters.
    return kinds.value(suffix, { QColor(0x64, 0x74, 0x8b), QString() });
}

// Works in fractions of the size, so each size is drawn rather than scaled from another. QPixmap
// needs a running QGuiApplication.
QPixmap paint(const Kind& kind, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size * 0.74;
    // Centres the sheet: at size 48 it is 35.52 wide and starts at 6.24. Its height runs from 2.88
    // to 45.12, which leaves the same margin above and below.
    const qreal left = (size - w) / 2;
    const qreal top = size * 0.06;
    const qreal h = size * 0.88;
    const qreal fold = size * 0.24;
    QPainterPath sheet;
    sheet.moveTo(left, top);
    sheet.lineTo(left + w - fold, top);
    sheet.lineTo(left + w, top + fold);
    sheet.lineTo(left + w, top + h);
    sheet.lineTo(left, top + h);
    sheet.closeSubpath();
    // The outline never gets thinner than one pixel; from size 32 up it grows, to 3 pixels at 96.
    painter.setPen(QPen(QColor(0xcb, 0xd2, 0xdc), qMax(1.0, size / 32.0)));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(left + w - fold, top);
    corner.lineTo(left + w - fold, top + fold);
    corner.lineTo(left + w, top + fold);
    corner.closeSubpath();
    painter.setBrush(QColor(0xe5, 0xe9, 0xef));
    painter.drawPath(corner);

    // The band starts a little left of the sheet and stops short of its right edge, so it must be
    // drawn after the sheet.
    const QRectF band(left - size * 0.06, top + h * 0.52, w * 0.86, h * 0.32);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kind.colour);
    painter.drawRoundedRect(band, size * 0.06, size * 0.06);
    if (!kind.badge.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        // Several letters get a smaller share of the band than a single one. At size 16 the band
        // is about 4.5 high, so the lower limit of 6 applies; at 96 "PDF" gets 16 and "W" gets 21.
        font.setPixelSize(qMax(6, int(band.height() * (kind.badge.size() > 1 ? 0.62 : 0.8))));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(band, Qt::AlignCenter, kind.badge);
    } else {
        painter.setBrush(Qt::white);
        const qreal line = band.height() * 0.14;
        for (int i = 0; i < 2; ++i) {
            painter.drawRoundedRect(
                QRectF(band.left() + band.width() * 0.18,
                    band.top() + band.height() * (0.3 + 0.3 * i), band.width() * 0.64, line),
                line / 2, line / 2);
        }
    }
    return pixmap;
}

} // namespace

QIcon KFileTypeIcon::forName(const QString& fileName)
{
    const Kind kind = kindOf(fileName);
    QIcon icon;
    for (const int size : { 16, 20, 24, 32, 40, 48, 64, 96 })
        icon.addPixmap(paint(kind, size));
    return icon;
}

QColor KFileTypeIcon::colourOf(const QString& fileName)
{
    return kindOf(fileName).colour;
}

QString KFileTypeIcon::badgeOf(const QString& fileName)
{
    return kindOf(fileName).badge;
}
