// The host's record of the discovery switch against a service double: the record follows the
// service's switch, whoever switched it, and a page that opens reads it (and hears the service's
// word when the record was behind, as after a restart of either side).

#include "pagecalls.h"

#include "jsbridge/kcrossaccountjshandle.h"
#include "support/casename.h"
#include "support/processchannel.h"
#include "zavlite/kzorcloudsettings.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace PageCalls;

namespace {

const QString kStatusEvent = QStringLiteral("event.crossaccount.update.discoverServiceStatus");
const QString kKey = QStringLiteral("softbus_enable_discover_service");

void flush()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

QString onlineBody(bool online)
{
    return online ? QStringLiteral("{\"online\":true}") : QStringLiteral("{\"online\":false}");
}

class SwitchRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        flush();
        m_bus.clear();
    }

    // The host's record as a later panel, or another program of the host, reads it.
    static std::optional<bool> record()
    {
        KZorCloudSettings host(KHostSettings::Scope::User);
        host.beginGroup(QStringLiteral("usercenter"));
        host.beginGroup(QStringLiteral("devices"));
        if (!host.contains(kKey))
            return std::nullopt;
        return host.value(kKey).toBool();
    }
    static void setRecord(bool on)
    {
        KZorCloudSettings host(KHostSettings::Scope::User);
        host.beginGroup(QStringLiteral("usercenter"));
        host.beginGroup(QStringLiteral("devices"));
        host.setValue(kKey, on);
    }

    // A panel that opens: what its page reads.
    bool reopenAndRead()
    {
        KCrossAccountJsHandle handle(nullptr, m_events.object(), nullptr);
        return call(handle, &KCrossAccountJsHandle::getDiscoverServiceSwitch, {})
            .value(QStringLiteral("switch"))
            .toBool();
    }

    // Answers the one question for the switch that is waiting, as a service with it on or off.
    void answerOnline(bool online, int code = 0)
    {
        flush();
        const auto asked = m_bus.sends(2, 9);
        ASSERT_EQ(asked.size(), 1) << "the service is asked for its switch once";
        m_bus.answer(asked.first().taskId, onlineBody(online), code);
        m_bus.clear();
        flush();
    }

    // The service's (1,3) for this device as it raises it when its switch changes.
    void raiseSwitchNotice(bool on)
    {
        m_bus.emitListen(1, 3,
            QStringLiteral(R"({"devices":[{"identify_info":{"device_id":"me"},"type":%1,)"
                           R"("update_keys":["status"]}]})")
                .arg(on ? 1 : 0));
        flush();
    }

    SettingsFolder m_settings;
    KFakeSoftBus& m_bus = processSoftBus();
    PageEvents m_events;
};

struct ReopenCase
{
    const char* name;
    std::optional<bool> recorded;
    bool serviceOn;
};

class PanelReopens : public SwitchRecord, public ::testing::WithParamInterface<ReopenCase>
{ };

// The record is behind when the service was switched, or restarted with another switch, while
// this host did not follow it.
TEST_P(PanelReopens, PageReadsTheRecordAndHearsTheServicesSwitchWhenItDiffers)
{
    if (GetParam().recorded)
        setRecord(*GetParam().recorded);
    const bool shown = GetParam().recorded.value_or(false);
    KCrossAccountJsHandle handle(nullptr, m_events.object(), nullptr);
    EXPECT_EQ(call(handle, &KCrossAccountJsHandle::getDiscoverServiceSwitch, {}),
        QJsonObject({ { QStringLiteral("switch"), shown } }));
    answerOnline(GetParam().serviceOn);

    EXPECT_EQ(record(), GetParam().serviceOn);
    const QStringList expected = shown == GetParam().serviceOn
        ? QStringList()
        : QStringList { compact({ { QStringLiteral("switch"), GetParam().serviceOn } }) };
    EXPECT_EQ(m_events.texts(kStatusEvent), expected);
    EXPECT_EQ(reopenAndRead(), GetParam().serviceOn);
}

INSTANTIATE_TEST_SUITE_P(Records, PanelReopens,
    ::testing::Values(ReopenCase { "NeverRecordedServiceOn", std::nullopt, true },
        ReopenCase { "NeverRecordedServiceOff", std::nullopt, false },
        ReopenCase { "RecordedOffServiceOn", false, true },
        ReopenCase { "RecordedOnServiceOff", true, false }, ReopenCase { "InStepOn", true, true },
        ReopenCase { "InStepOff", false, false }),
    CaseName());

TEST_F(SwitchRecord, ServiceThatDoesNotAnswerLeavesTheRecordAndThePageAlone)
{
    setRecord(true);
    KCrossAccountJsHandle handle(nullptr, m_events.object(), nullptr);
    call(handle, &KCrossAccountJsHandle::getDiscoverServiceSwitch, {});
    answerOnline(false, 0x1000000);
    EXPECT_EQ(record(), true);
    EXPECT_TRUE(m_events.texts(kStatusEvent).isEmpty());
}

// Another program of the session (or the other window of the host) switches the service: the
// service raises (1,3) for this device, and the record follows while no page is open.
TEST_F(SwitchRecord, ServiceSwitchEventsKeepTheRecordInStep)
{
    reopenAndRead();
    answerOnline(false);
    for (const bool on : { true, false, true }) {
        raiseSwitchNotice(on);
        answerOnline(on);
        EXPECT_EQ(record(), on);
        EXPECT_EQ(reopenAndRead(), on);
        answerOnline(on);
    }
}

struct PageSwitchCase
{
    const char* name;
    bool asked;
    bool serviceOn;
};

class PageSwitch : public SwitchRecord, public ::testing::WithParamInterface<PageSwitchCase>
{ };

// The service's answer to a switch says nothing of how it went; the record takes the switch
// the service reports afterwards.
TEST_P(PageSwitch, RecordTakesTheSwitchTheServiceReportsOnceItAnswered)
{
    setRecord(!GetParam().asked);
    KCrossAccountJsHandle handle(nullptr, m_events.object(), nullptr);
    call(handle, &KCrossAccountJsHandle::enableDiscoverService,
        { { QStringLiteral("switch"), GetParam().asked } });
    flush();
    EXPECT_EQ(record(), !GetParam().asked) << "nothing is recorded before the service answers";
    const auto switched = m_bus.sends(7, GetParam().asked ? 2 : 3);
    ASSERT_EQ(switched.size(), 1);
    m_bus.answer(switched.first().taskId, QStringLiteral("{\"discoverId\":0}"));
    answerOnline(GetParam().serviceOn);
    EXPECT_EQ(record(), GetParam().serviceOn);
    EXPECT_EQ(reopenAndRead(), GetParam().serviceOn);
}

INSTANTIATE_TEST_SUITE_P(Switches, PageSwitch,
    ::testing::Values(PageSwitchCase { "On", true, true }, PageSwitchCase { "Off", false, false },
        PageSwitchCase { "OnRefused", true, false }),
    CaseName());

TEST_F(SwitchRecord, SwitchThatNeverReachesTheServiceChangesNothing)
{
    setRecord(false);
    KCrossAccountJsHandle handle(nullptr, m_events.object(), nullptr);
    m_bus.setFailSends(true);
    call(handle, &KCrossAccountJsHandle::enableDiscoverService,
        { { QStringLiteral("switch"), true } });
    flush();
    m_bus.setFailSends(false);
    EXPECT_EQ(record(), false);
}

} // namespace
