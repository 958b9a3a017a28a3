#pragma once

#include <QString>

// A partition between one computer of a test's LAN and another, made with nftables in the
// first one's network namespace: its packets to the other, its packets from the other, or both,
// are dropped until heal(). The table is the partition's own, so healing removes exactly it;
// the namespace going away removes it too.
class KNftPartition
{
public:
    enum class Drop { Both, Outgoing, Incoming };

    KNftPartition(QString netns, QString peerAddress);
    ~KNftPartition();
    KNftPartition(const KNftPartition&) = delete;
    KNftPartition& operator=(const KNftPartition&) = delete;

    bool cut(Drop drop, QString* error);
    bool heal(QString* error);
    bool isCut() const { return m_cut; }

private:
    bool nft(const QString& command, QString* error) const;

    QString m_netns;
    QString m_peer;
    bool m_cut = false;
};
