#include "cloudservice/softbus/kofflinestore.h"

#include "cloudservice/identity/katomicfile.h"
#include "softbus/protocol/jsonfields.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace JsonFields = SoftBus::Protocol::JsonFields;

namespace {

// 2048 messages of at most a few hundred KiB of JSON each; anything larger is not ours.
constexpr qint64 maxFileBytes = qint64(1) << 30;
// The journal may grow to the snapshot's size, and never needs to stay below this.
constexpr qint64 minCompactionBytes = qint64(1) << 20;

const char* const opHold = "hold";
const char* const opRelease = "release";
const char* const opReceive = "receive";
const char* const opRemove = "remove";
const char* const opExpire = "expire";

void logStore(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.store", text.toStdWString());
}

QString stringOf(const Json::Value& value)
{
    QString out;
    JsonFields::asString(value, out);
    return out;
}

quint64 uint64Of(const Json::Value& value)
{
    quint64 out = 0;
    JsonFields::asUInt64(value, out);
    return out;
}

qint64 int64Of(const Json::Value& value)
{
    qint64 out = 0;
    JsonFields::asInt64(value, out);
    return out;
}

qint64 sizeOf(const Json::Value& msg)
{
    return qint64(JsonFields::writeCompact(msg).size());
}

template<typename Entry>
int countFor(const QList<Entry>& entries, QString Entry::*peer, const QString& id)
{
    return int(std::count_if(
        entries.begin(), entries.end(), [&](const Entry& entry) { return entry.*peer == id; }));
}

int indexOfHeld(const QList<KOfflineStore::Held>& outbox, const QString& deviceId, quint64 clientId)
{
    for (int i = 0; i < outbox.size(); ++i) {
        if (outbox.at(i).deviceId == deviceId && outbox.at(i).clientId == clientId)
            return i;
    }
    return -1;
}

int indexOfReceived(const QList<KOfflineStore::Received>& inbox, quint64 msgId)
{
    for (int i = 0; i < inbox.size(); ++i) {
        if (inbox.at(i).msgId == msgId)
            return i;
    }
    return -1;
}

// One form for the snapshot's entries and the journal's lines, so that both read alike.
Json::Value heldKeyJson(const QString& deviceId, quint64 clientId)
{
    Json::Value entry(Json::objectValue);
    entry["device"] = JsonFields::toJsonValue(deviceId);
    entry["clientId"] = Json::UInt64(clientId);
    return entry;
}

Json::Value heldJson(const KOfflineStore::Held& held)
{
    Json::Value entry = heldKeyJson(held.deviceId, held.clientId);
    entry["created"] = Json::Int64(held.createdMs);
    entry["msg"] = held.msg;
    return entry;
}

Json::Value receivedJson(const KOfflineStore::Received& received)
{
    Json::Value entry(Json::objectValue);
    entry["msgId"] = Json::UInt64(received.msgId);
    entry["peer"] = JsonFields::toJsonValue(received.peerId);
    entry["user"] = JsonFields::toJsonValue(received.userId);
    entry["received"] = Json::Int64(received.receivedMs);
    entry["msg"] = received.msg;
    return entry;
}

bool heldFrom(const Json::Value& entry, KOfflineStore::Held& held)
{
    if (!entry.isObject())
        return false;
    held = { stringOf(entry["device"]), uint64Of(entry["clientId"]), int64Of(entry["created"]),
        entry["msg"] };
    return !held.deviceId.isEmpty() && held.msg.isObject();
}

bool heldKeyFrom(const Json::Value& entry, KOfflineStore::Held& key)
{
    if (!entry.isObject())
        return false;
    key.deviceId = stringOf(entry["device"]);
    key.clientId = uint64Of(entry["clientId"]);
    return !key.deviceId.isEmpty();
}

bool receivedFrom(const Json::Value& entry, KOfflineStore::Received& received)
{
    if (!entry.isObject())
        return false;
    received = { uint64Of(entry["msgId"]), stringOf(entry["peer"]), stringOf(entry["user"]),
        int64Of(entry["received"]), entry["msg"] };
    return received.msgId != 0 && received.msg.isObject();
}

bool msgIdsFrom(const Json::Value& list, std::vector<quint64>& ids)
{
    if (!list.isArray())
        return false;
    for (const Json::Value& item : list) {
        quint64 id = 0;
        if (!JsonFields::asUInt64(item, id) || id == 0)
            return false;
        ids.push_back(id);
    }
    return true;
}

Json::Value msgIdsJson(const std::vector<quint64>& ids)
{
    Json::Value list(Json::arrayValue);
    for (quint64 id : ids)
        list.append(Json::UInt64(id));
    return list;
}

Json::Value withOp(Json::Value entry, const char* op)
{
    entry["op"] = op;
    return entry;
}

QString journalPathFor(const QString& filePath)
{
    if (filePath.isEmpty())
        return QString();
    const QFileInfo info(filePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".journal"));
}

} // namespace

