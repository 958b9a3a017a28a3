#pragma once

#include "panels/kwebpanel.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/transferrecords.h"
#include "transfer/crossaccounttransfiledata.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

class KSearchDeviceLoadErrorWidget;
class KSearchDeviceSkeletonWidget;

// The window from which the user sends one cloud file to a nearby computer: the "#/share"
// page in a web view, kept informed of the devices discovery finds (each with its last ten
// transfer messages) and of the status of the transfers it started.
class KSearchDeviceWidget : public KWebPanel
{
    Q_OBJECT
    Q_DISABLE_COPY(KSearchDeviceWidget)
public:
    static const QString DiscoveryKey;
    // How many transfers a panel remembers; past that the oldest is forgotten.
    static constexpr int MaxTaskIds = 256;
    // Each further panel over the same window is moved this far down and right (design pixels),
    // wrapping after CascadeSteps.
    static constexpr int CascadeStep = 24;
    static constexpr int CascadeSteps = 8;

    // Where a panel of that size goes: centred over the host window's frame (the work area's
    // centre without one), moved by the cascade step times index, kept inside the work area.
    static QPoint placeOver(
        const QRect& hostFrame, const QRect& workArea, const QSize& size, int index, int step);

    explicit KSearchDeviceWidget(QWidget* parent = nullptr);
    ~KSearchDeviceWidget() override;

    // Builds the window once for the file in params ("source", "fileId", "fileName",
    // "fileSize"); later calls change nothing.
    void initPanel(const QVariantMap& params);
    QString fileId() const { return m_fileId; }
    void showOnTop();
    // The host's window the panel belongs to: the window system keeps the panel above it (a
    // transient window of it), and it opens over it. Not a Qt parent: the host's style sheet
    // would restyle the panel, and closing the host's window would delete it unasked.
    void setHostWindow(QWidget* host);
    QWidget* hostWindow() const { return m_host.data(); }
    // Moves the window over its host window (or the screen's centre without one), the
    // index-th of the panels over it.
    void placeOverHost(int index);
    bool hasTaskId(const QString& taskId) const { return taskIds.contains(taskId); }
    // Passes replies (agree, reject, finish) and cancellations of this panel's transfers on
    // to the page; a finished transfer is stored in the history.
    void updateTaskStatus(
        const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);

Q_SIGNALS:
    void sigCloseSearchDevice(const KSearchDeviceWidget* obj);

public Q_SLOTS:
    void onWebLoadFinish();
    void onReloadBtnClicked();
    void onSelectMsgsResult(int taskId, QVariantMap result);
    void onSetSearchId(qulonglong id);
    void onSetSearchDeviceTaskId(QString taskId, QString forFileId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    KxWebViewContainer* createContainer() override;
    QString pagePath() const override;

private:
    void takeKeyboard();
    void listenDiscoverService();
    // Handles one discovery record on the panel's thread.
    void handleDiscoveryResult(const SoftBus::Protocol::DiscoverServiceInfoResult& result);
    void queryHistory(
        const SoftBus::Protocol::DiscoverServiceInfoResult& result, const QString& condition);

    QMap<int, SoftBus::Protocol::DiscoverServiceInfoResult> pendingDevices;
    quint64 searchId = 0;
    // Named apart from the accessor fileId().
    QString m_fileId;
    QString m_fileName;
    QStringList taskIds;
    QPointer<QWidget> m_host;
};
