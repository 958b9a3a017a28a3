/*
 * Implements both roles of a campaign host on top of KCommunicatorProxy. The receiver only
 * registers two listeners that print. The sender first polls the device list until the target
 * appears, then sends one message at a time: sendNext() puts a message in flight, answered()
 * prints its outcome and schedules the next sendNext(). Commands from stdin only set flags and a
 * count, which sendNext() acts on. All of it relies on a running event loop.
 */
#include "kfaulthost.h"

#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::Internal::CommunicationContent;

namespace {

const QString TextPrefix = QStringLiteral("fault-seq-");
constexpr int LookIntervalMs = 200;

// One line per record, whatever a damaged store handed: a zero byte or a line feed in a name
// would cut the line short or join it to the next, and the campaign would miss a message.
void printLine(QString line)
{
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    // Flushed line by line, so that what was printed before a SIGKILL still reaches the campaign.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString describe(const char* what, const SoftBus::Protocol::Msg& msg)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(what))
        .arg(KFaultHost::seqOf(msg.body.content))
        .arg(msg.client_id)
        .arg(msg.from.device_id);
}

} // namespace

KFaultHost::KFaultHost(QObject* parent)
    : QObject(parent)
    , m_answerTimer(new QTimer(this))
{
    m_answerTimer->setSingleShot(true);
    // m_inFlight is read when the timer fires, so the line names the message then waiting.
    connect(m_answerTimer, &QTimer::timeout, this,
        [this] { answered(m_inFlight, QStringLiteral("unacked %1 no-answer").arg(m_inFlight)); });
}

KFaultHost::~KFaultHost() = default;

QString KFaultHost::messageText(quint64 seq)
{
    return TextPrefix + QString::number(seq);
}

quint64 KFaultHost::seqOf(const QString& text)
{
    if (!text.startsWith(TextPrefix))
        return 0;
    bool ok = false;
    // The seq ends at the first space, which cuts off the padding: "fault-seq-12" followed by
    // spaces gives 12. A damaged "fault-seq-1?" fails to convert and gives 0.
    const quint64 seq
        = text.mid(TextPrefix.size()).section(QLatin1Char(' '), 0, 0).toULongLong(&ok);
    return ok ? seq : 0;
}

void KFaultHost::runReceiver()
{
    KCommunicatorProxy* proxy = KCommunicatorProxy::instance();
    proxy->listenMsg(Action, [](int code, const SoftBus::Protocol::KMsg& msg) {
        if (code == 0)
            printLine(describe("handed", msg));
        return CobLifeState::Alive;
    });
    // The same events as the channel carried them, before the proxy's own handling.
    proxy->listenMessage({ 1, 6 }, [](int code, const CommunicationContent& content) {
        SoftBus::Protocol::MsgList list;
        // Here the content is still text holding a list of messages, so it is parsed and filtered
        // by action before printing.
        if (code != 0 || !SoftBus::Protocol::readFromText(content.body.toStdString(), list))
            return CobLifeState::Alive;
        for (const SoftBus::Protocol::Msg& msg : qAsConst(list.msgs)) {
            if (msg.body.action == QLatin1String(Action))
                printLine(describe("raw", msg));
        }
        return CobLifeState::Alive;
    });
}

void KFaultHost::runSender(const QString& target, int intervalMs, int padBytes)
{
    m_target = target;
    m_intervalMs = intervalMs;
    m_padBytes = padBytes;
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &KFaultHost::readCommands);
    lookForTarget();
}

void KFaultHost::lookForTarget()
{
    const auto reply = [this](int code, const auto& response) {
        // An answer that comes after the target was found must not start anything again.
        if (m_device)
            return;
        if (code == 0 && response.code == 0) {
            for (const SoftBus::Protocol::DeviceInfo& device : response.data.devices) {
                if (device.identify_info.device_id == m_target) {
                    m_device = device;
                    printLine(QStringLiteral("target-found"));
                    sendNext();
                    return;
                }
            }
        }
        // Reached on an error answer as well as on a list without the target; either way the look
        // is repeated after 200 ms.
        QTimer::singleShot(LookIntervalMs, this, &KFaultHost::lookForTarget);
    };
    // A call that was not placed is retried from here instead of from the reply.
    if (KCommunicatorProxy::instance()->getDeviceInfoList(1, reply) != CobLifeState::Alive)
        QTimer::singleShot(LookIntervalMs, this, &KFaultHost::lookForTarget);
}

