/*
 * Judges transfer messages by two tables: the device each task was sent to, and the tasks each
 * device has asked for. noteRequestSent fills the first and an admitted request the second; admit
 * checks later messages against them. noteAgreed must come before the file description, which is
 * otherwise refused. A queue or a clock beside the tables picks what to forget once a bound is
 * passed.
 */
#include "core/ktransferpeercheck.h"

#include "transfer/crossaccounttransfiledata.h"

namespace MsgType = CrossAccountTransFile::Protocol::MsgType;

void KTransferPeerCheck::noteRequestSent(const QString& taskId, const QString& deviceId)
{
    // A repeated id keeps its place in the queue and only changes its device, so the queue holds
    // each id once. A 1025th task pushes out the oldest.
    if (!m_sent.contains(taskId))
        m_sentOrder.enqueue(taskId);
    m_sent.insert(taskId, deviceId);
    while (m_sentOrder.size() > MaxSentTasks)
        m_sent.remove(m_sentOrder.dequeue());
}

void KTransferPeerCheck::noteAgreed(const QString& taskId, const QString& deviceId)
{
    if (Incoming* task = incoming(deviceId, taskId))
        task->agreed = true;
}

bool KTransferPeerCheck::isSentTo(const QString& taskId, const QString& deviceId) const
{
    const auto it = m_sent.constFind(taskId);
    return it != m_sent.constEnd() && *it == deviceId;
}

// The pointer leads into the hash, so it is good only until the tables next change.
KTransferPeerCheck::Incoming* KTransferPeerCheck::incoming(
    const QString& deviceId, const QString& taskId)
{
    const auto device = m_received.find(deviceId);
    if (device == m_received.end())
        return nullptr;
    const auto task = device->tasks.find(taskId);
    return task == device->tasks.end() ? nullptr : &task.value();
}

bool KTransferPeerCheck::heldByAnother(const QString& deviceId, const QString& taskId) const
{
    for (auto it = m_received.cbegin(); it != m_received.cend(); ++it) {
        if (it.key() != deviceId && it->tasks.contains(taskId))
            return true;
    }
    return false;
}

void KTransferPeerCheck::rememberRequest(const QString& deviceId, const QString& taskId)
{
    DeviceTasks& device = m_received[deviceId];
    device.lastActive = ++m_clock;
    // A repeat keeps its flags, so asking again does not make room for a second file.
    if (device.tasks.contains(taskId))
        return;
    device.tasks.insert(taskId, Incoming());
    device.order.enqueue(taskId);
    while (device.order.size() > MaxTasksPerDevice)
        forgetOneTask(device);
    // Comes last, since the erase may remove the record that device refers to.
    while (m_received.size() > MaxDevices)
        forgetOneDevice();
}

// The oldest task the user has not agreed to; the oldest of all when every one was agreed.
void KTransferPeerCheck::forgetOneTask(DeviceTasks& device)
{
    int victim = 0;
    for (int i = 0; i < device.order.size(); ++i) {
        if (!device.tasks.value(device.order.at(i)).agreed) {
            victim = i;
            break;
        }
    }
    // Takes the id out of both containers, which must hold the same ids.
    device.tasks.remove(device.order.takeAt(victim));
}

// The device heard from least recently among those without an agreed task, else among all.
void KTransferPeerCheck::forgetOneDevice()
{
    auto hasAgreed = [](const DeviceTasks& device) {
        for (const Incoming& task : device.tasks) {
            if (task.agreed)
                return true;
        }
        return false;
    };
    auto victim = m_received.end();
    bool victimHasAgreed = true;
    for (auto it = m_received.begin(); it != m_received.end(); ++it) {
        const bool agreed = hasAgreed(*it);
        // With A agreed at clock 1 and B not agreed at clock 9, B goes although A is older. The
        // first test also keeps victim from being read while it is still end().
        const bool better = victim == m_received.end() || (victimHasAgreed && !agreed)
            || (agreed == victimHasAgreed && it->lastActive < victim->lastActive);
        if (better) {
            victim = it;
            victimHasAgreed = agreed;
        }
    }
    if (victim != m_received.end())
        m_received.erase(victim);
}

bool KTransferPeerCheck::admit(
    int taskType, const QString& taskId, const QString& deviceId, int reason)
{
    switch (taskType) {
    case MsgType::AgreeTransFile: {
        const auto it = m_sent.constFind(taskId);
        return it != m_sent.constEnd() && *it == deviceId;
    }
    case MsgType::RejectTransFile:
    case MsgType::FinishTransFile: {
        // Both end the task; a repeat of either is refused.
        const auto it = m_sent.constFind(taskId);
        if (it == m_sent.constEnd() || *it != deviceId)
            return false;
        // The entry stays, so the finish after a retry still finds its task.
        if (taskType == MsgType::RejectTransFile
            && reason == CrossAccountTransFile::Protocol::RejectReason::FetchFailed)
            return true;
        m_sent.remove(taskId);
        m_sentOrder.removeOne(taskId);
        return true;
    }
    case MsgType::RequestTransFile:
        // Checked before anything is stored, so a refused request leaves no entry and does not
        // renew its device's lastActive.
        if (heldByAnother(deviceId, taskId))
            return false;
        rememberRequest(deviceId, taskId);
        return true;
    case MsgType::CancelTransFile:
        return incoming(deviceId, taskId) != nullptr;
    case MsgType::SendTransFile: {
        Incoming* task = incoming(deviceId, taskId);
        if (!task || !task->agreed || task->fileSent)
            return false;
        task->fileSent = true;
        return true;
    }
    default:
        return true;
    }
}
