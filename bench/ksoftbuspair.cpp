#include "ksoftbuspair.h"

#include "benchcontent.h"
#include "benchwait.h"
#include "kprocesscpu.h"
#include "ksoftbusbenchclient.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"

#include <QDeadlineTimer>
#include <QDir>

#include <cstdio>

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

// Answered by the program on B with the same content; counted there without an answer.
const QString EchoAction = QStringLiteral("BenchRoundTrip");
const QString CountAction = QStringLiteral("BenchFlood");

// Generous: the services start and find each other on a busy machine too.
constexpr int StartTimeoutMs = 60000;
// A round trip (or a flood's next message) that takes this long has been lost.
constexpr int StepTimeoutMs = 30000;
constexpr int AskTimeoutMs = 10000;
constexpr int AskPauseMs = 200;
// The most the service takes (bursts of four times it).
constexpr int PeerMessagesPerSecond = 10000;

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

bool fail(const char* what, const KServiceProcess* service = nullptr)
{
    std::printf("%s\n", what);
    if (service)
        std::printf("its log:\n%s\n", service->log().toLocal8Bit().constData());
    return false;
}

} // namespace

// Computer A as the module sees it: its soft-bus front over the process's channel.
class KSoftBusPair::ModuleSide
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
            EchoAction.toStdString(), [heard](int code, const KMsg& message) {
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

    void send(const QString& action, const QByteArray& bytes)
    {
        SendMsgRequest request;
        request.targets = { m_target };
        request.body.action = action;
        request.body.version = 1;
        request.body.content = QString::fromLatin1(bytes);
        KCommunicatorProxy::instance()->sendMsg(request, [](int, const AckMsg&) {});
    }

    bool roundTrip(const QByteArray& bytes)
    {
        m_heard->expected = QString::fromLatin1(bytes);
        m_heard->arrived = false;
        send(EchoAction, bytes);
        return runUntil([this] { return m_heard->arrived; }, StepTimeoutMs);
    }

private:
    std::shared_ptr<Heard> m_heard = std::make_shared<Heard>();
    DeviceInfo m_target;
};

// The program on computer B: every message of the echo action goes back to its sender, whose id
// the service verified, with the same body; those of the count action are counted.
class KSoftBusPair::ProgramOnB
{
public:
    explicit ProgramOnB(const QString& socketPath)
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

    qint64 counted() const { return m_counted; }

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
            if (message.body.action == CountAction)
                ++m_counted;
            if (message.body.action != EchoAction)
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
    qint64 m_counted = 0;
};

KSoftBusPair::KSoftBusPair(KCoreApplication& host, const QString& name)
    : m_host(host)
    , m_dir(QDir::temp().filePath(name + QStringLiteral("-XXXXXX")))
    , m_multicastPort(KServiceProcess::uniquePort())
    , m_a(options(QStringLiteral("a")))
    , m_b(options(QStringLiteral("b")))
{ }

KSoftBusPair::~KSoftBusPair()
{
    close();
}

KServiceProcess::Options KSoftBusPair::options(const QString& name) const
{
    KServiceProcess::Options options;
    options.dataDir = QDir(m_dir.path()).filePath(name);
    options.userId = QStringLiteral("user-") + name;
    options.userName = QStringLiteral("User ") + name;
    options.deviceName = QStringLiteral("Computer ") + name;
    options.multicastPort = m_multicastPort;
    // The per-peer limit (16 messages a second by default) would refuse the benchmark's own
    // traffic with 1009 and lose it: raised far above any rate reached, so that the path is
    // measured (its check of each message stays in).
    options.extraArgs = QStringList { QStringLiteral("--max-peer-messages-per-second"),
        QString::number(PeerMessagesPerSecond) };
    return options;
}

bool KSoftBusPair::open()
{
    if (!m_a.start(StartTimeoutMs))
        return fail("service A did not start", &m_a);
    if (!m_b.start(StartTimeoutMs))
        return fail("service B did not start", &m_b);
    // The module's soft-bus front binds to the channel it finds when first used.
    m_channelA = std::make_unique<KChannelCloudSvrProxy>(m_a.socketPath());
    m_host.setCloudSvrProxy(m_channelA.get());
    m_channelA->start();
    if (!runUntil([this] { return m_channelA->isConnected() && m_channelA->isLogined(); },
            StartTimeoutMs))
        return fail("the module's channel did not connect to service A", &m_a);
    m_module = std::make_unique<ModuleSide>();
    m_module->listen();
    m_programOnB = std::make_unique<ProgramOnB>(m_b.socketPath());
    if (!m_programOnB->connectAndListen())
        return fail("the program on B could not listen for messages", &m_b);
    if (!m_module->findDevice(m_b.deviceId()))
        return fail("A never listed B", &m_a);
    if (!m_programOnB->findDevice(m_a.deviceId()))
        return fail("B never listed A", &m_b);
    if (!roundTrip(QByteArray(256, 'w')))
        return fail("the first round trip did not come back", &m_b);
    return true;
}

void KSoftBusPair::close()
{
    m_programOnB.reset();
    m_b.stop();
    m_a.stop();
}

bool KSoftBusPair::roundTrip(const QByteArray& content)
{
    return m_module->roundTrip(content);
}

bool KSoftBusPair::flood(int count, int window, int bytes)
{
    static quint64 sequence = 0;
    const qint64 first = m_programOnB->counted();
    qint64 sent = 0;
    // Each turn tops the window up; a message that does not come within the step's time
    // ends the flood.
    while (m_programOnB->counted() - first < count) {
        const qint64 progress = m_programOnB->counted() - first;
        const bool moved = runUntil(
            [&] {
                const qint64 now = m_programOnB->counted() - first;
                for (; sent < count && sent - now < window; ++sent)
                    m_module->send(CountAction, BenchContent::content(bytes, ++sequence));
                return now > progress || now == count;
            },
            StepTimeoutMs);
        if (!moved)
            return false;
    }
    return true;
}

std::vector<qint64> KSoftBusPair::servicePids() const
{
    return KProcessCpu::childrenNaming(m_dir.path());
}

void KSoftBusPair::printLogTails() const
{
    for (const KServiceProcess* service : { &m_a, &m_b }) {
        std::printf("the end of service %s's log:\n%s\n", service == &m_a ? "A" : "B",
            service->log().right(3000).toLocal8Bit().constData());
    }
}