KOfflineStore::KOfflineStore(const QString& filePath, Limits limits)
    : m_filePath(filePath)
    , m_journalPath(journalPathFor(filePath))
    , m_limits(limits)
    , m_compactAfter(minCompactionBytes)
{ }

KOfflineStore::~KOfflineStore() = default;

void KOfflineStore::load(qint64 nowMs)
{
    if (!persistent())
        return;
    readSnapshot();
    const bool damaged = replayJournal();
    openJournal();
    // Lines written after a damaged one would never be replayed: start the journal afresh.
    if (damaged)
        compact();
    expire(nowMs);
    compactIfDue();
}

void KOfflineStore::readSnapshot()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    Json::Value root;
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes
        || !JsonFields::parseObject(file.readAll().toStdString(), root)) {
        file.close();
        setAside(QStringLiteral("offline store does not read"));
        return;
    }
    m_compactAfter = std::max(minCompactionBytes, file.size());
    read(root);
}

// The next snapshot would replace what could not be read: it is kept under a name of its own,
// and the journal is still replayed, so only what the damaged part held is missing.
void KOfflineStore::setAside(const QString& why)
{
    const QString aside = KAtomicFile::setAside(m_filePath);
    if (aside.isEmpty()) {
        logStore(why + QStringLiteral(" and could not be set aside: ") + m_filePath);
        // Not overwritten later either: without a snapshot of its own the store stays in memory
        // and the journal.
        m_snapshotBlocked = true;
        return;
    }
    logStore(why + QStringLiteral(", set aside as ") + QFileInfo(aside).fileName()
        + QStringLiteral("; replaying the journal: ") + m_filePath);
}

void KOfflineStore::read(const Json::Value& root)
{
    m_nextMsgId = std::max<quint64>(1, uint64Of(root["nextMsgId"]));
    int unreadable = 0;
    int beyondBounds = 0;
    for (const Json::Value& entry : root["outbox"]) {
        Held held;
        if (!heldFrom(entry, held))
            ++unreadable;
        else if (m_outbox.size() >= m_limits.maxTotal)
            ++beyondBounds;
        else
            applyHold(held);
    }
    for (const Json::Value& entry : root["inbox"]) {
        Received received;
        if (!receivedFrom(entry, received))
            ++unreadable;
        else if (m_inbox.size() >= m_limits.maxTotal)
            ++beyondBounds;
        else
            applyReceive(received);
    }
    if (unreadable > 0)
        logStore(
            QStringLiteral("offline store: dropped %1 entries that do not read: ").arg(unreadable)
            + m_filePath);
    if (beyondBounds > 0)
        logStore(QStringLiteral("offline store: dropped %1 entries beyond the bound of %2: ")
                     .arg(beyondBounds)
                     .arg(m_limits.maxTotal)
            + m_filePath);
}

