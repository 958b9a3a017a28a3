#pragma once

#include "cloudservice/discovery/kdiscoverydatagram.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUdpSocket>

// A bare socket on the discovery group on "lo": hears every datagram sent there and sends
// whatever bytes a test wants, from 127.0.0.1 or from another loopback address.
class DiscoveryProbe : public QObject
{
    Q_OBJECT
public:
    struct Heard
    {
        QByteArray bytes;
        QHostAddress from;
    };

    bool open(const QHostAddress& group, quint16 port, QString* error);
    void send(const QByteArray& bytes, const QHostAddress& from = QHostAddress::LocalHost);

    QList<Heard> heard() const { return m_heard; }
    // The valid datagrams heard from the device of that id, in order; with a type, only those.
    QList<KDiscoveryDatagram> datagramsOf(const QString& deviceId) const;
    int countOf(const QString& deviceId, KDiscoveryDatagram::Type type) const;

private:
    QUdpSocket* senderFor(const QHostAddress& from);
    void readPending();

    QHostAddress m_group;
    quint16 m_port = 0;
    QUdpSocket m_listener;
    QList<QUdpSocket*> m_senders;
    QList<Heard> m_heard;
};
