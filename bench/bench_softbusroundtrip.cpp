// One message there and back between two computers' local cloud services on loopback, against
// TLS sockets doing the same round trip by hand.
//
// Ours: the module's soft-bus front on computer A sends a message of N bytes of content to B
// (sendMsg); a program on B (its own channel to B's service, listening for messages) answers
// with a message of the same content; the iteration ends when A's module listener has it. The
// two services carry it over their mutual-TLS peer link, so the path is: A's channel, A's
// service, TLS, B's service, B's channel, and all of it back.
// Raw: the same content, framed as the peer links frame theirs (4-byte big-endian length), is
// written to a QSslSocket and echoed by another in this process over TLS on loopback, with the
// same setup as the services' links: TLS 1.2 or later, both sides presenting a self-signed
// EC P-256 certificate, no authority trusted, and the same event loop.
//
// Prints the fair ratio first for each size, with its spread over the repetitions. Not run in
// CI: it starts two service processes.
#include "benchapplication.h"
#include "benchwait.h"
#include "cloudservice/identity/kserviceidentity.h"
#include "ksoftbusbenchclient.h"
#include "ratioreporter.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"
#include "support/kserviceprocess.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using BenchWait::runUntil;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::AckMsg;
using SoftBus::Protocol::DeviceInfo;
using SoftBus::Protocol::DeviceInfoList;
using SoftBus::Protocol::DeviceResponse;
using SoftBus::Protocol::KMsg;
using SoftBus::Protocol::MsgList;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::readFromText;
using SoftBus::Protocol::SendMsgRequest;
using SoftBus::Protocol::writeToText;

constexpr Operation MsgEvent { 1, 6 };
constexpr Operation SendMsg { 1, 4 };
constexpr Operation GetDeviceInfoList { 2, 2 };
constexpr int OnlineDevices = 1;

const std::vector<int> ContentSizes { 256, 4096 };
const QString Action = QStringLiteral("BenchRoundTrip");

// Generous: the services start and find each other on a busy machine too.
constexpr int StartTimeoutMs = 60000;
// A round trip that takes this long has lost its message.
constexpr int RoundTripTimeoutMs = 30000;
constexpr int AskTimeoutMs = 10000;
constexpr int AskPauseMs = 200;

// N bytes of content, the sequence number first, so that an answer to an earlier iteration is
// never taken for this one's.
QByteArray content(int bytes, quint64 sequence)
{
    QByteArray text(bytes, 'm');
    const QByteArray number = QByteArray::number(sequence).rightJustified(12, '0');
    text.replace(0, number.size(), number);
    return text;
}

// Asks again after a pause until accepted() holds: the services find each other on their own
// schedule.
template<typename Ask, typename Accepted>
bool askUntil(Ask ask, Accepted accepted, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && !BenchWait::stopRequested()) {
        // Shared with the question: an answer may come after this one was given up.
        const auto answered = std::make_shared<bool>(false);
        ask(answered);
        if (runUntil([&] { return *answered; }, AskTimeoutMs) && accepted())
            return true;
        runUntil([] { return false; }, AskPauseMs);
    }
    return false;
}

// Computer A as the module sees it: its soft-bus front over the process's channel.
class ModuleSide
{
public:
    // What the listener saw; shared with the proxy, which outlives this object.
    struct Heard
    {
        QString expected;
        bool arrived = false;
    };

    void listen()
    {
        const std::shared_ptr<Heard> heard = m_heard;
        KCommunicatorProxy::instance()->listenMsg(
            Action.toStdString(), [heard](int code, const KMsg& message) {
                if (code == 0 && message.body.content == heard->expected)
                    heard->arrived = true;
                return CobLifeState::Alive;
            });
    }

