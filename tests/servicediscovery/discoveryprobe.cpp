#include "discoveryprobe.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace {
QNetworkInterface loopback()
{
    return QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
}
} // namespace

bool DiscoveryProbe::open(const QHostAddress& group, quint16 port, QString* error)
{
    m_group = group;
    m_port = port;
    const bool ok = m_listener.bind(QHostAddress::AnyIPv4, port,
                        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
        && m_listener.joinMulticastGroup(group, loopback());
    if (!ok) {
        *error = m_listener.errorString();
        // Unbound again, so that another port can be tried.
        m_listener.abort();
        return false;
    }
    connect(&m_listener, &QUdpSocket::readyRead, this, &DiscoveryProbe::readPending);
    return true;
}

void DiscoveryProbe::send(const QByteArray& bytes, const QHostAddress& from)
{
    QUdpSocket* sender = senderFor(from);
    // Nothing is sent when the source address could not be bound.
    if (sender)
        sender->writeDatagram(bytes, m_group, m_port);
}

// One socket per source address, bound to it, so that the datagram's source is that address.
QUdpSocket* DiscoveryProbe::senderFor(const QHostAddress& from)
{
    for (QUdpSocket* sender : qAsConst(m_senders)) {
        if (sender->localAddress() == from)
            return sender;
    }
    auto* sender = new QUdpSocket(this);
    // Port 0 lets the system pick a free port. A socket that fails to bind is deleted, so
    // m_senders holds only usable ones.
    if (!sender->bind(from, 0)) {
        delete sender;
        return nullptr;
    }
    sender->setMulticastInterface(loopback());
    sender->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    m_senders.append(sender);
    return sender;
}

void DiscoveryProbe::readPending()
{
    // Reads until nothing is pending, because one readyRead can stand for several datagrams.
    while (m_listener.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_listener.receiveDatagram();
        m_heard.append({ datagram.data(), datagram.senderAddress() });
    }
}

QList<KDiscoveryDatagram> DiscoveryProbe::datagramsOf(const QString& deviceId) const
{
    QList<KDiscoveryDatagram> found;
    for (const Heard& heard : m_heard) {
        KDiscoveryDatagram datagram;
        // Bytes that do not parse are skipped here but remain in heard().
        if (KDiscoveryDatagram::read(heard.bytes, datagram) == KDiscoveryDatagram::ReadResult::Ok
            && datagram.deviceId == deviceId)
            found.append(datagram);
    }
    return found;
}

int DiscoveryProbe::countOf(const QString& deviceId, KDiscoveryDatagram::Type type) const
{
    int count = 0;
    for (const KDiscoveryDatagram& datagram : datagramsOf(deviceId))
        count += datagram.type == type ? 1 : 0;
    return count;
}
