#pragma once

#include <functional>

// The host's record of the soft-bus service's discovery switch (the host's cloud settings, user
// scope, group usercenter/devices, key softbus_enable_discover_service), which the pages read
// when they open. The service owns the switch and keeps it across its restarts; this record
// follows it, so that "off" on a page means this computer cannot be found and "on" that it can.
// Everything runs on the user-interface thread.
class KDiscoverySwitchSetting
{
public:
    KDiscoverySwitchSetting() = delete;

    // What the host last learnt; false when it never learnt anything.
    static bool stored();
    static void store(bool on);

    // From the first call on, for the rest of the process: every device event (1,3) makes the
    // record ask the service again. The service raises one for this device whenever its switch
    // changes, whoever switched it; asking costs one short call per event and needs no device id.
    static void followService();

    // Asks the service for its switch; the answer is stored and then handed to answered. A
    // service that does not answer changes nothing and answered is not called.
    static void askService(std::function<void(bool on)> answered = {});
};
