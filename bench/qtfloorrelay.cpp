// The Qt floor's relay: the same work and arguments as bench_floorrelay (see bench/floorrelay.cpp),
// on Qt's sockets and event loop (QLocalServer, QSslSocket with LowDelayOption), without JSON.
// The TLS set-up is the services' own: TLS 1.2 or later, both certificates, no authority
// trusted, exactly "self-signed" and "untrusted" of the peer's certificate ignored, the server's
// device id checked by the client before anything is sent.
#include "floorframe.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <cstdio>
#include <memory>

namespace {

// The two modes share local, cert and key. Listen mode needs nothing more, while connect mode also
// needs port and peerId. If both are given, listen wins, because start() looks at it first and
// never uses port or peerId.
struct Options
{
    QString local;
    QString cert;
    QString key;
    QString peerId;
    bool listen = false;
    quint16 port = 0;
};

// Rejects an unknown argument, and a known one that comes last without its value: "--cert" at the
// end has hasValue false, so it falls through to the final else. The word after a value argument
// is taken as it stands, even if it starts with "--".
bool parse(const QStringList& args, Options& options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--listen"))
            options.listen = true;
        else if (arg == QLatin1String("--local") && hasValue)
            options.local = args[++i];
        else if (arg == QLatin1String("--cert") && hasValue)
            options.cert = args[++i];
        else if (arg == QLatin1String("--key") && hasValue)
            options.key = args[++i];
        else if (arg == QLatin1String("--peer-id") && hasValue)
            options.peerId = args[++i];
        else if (arg == QLatin1String("--connect") && hasValue)
            options.port = quint16(args[++i].toUInt());
        else
            return false;
    }
    // A port that is not a number reads as 0 and is refused here, but only in connect mode.
    return !options.local.isEmpty() && !options.cert.isEmpty() && !options.key.isEmpty()
        && (options.listen || (options.port > 0 && !options.peerId.isEmpty()));
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The id is the SHA-256 of the public key alone, as 64 lowercase hex digits, so another
// certificate for the same key keeps it. The comparison with --peer-id is case-sensitive.
QString deviceIdOf(const QSslCertificate& certificate)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256)
            .toHex());
}

// QTcpServer would make plain QTcpSockets, and the qobject_cast in takeLink() would then give
// null. Encryption is not started here: takeLink() does that once the handlers are connected.
class TlsServer : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

class Relay
{
public:
    explicit Relay(const Options& options)
        : m_options(options)
    { }

    bool start()
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(readAll(m_options.cert)));
        configuration.setPrivateKey(QSslKey(readAll(m_options.key), QSsl::Ec));
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        // Set explicitly because a server-side QSslSocket by default only asks for the client's
        // certificate and goes on without one.
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        configuration.setCaCertificates({});
        m_configuration = configuration;
        // On Unix a socket file left by a run that crashed would make listen() fail.
        QLocalServer::removeServer(m_options.local);
        if (!m_localServer.listen(m_options.local))
            return false;
        QObject::connect(&m_localServer, &QLocalServer::newConnection, [this] { takeLocal(); });
        if (m_options.listen) {
            // Port 0 lets the system pick a free one, which the ready line then reports.
            if (!m_tlsServer.listen(QHostAddress::LocalHost, 0))
                return false;
            QObject::connect(&m_tlsServer, &QTcpServer::newConnection, [this] { takeLink(); });
            std::printf("ready port=%d\n", m_tlsServer.serverPort());
            // Into a pipe stdout is buffered, so without the flush whoever waits for the ready
            // line would not see it.
            std::fflush(stdout);
            return true;
        }
        m_link = new QSslSocket;
        setUpLink();
        // In connect mode "ready" comes only after the handshake and the id check, whereas in
        // listen mode it comes before there is any link.
        QObject::connect(m_link, &QSslSocket::encrypted, [this] {
            if (deviceIdOf(m_link->peerCertificate()) != m_options.peerId) {
                std::fprintf(stderr, "bench_qtfloorrelay: the server is not the device meant\n");
                QCoreApplication::exit(1);
                return;
            }
            std::printf("ready\n");
            std::fflush(stdout);
        });
        m_link->connectToHostEncrypted(
            QStringLiteral("127.0.0.1"), m_options.port, m_options.peerId);
        return true;
    }

