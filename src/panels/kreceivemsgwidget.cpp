/*
 * Turns transfer messages from other devices into task-status events for the bubble's web page. A
 * message enters through addTask, which drops ignored tasks and those another device holds; it
 * waits in pendingTasks until onInitData marks the page loaded, and processTask then sorts it by
 * type. Requests and cancellations go straight to the page, while a file may first need a cloud
 * lookup, settled by whichever comes first: its answer, its timeout or its eviction. Failed
 * lookups are kept so that the page can ask again. Tables with a size cap are paired with an order
 * list, and the two must change together.
 */
#include "panels/kreceivemsgwidget.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/modulepaths.h"
#include "core/writelog.h"
#include "hostipc/lumoipcmetatypes.h"
#include "panels/kreceivemsgloaderrorwidget.h"
#include "panels/kreceivemsgskeletonwidget.h"
#include "panels/kreceivemsgwebviewcontainer.h"
#include "storage/transferrecord.h"
#include "transfer/kvouchedidentity.h"
#include "zavlite/jsonhelper.h"
#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/ui/klitestyle.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopWidget>
#include <QEvent>
#include <QHash>
#include <QJsonObject>
#include <QKeyEvent>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QWindow>

using CrossAccountTransFile::TransferRecord;
using namespace CrossAccountTransFile::Protocol;

namespace {

// Requests, files, cancellations and failed lookups all reach the page under this one name; the
// taskType inside tells them apart.
const QString kTaskStatusEvent = QStringLiteral("event.crossaccount.update.taskStatus");
const QString kShareInfoFunction = QStringLiteral("KReceiveMsgWidget::onGetShareInfoByIdV5");
// What the page is told when a file's share information could not be had.
constexpr int kTaskTypeShareInfoFailed = 33;

// The file id of a share answer: its "id" rounded to a whole number (halves up), 0 when absent.
// False for a number no 64-bit id can hold, whose rounding would be undefined.
bool readFileId(const QJsonObject& fileInfo, QString& fileId)
{
    // A missing or non-numeric "id" reads as 0 here, so it passes the range check and yields "0".
    const double id = fileInfo.value(QStringLiteral("id")).toDouble();
    // As a double this constant is exactly 2^63, the first value too large for qint64, so the
    // comparison has to be strict.
    constexpr double kLimit = 9223372036854775807.0;
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused as
    // well. fileId is left untouched then.
    if (!(id > -kLimit && id < kLimit))
        return false;
    // Rounding turns 41.5 into "42" and 41.4 into "41".
    fileId = QString::number(qRound64(id));
    return true;
}

// An absent key gives a null string; find() is used because the result is const and operator[] on
// a map would need to insert.
QString resultEntry(const zor::lumo::LumoIpcResult& result, const char* key)
{
    const auto it = result.resultMap.find(key);
    return it == result.resultMap.end() ? QString() : QString::fromStdString(it->second);
}

} // namespace

KReceiveMsgWidget::KReceiveMsgWidget(QWidget* parent)
    : KWebPanel(parent)
{
    // The lookup's answer comes to a slot named by a string, and Qt can only queue such a call
    // when its argument types are registered, so this precedes any request.
    zor::lumo::registerLumoIpcMetaTypes();
}

KReceiveMsgWidget::~KReceiveMsgWidget() = default;

