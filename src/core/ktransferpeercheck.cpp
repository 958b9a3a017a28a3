#include "core/ktransferpeercheck.h"

#include "transfer/crossaccounttransfiledata.h"

#include <algorithm>

namespace MsgType = CrossAccountTransFile::Protocol::MsgType;

KTransferPeerCheck::KTransferPeerCheck(int capacity)
    : m_capacity(std::max(capacity, 1))
{ }

template<typename Value>
void KTransferPeerCheck::remember(Bounded<Value>& table, const QString& taskId, const Value& value)
{
    if (!table.entries.contains(taskId))
        table.order.enqueue(taskId);
    table.entries.insert(taskId, value);
    while (table.order.size() > m_capacity)
        table.entries.remove(table.order.dequeue());
}

void KTransferPeerCheck::noteRequestSent(const QString& taskId, const QString& deviceId)
{
    remember(m_sent, taskId, deviceId);
}

void KTransferPeerCheck::noteAgreed(const QString& taskId, const QString& deviceId)
{
    auto it = m_received.entries.find(taskId);
    if (it != m_received.entries.end() && it->deviceId == deviceId)
        it->agreed = true;
}

bool KTransferPeerCheck::admit(int taskType, const QString& taskId, const QString& deviceId)
{
    switch (taskType) {
    case MsgType::AgreeTransFile: {
        const auto it = m_sent.entries.constFind(taskId);
        return it != m_sent.entries.constEnd() && *it == deviceId;
    }
    case MsgType::RejectTransFile:
    case MsgType::FinishTransFile: {
        // Both end the task; a repeat of either is refused.
        const auto it = m_sent.entries.constFind(taskId);
        if (it == m_sent.entries.constEnd() || *it != deviceId)
            return false;
        m_sent.entries.remove(taskId);
        m_sent.order.removeOne(taskId);
        return true;
    }
    case MsgType::RequestTransFile: {
        const auto it = m_received.entries.constFind(taskId);
        if (it != m_received.entries.constEnd())
            return it->deviceId == deviceId;
        remember(m_received, taskId, Incoming { deviceId });
        return true;
    }
    case MsgType::CancelTransFile: {
        const auto it = m_received.entries.constFind(taskId);
        return it != m_received.entries.constEnd() && it->deviceId == deviceId;
    }
    case MsgType::SendTransFile: {
        auto it = m_received.entries.find(taskId);
        if (it == m_received.entries.end() || it->deviceId != deviceId || !it->agreed
            || it->fileSent)
            return false;
        it->fileSent = true;
        return true;
    }
    default:
        return true;
    }
}
