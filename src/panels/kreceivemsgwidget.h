#pragma once

#include "lumoipc_types.h"
#include "panels/kwebpanel.h"
#include "softbus/protocol/devicerecords.h"
#include "transfer/crossaccounttransfiledata.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QStringList>

// The always-on-top window at the corner of the work area that shows the "#/bubble" page with
// the transfers other devices address to this computer: requests, files and cancellations. A
// file is first looked up on the cloud by its share id, unless the service vouches that the
// sender is signed in to this computer's own account. Closing only hides it; the next task shows
// it again. It pops up without taking the focus; given the focus (the host's shortcut, the window
// switcher) its page takes the keys.
class KReceiveMsgWidget : public KWebPanel
{
    Q_OBJECT
    Q_DISABLE_COPY(KReceiveMsgWidget)
public:
    // One incoming transfer message and the device that sent it.
    struct Task
    {
        CrossAccountTransFile::Protocol::CrossAccountTransFileData transInfo;
        SoftBus::Protocol::DeviceInfo deviceInfo;
    };

    // A peer can send without end: past these, the oldest waiting task or share request is
    // dropped (with a log line); one device holds at most MaxPendingTasksPerDevice of the tasks.
    static constexpr int MaxPendingTasks = 64;
    static constexpr int MaxPendingTasksPerDevice = 16;
    static constexpr int MaxPendingShareRequests = 64;
    static constexpr int LoadedDelayMs = 10;
    // How many task ids the bubble remembers the device of, and how many (device, task) pairs it
    // keeps ignoring; past these the oldest go.
    static constexpr int MaxKnownTasks = 1024;
    // A share lookup not answered by then has failed (taskType 33): the service's cloud request
    // gives up after 10 s and the host's channel holds a call for at most 10 s more.
    static constexpr int ShareLookupTimeoutMs = 30000;
    // Failed lookups kept for a retry; past this the oldest go.
    static constexpr int MaxFailedLookups = 64;

    explicit KReceiveMsgWidget(QWidget* parent = nullptr);
    ~KReceiveMsgWidget() override;

    // Builds the window once and starts following the desktop's geometry.
    void initBubble();
    // A request (30), file (31) or cancellation (32) from another device.
    void addTask(const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);
    // Where a bubble of that size goes in the work area: its bottom-right corner, one pixel short
    // of the right and bottom edges.
    static QPoint cornerOf(const QRect& workArea, const QSize& size);
    // The corner of the work area (bottom-right, bottom-left, top-right, top-left, the first of
    // those that tie) where a bubble of that size covers the least of the host's windows.
    static QPoint clearCornerOf(
        const QRect& workArea, const QSize& size, const QList<QRect>& hostWindows);
    void setShareLookupTimeoutMs(int timeoutMs) { m_shareLookupTimeoutMs = timeoutMs; }

public Q_SLOTS:
    void onWebLoadFinish();
    void onSetIgnoreTaskId(QString taskIdList);
    // The page asks for the share of a task whose lookup failed once more.
    void onRetryTask(QString taskId, QString deviceId);
    void onGetShareInfoByIdV5(bool bOk, QString requestId, zor::lumo::LumoIpcResult result);
    void onDesktopSizeChanged();
    void onResized();
    void onInitData();
    // A window of the host opened or took the focus: the bubble keeps clear of it.
    void onFocusWindowChanged();

protected:
    KxWebViewContainer* createContainer() override;
    QString pagePath() const override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The window system's close (Alt+F4) goes through the page: unanswered requests are
    // dismissed, so their senders hear it.
    void closeEvent(QCloseEvent* event) override;

private:
    void moveToCorner();
    // The host's shown windows, the module's own left out.
    static QList<QRect> hostWindowFrames();
    // The page takes the keys once it is shown.
    void focusPage();
    void dropOverflowingTasks(const QString& deviceId);
    void processTask(const Task& task);
    void requestShareInfo(const Task& task);
    void raiseTaskStatus(const Task& task);
    // The file of the task can be had: the page hears it (31) and the history keeps it.
    void fileReceived(const Task& task);
    // The page hears that the file of the task cannot be had (taskType 33).
    void raiseShareInfoFailed(Task task);
    void onShareLookupTimedOut(const QString& requestId);
    static QString currentUserId();
    // Whether the message's task id belongs to its device; the first device to name a task id
    // holds it. A message for a task another device holds is dropped with a log line.
    bool isHeldBySender(const Task& task);
    static QString pairKey(const QString& deviceId, const QString& taskId);

    bool loaded = false;
    // Tasks are told apart by (device id, task id): another computer naming the same task id
    // neither joins a card nor unblocks an ignored one.
    QHash<QString, QString> m_taskHolders;
    QStringList m_taskHolderOrder;
    QSet<QString> m_ignoredTasks;
    QStringList m_ignoredOrder;
    QMap<QString, Task> pendingShareRequests;
    // The order the share requests were placed in, oldest first, for the bound.
    QStringList m_shareRequestOrder;
    QList<Task> pendingTasks;
    QHash<QString, Task> m_failedLookups;
    QStringList m_failedOrder;
    int m_shareLookupTimeoutMs = ShareLookupTimeoutMs;
};