    bool findDevice(const QString& deviceId)
    {
        return askUntil(
            [this, deviceId](const std::shared_ptr<bool>& answered) {
                KCommunicatorProxy::instance()->getDeviceInfoList(OnlineDevices,
                    [this, deviceId, answered](
                        int code, const DeviceResponse<DeviceInfoList>& reply) {
                        *answered = true;
                        for (const DeviceInfo& device : reply.data.devices) {
                            if (code == 0 && device.identify_info.device_id == deviceId)
                                m_target = device;
                        }
                    });
            },
            [this] { return !m_target.identify_info.device_id.isEmpty(); }, StartTimeoutMs);
    }

    bool roundTrip(const QByteArray& bytes)
    {
        m_heard->expected = QString::fromLatin1(bytes);
        m_heard->arrived = false;
        SendMsgRequest request;
        request.targets = { m_target };
        request.body.action = Action;
        request.body.version = 1;
        request.body.content = m_heard->expected;
        KCommunicatorProxy::instance()->sendMsg(request, [](int, const AckMsg&) {});
        return runUntil([this] { return m_heard->arrived; }, RoundTripTimeoutMs);
    }

private:
    std::shared_ptr<Heard> m_heard = std::make_shared<Heard>();
    DeviceInfo m_target;
};

// The program on computer B: every message of the benchmark's action goes back to its sender,
// whose id the service verified, with the same body.
class EchoSide
{
public:
    explicit EchoSide(const QString& socketPath)
        : m_client(socketPath)
    {
        m_client.setEventHandler(
            [this](const KSoftBusBenchClient::Event& event) { onEvent(event); });
    }

    bool connectAndListen()
    {
        return runUntil([this] { return m_client.isConnected() && m_client.isLogined(); },
                   StartTimeoutMs)
            && m_client.listen(MsgEvent)
            && runUntil([this] { return m_client.unansweredCalls() == 0; }, AskTimeoutMs)
            && m_client.refusedCalls() == 0;
    }

    bool findDevice(const QString& deviceId)
    {
        m_sought = deviceId;
        return askUntil(
            [this](const std::shared_ptr<bool>& answered) {
                m_answered = answered;
                Json::Value body(Json::objectValue);
                body["status"] = OnlineDevices;
                body["ability"] = 0;
                body["app_id"] = std::string();
                m_client.send(GetDeviceInfoList, SoftBus::Protocol::JsonFields::writeCompact(body));
            },
            [this] { return m_found; }, StartTimeoutMs);
    }

private:
    void onEvent(const KSoftBusBenchClient::Event& event)
    {
        if (event.answer && event.operation == GetDeviceInfoList) {
            DeviceResponse<DeviceInfoList> reply;
            if (event.code == 0 && readFromText(event.body.toStdString(), reply)) {
                for (const DeviceInfo& device : qAsConst(reply.data.devices))
                    m_found = m_found || device.identify_info.device_id == m_sought;
            }
            if (m_answered)
                *m_answered = true;
            m_answered.reset();
            return;
        }
        if (event.answer || event.operation != MsgEvent || event.code != 0)
            return;
        MsgList list;
        if (!readFromText(event.body.toStdString(), list))
            return;
        for (const SoftBus::Protocol::Msg& message : qAsConst(list.msgs)) {
            if (message.body.action != Action)
                continue;
            SendMsgRequest request;
            DeviceInfo sender;
            sender.identify_info = message.from;
            request.targets = { sender };
            request.body = message.body;
            m_client.send(SendMsg, writeToText(request));
        }
    }

    KSoftBusBenchClient m_client;
    QString m_sought;
    bool m_found = false;
    std::shared_ptr<bool> m_answered;
};

// Takes the server side of each connection as a TLS socket, as the services' peer server does.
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

// The raw side: two TLS sockets on loopback, one echoing every frame the other writes.
class RawTlsPair
{
public:
    bool open(const QString& folder, QString* error)
    {
        if (!m_clientIdentity.loadOrCreate(QDir(folder).filePath(QStringLiteral("client")), error)
            || !m_serverIdentity.loadOrCreate(
                QDir(folder).filePath(QStringLiteral("server")), error))
            return false;
        if (!m_server.listen(QHostAddress::LocalHost, 0)) {
            *error = m_server.errorString();
            return false;
        }
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        configure(m_client, m_clientIdentity);
        QObject::connect(&m_client, &QIODevice::readyRead, [this] { readEcho(); });
        m_client.connectToHostEncrypted(
            QStringLiteral("127.0.0.1"), m_server.serverPort(), m_serverIdentity.deviceId());
        if (!runUntil(
                [this] {
                    return m_client.isEncrypted() && m_serverSide && m_serverSide->isEncrypted();
                },
                StartTimeoutMs)) {
            *error = QStringLiteral("no TLS session: ") + m_client.errorString();
            return false;
        }
        return true;
    }

