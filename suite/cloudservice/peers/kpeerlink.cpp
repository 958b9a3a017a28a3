#include "cloudservice/peers/kpeerlink.h"

#include "cloudservice/peers/peerlog.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace {

// Bytes read from the socket at a time: the reader then holds at most one frame and one piece.
constexpr qint64 readPieceBytes = 64 * 1024;

// A self-signed certificate cannot chain to anything we trust: it stands for its key alone,
// and these are the errors that say so. Any other error refuses the peer.
QList<QSslError> expectedErrors(const QSslCertificate& peer)
{
    return { QSslError(QSslError::SelfSignedCertificate, peer),
        QSslError(QSslError::CertificateUntrusted, peer) };
}

// Until the hello, the only frame a peer may send is a hello.
int firstFrameLimit(const KPeerLink::Settings& settings)
{
    return settings.maxHelloBytes > 0 ? std::min(settings.maxHelloBytes, settings.maxFrameBytes)
                                      : settings.maxFrameBytes;
}

QString errorTexts(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& error : errors)
        texts << error.errorString();
    return texts.join(QStringLiteral("; "));
}

} // namespace

KPeerLink::KPeerLink(QSslSocket* socket, const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_direction(Direction::Inbound)
    , m_settings(settings)
    , m_socket(socket)
    , m_address(plainAddress(socket->peerAddress()))
    , m_port(socket->peerPort())
    , m_reader(firstFrameLimit(settings))
{
    m_socket->setParent(this);
    m_activity.start();
    m_heard.start();
}

KPeerLink::KPeerLink(const QString& expectedDeviceId, const QHostAddress& address, quint16 port,
    const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_direction(Direction::Outbound)
    , m_settings(settings)
    , m_socket(new QSslSocket(this))
    , m_expectedDeviceId(expectedDeviceId)
    , m_address(plainAddress(address))
    , m_port(port)
    , m_reader(firstFrameLimit(settings))
{
    m_activity.start();
    m_heard.start();
}

KPeerLink::~KPeerLink() = default;

// Gives one host one form, so that comparing addresses works whether the connection came over an
// IPv4 or an IPv6 socket.
QHostAddress KPeerLink::plainAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

void KPeerLink::start()
{
    if (m_closed)
        return;
    configureSocket();
    m_handshakeTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] {
        close(dropped(QStringLiteral("no TLS handshake and hello within %1 ms")
                          .arg(m_settings.handshakeTimeoutMs)));
    });
    m_handshakeTimer.start(m_settings.handshakeTimeoutMs);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &KPeerLink::idle);
    if (m_direction == Direction::Inbound) {
        m_socket->startServerEncryption();
        return;
    }
    // The name Qt checks against the certificate is the id we mean to reach, the certificate's
    // common name; what decides is the id of the key, checked once the certificate is seen.
    m_socket->connectToHostEncrypted(m_address.toString(), m_port, m_expectedDeviceId);
}

// Must run before encryption starts, since the handshake uses the configuration set here and its
// signals need their handlers.
void KPeerLink::configureSocket()
{
    QSslConfiguration configuration = m_socket->sslConfiguration();
    configuration.setLocalCertificate(m_settings.identity.certificate());
    configuration.setPrivateKey(m_settings.identity.privateKey());
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // The server side asks for the client's certificate this way, and refuses a client without.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // No authority vouches for a device: only its own key does.
    configuration.setCaCertificates({});
    m_socket->setSslConfiguration(configuration);
    connect(m_socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this,
        &KPeerLink::onSslErrors);
    connect(m_socket, &QSslSocket::encrypted, this, &KPeerLink::onEncrypted);
    connect(m_socket, &QIODevice::readyRead, this, &KPeerLink::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &KPeerLink::onSocketError);
    connect(m_socket, &QAbstractSocket::disconnected, this,
        [this] { close(dropped(QStringLiteral("closed by the peer"))); });
}

