/*
 * Keeps a record per device of its open requests and recent admission times, and decides from both
 * whether one more may be shown. Stale entries go when admit or openCount next looks at the
 * device, without a timer. Both need nowMs from one clock that does not run back.
 */
#include "core/kincomingrequestlimit.h"

KIncomingRequestLimit::KIncomingRequestLimit(qint64 lifeMs)
    : m_lifeMs(lifeMs)
{ }

void KIncomingRequestLimit::expire(Device& device, qint64 nowMs) const
{
    // From the back, so removeAt shifts no entry still to be checked.
    for (int i = device.open.size() - 1; i >= 0; --i) {
        if (nowMs - device.open.at(i).since >= m_lifeMs)
            device.open.removeAt(i);
    }
    while (!device.admitted.isEmpty() && nowMs - device.admitted.head() >= WindowMs)
        device.admitted.dequeue();
}

bool KIncomingRequestLimit::admit(const QString& deviceId, const QString& taskId, qint64 nowMs)
{
    // Room is made before the new record exists, so the newcomer cannot be the one forgotten.
    if (!m_devices.contains(deviceId) && m_devices.size() >= MaxDevices)
        forgetOneDevice();
    Device& device = m_devices[deviceId];
    device.lastSeen = nowMs;
    expire(device, nowMs);
    for (const Open& open : qAsConst(device.open)) {
        if (open.taskId == taskId)
            return true;
    }
    if (device.open.size() >= MaxOpenPerDevice || device.admitted.size() >= MaxPerWindow)
        return false;
    device.open.append({ taskId, nowMs });
    device.admitted.enqueue(nowMs);
    return true;
}

// The admission time stays queued: after ten admissions within a minute an eleventh is refused,
// even if all ten have ended.
void KIncomingRequestLimit::end(const QString& deviceId, const QString& taskId)
{
    const auto it = m_devices.find(deviceId);
    if (it == m_devices.end())
        return;
    for (int i = 0; i < it->open.size(); ++i) {
        if (it->open.at(i).taskId == taskId) {
            it->open.removeAt(i);
            return;
        }
    }
}

void KIncomingRequestLimit::endTask(const QString& taskId)
{
    // end changes a record's list, not the hash, so the iterator stays valid.
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
        end(it.key(), taskId);
}

int KIncomingRequestLimit::openCount(const QString& deviceId, qint64 nowMs)
{
    const auto it = m_devices.find(deviceId);
    if (it == m_devices.end())
        return 0;
    expire(*it, nowMs);
    return it->open.size();
}

// Forgetting a device forgets its open requests too: the least recently heard one, which has
// the fewest of them left running.
void KIncomingRequestLimit::forgetOneDevice()
{
    auto victim = m_devices.end();
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (victim == m_devices.end() || it->lastSeen < victim->lastSeen)
            victim = it;
    }
    if (victim != m_devices.end())
        m_devices.erase(victim);
}
