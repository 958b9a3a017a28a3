#pragma once

#include <QHash>
#include <QQueue>
#include <QString>

// Decides whether an incoming transfer message comes from the device that has a say in its task.
// Task ids travel in the clear and are made from the clock, so any computer on the network could
// otherwise answer, cancel or push a file for a task it is no party to. The rules:
// - replies (agree, reject, finish) only from the device this computer sent its request to;
// - a cancellation only from the device whose request this computer received;
// - a file description only from that device, only after this computer agreed, and only once;
// - a request never takes over a task id that another device's request already holds.
// Peers that keep to the protocol never meet a refusal.
class KTransferPeerCheck
{
public:
    // How many tasks of each side are remembered; past that the oldest is forgotten, so that a
    // peer sending without end cannot grow the tables.
    static constexpr int DefaultCapacity = 1024;

    explicit KTransferPeerCheck(int capacity = DefaultCapacity);

    // This computer sent its request for taskId to deviceId.
    void noteRequestSent(const QString& taskId, const QString& deviceId);
    // This computer agreed to the request taskId of deviceId; ignored unless that device sent it.
    void noteAgreed(const QString& taskId, const QString& deviceId);

    // Whether a message of taskType (the transfer message codes) for taskId from deviceId may be
    // handled; a request that is admitted is remembered. Types that are routed nowhere pass.
    bool admit(int taskType, const QString& taskId, const QString& deviceId);

private:
    struct Incoming
    {
        QString deviceId;
        bool agreed = false;
        bool fileSent = false;
    };

    template<typename Value>
    struct Bounded
    {
        QHash<QString, Value> entries;
        QQueue<QString> order;
    };

    template<typename Value>
    void remember(Bounded<Value>& table, const QString& taskId, const Value& value);

    int m_capacity;
    Bounded<QString> m_sent;
    Bounded<Incoming> m_received;
};
