/*
 * Shows the load-failure page and turns its two buttons into actions on the panel. Refresh is
 * passed on as reloadBtnClicked, which the panel answers by refreshing its web view, while close
 * goes straight to the owner. The three mouse handlers share dragging and pressPos, which carry a
 * drag from press to release.
 */
#include "panels/ksearchdeviceloaderrorwidget.h"

#include "panels/placeholderparts.h"
#include "zavlite/ui/klitelabel.h"
#include "zavlite/ui/klitestyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

int scaled(double designPixels)
{
    // The cast drops the fraction: a scaled value of 162.5 becomes 162.
    return static_cast<int>(KLiteStyle::dpiScaled(designPixels));
}

} // namespace

// The widgets are not created here but in init(). The owner is held apart from the parent link, so
// it still names the panel if this page is given another parent.
KSearchDeviceLoadErrorWidget::KSearchDeviceLoadErrorWidget(QWidget* parent)
    : KLiteUiDelayInit<QWidget>(parent)
    , owner(parent)
{ }

KSearchDeviceLoadErrorWidget::~KSearchDeviceLoadErrorWidget() = default;

void KSearchDeviceLoadErrorWidget::mousePressEvent(QMouseEvent* event)
{
    PlaceholderParts::beginDrag(event, dragging, pressPos);
}

void KSearchDeviceLoadErrorWidget::mouseReleaseEvent(QMouseEvent* event)
{
    PlaceholderParts::endDrag(event, dragging);
}

void KSearchDeviceLoadErrorWidget::mouseMoveEvent(QMouseEvent* event)
{
    PlaceholderParts::dragPanel(this, event, dragging, pressPos);
}

void KSearchDeviceLoadErrorWidget::init()
{
    auto* picture = new KLiteLabel(this);
    picture->setObjectName(QStringLiteral("errorPicture"));
    picture->setFixedSize(KLiteStyle::dpiScaledSize(100, 100));
    picture->setPicture(QStringLiteral(":/shared/placeholder/placeholder_errorpage_100.svg"));

    auto* text = new KLiteLabel(tr("page loading error, please click refresh to retry"), this);
    text->setObjectName(QStringLiteral("errorText"));
    text->setStyleSheet(PlaceholderParts::labelStyle(KLiteStyle::dpiScaled(14)));

    auto* refresh = new QPushButton(tr("web refresh"), this);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setFixedSize(KLiteStyle::dpiScaledSize(80, 32));
    refresh->setStyleSheet(PlaceholderParts::refreshButtonStyle());
    refresh->setCursor(Qt::PointingHandCursor);
    // Joins signal to signal, so this page needs no knowledge of the web view.
    connect(refresh, &QPushButton::clicked, this, &KSearchDeviceLoadErrorWidget::reloadBtnClicked);

    QPushButton* close = PlaceholderParts::createCloseButton(this);
    connect(close, &QPushButton::clicked, this, &KSearchDeviceLoadErrorWidget::onCloseWindow);

    QHBoxLayout* header = PlaceholderParts::createHeaderLayout();
    header->addStretch();
    header->addWidget(close);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    // With the layout's own spacing at zero, the gaps below are exactly the ones added by hand.
    page->setSpacing(0);
    page->addLayout(header);
    page->addSpacing(scaled(130));
    page->addWidget(picture, 0, Qt::AlignHCenter);
    page->addSpacing(scaled(8));
    page->addWidget(text, 0, Qt::AlignHCenter);
    page->addSpacing(scaled(12));
    page->addWidget(refresh, 0, Qt::AlignHCenter);
    // Takes up the remaining height, which keeps the content at its set distance from the header.
    page->addStretch();
}

void KSearchDeviceLoadErrorWidget::onCloseWindow()
{
    // The guarded pointer is null when no parent was given or the panel is already destroyed; the
    // click then does nothing.
    if (owner)
        owner->close();
}