    bool roundTrip(const QByteArray& bytes)
    {
        m_expected = bytes;
        m_arrived = false;
        m_client.write(frame(bytes));
        return runUntil([this] { return m_arrived; }, RoundTripTimeoutMs);
    }

private:
    static QByteArray frame(const QByteArray& payload)
    {
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian(quint32(payload.size()), bytes.data());
        return bytes + payload;
    }

    // Takes one whole frame off the front of buffer; false until one is there.
    static bool takeFrame(QByteArray& buffer, QByteArray& payload)
    {
        if (buffer.size() < 4)
            return false;
        const int length = int(qFromBigEndian<quint32>(buffer.constData()));
        if (buffer.size() < 4 + length)
            return false;
        payload = buffer.mid(4, length);
        buffer.remove(0, 4 + length);
        return true;
    }

    // As the services' links: a self-signed certificate stands for its key alone, so exactly
    // the errors that say so are ignored.
    static void configure(QSslSocket& socket, const KServiceIdentity& identity)
    {
        QSslConfiguration configuration = socket.sslConfiguration();
        configuration.setLocalCertificate(identity.certificate());
        configuration.setPrivateKey(identity.privateKey());
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        configuration.setCaCertificates({});
        socket.setSslConfiguration(configuration);
        QObject::connect(
            &socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), [&socket] {
                const QSslCertificate peer = socket.peerCertificate();
                socket.ignoreSslErrors({ QSslError(QSslError::SelfSignedCertificate, peer),
                    QSslError(QSslError::CertificateUntrusted, peer) });
            });
    }

    void accept()
    {
        auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
        if (!socket || m_serverSide) {
            delete socket;
            return;
        }
        m_serverSide = socket;
        configure(*socket, m_serverIdentity);
        QObject::connect(socket, &QIODevice::readyRead, [this] { echo(); });
        socket->startServerEncryption();
    }

    void echo()
    {
        m_serverBuffer += m_serverSide->readAll();
        QByteArray payload;
        while (takeFrame(m_serverBuffer, payload))
            m_serverSide->write(frame(payload));
    }

    void readEcho()
    {
        m_clientBuffer += m_client.readAll();
        QByteArray payload;
        while (takeFrame(m_clientBuffer, payload)) {
            if (payload == m_expected)
                m_arrived = true;
        }
    }

    KServiceIdentity m_clientIdentity;
    KServiceIdentity m_serverIdentity;
    TlsServer m_server;
    QSslSocket m_client;
    QSslSocket* m_serverSide = nullptr;
    QByteArray m_serverBuffer;
    QByteArray m_clientBuffer;
    QByteArray m_expected;
    bool m_arrived = false;
};

