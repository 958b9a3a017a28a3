#pragma once

#include "cloudservice/identity/kserviceidentity.h"
#include "cloudservice/peers/kpeerframe.h"
#include "cloudservice/peers/kpeerframereader.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslError>
#include <QTimer>

#include <json/value.h>

class QSslSocket;

// One mutual-TLS connection to another service, either way. It is ready once the peer's
// certificate has been taken as an identity and its hello names the same device; pings are
// answered here, every other frame after the hello goes to the owner. Which hello we send, and
// when, is the owner's choice (handshakeDone, helloReceived): what a peer is told depends on
// what it has proved. Whatever goes wrong closes the link with a log line; closed() is emitted
// once. Idleness is told (idle()), not acted on: only the owner knows whether it still waits for
// an answer on the link.
class KPeerLink : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KPeerLink)

public:
    enum class Direction { Inbound, Outbound };
    // What our last hello on the link told: nothing yet, as little as the protocol needs, or
    // our whole record.
    enum class HelloKind { None, Minimal, Full };
    struct Settings
    {
        KServiceIdentity identity;
        int maxFrameBytes = 0;
        int handshakeTimeoutMs = 0;
        int idleTimeoutMs = 0;
        qint64 maxUnsentBytes = 0;
        // Every hello, the first one before anything else is read, is held far below the
        // frame limit: it is all a peer can send before it counts as anyone.
        int maxHelloBytes = 0;
    };

    // An accepted connection; the link takes the socket over.
    KPeerLink(QSslSocket* socket, const Settings& settings, QObject* parent = nullptr);
    // A connection to make to the device expected at address:port.
    KPeerLink(const QString& expectedDeviceId, const QHostAddress& address, quint16 port,
        const Settings& settings, QObject* parent = nullptr);
    ~KPeerLink() override;

    // Starts the TLS handshake, or connects first.
    void start();
    // Sends a frame once the link is ready. False when it cannot be sent: too large (the link
    // stays), or the peer does not read what it is sent (the link closes).
    bool send(const KPeerFrame& frame);
    // Our hello; also before the link is ready (the client's first, the server's answer).
    void sendHello(const KPeerFrame& hello, HelloKind kind);
    HelloKind sentHello() const { return m_sentHello; }
    // logLine empty: the owner has told why.
    void close(const QString& logLine);
    // From now on; a peer that is nobody we know gets less time than one we verified.
    void setIdleTimeout(int timeoutMs);
    // After idle(): the owner still waits for something on the link and keeps it, or closes it.
    void keepOpen();
    void closeIdle();
    // Since the last frame either way (or the handshake), for the least recently used one.
    qint64 msSinceActivity() const { return m_activity.elapsed(); }
    // Since the peer last sent a frame (or the handshake ended).
    qint64 msSinceHeard() const { return m_heard.elapsed(); }
    // An IPv4 address seen through an IPv6 socket, as IPv4.
    static QHostAddress plainAddress(const QHostAddress& address);

    Direction direction() const { return m_direction; }
    bool isReady() const { return m_ready; }
    bool isClosed() const { return m_closed; }
    // Outbound: the device meant to be reached, known before the handshake; inbound: empty.
    QString expectedDeviceId() const { return m_expectedDeviceId; }
    // The id of the peer's certificate, once the handshake is done.
    QString peerDeviceId() const { return m_peerDeviceId; }
    // The peer's latest hello, and the statement it carried (null without).
    Json::Value peerDevice() const { return m_peerDevice; }
    Json::Value peerStatement() const { return m_peerStatement; }
    // Inbound: the peer's address; outbound: the address connected to.
    QHostAddress peerAddress() const { return m_address; }
    quint16 peerPort() const { return m_port; }
    // The length of the frame being handled, for the one frameReceived hands on.
    int lastFrameBytes() const { return m_reader.lastFrameBytes(); }

Q_SIGNALS:
    // The handshake is done and peerDeviceId() known; no frame has been read yet.
    void identified();
    // Outbound: the server's certificate is the one meant; the client's hello is due.
    void handshakeDone();
    // Every hello of a verified peer, the first one included, before ready(): a receiver may
    // answer it (sendHello) or close the link.
    void helloReceived();
    void ready();
    void frameReceived(const KPeerFrame& frame);
    // No frame either way for the idle time; the owner decides whether that ends the link.
    void idle();
    void closed();

private:
    void configureSocket();
    void onSslErrors(const QList<QSslError>& errors);
    void onEncrypted();
    void onReadyRead();
    void onSocketError();
    void handleFrame(const KPeerFrame& frame);
    void handleHello(const KPeerFrame& frame);
    bool write(const KPeerFrame& frame);
    void touch();
    QString describe() const;
    QString dropped(const QString& reason) const;

    const Direction m_direction;
    Settings m_settings;
    QSslSocket* m_socket;
    const QString m_expectedDeviceId;
    QHostAddress m_address;
    quint16 m_port = 0;
    KPeerFrameReader m_reader;
    QTimer m_handshakeTimer;
    QTimer m_idleTimer;
    QElapsedTimer m_activity;
    QElapsedTimer m_heard;
    QString m_refusal;
    QString m_peerDeviceId;
    Json::Value m_peerDevice;
    Json::Value m_peerStatement;
    HelloKind m_sentHello = HelloKind::None;
    bool m_ready = false;
    bool m_closed = false;
};
