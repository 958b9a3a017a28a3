#pragma once

#include <QByteArray>
#include <QString>

// One discovery datagram: compact JSON of exactly
//     {"v":1,"t":"announce"|"query"|"bye","id":"<device id>","port":<peer port>,"gen":<n>}
// Reading is strict: every member present once with its kind and range, nothing else, at most
// maxBytes. Whatever reaches the discovery port from the LAN goes through here first.
struct KDiscoveryDatagram
{
    enum class Type { Announce, Query, Bye };
    enum class ReadResult { Ok, Oversized, Malformed };

    static constexpr int maxBytes = 1024;
    static constexpr int version = 1;
    static constexpr int deviceIdLength = 64;

    Type type = Type::Announce;
    QString deviceId;
    quint16 peerPort = 0;
    quint64 generation = 0;

    // Fills out only when the bytes are a datagram of this form.
    static ReadResult read(const QByteArray& bytes, KDiscoveryDatagram& out);
    // The datagram's text, members in the order shown above.
    QByteArray toBytes() const;

    // 64 lowercase hexadecimal characters, as the service's identity derives them.
    static bool isDeviceId(const QString& text);
    static QString typeName(Type type);
};
