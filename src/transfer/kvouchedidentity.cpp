/*
 * Reads the account that a device record's JSON vouches for, and writes such an identity back as
 * the same kind of text. A process-wide directory links the two directions: remember() files what
 * of() accepted, and extOfSender() later takes a display name from it when device and account both
 * match.
 */
#include "transfer/kvouchedidentity.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>

namespace {

struct Directory
{
    // Guards both containers, which must change together: an id in byDevice stands exactly once in
    // order, the oldest first.
    QMutex mutex;
    QHash<QString, KVouchedIdentity> byDevice;
    QQueue<QString> order;
};

Directory& directory()
{
    static Directory instance;
    return instance;
}

bool isBoundedText(const QJsonValue& value, int minLength, int maxLength)
{
    // Needed before the length test: toString() of a number or null is empty text, which a minimum
    // of 0 would accept.
    if (!value.isString())
        return false;
    const int length = value.toString().size();
    return length >= minLength && length <= maxLength;
}

} // namespace

KVouchedIdentity KVouchedIdentity::of(const SoftBus::Protocol::DeviceInfo& device)
{
    KVouchedIdentity identity;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(device.ext.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return identity;
    const QJsonObject ext = document.object();
    const QJsonValue name = ext.value(QStringLiteral("accountName"));
    // Only the JSON boolean passes, not 1 or "true". The name may be missing and then reads as
    // empty, but a null or a number refuses the whole record.
    if (ext.value(QStringLiteral("vouched")) != QJsonValue(true)
        || !isBoundedText(ext.value(QStringLiteral("account")), 1, MaxAccountLength)
        || !(name.isUndefined() || isBoundedText(name, 0, MaxNameLength)))
        return identity;
    const QString account = ext.value(QStringLiteral("account")).toString();
    // The record's two places must agree; a record where they differ was not written by a
    // service that keeps to its word.
    if (account != device.identify_info.user_id)
        return identity;
    identity.m_vouched = true;
    identity.m_account = account;
    identity.m_accountName = name.toString();
    return identity;
}

QString KVouchedIdentity::extText() const
{
    QJsonObject ext { { QStringLiteral("vouched"), m_vouched } };
    if (m_vouched) {
        ext.insert(QStringLiteral("account"), m_account);
        ext.insert(QStringLiteral("accountName"), m_accountName);
    }
    return QString::fromUtf8(QJsonDocument(ext).toJson(QJsonDocument::Compact));
}

void KVouchedIdentity::remember(const SoftBus::Protocol::DeviceInfo& device)
{
    const KVouchedIdentity identity = of(device);
    const QString& deviceId = device.identify_info.device_id;
    if (!identity.isVouched() || deviceId.isEmpty())
        return;
    Directory& known = directory();
    QMutexLocker lock(&known.mutex);
    // A known device gets its new identity but keeps its place, so age counts from the first
    // sighting. With 256 devices known, a 257th drops the one enqueued first.
    if (!known.byDevice.contains(deviceId))
        known.order.enqueue(deviceId);
    known.byDevice.insert(deviceId, identity);
    while (known.order.size() > MaxKnownDevices)
        known.byDevice.remove(known.order.dequeue());
}

QString KVouchedIdentity::extOfSender(const QString& deviceId, const QString& vouchedUserId)
{
    KVouchedIdentity identity;
    if (!vouchedUserId.isEmpty() && vouchedUserId.size() <= MaxAccountLength) {
        identity.m_vouched = true;
        identity.m_account = vouchedUserId;
        Directory& known = directory();
        QMutexLocker lock(&known.mutex);
        const auto it = known.byDevice.constFind(deviceId);
        // A name filed under another account is not used; the sender stays vouched, with an empty
        // name.
        if (it != known.byDevice.constEnd() && it->m_account == vouchedUserId)
            identity.m_accountName = it->m_accountName;
    }
    return identity.extText();
}

void KVouchedIdentity::forgetAll()
{
    Directory& known = directory();
    QMutexLocker lock(&known.mutex);
    known.byDevice.clear();
    known.order.clear();
}