// Everything both sides use, made once in main before the benchmarks run.
struct Setup
{
    ModuleSide* module = nullptr;
    RawTlsPair* raw = nullptr;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

template<typename Side>
void roundTrips(benchmark::State& state, Side* side, int bytes)
{
    static quint64 sequence = 0;
    for (auto _ : state) {
        if (!side->roundTrip(content(bytes, ++sequence))) {
            state.SkipWithError(
                BenchWait::stopRequested() ? "stopped" : "no answer within the time allowed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes * 2);
}

void BM_RoundTrip_SoftBus(benchmark::State& state, int bytes)
{
    roundTrips(state, setup().module, bytes);
}

void BM_RoundTrip_RawTls(benchmark::State& state, int bytes)
{
    roundTrips(state, setup().raw, bytes);
}

std::string nameOf(const char* side, int bytes)
{
    return std::string(side) + '/' + std::to_string(bytes);
}

void registerBenchmarks()
{
    for (int bytes : ContentSizes) {
        benchmark::RegisterBenchmark(
            nameOf("BM_RoundTrip_SoftBus", bytes).c_str(), BM_RoundTrip_SoftBus, bytes)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(
            nameOf("BM_RoundTrip_RawTls", bytes).c_str(), BM_RoundTrip_RawTls, bytes)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

KServiceProcess::Options serviceOptions(
    const QTemporaryDir& dir, const QString& name, quint16 multicastPort)
{
    KServiceProcess::Options options;
    options.dataDir = QDir(dir.path()).filePath(name);
    options.userId = QStringLiteral("user-") + name;
    options.userName = QStringLiteral("User ") + name;
    options.deviceName = QStringLiteral("Computer ") + name;
    options.multicastPort = multicastPort;
    return options;
}

bool fail(const char* what, const KServiceProcess* service = nullptr)
{
    std::printf("%s\n", what);
    if (service)
        std::printf("its log:\n%s\n", service->log().toLocal8Bit().constData());
    return false;
}

// Starts both services, connects both sides to them and makes one round trip each way; false
// with a line saying why.
bool prepare(KServiceProcess& a, KServiceProcess& b, KChannelCloudSvrProxy& channelA,
    ModuleSide& module, std::unique_ptr<EchoSide>& echo)
{
    if (!a.start(StartTimeoutMs))
        return fail("service A did not start", &a);
    if (!b.start(StartTimeoutMs))
        return fail("service B did not start", &b);
    if (!runUntil([&] { return channelA.isConnected() && channelA.isLogined(); }, StartTimeoutMs))
        return fail("the module's channel did not connect to service A", &a);
    module.listen();
    echo = std::make_unique<EchoSide>(b.socketPath());
    if (!echo->connectAndListen())
        return fail("the program on B could not listen for messages", &b);
    if (!module.findDevice(b.deviceId()))
        return fail("A never listed B", &a);
    if (!echo->findDevice(a.deviceId()))
        return fail("B never listed A", &b);
    if (!module.roundTrip(content(ContentSizes.front(), 0)))
        return fail("the first round trip did not come back", &b);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!RatioReporter::initializeFairRun(argc, argv))
        return 1;
    BenchApplication app("bench_softbusroundtrip");
    BenchWait::installStopHandlers();
    // The module's and the channels' lines would drown the table.
    KxLoggerLite::setLogFile(QDir::temp().filePath(QStringLiteral("bench_softbusroundtrip.log")));

    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("bench_softbusroundtrip-XXXXXX")));
    const quint16 multicastPort = KServiceProcess::uniquePort();
    KServiceProcess a(serviceOptions(dir, QStringLiteral("a"), multicastPort));
    KServiceProcess b(serviceOptions(dir, QStringLiteral("b"), multicastPort));
    // The module's soft-bus front binds to the channel it finds when first used.
    KChannelCloudSvrProxy channelA(a.socketPath());
    app.host().setCloudSvrProxy(&channelA);
    channelA.start();

    ModuleSide module;
    std::unique_ptr<EchoSide> echo;
    RawTlsPair raw;
    QString error;
    if (!prepare(a, b, channelA, module, echo))
        return 1;
    if (!raw.open(QDir(dir.path()).filePath(QStringLiteral("raw")), &error)) {
        fail(qPrintable(QStringLiteral("raw TLS pair: ") + error));
        return 1;
    }
    setup() = { &module, &raw };

    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int bytes : ContentSizes) {
        const std::string label = "ratio soft-bus round trip / raw TLS round trip, "
            + std::to_string(bytes) + " bytes of content each way";
        reporter.printRatio(label.c_str(), nameOf("BM_RoundTrip_SoftBus", bytes),
            nameOf("BM_RoundTrip_RawTls", bytes));
    }
    benchmark::Shutdown();
    echo.reset();
    b.stop();
    a.stop();
    return 0;
}
