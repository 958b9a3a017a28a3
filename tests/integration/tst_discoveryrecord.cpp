// The host's record of the discovery switch against a real local cloud service over the real
// channel: it follows the page's switches, switches of another program, and a service that
// restarts with another switch; a page that opens reads it and hears the service's word.

#include "jsbridge/kcrossaccountjshandle.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "support/kserviceprocess.h"
#include "support/waituntil.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kzorcloudsettings.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

constexpr int kWaitMs = 20000;
const QString kStatusEvent = QStringLiteral("event.crossaccount.update.discoverServiceStatus");

KCoreApplication* hostApp()
{
    return qobject_cast<KCoreApplication*>(QCoreApplication::instance());
}

class DiscoveryRecordWithService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid() && m_settings.isValid());
        m_previousSettings = hostApp()->settingsDir();
        hostApp()->setSettingsDir(m_settings.path());
        m_previousChannel = KCoreApplication::currentCloudSvrProxy();
        m_port = KServiceProcess::uniquePort();
        startService(false);
        m_channel = std::make_unique<KChannelCloudSvrProxy>(m_service->socketPath());
        // The module's proxy binds to the channel it finds when first used: this one.
        hostApp()->setCloudSvrProxy(m_channel.get());
        m_channel->start();
        CAT_TRY_ASSERT(m_channel->isConnected(), kWaitMs);
        m_object.setEventHandler(&m_eventHandler);
    }
    void TearDown() override
    {
        m_service.reset();
        hostApp()->setCloudSvrProxy(m_previousChannel);
        hostApp()->setSettingsDir(m_previousSettings);
    }

    void startService(bool discovery)
    {
        if (m_service)
            m_service->stop();
        KServiceProcess::Options options;
        options.dataDir = m_data.path();
        options.discovery = discovery;
        options.multicastPort = m_port;
        m_service = std::make_unique<KServiceProcess>(options);
        ASSERT_TRUE(m_service->start()) << m_service->log().toStdString();
    }

    static std::optional<bool> record()
    {
        KZorCloudSettings host(KHostSettings::Scope::User);
        host.beginGroup(QStringLiteral("usercenter"));
        host.beginGroup(QStringLiteral("devices"));
        const QString key = QStringLiteral("softbus_enable_discover_service");
        if (!host.contains(key))
            return std::nullopt;
        return host.value(key).toBool();
    }

    QJsonObject call(
        void (KCrossAccountJsHandle::*method)(KxWebViewJSContext&), const QJsonObject& args = {})
    {
        KxWebViewJSContext context(QStringLiteral("crossaccount"), QStringLiteral("m"),
            QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
        (m_handle.*method)(context);
        return context.result();
    }

    bool pageReads()
    {
        return call(&KCrossAccountJsHandle::getDiscoverServiceSwitch).value("switch").toBool();
    }

    QStringList statusEvents() const
    {
        QStringList texts;
        for (const QList<QVariant>& event : m_events) {
            if (event.value(0).toString() == kStatusEvent)
                texts.append(event.value(1).toString());
        }
        return texts;
    }

    QTemporaryDir m_data;
    QTemporaryDir m_settings;
    QString m_previousSettings;
    KCloudSvrProxy* m_previousChannel = nullptr;
    quint16 m_port = 0;
    std::unique_ptr<KServiceProcess> m_service;
    std::unique_ptr<KChannelCloudSvrProxy> m_channel;
    KxWebViewAsynJSObject m_object { nullptr, nullptr };
    KxJSApiEventHandler m_eventHandler;
    QSignalSpy m_events { &m_eventHandler, &KxJSApiEventHandler::eventBroadcast };
    KCrossAccountJsHandle m_handle { nullptr, &m_object, nullptr };
};

TEST_F(DiscoveryRecordWithService, RecordFollowsTheServicesSwitchAcrossItsRestarts)
{
    EXPECT_FALSE(pageReads()) << "nothing recorded yet";
    CAT_TRY_ASSERT(record() == false, kWaitMs);

    call(&KCrossAccountJsHandle::enableDiscoverService, { { QStringLiteral("switch"), true } });
    CAT_TRY_ASSERT(record() == true, kWaitMs);
    EXPECT_TRUE(pageReads());

    // Another program of the session switches the service off; no page asks.
    SoftBus::Business::KCommunicatorProxy other;
    SoftBus::Protocol::DiscoverServiceRequest off;
    off.operation = 3;
    other.discoverServiceSearch(off, {});
    CAT_TRY_ASSERT(record() == false, kWaitMs);

    // The service comes back with discovery on (as the demo starts it): the record is behind
    // until a page opens, which reads it and then hears the service.
    m_events.clear();
    startService(true);
    CAT_TRY_ASSERT(m_channel->isConnected(), kWaitMs);
    EXPECT_FALSE(pageReads());
    CAT_TRY_ASSERT(statusEvents() == QStringList { QStringLiteral("{\"switch\":true}") }, kWaitMs);
    EXPECT_EQ(record(), true);
    EXPECT_TRUE(pageReads());

    m_events.clear();
    startService(false);
    CAT_TRY_ASSERT(m_channel->isConnected(), kWaitMs);
    EXPECT_TRUE(pageReads());
    CAT_TRY_ASSERT(record() == false, kWaitMs);
    EXPECT_EQ(statusEvents(), QStringList { QStringLiteral("{\"switch\":false}") });
}

} // namespace
