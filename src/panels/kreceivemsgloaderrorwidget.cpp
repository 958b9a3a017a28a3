/*
 * Builds the bubble's error page in init and lets the user move or close the bubble from it. The
 * mouse handlers pass the same dragging and pressPos to PlaceholderParts, so press, move and
 * release work as one gesture on shared state. The close button goes through onCloseWindow to the
 * owner, not to the page itself.
 */
#include "panels/kreceivemsgloaderrorwidget.h"

#include "panels/placeholderparts.h"
#include "zavlite/ui/klitelabel.h"
#include "zavlite/ui/klitestyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

KReceiveMsgLoadErrorWidget::KReceiveMsgLoadErrorWidget(QWidget* parent)
    : KLiteUiDelayInit<QWidget>(parent)
    , owner(parent)
{ }

KReceiveMsgLoadErrorWidget::~KReceiveMsgLoadErrorWidget() = default;

void KReceiveMsgLoadErrorWidget::mousePressEvent(QMouseEvent* event)
{
    PlaceholderParts::beginDrag(event, dragging, pressPos);
}

void KReceiveMsgLoadErrorWidget::mouseReleaseEvent(QMouseEvent* event)
{
    PlaceholderParts::endDrag(event, dragging);
}

void KReceiveMsgLoadErrorWidget::mouseMoveEvent(QMouseEvent* event)
{
    PlaceholderParts::dragPanel(this, event, dragging, pressPos);
}

void KReceiveMsgLoadErrorWidget::init()
{
    // The button is made first because the header takes it as one of its parts.
    QPushButton* close = PlaceholderParts::createCloseButton(this);
    connect(close, &QPushButton::clicked, this, &KReceiveMsgLoadErrorWidget::onCloseWindow);
    QHBoxLayout* header
        = PlaceholderParts::createReceiveMsgHeader(this, tr("device transfer"), close);

    auto* picture = new KLiteLabel(this);
    picture->setObjectName(QStringLiteral("errorPicture"));
    picture->setFixedSize(KLiteStyle::dpiScaledSize(100, 100));
    picture->setPicture(QStringLiteral(":/shared/placeholder/placeholder_errorpage_100.svg"));

    auto* text = new KLiteLabel(tr("page loading error"), this);
    text->setObjectName(QStringLiteral("errorText"));
    text->setStyleSheet(PlaceholderParts::labelStyle(KLiteStyle::dpiScaled(14)));

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(header);
    page->addWidget(picture, 0, Qt::AlignHCenter);
    page->addSpacing(static_cast<int>(KLiteStyle::dpiScaled(8)));
    page->addWidget(text, 0, Qt::AlignHCenter);
    page->addSpacing(static_cast<int>(KLiteStyle::dpiScaled(12)));
    // The stretch takes the height left over, which keeps header, picture and text together at the
    // top instead of spread over the page.
    page->addStretch();
}

void KReceiveMsgLoadErrorWidget::onCloseWindow()
{
    // The QPointer turns null when the bubble is destroyed, so a deleted window is not called.
    if (owner)
        owner->close();
}
