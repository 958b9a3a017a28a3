#pragma once

#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/transferrecords.h"
#include "transfer/crossaccounttransfiledata.h"
#include "zavlite/webview/kxwebviewclickedcontext.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

class KCrossAccountJsObj;
class KLiteShadowBorder;
class KSearchDeviceLoadErrorWidget;
class KSearchDeviceSkeletonWidget;
class KSearchDeviceWebViewContainer;
class QStackedLayout;
class QTimer;

// The window from which the user sends one cloud file to a nearby computer: the "#/share"
// page in a web view, kept informed of the devices discovery finds (each with its last ten
// transfer messages) and of the status of the transfers it started.
class KSearchDeviceWidget : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(KSearchDeviceWidget)
public:
    // The page's wait for its first "ready" before the error page shows.
    static constexpr int LoadTimeoutMs = 10000;
    static const QString DiscoveryKey;

    explicit KSearchDeviceWidget(QWidget* parent = nullptr);
    ~KSearchDeviceWidget() override;

    // Builds the window once for the file in params ("source", "fileId", "fileName",
    // "fileSize"); later calls change nothing.
    void initPanel(const QVariantMap& params);
    QString fileId() const { return m_fileId; }
    void showOnTop();
    bool hasTaskId(const QString& taskId) const { return m_taskIds.contains(taskId); }
    // Passes replies (agree, reject, finish) and cancellations of this panel's transfers on
    // to the page; a finished transfer is stored in the history.
    void updateTaskStatus(
        const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);
    void sendPageEvent(const QString& name, const QString& payload);

Q_SIGNALS:
    void sigCloseSearchDevice(const KSearchDeviceWidget* obj);

public Q_SLOTS:
    void onWebLoadFinish();
    void onLinkClickedEvent(KxWebViewClickedContext context);
    void onSetInternalHosts(QSet<QString> hosts);
    void onReloadBtnClicked();
    void onBrowserCreated();
    void onLoadWebTimeout();
    void onSelectMsgsResult(int taskId, QVariantMap result);
    void onSetSearchId(qulonglong searchId);
    void onSetSearchDeviceTaskId(QString taskId, QString fileId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildWindow(const QVariantMap& params);
    // The container, its bridge object and the page load; once.
    void buildWebView();
    void listenDiscoverService();
    // Handles one discovery record on the panel's thread.
    void handleDiscoveryResult(const SoftBus::Protocol::DiscoverServiceInfoResult& result);
    void queryHistory(
        const SoftBus::Protocol::DiscoverServiceInfoResult& result, const QString& condition);

    QPointer<KCrossAccountJsObj> m_jsObj;
    bool m_inited = false;
    QPointer<KLiteShadowBorder> m_shadowBorder;
    QPointer<KSearchDeviceWebViewContainer> m_container;
    QSet<QString> m_internalHosts;
    QPointer<QStackedLayout> m_pageStack;
    QPointer<KSearchDeviceSkeletonWidget> m_skeletonPage;
    QPointer<KSearchDeviceLoadErrorWidget> m_loadErrorPage;
    QPointer<QTimer> m_loadTimer;
    QMap<int, SoftBus::Protocol::DiscoverServiceInfoResult> m_pendingDevices;
    quint64 m_searchId = 0;
    QString m_fileId;
    QStringList m_taskIds;
    // initPanel's parameters, for the bridge object built with the view.
    QVariantMap m_initData;
    bool m_webViewBuilt = false;
};
