/*
 * Themes a text label and lets it show a picture file instead. setPicture stores the path and
 * renderPicture turns it into a pixmap, through QSvgRenderer for SVG files and through QPixmap for
 * the rest. The stored path is what lets a screen change draw the picture again.
 */
#include "zavlite/ui/klitelabel.h"

#include "zavlite/ui/klitestyle.h"

#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QPixmap svgPicture(QSvgRenderer& renderer, qreal pixelRatio)
{
    // A 24x24 SVG at scale factor 1.5 has a logical size of 36x36; with a pixel ratio of 2 the
    // image below gets 72x72 pixels.
    const QSize logical = (QSizeF(renderer.defaultSize()) * KLiteStyle::scaleFactor()).toSize();
    if (logical.isEmpty())
        return QPixmap();
    QImage image(logical * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    // Marks the enlarged image as dense, so the 72 pixels of the example take up 36 logical ones
    // instead of doubling the label.
    image.setDevicePixelRatio(pixelRatio);
    return QPixmap::fromImage(image);
}

QPixmap bitmapPicture(const QString& path)
{
    const QPixmap pixmap(path);
    const double factor = KLiteStyle::scaleFactor();
    // At factor 1 the pixmap is returned as loaded, because smooth scaling would cost time for no
    // gain.
    if (pixmap.isNull() || qFuzzyCompare(factor, 1.0))
        return pixmap;
    return pixmap.scaled(
        (QSizeF(pixmap.size()) * factor).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

KLiteLabel::KLiteLabel(QWidget* parent)
    : QLabel(parent)
{
    applyTheme();
}

KLiteLabel::KLiteLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    applyTheme();
    setText(text);
}

KLiteLabel::~KLiteLabel() = default;

bool KLiteLabel::setPicture(const QString& path)
{
    m_picturePath = path;
    setAlignment(Qt::AlignCenter);
    renderPicture();
    // renderPicture reports nothing itself; it clears the label on failure, so the label's pixmap
    // tells the outcome.
    return !pixmap(Qt::ReturnByValue).isNull();
}

bool KLiteLabel::event(QEvent* event)
{
    // Moving to a screen of another pixel ratio needs the picture drawn again to stay sharp.
    if (event->type() == QEvent::ScreenChangeInternal && !m_picturePath.isEmpty())
        renderPicture();
    return QLabel::event(event);
}

void KLiteLabel::applyTheme()
{
    setTextFormat(Qt::PlainText);
    QPalette themed = palette();
    themed.setColor(QPalette::WindowText, KLiteStyle::textColor());
    themed.setColor(QPalette::Text, KLiteStyle::textColor());
    setPalette(themed);
    setAutoFillBackground(false);
}

void KLiteLabel::renderPicture()
{
    QPixmap picture;
    // A missing picture leaves the label empty without a word: a skin may lack it on purpose.
    if (QFileInfo::exists(m_picturePath)) {
        const QString suffix = QFileInfo(m_picturePath).suffix().toLower();
        if (suffix == QLatin1String("svg") || suffix == QLatin1String("svgz")) {
            QSvgRenderer renderer(m_picturePath);
            if (renderer.isValid())
                picture = svgPicture(renderer, devicePixelRatioF());
        } else {
            picture = bitmapPicture(m_picturePath);
        }
    }
    // clear() also removes a picture or text shown before, so a failed load does not leave the old
    // content standing.
    if (picture.isNull())
        clear();
    else
        setPixmap(picture);
}