void KFaultHost::readCommands()
{
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input or a read error counts as "stop". The notifier is switched off because a closed
    // stdin stays readable and would fire without end.
    if (n <= 0) {
        m_stdin->setEnabled(false);
        m_stopping = true;
    } else {
        m_input.append(buffer, int(n));
    }
    // One read may hold several commands or part of one. "one\none\nst" queues two messages and
    // leaves "st" in m_input until the rest of the line arrives.
    for (int end = m_input.indexOf('\n'); end >= 0; end = m_input.indexOf('\n')) {
        const QByteArray command = m_input.left(end).trimmed();
        m_input.remove(0, end + 1);
        if (command == "one")
            ++m_queuedOnes;
        else if (command == "stream")
            m_streaming = true;
        else if (command == "stop")
            m_stopping = true;
    }
    sendNext();
}

void KFaultHost::sendNext()
{
    // At most one message is in flight. Commands that come before the target is found stay
    // recorded until lookForTarget() calls this method.
    if (m_inFlight != 0 || !m_device)
        return;
    // Checked before the queue, so "stop" drops any "one" not yet sent, while a message in flight
    // gets its outcome line first.
    if (m_stopping) {
        finishIfStopped();
        return;
    }
    if (!m_streaming && m_queuedOnes == 0)
        return;
    // Queued ones are used up while streaming too; they do not add to the stream.
    if (m_queuedOnes > 0)
        --m_queuedOnes;
    const quint64 seq = m_nextSeq++;
    SoftBus::Protocol::SendMsgRequest request;
    request.targets = { *m_device };
    request.body.action = QLatin1String(Action);
    request.body.version = 1;
    request.body.content = messageText(seq);
    if (m_padBytes > 0)
        request.body.content += QString(m_padBytes, QLatin1Char(' '));
    request.routeType = 1;
    request.sendMode = 2;
    // Set before the call, as answered() ignores any seq that is not in flight, even if the reply
    // came from within sendMsg().
    m_inFlight = seq;
    m_answerTimer->start(AnswerTimeoutMs);
    const auto reply = [this, seq](int code, const SoftBus::Protocol::AckMsg& ack) {
        if (code != 0) {
            answered(seq, QStringLiteral("unacked %1 code-%2").arg(seq).arg(code));
            return;
        }
        for (const SoftBus::Protocol::DeviceKey& invalid : ack.invalid_devices) {
            // Only the campaign's target matters here; another device in the list leaves the
            // message acked.
            if (invalid.device_id == m_target) {
                answered(seq,
                    QStringLiteral("unacked %1 invalid-%2").arg(seq).arg(ack.status_info.code));
                return;
            }
        }
        answered(seq, QStringLiteral("acked %1 %2").arg(seq).arg(ack.client_id));
    };
    if (KCommunicatorProxy::instance()->sendMsg(request, reply) != CobLifeState::Alive)
        answered(seq, QStringLiteral("unacked %1 not-placed").arg(seq));
}

void KFaultHost::answered(quint64 seq, const QString& line)
{
    // Gives each message exactly one outcome line. If seq 5 timed out and 6 is in flight, a late
    // reply to 5 is dropped here, so 5 stays unacked and 6 keeps waiting.
    if (seq == 0 || seq != m_inFlight)
        return;
    m_inFlight = 0;
    m_answerTimer->stop();
    printLine(line);
    QTimer::singleShot(m_intervalMs, this, &KFaultHost::sendNext);
}

void KFaultHost::finishIfStopped()
{
    printLine(QStringLiteral("done"));
    QCoreApplication::exit(0);
}
