#include "jsbridge/kdiscoveryswitchsetting.h"

#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/softbuserror.h"
#include "zavlite/kzorcloudsettings.h"

using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;

namespace {

const QString kKey = QStringLiteral("softbus_enable_discover_service");

class KDevicesSettings : public KZorCloudSettings
{
public:
    KDevicesSettings()
        : KZorCloudSettings(KHostSettings::Scope::User)
    {
        beginGroup(QStringLiteral("usercenter"));
        beginGroup(QStringLiteral("devices"));
    }
};

} // namespace

bool KDiscoverySwitchSetting::stored()
{
    return KDevicesSettings().value(kKey, false).toBool();
}

void KDiscoverySwitchSetting::store(bool on)
{
    KDevicesSettings settings;
    if (settings.contains(kKey) && settings.value(kKey).toBool() == on)
        return;
    settings.setValue(kKey, on);
    // Another process of the host (a second window, the next start) reads the file.
    settings.sync();
}

void KDiscoverySwitchSetting::followService()
{
    static bool following = false;
    if (following)
        return;
    following = true;
    KCommunicatorProxy::instance()->listenDeviceInfoChange(
        [](int, const SoftBus::Protocol::NoticeStatus&) {
            askService();
            return CobLifeState::Alive;
        });
}

void KDiscoverySwitchSetting::askService(std::function<void(bool on)> answered)
{
    KCommunicatorProxy::instance()->isDeviceOnline(
        [answered = std::move(answered)](int code, bool online) {
            if (code != SoftBus::Error::Success)
                return;
            store(online);
            if (answered)
                answered(online);
        });
}
