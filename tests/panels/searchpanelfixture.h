#pragma once

#include "core/kcrossaccounttransfermgr.h"
#include "panels/ksearchdevicewidget.h"
#include "support/processchannel.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Receives store answers by name, as a panel does.
class StoreWaiter : public QObject
{
    Q_OBJECT
public:
    int answers = 0;
    Q_INVOKABLE void onResult(int taskId, const QVariantMap& result)
    {
        Q_UNUSED(taskId)
        Q_UNUSED(result)
        ++answers;
    }
};

// A signed-in user with a manager and one search panel built for a file, its page installed
// beside the test binary as the module's page bundle.
class SearchPanelFixture : public ::testing::Test
{
public:
    // Puts the test page where the panel loads it from, or takes it away.
    static void installPage(bool present);
    static QVariantMap fileParams(const QString& fileId);

protected:
    static void SetUpTestSuite();
    void SetUp() override;
    // Whether the panel finds its page; without it the page never reports ready, so a test
    // alone decides when the panel subscribes.
    virtual bool withPage() const { return true; }
    void TearDown() override;

    KxWebViewContainer* container() const;
    // Page events the panel raised since the spy was made, as (name, payload JSON).
    QList<std::pair<QString, QJsonObject>> events() const;
    QStringList eventNames() const;
    // Lets queued replies and store answers arrive.
    static void settle(int rounds = 3);
    // Raises a discovery record as the soft-bus service does.
    void discover(const SoftBus::Protocol::DiscoverServiceInfoResult& result);
    static SoftBus::Protocol::DiscoverServiceInfoResult record(
        int operation, quint64 id, int state, const QString& deviceId);
    // Waits until the store has run everything posted so far.
    void flushStore();

    QTemporaryDir m_home;
    KFakeSoftBus& m_bus = processSoftBus();
    std::unique_ptr<KCrossAccountTransferMgr> m_manager;
    QPointer<KSearchDeviceWidget> m_panel;
    std::unique_ptr<QSignalSpy> m_events;
};
