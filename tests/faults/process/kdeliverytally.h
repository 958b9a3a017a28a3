#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a campaign counts (decision of the reliability work): a message is acked when the
// sender's host got a sendMsg reply without its target among the invalid devices; lost when
// acked and never handed to the receiving host's listener; duplicated when handed to it more
// than once. Repeats the channel carried before the module's filter are counted apart.
class KDeliveryTally
{
public:
    // The sender host's lines and the receiving host's lines (kfaulthost.h).
    KDeliveryTally(const QStringList& senderLines, const QStringList& receiverLines);

    // Messages whose stored copy a campaign damaged on purpose: not lost when never handed.
    void setUnreadable(const QSet<quint64>& seqs) { m_unreadable = seqs; }
    // Messages whose removal record a campaign damaged on purpose: not duplicated when handed
    // again (counted apart, as repeat-of-damaged).
    void setMayRepeat(const QSet<quint64>& seqs) { m_mayRepeat += seqs; }
    // The same, named by the client ids the sender's service gave them.
    void setMayRepeatClients(const QSet<quint64>& clientIds);

    int sent() const { return m_sent; }
    int acked() const { return m_acked.size(); }
    int unanswered() const { return m_unanswered; }
    int lost() const;
    int duplicated() const { return repeats(m_handed, false); }
    int handedTwice() const { return repeats(m_raw, false); }
    int repeatsOfDamaged() const { return repeats(m_handed, true); }
    bool allAckedHanded() const { return lost() == 0; }
    // "sent=… acked=… lost=… duplicated=… handed-twice=…"
    QString figures() const;
    // The first few lost seqs, for the failure message.
    QString lostSample() const;

private:
    int repeats(const QMap<quint64, int>& counts, bool ofDamaged) const;

    int m_sent = 0;
    int m_unanswered = 0;
    // Calls the channel did not place (no connection), and targets the service refused.
    int m_notPlaced = 0;
    int m_refused = 0;
    QSet<quint64> m_acked;
    QSet<quint64> m_unreadable;
    QSet<quint64> m_mayRepeat;
    QHash<quint64, quint64> m_seqOfClient;
    QMap<quint64, int> m_handed;
    QMap<quint64, int> m_raw;
};
