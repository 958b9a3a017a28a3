#include "knftpartition.h"

#include "kfaultcommand.h"

#include <QStringList>

namespace {

const QString Table = QStringLiteral("inet catpartition");

} // namespace

KNftPartition::KNftPartition(QString netns, QString peerAddress)
    : m_netns(std::move(netns))
    , m_peer(std::move(peerAddress))
{ }

KNftPartition::~KNftPartition()
{
    QString ignored;
    heal(&ignored);
}

bool KNftPartition::cut(Drop drop, QString* error)
{
    if (m_cut && !heal(error))
        return false;
    // Dropped at the hooks of the computer itself: nothing it sends to the peer leaves, nothing
    // from the peer reaches a socket, and both sides see only silence, as with a pulled cable.
    QStringList commands { QStringLiteral("add table %1").arg(Table) };
    if (drop != Drop::Incoming) {
        commands << QStringLiteral("add chain %1 out { type filter hook output priority 0 ; }")
                        .arg(Table)
                 << QStringLiteral("add rule %1 out ip daddr %2 drop").arg(Table, m_peer);
    }
    if (drop != Drop::Outgoing) {
        commands
            << QStringLiteral("add chain %1 in { type filter hook input priority 0 ; }").arg(Table)
            << QStringLiteral("add rule %1 in ip saddr %2 drop").arg(Table, m_peer);
    }
    m_cut = true;
    for (const QString& command : qAsConst(commands)) {
        if (!nft(command, error)) {
            QString ignored;
            heal(&ignored);
            return false;
        }
    }
    return true;
}

bool KNftPartition::heal(QString* error)
{
    if (!m_cut)
        return true;
    m_cut = false;
    return nft(QStringLiteral("delete table %1").arg(Table), error);
}

bool KNftPartition::nft(const QString& command, QString* error) const
{
    return KFaultCommand::runIn(m_netns, QStringLiteral("nft"), { command }, error);
}