// Either ignores exactly the expected errors or notes a reason in m_refusal and returns, leaving
// the handshake to fail.
void KPeerLink::onSslErrors(const QList<QSslError>& errors)
{
    const QSslCertificate peer = m_socket->peerCertificate();
    const QString peerId = KServiceIdentity::deviceIdOf(peer);
    if (peer.isNull()) {
        m_refusal = QStringLiteral("the peer presented no certificate");
        return;
    }
    if (m_direction == Direction::Outbound && peerId != m_expectedDeviceId) {
        m_refusal = QStringLiteral("certificate is device ") + peerId
            + QStringLiteral(", not the one meant to be reached");
        return;
    }
    // QSslError compares the certificate as well as the kind, so a self-signed error about some
    // other certificate in the chain is not among the expected ones.
    const QList<QSslError> expected = expectedErrors(peer);
    for (const QSslError& error : errors) {
        if (!expected.contains(error)) {
            m_refusal = QStringLiteral("certificate refused: ") + errorTexts(errors);
            return;
        }
    }
    // Not ignoring leaves Qt to fail the handshake, which ends in onSocketError.
    m_socket->ignoreSslErrors(expected);
}

void KPeerLink::onEncrypted()
{
    // A request and its ack are small frames, each written whole at once: waiting for more to
    // send with them only delays the answer by the peer's delayed ack.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QSslCertificate peer = m_socket->peerCertificate();
    m_peerDeviceId = KServiceIdentity::deviceIdOf(peer);
    if (m_peerDeviceId.isEmpty()) {
        close(dropped(QStringLiteral("the peer presented no certificate")));
        return;
    }
    if (m_direction == Direction::Outbound && m_peerDeviceId != m_expectedDeviceId) {
        close(dropped(QStringLiteral("certificate is device ") + m_peerDeviceId
            + QStringLiteral(", not the one meant to be reached")));
        return;
    }
    touch();
    m_heard.start();
    Q_EMIT identified();
    if (m_closed)
        return;
    // The server answers with its own hello only once the client's has been checked.
    if (m_direction == Direction::Outbound)
        Q_EMIT handshakeDone();
}

// Reads piece by piece and empties the reader after each one: 150000 waiting bytes are taken as
// 65536, 65536 and 18928. Handling a frame may close the link, hence the check of m_closed in both
// loops.
void KPeerLink::onReadyRead()
{
    while (!m_closed && m_socket->bytesAvailable() > 0) {
        m_reader.append(m_socket->read(readPieceBytes));
        Json::Value object;
        KPeerFrameReader::Status status;
        while (!m_closed && (status = m_reader.take(&object)) == KPeerFrameReader::Status::Frame) {
            KPeerFrame frame;
            QString error;
            if (!frame.read(object, &error)) {
                close(dropped(error));
                return;
            }
            handleFrame(frame);
        }
        // status is set whenever m_closed is still false here, because the inner loop then ended
        // on a take(). The flag must therefore be tested first.
        if (!m_closed && status == KPeerFrameReader::Status::Error) {
            close(dropped(m_reader.error()));
            return;
        }
    }
}

// A reason noted in onSslErrors says more than Qt's text for the failed handshake, so it goes
// first.
void KPeerLink::onSocketError()
{
    close(dropped(m_refusal.isEmpty() ? m_socket->errorString() : m_refusal));
}

void KPeerLink::handleFrame(const KPeerFrame& frame)
{
    touch();
    m_heard.start();
    if (frame.type == KPeerFrame::Type::Hello) {
        handleHello(frame);
        return;
    }
    if (!m_ready) {
        close(dropped(frame.typeName() + QStringLiteral(" frame before hello")));
        return;
    }
    if (frame.type == KPeerFrame::Type::Ping) {
        send(KPeerFrame::pong(frame.id));
        return;
    }
    Q_EMIT frameReceived(frame);
}

