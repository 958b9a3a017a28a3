#pragma once

#include <QHash>
#include <QList>
#include <QQueue>
#include <QString>

// What one sending device may put in front of the user: at most MaxOpenPerDevice request cards
// at a time and MaxPerWindow requests in any WindowMs. A device that asks for more is refused
// (the caller tells it "busy") and its request is never shown, so that a flood of valid
// requests from one peer costs the user no more than a few cards. A request stays open until
// it ends (the sender cancels, the file comes, the user answers or closes the bubble) or until
// its life is over: the bubble's wait for an answer and then for the file.
class KIncomingRequestLimit
{
public:
    static constexpr int MaxOpenPerDevice = 3;
    static constexpr int MaxPerWindow = 10;
    static constexpr qint64 WindowMs = 60 * 1000;
    // Devices remembered; past this the one heard from least recently goes.
    static constexpr int MaxDevices = 256;

    // lifeMs: how long an open request counts at most.
    explicit KIncomingRequestLimit(qint64 lifeMs = 2 * 60 * 1000);

    void setLifeMs(qint64 lifeMs) { m_lifeMs = lifeMs; }
    // Whether the request taskId of deviceId may be shown now (nowMs on a steady clock); an
    // admitted request is counted. A repeat of an open request is admitted again.
    bool admit(const QString& deviceId, const QString& taskId, qint64 nowMs);
    // The request of that device ended.
    void end(const QString& deviceId, const QString& taskId);
    // The request ended, whichever device holds it (the bubble names only task ids).
    void endTask(const QString& taskId);
    int openCount(const QString& deviceId, qint64 nowMs);

private:
    struct Open
    {
        QString taskId;
        qint64 since = 0;
    };
    struct Device
    {
        QList<Open> open;
        QQueue<qint64> admitted;
        qint64 lastSeen = 0;
    };

    void expire(Device& device, qint64 nowMs) const;
    void forgetOneDevice();

    QHash<QString, Device> m_devices;
    qint64 m_lifeMs;
};