void KReceiveMsgWidget::initBubble()
{
    // A second pass would connect the desktop and focus signals again, and each change would then
    // run its slot twice.
    if (inited)
        return;
    // A window of its own (in the window switcher, able to take the keyboard) that pops up
    // without taking the focus from what the user is doing; the host's shortcut gives it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(tr("Files from nearby computers"));
    setAccessibleName(windowTitle());
    setFixedSize(KLiteStyle::dpiScaledSize(420, 226));
    buildFrame(QStringLiteral("ReceiveMsgWidgetShadowBorder"), new KReceiveMsgSkeletonWidget(this),
        new KReceiveMsgLoadErrorWidget(this));

    // The desktop widget still reports every change of the screens and their work areas in
    // one place; its signals are connected by name, as their typed forms are deprecated.
    if (QDesktopWidget* desktop = QApplication::desktop()) {
        connect(desktop, SIGNAL(resized(int)), this, SLOT(onDesktopSizeChanged()));
        connect(desktop, SIGNAL(workAreaResized(int)), this, SLOT(onDesktopSizeChanged()));
        connect(desktop, SIGNAL(screenCountChanged(int)), this, SLOT(onDesktopSizeChanged()));
    }
    // A dialog of the host takes the focus when it opens; queued, so that it has its place.
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
        &KReceiveMsgWidget::onFocusWindowChanged, Qt::QueuedConnection);
}

KxWebViewContainer* KReceiveMsgWidget::createContainer()
{
    return new KReceiveMsgWebViewContainer(this);
}

QString KReceiveMsgWidget::pagePath() const
{
    return bubblePagePath();
}

// Places the bubble on the primary screen, inside the area left free by taskbars. With no screen
// at all it stays where it was.
void KReceiveMsgWidget::moveToCorner()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    setGeometry(
        QRect(clearCornerOf(screen->availableGeometry(), size(), hostWindowFrames()), size()));
}

QPoint KReceiveMsgWidget::clearCornerOf(
    const QRect& workArea, const QSize& size, const QList<QRect>& hostWindows)
{
    // For a work area of 1920x1040 at (0,0) and a bubble of 420x226 this is (1499, 813). The left
    // and top corners add 1 so that they keep the same one-pixel gap there.
    const QPoint bottomRight = cornerOf(workArea, size);
    const QPoint corners[] = { bottomRight, { workArea.left() + 1, bottomRight.y() },
        { bottomRight.x(), workArea.top() + 1 }, { workArea.left() + 1, workArea.top() + 1 } };
    QPoint best = bottomRight;
    // -1 means that no corner has been measured yet, so the first one is always taken, even when
    // it is fully covered.
    qint64 bestCovered = -1;
    for (const QPoint& corner : corners) {
        const QRect bubble(corner, size);
        qint64 covered = 0;
        for (const QRect& window : hostWindows) {
            // Without an overlap the intersection is a null rectangle of width and height 0, which
            // adds nothing. Windows lying over each other are each counted, so the sum can exceed
            // the bubble's own area.
            const QRect overlap = bubble.intersected(window);
            covered += qint64(overlap.width()) * overlap.height();
        }
        // The strict comparison leaves a tie with the earlier corner: under one maximized window
        // all four have 420 * 226 = 94920 pixels covered, and the bubble stays at the bottom
        // right.
        if (bestCovered < 0 || covered < bestCovered) {
            best = corner;
            bestCovered = covered;
        }
    }
    return best;
}

QList<QRect> KReceiveMsgWidget::hostWindowFrames()
{
    QList<QRect> frames;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        const Qt::WindowType type = window->windowType();
        // Other panels of this kind, the bubble itself included, must not count, or the bubble
        // would flee from its own frame. Tooltips and popups vanish too soon to be worth moving
        // for.
        const bool ownOrTransient = qobject_cast<const KWebPanel*>(window) || type == Qt::ToolTip
            || type == Qt::Popup || type == Qt::Desktop;
        if (ownOrTransient || !window->isVisible() || window->isMinimized())
            continue;
        frames.append(window->frameGeometry());
    }
    return frames;
}

void KReceiveMsgWidget::onFocusWindowChanged()
{
    // A hidden bubble needs no move, as addTask places it again whenever it shows it.
    if (isVisible())
        moveToCorner();
}

QPoint KReceiveMsgWidget::cornerOf(const QRect& workArea, const QSize& size)
{
    // right() and bottom() are the last pixels inside.
    return { workArea.right() - size.width(), workArea.bottom() - size.height() };
}

