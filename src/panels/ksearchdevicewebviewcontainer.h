#pragma once

#include "zavlite/webview/iwebviewcontainerfactory.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QPointer>
#include <QWidget>

// The search panel's web view container; popups of its page get a container of the same kind.
class KSearchDeviceWebViewContainer : public KxWebViewContainer, public IWebViewContainerFactory
{
    Q_OBJECT
    Q_DISABLE_COPY(KSearchDeviceWebViewContainer)
public:
    explicit KSearchDeviceWebViewContainer(QWidget* widget);
    ~KSearchDeviceWebViewContainer() override;

    // For the same widget, or for none once that widget is gone.
    KxWebViewContainer* createWebViewContainer() override;

private:
    QPointer<QWidget> m_widget;
};
