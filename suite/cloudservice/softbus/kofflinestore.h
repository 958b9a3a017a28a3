#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <json/value.h>

// Messages kept on disk while they cannot be handed on: the outbox holds what a peer did not
// take (sent again, held, when it is verified again), the inbox what arrived while no session
// listened. One JSON file, rewritten whole and atomically (QSaveFile) on every change, so that
// no name from a peer ever reaches a path. Bounded per peer and in all; entries expire.
class KOfflineStore
{
public:
    struct Limits
    {
        int maxPerPeer = 64;
        int maxTotal = 1024;
        qint64 maxAgeMs = qint64(7) * 24 * 3600 * 1000;
    };
    struct Held
    {
        QString deviceId; // the peer it is for
        quint64 clientId = 0;
        qint64 createdMs = 0;
        Json::Value msg; // the Msg as sent
    };
    struct Received
    {
        quint64 msgId = 0;
        QString peerId; // the verified sender
        QString userId; // the user signed in when it arrived
        qint64 receivedMs = 0;
        Json::Value msg; // the Msg as delivered, msg_id included
    };

    KOfflineStore(const QString& filePath, Limits limits);

    // Reads the file (a missing one is empty) and drops what expired.
    void load(qint64 nowMs);
    // Drops what expired; true when something was.
    bool expire(qint64 nowMs);

    // False when the outbox is full for that peer or in all.
    bool hold(const Held& held);
    QList<Held> heldFor(const QString& deviceId) const;
    void release(const QString& deviceId, quint64 clientId);
    int heldCount() const { return m_outbox.size(); }

    // Assigns the message its inbox id; false when the inbox is full for that peer or in all.
    bool receive(Received& received);
    // The user's messages of that action (all actions when empty), oldest first.
    QList<Received> inbox(const QString& userId, const QString& action = QString()) const;
    // Removes those messages of the user; returns how many went.
    int remove(const QString& userId, const QList<quint64>& msgIds);
    int unreadCount(const QString& userId, const QString& action) const;

    static QString actionOf(const Json::Value& msg);

private:
    void persist();
    void read(const Json::Value& root);
    Json::Value toJson() const;

    QString m_filePath;
    Limits m_limits;
    QList<Held> m_outbox;
    QList<Received> m_inbox;
    quint64 m_nextMsgId = 1;
};
