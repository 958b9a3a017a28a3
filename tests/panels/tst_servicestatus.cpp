// Whether this computer's own transfer service runs, as the share page hears it, and what a
// service that restarted means for the user's windows.

#include "incomingfixture.h"
#include "jsbridge/kservicestatus.h"
#include "support/casename.h"
#include "support/kfakecloudsvrproxy.h"
#include "support/waituntil.h"
#include "zavlite/kcoreapplication.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// A host channel that reports its connection to the service, as the suite's channel does.
class KConnectingProxy : public KFakeCloudSvrProxy
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
public:
    using KFakeCloudSvrProxy::KFakeCloudSvrProxy;
    bool isConnected() const { return m_connected; }
    void setConnected(bool connected)
    {
        m_connected = connected;
        Q_EMIT connectedChanged(connected);
    }

Q_SIGNALS:
    void connectedChanged(bool connected);

private:
    bool m_connected = true;
};

namespace {

// Makes proxy the host's for the scope of a test.
class CurrentProxy
{
public:
    explicit CurrentProxy(KCloudSvrProxy* proxy)
        : m_before(KCoreApplication::currentCloudSvrProxy())
    {
        app()->setCloudSvrProxy(proxy);
    }
    ~CurrentProxy() { app()->setCloudSvrProxy(m_before); }

private:
    static KCoreApplication* app() { return qobject_cast<KCoreApplication*>(qApp); }
    KCloudSvrProxy* m_before;
};

struct RunningCase
{
    const char* name;
    int proxy; // 0 none, 1 without the property, 2 connected, 3 not connected
    bool running;
    friend std::ostream& operator<<(std::ostream& os, const RunningCase& c) { return os << c.name; }
};

class ServiceRunning : public ::testing::TestWithParam<RunningCase>
{ };

TEST_P(ServiceRunning, FollowsTheHostsChannel)
{
    KFakeCloudSvrProxy plain;
    KConnectingProxy connecting;
    connecting.setConnected(GetParam().proxy == 2);
    KCloudSvrProxy* proxies[] = { nullptr, &plain, &connecting, &connecting };
    const CurrentProxy current(proxies[GetParam().proxy]);
    EXPECT_EQ(KServiceStatus::running(), GetParam().running);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ServiceRunning,
    ::testing::Values(RunningCase { "noProxy", 0, false },
        RunningCase { "proxyThatKeepsNoConnectionState", 1, true },
        RunningCase { "connected", 2, true }, RunningCase { "notConnected", 3, false }),
    CaseName());

TEST(ServiceStatusChanges, EachChangeIsToldOnce)
{
    KConnectingProxy proxy;
    const CurrentProxy current(&proxy);
    KServiceStatus status;
    status.follow();
    status.follow();
    QSignalSpy told(&status, &KServiceStatus::runningChanged);
    proxy.setConnected(true);
    proxy.setConnected(false);
    proxy.setConnected(false);
    proxy.setConnected(true);
    ASSERT_EQ(told.count(), 2);
    EXPECT_FALSE(told.at(0).at(0).toBool());
    EXPECT_TRUE(told.at(1).at(0).toBool());
}

class RestartedService : public IncomingFixture
{ };

// A restarted service knows nobody until the host signs in again: its first login state must not
// close the panel that says the service is not running, just as the service comes back.
TEST_F(RestartedService, FirstLoginStateOfANewConnectionClosesNothingALaterSignOutDoes)
{
    KConnectingProxy proxy;
    proxy.setUserInfo({ QStringLiteral("me"), QStringLiteral("me"), m_home.path() });
    proxy.setLogined(true);
    const CurrentProxy current(&proxy);
    m_manager.reset();
    m_manager = std::make_unique<KCrossAccountTransferMgr>();
    QPointer<KSearchDeviceWidget> panel = openPanel(QStringLiteral("F1"));
    ASSERT_TRUE(panel);

    proxy.setConnected(false);
    proxy.setLogined(false);
    proxy.setConnected(true);
    proxy.setLogined(true);
    settle();
    EXPECT_EQ(m_manager->searchPanels().size(), 1);
    EXPECT_FALSE(panel.isNull());

    proxy.setLogined(false);
    EXPECT_TRUE(m_manager->searchPanels().isEmpty());
    CAT_TRY_EXPECT(panel.isNull(), 5000);
    m_manager.reset();
}

} // namespace

#include "tst_servicestatus.moc"
