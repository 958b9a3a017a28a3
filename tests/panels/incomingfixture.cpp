/*
 * Builds the devices and messages a test sends, hands them to the manager by slot name, and waits
 * for what follows. Windows build their web view some time after they are created, so the helpers
 * poll for it before they follow a page or report it ready.
 */
#include "incomingfixture.h"

#include "support/historyreader.h"
#include "support/waituntil.h"

#include <QMetaObject>
#include <QStackedLayout>

using CrossAccountTransFile::Protocol::CrossAccountTransFileData;
using SoftBus::Protocol::DeviceInfo;

// An empty userId gives a device that is not vouched for. Otherwise the single arg call fills both
// %1 places: "bob" gives account "bob" and accountName "Name of bob".
DeviceInfo IncomingFixture::peer(const QString& deviceId, const QString& userId)
{
    DeviceInfo device;
    device.identify_info.user_id = userId;
    device.identify_info.device_id = deviceId;
    device.identify_info.device_name = QStringLiteral("PC ") + deviceId;
    device.client_info.type = QStringLiteral("pc");
    device.os_info.type = QStringLiteral("linux");
    // As the service writes it: a named account is one its cloud vouches for.
    device.ext = userId.isEmpty()
        ? QStringLiteral(R"({"vouched":false})")
        : QStringLiteral(R"({"vouched":true,"account":"%1","accountName":"Name of %1"})")
              .arg(userId);
    return device;
}

CrossAccountTransFileData IncomingFixture::message(const QString& cmd, const QString& taskId)
{
    CrossAccountTransFileData record;
    record.cmd = cmd;
    record.taskType = CrossAccountTransFile::Protocol::taskTypeFromCmd(cmd);
    record.taskId = taskId;
    return record;
}

void IncomingFixture::deliver(
    const CrossAccountTransFileData& transInfo, const DeviceInfo& deviceInfo)
{
    // The type names in Q_ARG must match the slot's signature, or invokeMethod finds no slot and
    // returns false. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_manager.get(), "onTaskStatusChange",
        Q_ARG(CrossAccountTransFile::Protocol::CrossAccountTransFileData, transInfo),
        Q_ARG(SoftBus::Protocol::DeviceInfo, deviceInfo)));
}

KSearchDeviceWidget* IncomingFixture::openPanel(const QString& fileId)
{
    const bool invoked = QMetaObject::invokeMethod(m_manager.get(), "showSearchDevicePanel",
        Q_ARG(QString, QStringLiteral("test")), Q_ARG(QString, fileId),
        Q_ARG(QString, QStringLiteral("a.docx")), Q_ARG(QString, QStringLiteral("10")));
    EXPECT_TRUE(invoked);
    for (KSearchDeviceWidget* panel : m_manager->searchPanels()) {
        if (panel->fileId() == fileId)
            return follow(fileId, panel) ? panel : nullptr;
    }
    return nullptr;
}

bool IncomingFixture::follow(const QString& label, QWidget* window)
{
    // The check below is an EXPECT because ASSERT cannot be used in a function that returns a
    // value; callers have to test the result.
    const bool built = waitUntil([window] { return window->findChild<KxWebViewContainer*>(); });
    EXPECT_TRUE(built) << "no web view in " << label.toStdString();
    return built && m_pageEvents.follow(label, window);
}

bool IncomingFixture::showsWebView(QWidget* window)
{
    auto* stack = window->findChild<QStackedLayout*>();
    auto* container = window->findChild<KxWebViewContainer*>();
    return stack && container && stack->currentWidget() == container->getWebView();
}

bool IncomingFixture::makeReady(KReceiveMsgWidget* bubble)
{
    if (!waitUntil([bubble] { return bubble->findChild<KxWebViewContainer*>(); }))
        return false;
    // Stands in for the page's own report. The switch to the web view may come later, hence the
    // second wait.
    bubble->onWebLoadFinish();
    return waitUntil([bubble] { return showsWebView(bubble); });
}

CrossAccountTransFile::TransferRecordList IncomingFixture::history()
{
    HistoryReader reader;
    // A failed expectation does not stop the function, so an empty list means "nothing stored"
    // only when no failure was reported.
    EXPECT_TRUE(reader.startAll(*m_manager)) << "the store took the query";
    EXPECT_TRUE(waitUntil([&reader] { return reader.answered(); })) << "the store did not answer";
    return reader.rows();
}