void KReceiveMsgWidget::onDesktopSizeChanged()
{
    if (isVisible())
        moveToCorner();
}

void KReceiveMsgWidget::onResized()
{
    if (isVisible())
        moveToCorner();
}

void KReceiveMsgWidget::onWebLoadFinish()
{
    stopLoadTimer();
    // With this as the context object, the delayed call is dropped if the bubble is destroyed
    // first.
    QTimer::singleShot(LoadedDelayMs, this, &KReceiveMsgWidget::onInitData);
}

void KReceiveMsgWidget::onInitData()
{
    // Set before the waiting tasks are handled, so that a message coming in meanwhile goes to
    // processTask instead of into a list that is not drained again here.
    loaded = true;
    // The list is copied and emptied first, so the loop does not depend on pendingTasks staying
    // unchanged. Tasks go out in the order they arrived.
    const QList<Task> waiting = pendingTasks;
    pendingTasks.clear();
    for (const Task& task : waiting)
        processTask(task);
    showWebView();
    if (container)
        container->setFocusPolicy(Qt::StrongFocus);
    // If the window became active while the loading page was still up, changeEvent found no web
    // view to focus, so the attempt is repeated now that the view is shown.
    if (isActiveWindow())
        focusPage();
}

// Does nothing while another page of the stack, such as the loading page, is in front: the focus
// must not go to a view the user cannot see.
void KReceiveMsgWidget::focusPage()
{
    QWidget* view = container ? container->getWebView() : nullptr;
    if (view && pageStack && pageStack->currentWidget() == view)
        view->setFocus(Qt::ActiveWindowFocusReason);
}

// Given the focus (the host's shortcut, the window switcher, a click), the page has it: the page
// puts it on the newest request.
void KReceiveMsgWidget::changeEvent(QEvent* event)
{
    KWebPanel::changeEvent(event);
    // The event also arrives when the window loses activation, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        focusPage();
}

// The page answers Escape itself (declining); one it left alone must not hide the bubble
// without telling the page, as a plain dialog would.
void KReceiveMsgWidget::closeEvent(QCloseEvent* event)
{
    // True means the close has been dealt with, and the base class must not act on it again.
    if (handOverClose(event))
        return;
    KWebPanel::closeEvent(event);
}

void KReceiveMsgWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event also keeps it from travelling on to a parent widget.
        event->accept();
        return;
    }
    KWebPanel::keyPressEvent(event);
}

// Builds the key shared by the ignored tasks and the failed lookups. The separator keeps ("1",
// "23") and ("12", "3") apart, which plain joining would both turn into "123".
QString KReceiveMsgWidget::pairKey(const QString& deviceId, const QString& taskId)
{
    return deviceId + QLatin1Char('\n') + taskId;
}

// Not a pure test: the first message that names a task id records its device as the holder, so
// call it only for messages that are to be accepted.
bool KReceiveMsgWidget::isHeldBySender(const Task& task)
{
    const QString& taskId = task.transInfo.taskId;
    const QString& deviceId = task.deviceInfo.identify_info.device_id;
    const auto holder = m_taskHolders.constFind(taskId);
    if (holder == m_taskHolders.constEnd()) {
        m_taskHolders.insert(taskId, deviceId);
        m_taskHolderOrder.append(taskId);
        // Age counts from the first message of a task; later ones do not renew it. Once an id has
        // dropped out, the next device to name it becomes its holder.
        while (m_taskHolderOrder.size() > MaxKnownTasks)
            m_taskHolders.remove(m_taskHolderOrder.takeFirst());
        return true;
    }
    if (*holder == deviceId)
        return true;
    writeLog(QStringLiteral("taskId:%1 deviceId:%2 the task belongs to another device, dropped")
                 .arg(taskId, deviceId),
        QStringLiteral("KReceiveMsgWidget::addTask"));
    return false;
}

