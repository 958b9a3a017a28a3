#include "kmessagetally.h"

#include "ksoftbusbenchclient.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "support/waituntil.h"

#include <QStringList>

namespace {

using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::AckMsg;
using SoftBus::Protocol::DeviceInfo;
using SoftBus::Protocol::KMsg;
using SoftBus::Protocol::MsgList;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::readFromText;
using SoftBus::Protocol::SendMsgRequest;
using SoftBus::Protocol::writeToText;

constexpr Operation SendMsg { 1, 4 };
constexpr Operation MsgEvent { 1, 6 };

} // namespace

// Shared with the proxy's listener, which outlives the tally: the proxy keeps its listeners
// for the life of the process, and this one says it is done once the tally is gone.
struct KMessageTally::Heard
{
    QHash<quint64, int> handed;
};

KMessageTally::KMessageTally(
    QString action, const QString& senderSocket, const QString& receiverSocket)
    : m_action(std::move(action))
    , m_sender(std::make_unique<KSoftBusBenchClient>(senderSocket))
    , m_plain(std::make_unique<KSoftBusBenchClient>(receiverSocket))
    , m_heard(std::make_shared<Heard>())
{
    m_sender->setEventHandler([this](const KSoftBusBenchClient::Event& event) {
        if (event.answer && event.operation == SendMsg)
            onSenderEvent(event.code, event.body);
    });
    m_plain->setEventHandler([this](const KSoftBusBenchClient::Event& event) {
        if (!event.answer && event.operation == MsgEvent)
            onPlainEvent(event.body);
    });
    const std::weak_ptr<Heard> heard = m_heard;
    SoftBus::Business::KCommunicatorProxy::instance()->listenMsg(
        m_action.toStdString(), [heard](int code, const KMsg& msg) {
            const std::shared_ptr<Heard> alive = heard.lock();
            if (!alive)
                return CobLifeState::Dead;
            if (code == 0)
                ++alive->handed[msg.client_id];
            return CobLifeState::Alive;
        });
}

KMessageTally::~KMessageTally() = default;

bool KMessageTally::waitReady(int timeoutMs)
{
    if (!waitUntil(
            [this] {
                return m_sender->isConnected() && m_sender->isLogined() && m_plain->isConnected()
                    && m_plain->isLogined();
            },
            timeoutMs))
        return false;
    if (!m_plainListening)
        m_plainListening = m_plain->listen(MsgEvent);
    return m_plainListening
        && waitUntil([this] { return m_plain->unansweredCalls() == 0; }, timeoutMs)
        && m_plain->refusedCalls() == 0;
}

bool KMessageTally::send(const DeviceInfo& target, const QString& content)
{
    SendMsgRequest request;
    request.targets = { target };
    request.body.action = m_action;
    request.body.version = 1;
    request.body.content = content;
    m_target = target.identify_info.device_id;
    if (!m_sender->send(SendMsg, writeToText(request)))
        return false;
    ++m_sent;
    return true;
}

void KMessageTally::onSenderEvent(int code, const QString& body)
{
    ++m_answered;
    AckMsg ack;
    if (code != 0 || !readFromText(body.toStdString(), ack))
        return;
    for (const auto& invalid : qAsConst(ack.invalid_devices)) {
        if (invalid.device_id == m_target) {
            ++m_refusals[ack.status_info.code];
            return;
        }
    }
    m_acked.insert(ack.client_id);
}

void KMessageTally::onPlainEvent(const QString& body)
{
    MsgList list;
    if (!readFromText(body.toStdString(), list))
        return;
    for (const auto& msg : qAsConst(list.msgs)) {
        if (msg.body.action == m_action)
            ++m_plainHanded[msg.client_id];
    }
}

bool KMessageTally::allAnswered() const
{
    return m_answered >= m_sent;
}

bool KMessageTally::allAckedHanded() const
{
    for (const quint64 id : m_acked) {
        if (!m_heard->handed.contains(id))
            return false;
    }
    return true;
}

int KMessageTally::handedCount() const
{
    return m_heard->handed.size();
}

KMessageTally::Figures KMessageTally::figures() const
{
    Figures figures;
    figures.sent = m_sent;
    figures.answered = m_answered;
    figures.acked = m_acked.size();
    for (const quint64 id : m_acked) {
        if (!m_heard->handed.contains(id))
            ++figures.lost;
    }
    for (auto it = m_heard->handed.cbegin(); it != m_heard->handed.cend(); ++it) {
        if (it.value() > 1)
            ++figures.duplicated;
    }
    for (auto it = m_plainHanded.cbegin(); it != m_plainHanded.cend(); ++it) {
        if (it.value() > 1)
            ++figures.handedTwice;
    }
    return figures;
}

QString KMessageTally::line(const QString& campaign, const QString& extra) const
{
    const Figures f = figures();
    QString text = QStringLiteral("faults: %1 sent=%2 answered=%3 acked=%4 lost=%5 duplicated=%6 "
                                  "handed-twice=%7")
                       .arg(campaign)
                       .arg(f.sent)
                       .arg(f.answered)
                       .arg(f.acked)
                       .arg(f.lost)
                       .arg(f.duplicated)
                       .arg(f.handedTwice);
    if (!m_refusals.isEmpty()) {
        QStringList refusals;
        for (auto it = m_refusals.cbegin(); it != m_refusals.cend(); ++it)
            refusals << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
        text += QStringLiteral(" refused-by-code=") + refusals.join(QLatin1Char(','));
    }
    if (!extra.isEmpty())
        text += QLatin1Char(' ') + extra;
    return text;
}
