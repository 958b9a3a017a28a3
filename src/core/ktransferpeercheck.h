#pragma once

#include <QHash>
#include <QQueue>
#include <QString>

// Decides whether an incoming transfer message comes from the device that has a say in its task.
// Task ids travel in the clear, so a computer that saw one could otherwise answer, cancel or push a
// file for a task it is no party to. The rules:
// - replies (agree, reject, finish) only from the device this computer sent its request to; a
//   reject saying the receiver could not fetch the share leaves the task open for the finish of
//   the receiver's retry;
// - a cancellation only from a device whose request for that task this computer received;
// - a file description only from such a device, only after this computer agreed, and only once;
// - a request naming a task id that another device's request holds is refused, so that a second
//   device cannot slip into a task the user is looking at.
// Peers that keep to the protocol never meet a refusal.
class KTransferPeerCheck
{
public:
    // Bounds, so that a peer sending without end cannot grow the tables: the tasks this computer
    // started; per device, its requests; the devices with requests. Past a bound the oldest goes,
    // tasks this computer agreed to last, and one device's flood only pushes out its own tasks.
    static constexpr int MaxSentTasks = 1024;
    static constexpr int MaxTasksPerDevice = 128;
    static constexpr int MaxDevices = 256;

    // This computer sent its request for taskId to deviceId.
    void noteRequestSent(const QString& taskId, const QString& deviceId);
    // This computer agreed to the request taskId of deviceId; ignored unless that device sent it.
    void noteAgreed(const QString& taskId, const QString& deviceId);

    // Whether this computer sent its request for taskId to deviceId (and the task has not ended).
    bool isSentTo(const QString& taskId, const QString& deviceId) const;

    // Whether a message of taskType (the transfer message codes) for taskId from deviceId may be
    // handled; a request that is admitted is remembered. Types that are routed nowhere pass.
    // reason: the reject's.
    bool admit(int taskType, const QString& taskId, const QString& deviceId, int reason = 0);

private:
    struct Incoming
    {
        bool agreed = false;
        bool fileSent = false;
    };

    struct DeviceTasks
    {
        QHash<QString, Incoming> tasks;
        QQueue<QString> order;
        quint64 lastActive = 0;
    };

    Incoming* incoming(const QString& deviceId, const QString& taskId);
    bool heldByAnother(const QString& deviceId, const QString& taskId) const;
    void rememberRequest(const QString& deviceId, const QString& taskId);
    static void forgetOneTask(DeviceTasks& device);
    void forgetOneDevice();

    QHash<QString, QString> m_sent;
    QQueue<QString> m_sentOrder;
    QHash<QString, DeviceTasks> m_received;
    quint64 m_clock = 0;
};