bool KOfflineStore::replayJournal()
{
    QFile file(m_journalPath);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes) {
        logStore(QStringLiteral("offline journal not read: ") + m_journalPath);
        return true;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    bool damaged = false;
    int lineNumber = 0;
    int start = 0;
    // Each round moves start past one line feed or to the end.
    while (start < bytes.size()) {
        ++lineNumber;
        const int end = bytes.indexOf('\n', start);
        const bool last = end < 0 || end + 1 == bytes.size();
        const QByteArray line = bytes.mid(start, end < 0 ? -1 : end - start);
        Json::Value entry;
        // A line without its line feed was cut off while it was written, before it was answered.
        if (end < 0 || !JsonFields::parseObject(line.toStdString(), entry) || !apply(entry)) {
            damaged = true;
            // Every line is whole in itself: one that does not read costs that change alone,
            // and the synced lines after it still count.
            logStore((last ? QStringLiteral("offline journal: ignored a torn last line %1 of ")
                           : QStringLiteral("offline journal: skipped line %1, it does not read: "))
                         .arg(lineNumber)
                + m_journalPath);
        }
        if (end < 0)
            break;
        start = end + 1;
    }
    // Lines appended after a cut-off one would be read as part of it.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        const int kept = bytes.lastIndexOf('\n') + 1;
        if (!QFile::resize(m_journalPath, kept))
            logStore(
                QStringLiteral("offline journal: torn last line not cut off: ") + m_journalPath);
    }
    return damaged;
}

// Every line names what it changes by its ids, so replaying it over a snapshot that already
// holds the change (a crash between a snapshot and the journal's truncation) changes nothing.
bool KOfflineStore::apply(const Json::Value& entry)
{
    const QString op = stringOf(entry["op"]);
    if (op == QLatin1String(opHold)) {
        Held held;
        if (!heldFrom(entry, held))
            return false;
        applyHold(held);
    } else if (op == QLatin1String(opRelease)) {
        Held key;
        if (!heldKeyFrom(entry, key))
            return false;
        applyRelease(key.deviceId, key.clientId);
    } else if (op == QLatin1String(opReceive)) {
        Received received;
        if (!receivedFrom(entry, received))
            return false;
        applyReceive(received);
    } else if (op == QLatin1String(opRemove)) {
        std::vector<quint64> ids;
        if (!msgIdsFrom(entry["msgIds"], ids))
            return false;
        for (quint64 id : ids)
            applyRemove(id);
    } else if (op == QLatin1String(opExpire)) {
        std::vector<quint64> ids;
        std::vector<Held> keys;
        if (!msgIdsFrom(entry["msgIds"], ids) || !entry["held"].isArray())
            return false;
        for (const Json::Value& item : entry["held"]) {
            Held key;
            if (!heldKeyFrom(item, key))
                return false;
            keys.push_back(key);
        }
        for (const Held& key : keys)
            applyRelease(key.deviceId, key.clientId);
        for (quint64 id : ids)
            applyRemove(id);
    } else {
        return false;
    }
    return true;
}

void KOfflineStore::account(
    const Json::Value& msg, const QString& peer, QHash<QString, qint64>& perPeer, qint64 sign)
{
    const qint64 bytes = sign * sizeOf(msg);
    m_totalBytes += bytes;
    qint64& forPeer = perPeer[peer];
    forPeer += bytes;
    if (forPeer <= 0)
        perPeer.remove(peer);
}

void KOfflineStore::applyHold(const Held& held)
{
    const int index = indexOfHeld(m_outbox, held.deviceId, held.clientId);
    if (index >= 0) {
        account(m_outbox.at(index).msg, held.deviceId, m_outboxBytes, -1);
        m_outbox[index] = held;
    } else {
        m_outbox.append(held);
    }
    account(held.msg, held.deviceId, m_outboxBytes, 1);
}

bool KOfflineStore::applyRelease(const QString& deviceId, quint64 clientId)
{
    const int index = indexOfHeld(m_outbox, deviceId, clientId);
    if (index < 0)
        return false;
    account(m_outbox.at(index).msg, deviceId, m_outboxBytes, -1);
    m_outbox.removeAt(index);
    return true;
}

