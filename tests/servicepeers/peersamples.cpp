/*
 * Builds the device records, messages, frames and identities used by the peer tests. Records go
 * through the protocol's own structs and JsonFields, so their member names match what real peers
 * send, and frameBytes puts the length header in front.
 */
#include "peersamples.h"

#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace SoftBus::Protocol;

Json::Value sampleDevice(const QString& deviceId, const QString& name)
{
    DeviceInfo device;
    device.identify_info
        = { QStringLiteral("zavoffice"), QStringLiteral("user-1"), deviceId, name };
    device.client_info = { QStringLiteral("1.0"), QStringLiteral("linux"), QStringLiteral("pc") };
    device.net_info.type = QStringLiteral("lan");
    device.net_info.ip = QStringLiteral("127.0.0.1");
    device.status = 1;
    return JsonFields::toJsonValue(device);
}

Json::Value sampleMsg(const QString& fromId, const QString& toId, const QString& content)
{
    Msg msg;
    msg.client_id = 42;
    msg.from = { QStringLiteral("zavoffice"), QStringLiteral("user-1"), fromId, {} };
    msg.to = { QStringLiteral("zavoffice"), QStringLiteral("user-2"), toId, {} };
    msg.body = { QStringLiteral("crossaccount.transfer"), 1, content };
    return JsonFields::toJsonValue(msg);
}

QByteArray frameBytes(const Json::Value& object)
{
    const std::string text = JsonFields::writeCompact(object);
    // The length counts bytes of the written JSON, not characters, and leaves out the four header
    // bytes.
    return frameHeader(quint32(text.size())) + QByteArray(text.data(), int(text.size()));
}

QByteArray frameHeader(quint32 length)
{
    // Left uninitialized because the quint32 fills all four bytes: a length of 5 becomes 00 00 00
    // 05.
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(length, header.data());
    return header;
}

KServiceIdentity makeIdentity(const QString& dir, const QString& name)
{
    KServiceIdentity identity;
    QString error;
    // EXPECT, since ASSERT cannot return a value; after a failure the caller still receives an
    // identity.
    EXPECT_TRUE(identity.loadOrCreate(QDir(dir).filePath(name), &error)) << error.toStdString();
    return identity;
}