private:
    // Used by both modes, and must run before the handshake starts: the configuration and the
    // sslErrors handler have no effect on one already done.
    void setUpLink()
    {
        m_link->setSslConfiguration(m_configuration);
        QSslSocket* socket = m_link;
        // Before the connection there is no socket to set it on: the client's is set once
        // connected, the server's (made from its descriptor) at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(socket, &QAbstractSocket::connected,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        // ignoreSslErrors() counts only while this signal is being handled, so the connection must
        // stay direct. Errors match by kind and certificate; any other, such as an expired
        // certificate, still ends the handshake.
        QObject::connect(
            socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), [socket] {
                const QSslCertificate peer = socket->peerCertificate();
                socket->ignoreSslErrors({ QSslError(QSslError::SelfSignedCertificate, peer),
                    QSslError(QSslError::CertificateUntrusted, peer) });
            });
        QObject::connect(socket, &QIODevice::readyRead, [this] { readLink(); });
        QObject::connect(socket, &QAbstractSocket::disconnected, [] { QCoreApplication::quit(); });
    }

    // Takes one link for the life of the process; later connections are closed by deleting their
    // socket.
    void takeLink()
    {
        auto* socket = qobject_cast<QSslSocket*>(m_tlsServer.nextPendingConnection());
        if (!socket || m_link) {
            delete socket;
            return;
        }
        m_link = socket;
        setUpLink();
        m_link->startServerEncryption();
    }

    void takeLocal()
    {
        QLocalSocket* socket = m_localServer.nextPendingConnection();
        if (!socket || m_local) {
            delete socket;
            return;
        }
        m_local = socket;
        QObject::connect(socket, &QIODevice::readyRead, [this] { readLocal(); });
        QObject::connect(socket, &QLocalSocket::disconnected, [] { QCoreApplication::quit(); });
        // Bytes that came before readyRead was connected would not be signalled again.
        readLocal();
    }

    // Passes on only Message frames. Those from one read leave in a single write: three frames
    // read together cost one write to the link. Frames taken while there is no link are dropped.
    void readLocal()
    {
        const QByteArray bytes = m_local->readAll();
        m_fromLocal.append(bytes.constData(), size_t(bytes.size()));
        FloorFrame::Frame frame;
        std::string out;
        int taken = 0;
        while ((taken = FloorFrame::takeFrame(m_fromLocal, &m_localStart, frame)) == 1) {
            if (frame.type == FloorFrame::Message)
                FloorFrame::appendFrame(
                    out, frame.type, frame.id, frame.content.data(), frame.content.size());
        }
        // Comes after the loop, since it changes the buffer and offset that takeFrame() is working
        // through.
        FloorFrame::compact(m_fromLocal, &m_localStart);
        if (taken < 0)
            QCoreApplication::exit(1);
        else if (!out.empty() && m_link)
            m_link->write(out.data(), qint64(out.size()));
    }

    // Hands every frame to the local program and answers each Message with an empty Ack of the
    // same id. If Message 7 and Ack 5 arrive together, the link gets Ack 7 and the local program
    // gets both in order. Acks are not answered, or two relays would go on acknowledging each
    // other.
    void readLink()
    {
        const QByteArray bytes = m_link->readAll();
        m_fromLink.append(bytes.constData(), size_t(bytes.size()));
        FloorFrame::Frame frame;
        std::string toLink;
        std::string toLocal;
        int taken = 0;
        while ((taken = FloorFrame::takeFrame(m_fromLink, &m_linkStart, frame)) == 1) {
            if (frame.type == FloorFrame::Message)
                FloorFrame::appendFrame(toLink, FloorFrame::Ack, frame.id, nullptr, 0);
            FloorFrame::appendFrame(
                toLocal, frame.type, frame.id, frame.content.data(), frame.content.size());
        }
        FloorFrame::compact(m_fromLink, &m_linkStart);
        if (taken < 0) {
            QCoreApplication::exit(1);
            return;
        }
        // The Ack does not depend on a local program being connected; it says only that this relay
        // took the message.
        if (!toLink.empty())
            m_link->write(toLink.data(), qint64(toLink.size()));
        if (!toLocal.empty() && m_local)
            m_local->write(toLocal.data(), qint64(toLocal.size()));
    }

    Options m_options;
    QSslConfiguration m_configuration;
    QLocalServer m_localServer;
    TlsServer m_tlsServer;
    // Null until the link exists, which is also how takeLink() knows it may accept one. In listen
    // mode the socket is a child of m_tlsServer.
    QSslSocket* m_link = nullptr;
    QLocalSocket* m_local = nullptr;
    // A read can end in the middle of a frame, so the rest waits here for the next one. Each
    // direction has its own buffer and offset, which must change together.
    std::string m_fromLocal;
    std::string m_fromLink;
    size_t m_localStart = 0;
    size_t m_linkStart = 0;
};

} // namespace

// Exits with 2 for bad arguments, 1 when start() fails, the server's id is wrong or a frame cannot
// be read, and 0 once the link or the local program disconnects.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(app.arguments(), options)) {
        std::fprintf(stderr, "usage: see the head of bench/floorrelay.cpp\n");
        return 2;
    }
    // Declared after app so that its sockets are destroyed before the application object.
    Relay relay(options);
    if (!relay.start()) {
        std::fprintf(stderr, "bench_qtfloorrelay: could not listen\n");
        return 1;
    }
    return app.exec();
}