void KOfflineStore::applyReceive(const Received& received)
{
    m_nextMsgId = std::max(m_nextMsgId, received.msgId + 1);
    const int index = indexOfReceived(m_inbox, received.msgId);
    if (index >= 0) {
        account(m_inbox.at(index).msg, m_inbox.at(index).peerId, m_inboxBytes, -1);
        m_inbox[index] = received;
    } else {
        // Oldest first is id order, also when a replay brings back an older one.
        const auto later = std::find_if(m_inbox.begin(), m_inbox.end(),
            [&](const Received& kept) { return kept.msgId > received.msgId; });
        m_inbox.insert(later, received);
    }
    account(received.msg, received.peerId, m_inboxBytes, 1);
}

bool KOfflineStore::applyRemove(quint64 msgId)
{
    const int index = indexOfReceived(m_inbox, msgId);
    if (index < 0)
        return false;
    account(m_inbox.at(index).msg, m_inbox.at(index).peerId, m_inboxBytes, -1);
    m_inbox.removeAt(index);
    return true;
}

bool KOfflineStore::fits(int total, int forPeer, qint64 peerBytes, qint64 bytes) const
{
    return total < m_limits.maxTotal && forPeer < m_limits.maxPerPeer
        && m_totalBytes + bytes <= m_limits.maxTotalBytes
        && peerBytes + bytes <= m_limits.maxBytesPerPeer;
}

bool KOfflineStore::expire(qint64 nowMs)
{
    const qint64 oldest = nowMs - m_limits.maxAgeMs;
    Json::Value keys(Json::arrayValue);
    std::vector<quint64> ids;
    for (const Held& held : m_outbox) {
        if (held.createdMs < oldest)
            keys.append(heldKeyJson(held.deviceId, held.clientId));
    }
    for (const Received& received : m_inbox) {
        if (received.receivedMs < oldest)
            ids.push_back(received.msgId);
    }
    const int dropped = int(keys.size()) + int(ids.size());
    if (dropped == 0)
        return false;
    Json::Value entry(Json::objectValue);
    entry["held"] = keys;
    entry["msgIds"] = msgIdsJson(ids);
    entry = withOp(entry, opExpire);
    // Dropped even when the line is not written: the next load drops them again.
    append(entry);
    apply(entry);
    logStore(QStringLiteral("dropped %1 expired offline messages").arg(dropped));
    compactIfDue();
    return true;
}

bool KOfflineStore::hold(const Held& held)
{
    if (!fits(m_outbox.size(), countFor(m_outbox, &Held::deviceId, held.deviceId),
            m_outboxBytes.value(held.deviceId), sizeOf(held.msg))) {
        logStore(QStringLiteral("outbox full for device ") + held.deviceId);
        return false;
    }
    if (!append(withOp(heldJson(held), opHold)))
        return false;
    applyHold(held);
    compactIfDue();
    return true;
}

QList<KOfflineStore::Held> KOfflineStore::heldFor(const QString& deviceId) const
{
    QList<Held> list;
    for (const Held& held : m_outbox) {
        if (held.deviceId == deviceId)
            list.append(held);
    }
    return list;
}

void KOfflineStore::release(const QString& deviceId, quint64 clientId)
{
    if (indexOfHeld(m_outbox, deviceId, clientId) < 0)
        return;
    // Released even when the line is not written: at worst the peer gets it once more.
    append(withOp(heldKeyJson(deviceId, clientId), opRelease));
    applyRelease(deviceId, clientId);
    compactIfDue();
}

bool KOfflineStore::receive(Received& received)
{
    Received kept = received;
    kept.msgId = m_nextMsgId;
    kept.msg["msg_id"] = Json::UInt64(kept.msgId);
    if (!fits(m_inbox.size(), countFor(m_inbox, &Received::peerId, kept.peerId),
            m_inboxBytes.value(kept.peerId), sizeOf(kept.msg))) {
        logStore(QStringLiteral("inbox full for messages from device ") + kept.peerId);
        return false;
    }
    if (!append(withOp(receivedJson(kept), opReceive)))
        return false;
    applyReceive(kept);
    received = kept;
    compactIfDue();
    return true;
}

QList<KOfflineStore::Received> KOfflineStore::inbox(
    const QString& userId, const QString& action) const
{
    QList<Received> list;
    for (const Received& received : m_inbox) {
        if (received.userId == userId && (action.isEmpty() || actionOf(received.msg) == action))
            list.append(received);
    }
    return list;
}