void KReceiveMsgWidget::addTask(
    const CrossAccountTransFileData& transInfo, const SoftBus::Protocol::DeviceInfo& deviceInfo)
{
    // Two keys are tried: the sender's own, and the one with an empty device id that
    // onSetIgnoreTaskId stores for a task no device held at that time. Testing this before
    // isHeldBySender keeps an ignored message from claiming the id or bringing up the bubble.
    if (m_ignoredTasks.contains(pairKey(deviceInfo.identify_info.device_id, transInfo.taskId))
        || m_ignoredTasks.contains(pairKey(QString(), transInfo.taskId)))
        return;
    if (!isHeldBySender({ transInfo, deviceInfo }))
        return;
    show();
    moveToCorner();
    if (loaded) {
        processTask({ transInfo, deviceInfo });
        return;
    }
    // The page cannot take events yet, so the task waits for onInitData. The bounds are checked
    // after each single append, which is why dropping one task is enough to restore them.
    pendingTasks.append({ transInfo, deviceInfo });
    dropOverflowingTasks(deviceInfo.identify_info.device_id);
}

// One device's flood pushes out only its own oldest waiting tasks; past the total, the device
// with the most waiting gives up its oldest.
void KReceiveMsgWidget::dropOverflowingTasks(const QString& deviceId)
{
    QHash<QString, int> perDevice;
    for (const Task& task : qAsConst(pendingTasks))
        ++perDevice[task.deviceInfo.identify_info.device_id];
    QString victim;
    // The sender's own limit comes first: its 17th waiting task costs it its oldest one, however
    // few tasks wait in total.
    if (perDevice.value(deviceId) > MaxPendingTasksPerDevice) {
        victim = deviceId;
    } else if (pendingTasks.size() > MaxPendingTasks) {
        // With four devices at 16 tasks each, a fifth device's first task makes 65; one of the
        // four loses its oldest and the newcomer keeps its place. Among equal counts the hash
        // order decides.
        for (auto it = perDevice.cbegin(); it != perDevice.cend(); ++it) {
            if (victim.isNull() || it.value() > perDevice.value(victim))
                victim = it.key();
        }
    } else {
        return;
    }
    // New tasks are appended, so the first match from the front is the victim's oldest.
    for (int i = 0; i < pendingTasks.size(); ++i) {
        if (pendingTasks.at(i).deviceInfo.identify_info.device_id == victim) {
            writeLog(QStringLiteral("too many waiting tasks, dropped taskId:%1 deviceId:%2")
                         .arg(pendingTasks.at(i).transInfo.taskId, victim),
                QStringLiteral("KReceiveMsgWidget::addTask"));
            pendingTasks.removeAt(i);
            return;
        }
    }
}

// Runs only once the page is loaded, either directly from addTask or from onInitData for tasks
// that waited. Types not listed here are ignored.
void KReceiveMsgWidget::processTask(const Task& task)
{
    switch (task.transInfo.taskType) {
    case MsgType::RequestTransFile:
    case MsgType::CancelTransFile:
        raiseTaskStatus(task);
        return;
    case MsgType::SendTransFile: {
        // Only this user's own other computer hands over a file id of this user's space; from
        // anyone else the file is what the cloud gives for the share.
        const QString ownAccount = currentUserId();
        const KVouchedIdentity sender = KVouchedIdentity::of(task.deviceInfo);
        // The empty check matters when nobody is signed in: currentUserId() is empty then and must
        // not match a sender whose account is empty too. An account counts only when it is vouched
        // for.
        if (!ownAccount.isEmpty() && sender.isVouched() && sender.account() == ownAccount)
            fileReceived(task);
        else
            requestShareInfo(task);
        return;
    }
    default:
        return;
    }
}

// Only a file that can be had counts in the history: a failed lookup is no file received.
void KReceiveMsgWidget::fileReceived(const Task& task)
{
    raiseTaskStatus(task);
    storeHistory(task.deviceInfo, TransferRecord::ReceivedFile, task.transInfo.data.fname);
}