void KPeerLink::handleHello(const KPeerFrame& frame)
{
    if (m_settings.maxHelloBytes > 0 && m_reader.lastFrameBytes() > m_settings.maxHelloBytes) {
        close(dropped(QStringLiteral("hello of %1 bytes exceeds the limit of %2 bytes")
                          .arg(m_reader.lastFrameBytes())
                          .arg(m_settings.maxHelloBytes)));
        return;
    }
    const QString claimed
        = QString::fromStdString(frame.device["identify_info"]["device_id"].asString());
    if (claimed != m_peerDeviceId) {
        close(QStringLiteral("peer claims device ") + claimed
            + QStringLiteral(" but its certificate is ") + m_peerDeviceId);
        return;
    }
    m_peerDevice = frame.device;
    m_peerStatement = frame.statement;
    const bool first = !m_ready;
    Q_EMIT helloReceived();
    if (m_closed || !first)
        return;
    m_ready = true;
    m_handshakeTimer.stop();
    // Past the hello, frames may be as large as a message needs.
    m_reader.setMaxFrameBytes(m_settings.maxFrameBytes);
    Q_EMIT ready();
}

// The hellos that make a link ready go through write() directly, since this would refuse them.
bool KPeerLink::send(const KPeerFrame& frame)
{
    return m_ready && write(frame);
}

void KPeerLink::sendHello(const KPeerFrame& hello, HelloKind kind)
{
    if (write(hello))
        m_sentHello = kind;
}

bool KPeerLink::write(const KPeerFrame& frame)
{
    if (m_closed)
        return false;
    const QByteArray bytes = frame.encode();
    // The limit applies to the JSON text without its 4 length bytes, as in the reader: with a
    // limit of 65536, a frame of 65540 bytes in all passes and one of 65541 does not.
    if (bytes.size() - 4 > m_settings.maxFrameBytes) {
        logPeers(QStringLiteral("not sent on ") + describe() + QStringLiteral(": ")
            + frame.typeName()
            + QStringLiteral(" frame of %1 bytes exceeds the limit of %2 bytes")
                  .arg(bytes.size() - 4)
                  .arg(m_settings.maxFrameBytes));
        return false;
    }
    // Counts both the bytes still to be encrypted and the encrypted ones not yet handed to the
    // system. With 900 unsent and a limit of 1000, a frame of 100 bytes is written and one of 101
    // closes the link.
    const qint64 unsent = m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
    if (unsent + bytes.size() > m_settings.maxUnsentBytes) {
        close(dropped(QStringLiteral("the peer does not read: %1 bytes unsent").arg(unsent)));
        return false;
    }
    m_socket->write(bytes);
    // Sending counts as activity too, so the idle timeout needs silence both ways.
    touch();
    return true;
}

void KPeerLink::close(const QString& logLine)
{
    if (m_closed)
        return;
    m_closed = true;
    m_ready = false;
    m_handshakeTimer.stop();
    m_idleTimer.stop();
    // Empty when the owner told it already.
    if (!logLine.isEmpty())
        logPeers(logLine);
    // The socket may be in the middle of its own signal: it is let go of from the event loop.
    m_socket->disconnect(this);
    QMetaObject::invokeMethod(m_socket, &QAbstractSocket::abort, Qt::QueuedConnection);
    Q_EMIT closed();
}

void KPeerLink::setIdleTimeout(int timeoutMs)
{
    m_settings.idleTimeoutMs = timeoutMs;
    // Counted from the last frame, as before.
    if (m_idleTimer.isActive())
        m_idleTimer.start(int(std::max<qint64>(0, timeoutMs - m_activity.elapsed())));
}

void KPeerLink::keepOpen()
{
    if (!m_closed)
        m_idleTimer.start(m_settings.idleTimeoutMs);
}

void KPeerLink::closeIdle()
{
    close(QStringLiteral("closed idle ") + describe()
        + QStringLiteral(" after %1 ms").arg(m_settings.idleTimeoutMs));
}

void KPeerLink::touch()
{
    m_activity.start();
    m_idleTimer.start(m_settings.idleTimeoutMs);
}

QString KPeerLink::describe() const
{
    const QString endpoint = m_address.toString() + QLatin1Char(':') + QString::number(m_port);
    if (m_direction == Direction::Inbound)
        return QStringLiteral("inbound connection from ") + endpoint;
    return QStringLiteral("connection to device ") + m_expectedDeviceId + QStringLiteral(" at ")
        + endpoint;
}

QString KPeerLink::dropped(const QString& reason) const
{
    return QStringLiteral("dropped ") + describe() + QStringLiteral(": ") + reason;
}
