/*
 * Builds the parts that placeholder pages are put together from, mostly scaled for the display at
 * the moment of the call. Nothing is remembered here: widgets get the page passed in as their
 * parent, and the drag state lives in variables of the page. For a drag the page calls beginDrag
 * on press, dragPanel on move and endDrag on release.
 */
#include "panels/placeholderparts.h"

#include "zavlite/ui/klitestyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

namespace PlaceholderParts {

namespace {

int scaled(double designPixels)
{
    return static_cast<int>(KLiteStyle::dpiScaled(designPixels));
}

} // namespace

QString closeButtonStyle()
{
    return QStringLiteral(
        "QPushButton{border-image:url(:/icons_svg/close_normal.svg); border:none;}"
        "QPushButton:hover{border-image:url(:/icons_svg/close_hover.svg); border:none;}"
        "QPushButton:pressed{border-image:url(:/icons_svg/close_press.svg); border:none;}");
}

QString labelStyle(double fontSize)
{
    return QStringLiteral("QLabel{font-size:%1px;background:transparent; "
                          "font-family:Microsoft YaHei;border:none;color:#6D7582}")
        .arg(fontSize);
}

// There is no %1: arg() fills the lowest marker present first, so %2 takes the radius and %3 the
// font size, in all three states.
QString refreshButtonStyle()
{
    return QStringLiteral(
        "QPushButton { background:#417FF9; border:none; border-radius:%2px;font-size:%3px; "
        "color:#FFFFFF; font-family:Microsoft YaHei;}"
        "QPushButton:hover{background:#608DFA;border:none; border-radius:%2px;font-size:%3px; "
        "color:#FFFFFF; font-family:Microsoft YaHei;}"
        "QPushButton:pressed{background:#1F72F1; border:none; border-radius:%2px;font-size:%3px; "
        "color:#FFFFFF; font-family:Microsoft YaHei;}")
        .arg(QString::number(KLiteStyle::dpiScaled(2.0), 'g', 6),
            QString::number(KLiteStyle::dpiScaled(14.0), 'g', 6));
}

QString separatorStyle()
{
    return QStringLiteral("QWidget {background-color: #D7D9DE;}");
}

QPushButton* createCloseButton(QWidget* page)
{
    auto* close = new QPushButton(page);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFixedSize(scaled(16), scaled(16));
    close->setStyleSheet(closeButtonStyle());
    // A picture button: no focus frame over the cross, and a hand that says it can be pressed.
    close->setFocusPolicy(Qt::NoFocus);
    close->setCursor(Qt::PointingHandCursor);
    return close;
}

// The layout has no parent yet; the caller must install it on a page or add it to another layout,
// which then owns it.
QHBoxLayout* createHeaderLayout()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->setContentsMargins(24, 24, 24, 24);
    return header;
}

QHBoxLayout* createReceiveMsgHeader(QWidget* page, const QString& title, QPushButton* close)
{
    auto* logo = new QLabel(page);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/icons_svg/receiveMsgPane_Logo.svg"))
                        .scaled(KLiteStyle::dpiScaledSize(20, 20), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation));

    auto* titleLabel = new QLabel(title, page);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setStyleSheet(labelStyle(KLiteStyle::dpiScaled(12)));

    QHBoxLayout* header = createHeaderLayout();
    header->addWidget(logo);
    header->addSpacing(scaled(5));
    header->addWidget(titleLabel);
    header->addStretch();
    header->addWidget(close);
    return header;
}

// The rectangles share one path, whose default fill rule is odd-even: where two of them
// overlapped, the common area would stay unpainted.
QPainterPath skeletonShapes(const QVector<QRect>& designRects)
{
    const qreal radius = KLiteStyle::dpiScaled(4.0);
    QPainterPath path;
    for (const QRect& r : designRects) {
        path.addRoundedRect(QRectF(KLiteStyle::dpiScaledRect(r.x(), r.y(), r.width(), r.height())),
            radius, radius, Qt::AbsoluteSize);
    }
    return path;
}

// The position is kept in the page's own coordinates, as dragPanel needs it.
void beginDrag(const QMouseEvent* event, bool& dragging, QPoint& pressPos)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    pressPos = event->pos();
}

// Releasing another button leaves a running left-button drag alone.
void endDrag(const QMouseEvent* event, bool& dragging)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

// A press at (30, 10) and a cursor now at global (530, 210) move the panel to (500, 200). A page
// without a parent moves nothing.
void dragPanel(QWidget* page, const QMouseEvent* event, bool dragging, const QPoint& pressPos)
{
    QWidget* panel = page->parentWidget();
    if (dragging && panel)
        panel->move(event->globalPos() - pressPos);
}

} // namespace PlaceholderParts
