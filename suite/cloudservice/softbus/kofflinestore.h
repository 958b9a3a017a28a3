#pragma once

#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <json/value.h>

// Messages kept on disk while they cannot be handed on: the outbox holds what a peer did not
// take (sent again, held, when it is verified again), the inbox what arrived while no session
// listened. A snapshot (the file named) and an append-only journal beside it (the same name
// with the suffix ".journal"): every change is one journal line, synced before it is answered,
// and the snapshot is rewritten (whole or not at all, KAtomicFile) only when the journal outgrows
// it, so a flood costs disk writes in proportion to what it stores; the journal is emptied only
// once the new snapshot is on disk. A line that does not read is skipped, a snapshot that does
// not read is set aside, never overwritten. The store also remembers which messages were taken
// from peers (the newest Limits::maxTaken), so that a copy held by a peer is taken once, also
// across restarts. Only these two fixed names ever reach
// a path, never a name from a peer. Bounded per peer and in all, by count and by bytes; entries
// expire.
class KOfflineStore
{
public:
    struct Limits
    {
        int maxPerPeer = 64;
        int maxTotal = 1024;
        qint64 maxAgeMs = qint64(7) * 24 * 3600 * 1000;
        // Message JSON in the outbox and the inbox together.
        qint64 maxTotalBytes = qint64(16) << 20;
        // Message JSON of one peer's queue (what is held for it, what came from it).
        qint64 maxBytesPerPeer = qint64(4) << 20;
        // How many messages taken from peers are remembered (the newest).
        int maxTaken = 1024;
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
    ~KOfflineStore();
    KOfflineStore(const KOfflineStore&) = delete;
    KOfflineStore& operator=(const KOfflineStore&) = delete;

    // Reads the snapshot (a missing one is empty), replays the journal and drops what expired.
    void load(qint64 nowMs);
    // Drops what expired; true when something was.
    bool expire(qint64 nowMs);

    // False when the outbox is full for that peer or in all, or the change could not be written.
    bool hold(const Held& held);
    QList<Held> heldFor(const QString& deviceId) const;
    void release(const QString& deviceId, quint64 clientId);
    int heldCount() const { return m_outbox.size(); }
    bool holdsFor(const QString& deviceId) const { return m_outboxBytes.value(deviceId) > 0; }

    // Assigns the message its inbox id; false when the inbox is full for that peer or in all, or
    // the change could not be written.
    bool receive(Received& received);
    // The user's messages of that action (all actions when empty), oldest first.
    QList<Received> inbox(const QString& userId, const QString& action = QString()) const;
    // Removes those messages of the user; returns how many went.
    int remove(const QString& userId, const QList<quint64>& msgIds);
    int unreadCount(const QString& userId, const QString& action) const;

    // What was taken from peers (the verified sender and its client id), the newest
    // Limits::maxTaken: a copy a peer held and sends again after a restart is taken once.
    bool wasTaken(const QString& peerId, quint64 clientId) const;
    void noteTaken(const QString& peerId, quint64 clientId);

    static QString actionOf(const Json::Value& msg);

    // What this object wrote to disk: snapshots, and bytes of snapshots and journal lines.
    int snapshotWrites() const { return m_snapshotWrites; }
    qint64 bytesWritten() const { return m_bytesWritten; }

private:
    void readSnapshot();
    void setAside(const QString& why);
    void read(const Json::Value& root);
    bool replayJournal();
    bool apply(const Json::Value& entry);
    void applyHold(const Held& held);
    bool applyRelease(const QString& deviceId, quint64 clientId);
    void applyReceive(const Received& received);
    bool applyRemove(quint64 msgId);
    void applyTaken(const QString& peerId, quint64 clientId);
    bool fits(int total, int forPeer, qint64 peerBytes, qint64 bytes) const;
    void account(
        const Json::Value& msg, const QString& peer, QHash<QString, qint64>& perPeer, qint64 sign);
    bool append(const Json::Value& entry);
    bool openJournal();
    void compactIfDue();
    void compact();
    bool writeSnapshot();
    Json::Value toJson() const;
    bool persistent() const { return !m_filePath.isEmpty(); }

    QString m_filePath;
    QString m_journalPath;
    Limits m_limits;
    QList<Held> m_outbox;
    QList<Received> m_inbox;
    QList<QPair<QString, quint64>> m_taken; // oldest first
    QSet<QPair<QString, quint64>> m_takenSet;
    quint64 m_nextMsgId = 1;
    QHash<QString, qint64> m_outboxBytes; // by peer
    QHash<QString, qint64> m_inboxBytes; // by peer
    qint64 m_totalBytes = 0;
    QFile m_journal;
    qint64 m_journalBytes = 0;
    qint64 m_compactAfter = 0;
    bool m_snapshotBlocked = false;
    int m_snapshotWrites = 0;
    qint64 m_bytesWritten = 0;
};
