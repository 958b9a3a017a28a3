/*
 * Turns the printed lines of both hosts into the figures of a campaign. The constructor parses all
 * lines once into sets and counts keyed by seq, and the queries compute from those. The setters
 * that excuse damaged messages must run before the figures are read, since they change what counts
 * as lost or duplicated.
 */
#include "kdeliverytally.h"

#include <algorithm>

namespace {

// The second word of a line: "acked 12 345" gives 12. Text that is not a number gives 0.
quint64 seqField(const QString& line)
{
    return line.section(QLatin1Char(' '), 1, 1).toULongLong();
}

} // namespace

KDeliveryTally::KDeliveryTally(const QStringList& senderLines, const QStringList& receiverLines)
{
    for (const QString& line : senderLines) {
        if (line.startsWith(QLatin1String("acked "))) {
            ++m_sent;
            m_acked.insert(seqField(line));
            // The third word of an acked line is the client id, kept so that setMayRepeatClients()
            // can get back to the seq.
            m_seqOfClient.insert(
                line.section(QLatin1Char(' '), 2, 2).toULongLong(), seqField(line));
        } else if (line.startsWith(QLatin1String("unacked "))) {
            ++m_sent;
            m_unanswered += line.endsWith(QLatin1String(" no-answer")) ? 1 : 0;
            m_notPlaced += line.endsWith(QLatin1String(" not-placed")) ? 1 : 0;
            m_refused += line.contains(QLatin1String(" invalid-")) ? 1 : 0;
        }
    }
    for (const QString& line : receiverLines) {
        if (line.startsWith(QLatin1String("handed ")))
            ++m_handed[seqField(line)];
        else if (line.startsWith(QLatin1String("raw ")))
            ++m_raw[seqField(line)];
    }
}

void KDeliveryTally::setMayRepeatClients(const QSet<quint64>& clientIds)
{
    // An id without an acked line has no known seq and is passed over.
    for (const quint64 clientId : clientIds) {
        const auto found = m_seqOfClient.constFind(clientId);
        if (found != m_seqOfClient.constEnd())
            m_mayRepeat.insert(found.value());
    }
}

int KDeliveryTally::lost() const
{
    return int(std::count_if(m_acked.begin(), m_acked.end(),
        [this](quint64 seq) { return !m_handed.contains(seq) && !m_unreadable.contains(seq); }));
}

int KDeliveryTally::repeats(const QMap<quint64, int>& counts, bool ofDamaged) const
{
    // Seq 0 is a text the campaign's damage changed: no message of its own.
    int count = 0;
    // Counts messages, not extra copies. With counts 3:2, 4:1, 5:3 and seq 5 marked as may-repeat,
    // the result is 1 (seq 3) for ofDamaged false and 1 (seq 5) for true.
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.key() != 0 && it.value() > 1 && m_mayRepeat.contains(it.key()) == ofDamaged)
            ++count;
    }
    return count;
}

QString KDeliveryTally::figures() const
{
    return QStringLiteral("sent=%1 acked=%2 lost=%3 duplicated=%4 handed-twice=%5 unanswered=%6 "
                          "not-placed=%7 refused=%8 repeat-of-damaged=%9")
        .arg(m_sent)
        .arg(acked())
        .arg(lost())
        .arg(duplicated())
        .arg(handedTwice())
        .arg(m_unanswered)
        .arg(m_notPlaced)
        .arg(m_refused)
        .arg(repeatsOfDamaged());
}

QString KDeliveryTally::lostSample() const
{
    QList<quint64> lost;
    for (quint64 seq : m_acked) {
        if (!m_handed.contains(seq) && !m_unreadable.contains(seq))
            lost.append(seq);
    }
    // A QSet has no order, so sorting makes the sample the ten lowest seqs.
    std::sort(lost.begin(), lost.end());
    QStringList text;
    for (int i = 0; i < lost.size() && i < 10; ++i)
        text.append(QString::number(lost[i]));
    return text.join(QLatin1Char(','));
}