int KOfflineStore::remove(const QString& userId, const QList<quint64>& msgIds)
{
    std::vector<quint64> ids;
    for (const Received& received : m_inbox) {
        if (received.userId == userId && msgIds.contains(received.msgId))
            ids.push_back(received.msgId);
    }
    if (ids.empty())
        return 0;
    Json::Value entry(Json::objectValue);
    entry["msgIds"] = msgIdsJson(ids);
    // Removed even when the line is not written: at worst the session sees them once more.
    append(withOp(entry, opRemove));
    for (quint64 id : ids)
        applyRemove(id);
    compactIfDue();
    return int(ids.size());
}

int KOfflineStore::unreadCount(const QString& userId, const QString& action) const
{
    return inbox(userId, action).size();
}

QString KOfflineStore::actionOf(const Json::Value& msg)
{
    const Json::Value& body = msg["body"];
    return body.isObject() ? stringOf(body["action"]) : QString();
}

Json::Value KOfflineStore::toJson() const
{
    Json::Value root(Json::objectValue);
    root["nextMsgId"] = Json::UInt64(m_nextMsgId);
    Json::Value& outbox = root["outbox"] = Json::Value(Json::arrayValue);
    for (const Held& held : m_outbox)
        outbox.append(heldJson(held));
    Json::Value& inbox = root["inbox"] = Json::Value(Json::arrayValue);
    for (const Received& received : m_inbox)
        inbox.append(receivedJson(received));
    return root;
}

bool KOfflineStore::openJournal()
{
    if (m_journal.isOpen())
        return true;
    m_journal.setFileName(m_journalPath);
    // Unbuffered: a line that did not fit must not linger in a buffer and reach the file later,
    // in front of the next one.
    if (!m_journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        logStore(QStringLiteral("offline journal not opened: ") + m_journal.errorString());
        return false;
    }
    m_journalBytes = m_journal.size();
    return true;
}

bool KOfflineStore::append(const Json::Value& entry)
{
    if (!persistent())
        return true;
    if (!openJournal())
        return false;
    const std::string line = JsonFields::writeCompact(entry) + '\n';
    const qint64 size = qint64(line.size());
    if (m_journal.write(line.data(), size) != size || !m_journal.flush()
        || ::fdatasync(m_journal.handle()) != 0) {
        logStore(QStringLiteral("offline journal not written: ") + m_journal.errorString());
        // A part of a line left in place would stop every replay before the lines after it.
        m_journal.resize(m_journalBytes);
        return false;
    }
    m_journalBytes += size;
    m_bytesWritten += size;
    return true;
}

void KOfflineStore::compactIfDue()
{
    if (persistent() && m_journalBytes > m_compactAfter)
        compact();
}

void KOfflineStore::compact()
{
    if (m_snapshotBlocked || !writeSnapshot()) {
        // The old snapshot and the journal still hold everything. Tried again only once the
        // journal has doubled, not at every change.
        m_compactAfter = 2 * std::max(m_journalBytes, minCompactionBytes);
        logStore(QStringLiteral("offline store: compaction put off until the journal holds %1 "
                                "bytes")
                     .arg(m_compactAfter));
        return;
    }
    // The new snapshot is whole and its rename synced: only now may the journal go.
    if (!openJournal() || !m_journal.resize(0) || ::fdatasync(m_journal.handle()) != 0)
        logStore(QStringLiteral("offline journal not truncated: ") + m_journal.errorString());
    m_journalBytes = m_journal.isOpen() ? m_journal.size() : 0;
}

bool KOfflineStore::writeSnapshot()
{
    const std::string text = JsonFields::writeCompact(toJson());
    const qint64 size = qint64(text.size());
    QString error;
    if (!KAtomicFile::write(m_filePath, QByteArray(text.data(), int(size)),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error)) {
        logStore(QStringLiteral("offline store not saved: ") + error);
        return false;
    }
    ++m_snapshotWrites;
    m_bytesWritten += size;
    m_compactAfter = std::max(minCompactionBytes, size);
    return true;
}