// Sends the task as it stands, so its type and file fields must be final before the call.
void KReceiveMsgWidget::raiseTaskStatus(const Task& task)
{
    sendPageEvent(kTaskStatusEvent, toTaskStatusJson(task.transInfo, task.deviceInfo));
}

void KReceiveMsgWidget::requestShareInfo(const Task& task)
{
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy) {
        // Reported as an ordinary failed lookup, so the page can ask again once the service is
        // there.
        raiseShareInfoFailed(task);
        return;
    }
    zor::lumo::LumoIpcArg arg;
    arg.method = "getShareInfoByIdV5";
    arg.argMap["id"] = task.transInfo.data.cid.toStdString();
    // The generic argument holds only a type name and a pointer to arg, which lives until this
    // method returns. The answer is delivered to the slot of the given name and matched by the
    // returned id.
    const QString requestId = proxy->asyncCall(QStringLiteral("lumoIpcCall"),
        QGenericArgument("LumoIpcArg", &arg), this, QStringLiteral("onGetShareInfoByIdV5"));
    // Without an id no answer could be matched to the task, so it fails now instead of waiting for
    // the timeout.
    if (requestId.isEmpty()) {
        raiseShareInfoFailed(task);
        return;
    }
    // An id may stand in the order list only once; a repeated one replaces its task and keeps its
    // place.
    if (!pendingShareRequests.contains(requestId))
        m_shareRequestOrder.append(requestId);
    pendingShareRequests.insert(requestId, task);
    // The timer is not stopped when the answer arrives; it then finds no entry for its id and does
    // nothing.
    QTimer::singleShot(
        m_shareLookupTimeoutMs, this, [this, requestId] { onShareLookupTimedOut(requestId); });
    // The answer and the timer of an evicted request may still come; both find no entry and are
    // ignored.
    while (m_shareRequestOrder.size() > MaxPendingShareRequests) {
        const QString oldest = m_shareRequestOrder.takeFirst();
        writeLog(QStringLiteral("too many share requests, dropped requestId:%1").arg(oldest),
            QStringLiteral("KReceiveMsgWidget::requestShareInfo"));
        pendingShareRequests.remove(oldest);
    }
}

// Empty both when there is no service proxy and when nobody is signed in; callers treat the two
// alike.
QString KReceiveMsgWidget::currentUserId()
{
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy || !proxy->isLogined())
        return QString();
    KCloudUserInfo info;
    proxy->getUserInfo(info);
    return info.userId;
}

void KReceiveMsgWidget::onGetShareInfoByIdV5(
    bool bOk, QString requestId, zor::lumo::LumoIpcResult result)
{
    const QString apiResult = resultEntry(result, "apiResult");
    const QString response = resultEntry(result, "response");
    writeLog(QStringLiteral("bOk:%1 result.state:%2 apiResult:%3")
                 .arg(QString::number(bOk ? 1 : 0), QString::number(result.code), apiResult),
        kShareInfoFunction);
    // An id that is gone has already been settled or evicted. Ignoring it keeps the page from
    // hearing two outcomes for one lookup.
    const auto it = pendingShareRequests.find(requestId);
    if (it == pendingShareRequests.end())
        return;
    // Copied before the erase, which invalidates the iterator.
    Task task = it.value();
    pendingShareRequests.erase(it);
    m_shareRequestOrder.removeOne(requestId);

    // Success needs every step to hold: the call, the result code, the word "ok" in any letter
    // case, a non-empty "fileinfo" and an id in range. Whatever falls short reaches the failure
    // report at the end.
    if (bOk && result.code == zor::lumo::LumoIpcResultCode::Succeeded) {
        const QJsonObject answer = JsonHelper::convertStringToQJson(response);
        const QString word = answer.value(QStringLiteral("result")).toString();
        if (word.toLower() == QLatin1String("ok")) {
            const QJsonObject fileInfo = answer.value(QStringLiteral("fileinfo")).toObject();
            QString fileId;
            if (!fileInfo.isEmpty() && readFileId(fileInfo, fileId)) {
                // The cloud's id and name replace whatever the sender put there, before the page
                // and the history see the task.
                task.transInfo.data.fid = fileId;
                task.transInfo.data.fname = fileInfo.value(QStringLiteral("fname")).toString();
                fileReceived(task);
                writeLog(QStringLiteral("fileId:%1 fileName:%2")
                             .arg(task.transInfo.data.fid, task.transInfo.data.fname),
                    kShareInfoFunction);
                return;
            }
            writeLog(fileInfo.isEmpty() ? QStringLiteral("fileInfoObj is empty")
                                        : QStringLiteral("fileInfoObj id out of range"),
                kShareInfoFunction);
        } else {
            writeLog(QStringLiteral("result:%1").arg(word), kShareInfoFunction);
        }
    }
    raiseShareInfoFailed(task);
}

