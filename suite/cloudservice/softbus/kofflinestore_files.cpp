#include "cloudservice/softbus/kofflinestore.h"

#include "cloudservice/identity/katomicfile.h"
#include "cloudservice/softbus/kofflinestoreformat.h"
#include "cloudservice/softbus/kstoreseal.h"

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <vector>

// The store's snapshot and journal on disk: reading them at start, appending a line per change,
// and rewriting the snapshot when the journal outgrows it.

using namespace KOfflineStoreFormat;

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
    QByteArray text;
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxFileBytes)
        text = file.readAll();
    if (text.isEmpty() || KStoreSeal::open(text) == KStoreSeal::State::Broken
        || !JsonFields::parseObject(text.toStdString(), root)) {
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
    for (const Json::Value& entry : root["taken"]) {
        Held key;
        if (heldKeyFrom(entry, key))
            applyTaken(key.deviceId, key.clientId);
        else
            ++unreadable;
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
        file.close();
        // Emptied by the next compaction otherwise, with whatever it holds.
        const QString aside = KAtomicFile::setAside(m_journalPath);
        logStore(QStringLiteral("offline journal not read, ")
            + (aside.isEmpty() ? QStringLiteral("could not be set aside: ")
                               : QStringLiteral("set aside as ") + QFileInfo(aside).fileName()
                        + QStringLiteral(": "))
            + m_journalPath);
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
        QByteArray line = bytes.mid(start, end < 0 ? -1 : end - start);
        Json::Value entry;
        // A line without its line feed was cut off while it was written, before it was answered.
        if (end < 0 || KStoreSeal::open(line) == KStoreSeal::State::Broken
            || !JsonFields::parseObject(line.toStdString(), entry) || !apply(entry)) {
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
    Json::Value& taken = root["taken"] = Json::Value(Json::arrayValue);
    for (const QPair<QString, quint64>& key : m_taken)
        taken.append(heldKeyJson(key.first, key.second));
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
    const std::string line = KStoreSeal::seal(JsonFields::writeCompact(entry)) + '\n';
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
    const std::string text = KStoreSeal::seal(JsonFields::writeCompact(toJson()));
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
