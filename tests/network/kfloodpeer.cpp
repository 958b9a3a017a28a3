#include "kfloodpeer.h"

#include "cloudservice/identity/kserviceidentity.h"
#include "knetnssocket.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "support/waituntil.h"

#include <QSslConfiguration>
#include <QtEndian>

#include <unistd.h>

namespace {

using SoftBus::Protocol::JsonFields::parseObject;
using SoftBus::Protocol::JsonFields::writeCompact;

constexpr int headerBytes = 4;
// A TCP connection on the test's LAN is there in milliseconds; a service that is this slow to
// take one is as good as refusing it.
constexpr int ConnectTimeoutMs = 10000;

} // namespace

KFloodPeer::KFloodPeer(const KServiceIdentity& identity, const QHostAddress& source, QString netns)
    : m_socket(std::make_unique<QSslSocket>())
    , m_source(source)
    , m_netns(std::move(netns))
    , m_deviceId(identity.deviceId())
{
    QSslConfiguration configuration = m_socket->sslConfiguration();
    configuration.setLocalCertificate(identity.certificate());
    configuration.setPrivateKey(identity.privateKey());
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    m_socket->setSslConfiguration(configuration);
    QObject::connect(m_socket.get(), qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors),
        m_socket.get(), [socket = m_socket.get()] { socket->ignoreSslErrors(); });
    if (!source.isNull() && m_netns.isEmpty())
        m_socket->bind(source, 0);
}

KFloodPeer::~KFloodPeer()
{
    m_socket->abort();
}

void KFloodPeer::start(const QHostAddress& host, quint16 port)
{
    if (m_netns.isEmpty()) {
        m_socket->connectToHostEncrypted(host.toString(), port);
        return;
    }
    // Qt would make its socket in this thread's namespace: it gets one made on the peer's
    // computer, already connected, and does the TLS on it.
    const int fd = KNetnsSocket::connectedTcp(m_netns, m_source, host, port, ConnectTimeoutMs);
    if (fd < 0)
        return;
    if (!m_socket->setSocketDescriptor(fd)) {
        ::close(fd);
        return;
    }
    m_socket->startClientEncryption();
}

bool KFloodPeer::connectTo(const QHostAddress& host, quint16 port, int timeoutMs)
{
    start(host, port);
    return waitUntil([this] { return isEncrypted() || isClosed(); }, timeoutMs) && isEncrypted();
}

bool KFloodPeer::sayHello(int timeoutMs, int paddingBytes)
{
    if (!send(hello(m_deviceId, paddingBytes)))
        return false;
    bool answered = false;
    waitUntil(
        [&] {
            for (const Json::Value& frame : takeFrames())
                answered = answered || frame["type"].asString() == "hello";
            return answered || isClosed();
        },
        timeoutMs);
    return answered;
}

bool KFloodPeer::send(const QByteArray& payload)
{
    if (isClosed())
        return false;
    QByteArray bytes(headerBytes, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(payload.size()), bytes.data());
    m_socket->write(bytes + payload);
    return true;
}

QList<Json::Value> KFloodPeer::takeFrames()
{
    read();
    QList<Json::Value> frames;
    frames.swap(m_frames);
    return frames;
}

void KFloodPeer::read()
{
    m_buffer += m_socket->readAll();
    int offset = 0;
    while (m_buffer.size() - offset >= headerBytes) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + offset);
        if (m_buffer.size() - offset - headerBytes < int(length))
            break;
        Json::Value frame;
        if (parseObject(m_buffer.mid(offset + headerBytes, int(length)).toStdString(), frame))
            m_frames.append(frame);
        offset += headerBytes + int(length);
    }
    m_buffer.remove(0, offset);
}

bool KFloodPeer::isEncrypted() const
{
    return m_socket->isEncrypted() && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool KFloodPeer::isClosed() const
{
    return m_socket->state() == QAbstractSocket::UnconnectedState;
}

bool KFloodPeer::waitForClosed(int timeoutMs)
{
    return waitUntil(
        [this] {
            read();
            return isClosed();
        },
        timeoutMs);
}

qint64 KFloodPeer::bytesToWrite() const
{
    return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

QByteArray KFloodPeer::hello(const QString& deviceId, int paddingBytes)
{
    return QStringLiteral(
        R"({"type":"hello","device":{"identify_info":{"app_id":"zavoffice","user_id":"","device_id":"%1","device_name":"Flood%2"},"ability_info":[],"client_info":{"version":"1.0","channel":"linux","type":"pc"},"additional_info":{"roaming_device_id":""},"ext":"","os_info":{"type":"linux","level":"","brand":"","branch":""},"net_info":{"type":"lan","ip":"127.0.0.1","port":1,"ports":[1]},"status":1,"register_time":1,"last_modified_time":1}})")
        .arg(deviceId, QString(paddingBytes, QLatin1Char('p')))
        .toUtf8();
}

QByteArray KFloodPeer::message(
    quint64 id, const QString& fromDeviceId, const QString& toUser, const QString& content)
{
    SoftBus::Protocol::Msg msg;
    msg.client_id = id;
    msg.from.app_id = QStringLiteral("zavoffice");
    msg.from.device_id = fromDeviceId;
    msg.to.app_id = QStringLiteral("zavoffice");
    msg.to.user_id = toUser;
    msg.body.action = QStringLiteral("flood");
    msg.body.version = 1;
    msg.body.content = content;
    Json::Value frame(Json::objectValue);
    frame["type"] = "msg";
    frame["id"] = Json::UInt64(id);
    frame["held"] = false;
    frame["msg"] = SoftBus::Protocol::JsonFields::toJsonValue(msg);
    return QByteArray::fromStdString(writeCompact(frame));
}
