#pragma once

#include "softbus/protocol/devicerecords.h"

#include <QString>

// What the soft-bus service vouches for about another computer: the account its cloud statement
// names, read from the record's "ext", which the service writes itself as
// {"vouched":true,"account":"bob","accountName":"Bob"} or {"vouched":false}. The text may be
// anything: whatever does not read as a vouched record, or names another account than the
// record's identify_info.user_id, is not vouched. Device names stay claims either way.
class KVouchedIdentity
{
public:
    static constexpr int MaxAccountLength = 128;
    static constexpr int MaxNameLength = 128;
    // How many vouched records the directory keeps (the newest).
    static constexpr int MaxKnownDevices = 256;

    static KVouchedIdentity of(const SoftBus::Protocol::DeviceInfo& device);

    bool isVouched() const { return m_vouched; }
    // Empty unless vouched.
    QString account() const { return m_account; }
    QString accountName() const { return m_accountName; }
    // The compact "ext" text of this identity.
    QString extText() const;

    // Keeps the vouched identity of a device the service reported (discovery, device lists), for
    // messages, whose sender the service names without its "ext".
    static void remember(const SoftBus::Protocol::DeviceInfo& device);
    // The "ext" for the sender of a message: vouched when the service named an account (the
    // user_id it sets is the vouched one, or empty), with the account's display name when a
    // record of that device and account was seen.
    static QString extOfSender(const QString& deviceId, const QString& vouchedUserId);
    static void forgetAll();

private:
    bool m_vouched = false;
    QString m_account;
    QString m_accountName;
};
