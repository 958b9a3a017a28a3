// What a verified hello may make the table hold: a peer's record costs little whatever it says.
#include "cloudservice/softbus/kdevicetable.h"

#include <gtest/gtest.h>

namespace {

using SoftBus::Protocol::Ability;
using SoftBus::Protocol::DeviceInfo;

// The id handed to verified(), which the record must carry in place of the one the hello claims.
const QString deviceId(64, QLatin1Char('d'));

// Builds a hello whose long texts have 5000 characters, against the 128 the test allows, and whose
// own id and address contradict those passed to verified().
DeviceInfo oversizedHello()
{
    DeviceInfo hello;
    hello.identify_info.app_id = QString(5000, QLatin1Char('a'));
    hello.identify_info.user_id = QString(5000, QLatin1Char('u'));
    hello.identify_info.device_id = QStringLiteral("another device's id");
    hello.identify_info.device_name = QString(5000, QLatin1Char('n'));
    hello.client_info.version = QString(5000, QLatin1Char('v'));
    hello.os_info.brand = QString(5000, QLatin1Char('b'));
    hello.ext = QString(5000, QLatin1Char('e'));
    hello.net_info.ip = QStringLiteral("203.0.113.9");
    hello.net_info.port = 1;
    for (int i = 0; i < 500; ++i)
        hello.ability_info.append(Ability { QStringLiteral("action-%1").arg(i), 1 });
    // The empty and the 200-character action land at positions 3 and 5, among the first 64, so
    // merely cutting off the tail of the list would keep both.
    hello.ability_info.insert(3, Ability { QString(), 1 });
    hello.ability_info.insert(5, Ability { QString(200, QLatin1Char('x')), 1 });
    return hello;
}

TEST(DeviceTable, AnOversizedHelloIsKeptCappedAndWhereItWasReached)
{
    KDeviceTable table(4);
    ASSERT_EQ(table.verified(
                  deviceId, QHostAddress(QStringLiteral("192.0.2.5")), 4242, 1, oversizedHello()),
        KDeviceTable::Change::Added);
    const DeviceInfo& kept = table.find(deviceId)->info;

    for (const QString* text : { &kept.identify_info.app_id, &kept.identify_info.user_id,
             &kept.identify_info.device_name, &kept.client_info.version, &kept.os_info.brand })
        EXPECT_EQ(text->size(), 128);
    EXPECT_TRUE(kept.ext.isEmpty());
    // 502 abilities went in: the 500 numbered ones and the two unusable ones.
    ASSERT_EQ(kept.ability_info.size(), 64);
    for (const Ability& ability : kept.ability_info)
        EXPECT_TRUE(!ability.action.isEmpty() && ability.action.size() <= 128);
    // The cap keeps the front of the list, so the first action offered is still the first.
    EXPECT_EQ(kept.ability_info.first().action, QStringLiteral("action-0"));

    // Who and where it is come from the certificate and the address we reached, not the hello.
    EXPECT_EQ(kept.identify_info.device_id, deviceId);
    EXPECT_EQ(kept.net_info.ip, QStringLiteral("192.0.2.5"));
    // The hello named port 1; the record holds just the port given to verified().
    EXPECT_EQ(kept.net_info.ports, QList<int> { 4242 });
}

} // namespace