void KReceiveMsgWidget::onShareLookupTimedOut(const QString& requestId)
{
    const auto it = pendingShareRequests.find(requestId);
    if (it == pendingShareRequests.end())
        return;
    const Task task = it.value();
    // Removing the entry makes an answer that comes later a no-op; the task lives on among the
    // failed lookups.
    pendingShareRequests.erase(it);
    m_shareRequestOrder.removeOne(requestId);
    writeLog(QStringLiteral("taskId:%1 the share lookup was not answered in time")
                 .arg(task.transInfo.taskId),
        kShareInfoFunction);
    raiseShareInfoFailed(task);
}

// Takes the task by value because it changes the type for the page while the stored copy keeps the
// original.
void KReceiveMsgWidget::raiseShareInfoFailed(Task task)
{
    const QString key = pairKey(task.deviceInfo.identify_info.device_id, task.transInfo.taskId);
    if (!m_failedLookups.contains(key))
        m_failedOrder.append(key);
    // Stored before the type becomes 33: a retry that succeeds raises this copy, and the page must
    // then see a received file, not another failure.
    m_failedLookups.insert(key, task);
    while (m_failedOrder.size() > MaxFailedLookups)
        m_failedLookups.remove(m_failedOrder.takeFirst());
    task.transInfo.taskType = kTaskTypeShareInfoFailed;
    raiseTaskStatus(task);
}

void KReceiveMsgWidget::onRetryTask(QString taskId, QString deviceId)
{
    // The page names the task first, the key starts with the device; swapping them would never
    // find an entry.
    const QString key = pairKey(deviceId, taskId);
    const auto it = m_failedLookups.find(key);
    if (it == m_failedLookups.end()) {
        writeLog(
            QStringLiteral("taskId:%1 deviceId:%2 no failed lookup to retry").arg(taskId, deviceId),
            QStringLiteral("KReceiveMsgWidget::onRetryTask"));
        return;
    }
    const Task task = it.value();
    // Removed before the new request, so a second click finds nothing and starts no parallel
    // lookup. Should the retry fail too, raiseShareInfoFailed stores the task again.
    m_failedLookups.erase(it);
    m_failedOrder.removeOne(key);
    requestShareInfo(task);
}

// Takes task ids separated by commas. With "77,78", where dev1 holds 77 and no device holds 78, it
// stores "dev1\n77" and "\n78"; addTask consults these for messages that arrive afterwards.
void KReceiveMsgWidget::onSetIgnoreTaskId(QString taskIdList)
{
    for (const QString& taskId : taskIdList.split(QLatin1Char(','))) {
        // A task id no device holds yet is ignored whoever names it.
        const QString key = pairKey(m_taskHolders.value(taskId), taskId);
        // A pair already ignored keeps its place in the order; naming it again does not make it
        // newer.
        if (m_ignoredTasks.contains(key))
            continue;
        m_ignoredTasks.insert(key);
        m_ignoredOrder.append(key);
        while (m_ignoredOrder.size() > MaxKnownTasks)
            m_ignoredTasks.remove(m_ignoredOrder.takeFirst());
    }
}
