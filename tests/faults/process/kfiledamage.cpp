/*
 * Overwrites a few random bytes of a store file and works out which campaign messages that may
 * affect. damage() reads the file first, writes the bad bytes in place, then examines the old
 * content, because the records hit can no longer be parsed from the new one. For a file of lines
 * only the stretch around the damage is examined; for any other file, all of it.
 */
#include "kfiledamage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QSet<quint64> KFileDamage::seqsIn(const QByteArray& text)
{
    static const QRegularExpression seq(QStringLiteral("fault-seq-([0-9]+)"));
    QSet<quint64> seqs;
    // Latin-1 maps every byte to one character, so no input bytes can make the conversion fail.
    auto matches = seq.globalMatch(QString::fromLatin1(text));
    while (matches.hasNext())
        seqs.insert(matches.next().captured(1).toULongLong());
    return seqs;
}

namespace {

// The offline store's snapshot beside its journal: the inbox entries that journal lines name.
QJsonArray snapshotInboxBeside(const QString& journalPath)
{
    QFile snapshot(QFileInfo(journalPath).dir().filePath(QStringLiteral("offline.json")));
    if (!snapshot.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(snapshot.readAll())
        .object()
        .value(QStringLiteral("inbox"))
        .toArray();
}

} // namespace

QSet<quint64> KFileDamage::removedIn(
    const QByteArray& stretch, const QByteArray& whole, const QJsonArray& snapshotInbox)
{
    // Removal records name only message ids, so this takes two steps: collect the removed ids in
    // the stretch, then find their texts in the whole journal. A removal of id 7 and a "receive"
    // line with msgId 7 holding "fault-seq-12" give seq 12.
    QSet<qint64> removedIds;
    for (const QByteArray& line : stretch.split('\n')) {
        // A line that is not valid JSON becomes an empty object, whose op matches nothing.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("op")).toString() != QLatin1String("remove"))
            continue;
        for (const QJsonValue id : entry.value(QStringLiteral("msgIds")).toArray())
            removedIds.insert(id.toVariant().toLongLong());
    }
    QSet<quint64> seqs;
    if (removedIds.isEmpty())
        return seqs;
    for (const QByteArray& line : whole.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("op")).toString() == QLatin1String("receive")
            && removedIds.contains(entry.value(QStringLiteral("msgId")).toVariant().toLongLong()))
            seqs += seqsIn(line);
    }
    // Compaction moved the older ones into the snapshot.
    for (const QJsonValue entry : snapshotInbox) {
        if (removedIds.contains(
                entry.toObject().value(QStringLiteral("msgId")).toVariant().toLongLong()))
            seqs += seqsIn(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact));
    }
    return seqs;
}

QSet<quint64> KFileDamage::takenIn(const QByteArray& stretch, bool lines)
{
    QSet<quint64> clients;
    const auto note = [&](const QJsonValue& entry) {
        clients.insert(
            quint64(entry.toObject().value(QStringLiteral("clientId")).toVariant().toULongLong()));
    };
    // A snapshot is one JSON object with a "taken" array; a journal has one record a line, told
    // apart by its op.
    if (!lines) {
        for (const QJsonValue entry :
            QJsonDocument::fromJson(stretch).object().value(QStringLiteral("taken")).toArray())
            note(entry);
        return clients;
    }
    for (const QByteArray& line : stretch.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("op")).toString() == QLatin1String("taken"))
            note(entry);
    }
    return clients;
}

KFileDamage::Result KFileDamage::damage(const QString& path, bool lines, std::mt19937& random)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.size() == 0)
        return result;
    const QByteArray before = file.readAll();
    // The order of the random draws is part of what a seed replays; a draw added or moved changes
    // every later one.
    result.length = int(std::uniform_int_distribution<int>(1, 8)(random));
    result.offset = std::uniform_int_distribution<qint64>(0, before.size() - 1)(random);
    // Clipped so that the file never grows: in 100 bytes, offset 97 with length 8 becomes length
    // 3.
    result.length = int(std::min<qint64>(result.length, before.size() - result.offset));
    QByteArray bytes;
    for (int i = 0; i < result.length; ++i)
        bytes.append(std::uniform_int_distribution<int>(0, 1)(random) ? '\0' : char(0xFF));
    if (!file.seek(result.offset) || file.write(bytes) != bytes.size() || !file.flush())
        return result;
    result.done = true;
    if (!lines) {
        result.seqs = seqsIn(before);
        result.takenClients = takenIn(before, false);
        return result;
    }
    const qint64 end = result.offset + result.length;
    // Back to the start of the line that holds the first damaged byte. Offset 0 is handled apart
    // because lastIndexOf() takes -1 as the last position and would search the whole file.
    const int first = result.offset == 0 ? 0 : before.lastIndexOf('\n', int(result.offset) - 1) + 1;
    // The first search ends the damaged line, the second the line after it. In "aa\nbb\ncc\n" with
    // byte 4 damaged, first is 3 and last goes from 5 to 8, so the stretch is "bb\ncc". Without a
    // further line feed it runs to the end of the file.
    int last = before.indexOf('\n', int(end));
    if (last >= 0)
        last = before.indexOf('\n', last + 1);
    const QByteArray stretch = before.mid(first, last < 0 ? -1 : last - first);
    result.seqs = seqsIn(stretch);
    result.mayRepeat = removedIn(stretch, before, snapshotInboxBeside(path));
    result.takenClients = takenIn(stretch, true);
    return result;
}
