// What the sending page hears of a request that could not leave, and what the messages of a
// request, a cancellation and a reject carry for the other computer to word its end.
#include "pagecalls.h"

#include "core/kcrossaccounttransfermgr.h"
#include "jsbridge/kcrossaccountjshandle.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/processchannel.h"
#include "support/waituntil.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

using namespace PageCalls;

namespace {

// The event name that heard() and the device check look up. Under any other name the events stay
// unseen, so a rename in the handle shows here as missing events.
const QString kTaskEvent = QStringLiteral("event.crossaccount.update.taskStatus");

QJsonObject device(const QString& id)
{
    // Keep the JSON type of each field: the task methods answer false for a device whose status is
    // text instead of a number.
    QJsonObject d = parsed(QStringLiteral(
        R"({"identify_info":{"app_id":"a","user_id":"u","device_id":"","device_name":"PC"},
        "ability_info":[],"client_info":{"version":"1","channel":"c","type":"pc"},
        "additional_info":{},"ext":"","os_info":{"type":"linux"},
        "net_info":{"type":"lan","ip":"192.0.2.7","ports":[7000]},
        "status":1,"register_time":1,"last_modified_time":2})"));
    // toObject() returns a copy, so the identity with the new id has to be inserted back;
    // otherwise device_id would stay empty.
    QJsonObject identity = d.value(QStringLiteral("identify_info")).toObject();
    identity.insert(QStringLiteral("device_id"), id);
    d.insert(QStringLiteral("identify_info"), identity);
    return d;
}

// The tests play the page, the bus service and the asked device in turn: request() calls the page
// method, answerPing() lets the request leave or fail, answerSend() acknowledges it, and heard()
// reads what came back to the page. The order matters, because each step answers traffic that the
// one before put on the bus.
class RequestOutcomes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handle already exists at this point and is not given the manager; it finds it at
        // call time. Whatever the manager puts on the bus while starting is run and then cleared,
        // so the counts in the tests start at zero.
        m_manager = std::make_unique<KCrossAccountTransferMgr>();
        QCoreApplication::processEvents();
        m_bus.clear();
    }

    QList<QJsonObject> messages() const
    {
        // The content is JSON text inside the JSON of the request, hence the second parse. The
        // filter (1, 4) picks the transfer messages; the pings are found under (5, 0).
        QList<QJsonObject> result;
        for (const auto& request : m_bus.sends(1, 4)) {
            result.append(parsed(parsed(request.body)
                                     .value(QStringLiteral("body"))
                                     .toObject()
                                     .value(QStringLiteral("content"))
                                     .toString()));
        }
        return result;
    }

    // The page asks D1 to take a.docx; answers the task id.
    QString request(const QJsonObject& extra = {})
    {
        QJsonObject args { { QStringLiteral("fileName"), QStringLiteral("a.docx") },
            { QStringLiteral("fileId"), QStringLiteral("F1") },
            { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } };
        // insert() replaces a value whose key is already there, so extra can override the defaults
        // as well as add to them.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            args.insert(it.key(), it.value());
        return call(m_handle, &KCrossAccountJsHandle::requestTransFileToOther, args)
            .value(QStringLiteral("taskId"))
            .toString();
    }

    // The proxy learns the id of its call from the channel's reply, queued like every event.
    static void flush()
    {
        // A fixed number of rounds, since there is no condition to wait for; it leaves room for an
        // event whose handler queues another.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    // Answers the one open ping and returns once its effect shows. A failed ASSERT in here leaves
    // only this helper, not the test that called it.
    void answerPing(const QJsonArray& devices, int code = 0)
    {
        // An answer is matched by the id of the call, so the proxy has to know that id before the
        // answer goes out.
        flush();
        const auto pings = m_bus.sends(5, 0);
        ASSERT_EQ(pings.size(), 1);
        QJsonArray ports;
        for (int i = 0; i < devices.size(); ++i)
            ports.append(7000);
        m_bus.answer(pings.first().taskId,
            compact({ { QStringLiteral("devices"), devices }, { QStringLiteral("ports"), ports } }),
            code);
        // The ping ends in one of two ways: the request leaves and messages() fills, or the log
        // reports that nothing was delivered. Waiting for just one of them would time out in the
        // other cases.
        ASSERT_TRUE(waitUntil([this] {
            return !messages().isEmpty()
                || m_log.texts().join(QLatin1Char('\n')).contains(kNotSent);
        })) << "the ping's answer is heard: "
            << m_log.texts().join(QLatin1Char('\n')).toStdString();
    }

    // Plays the service's answer to the request. It needs answerPing() first, as no request is on
    // the bus before the ping is answered.
    void answerSend(int ackCode)
    {
        const auto sends = m_bus.sends(1, 4);
        ASSERT_EQ(sends.size(), 1);
        flush();
        // invalid_devices stays empty, so ackCode alone decides whether the request counts as
        // delivered.
        const QJsonObject ack { { QStringLiteral("client_id"), 1 },
            { QStringLiteral("status_info"),
                QJsonObject {
                    { QStringLiteral("code"), ackCode }, { QStringLiteral("msg"), QString() } } },
            { QStringLiteral("invalid_devices"), QJsonArray() } };
        m_bus.answer(sends.first().taskId, compact(ack));
        // Waits for the text without its number, because both a delivered and a refused request
        // end the wait.
        ASSERT_TRUE(waitUntil([this] {
            return m_log.texts().join(QLatin1Char('\n')).contains(QStringLiteral(" delivered:"));
        })) << "the send's answer is heard";
    }

    // The taskTypes of the task events the page heard for taskId.
    QList<int> heard(const QString& taskId) const
    {
        // Events of other tasks are skipped, and the order is the one in which the page heard
        // them.
        QList<int> types;
        for (const QString& text : m_events.texts(kTaskEvent)) {
            const QJsonObject event = parsed(text);
            if (event.value(QStringLiteral("taskId")).toString() == taskId)
                types.append(event.value(QStringLiteral("taskType")).toInt());
        }
        return types;
    }

    // Part of a log line, which answerPing() uses as its sign that the request did not leave. If
    // the wording of that line changes, the wait there times out.
    static inline const QString kNotSent = QStringLiteral(" delivered:0");
    KFakeSoftBus& m_bus = processSoftBus();
    LogCapture m_log;
    std::unique_ptr<KCrossAccountTransferMgr> m_manager;
    PageEvents m_events;
    // Declared after m_events, whose object it takes, and so destroyed before it.
    KCrossAccountJsHandle m_handle { nullptr, m_events.object(), nullptr };
};

// How the ping and the request's send end; the page hears 13 whenever the device did not get it.
struct PingCase
{
    const char* name;
    // The code that comes with the ping's answer; a value other than 0 fails the ping even when
    // devices are listed.
    int pingCode;
    // Devices the ping answered for: "D1" is the one asked.
    QStringList answered;
    // The ack code of the request's send; -1: no request leaves.
    int sendAck;
    bool pageHearsUndelivered;
};

class RequestPings : public RequestOutcomes, public ::testing::WithParamInterface<PingCase>
{ };

TEST_P(RequestPings, ARequestThatDidNotReachTheDeviceIsToldToThePageAtOnce)
{
    const QString taskId = request();
    QJsonArray devices;
    for (const QString& id : GetParam().answered)
        devices.append(device(id));
    // When no request leaves, this returns on the log line, so the empty messages() below is a
    // result and not just an early look.
    answerPing(devices, GetParam().pingCode);
    if (GetParam().sendAck < 0) {
        EXPECT_TRUE(messages().isEmpty()) << "nothing is sent to a device that did not answer";
    } else {
        ASSERT_EQ(messages().size(), 1);
        EXPECT_EQ(messages().first().value(QStringLiteral("cmd")).toString(),
            QStringLiteral("request_transFile"));
        answerSend(GetParam().sendAck);
    }
    // Comparing whole lists also catches a second event for the same task, and any event at all
    // after a delivered request.
    EXPECT_EQ(heard(taskId),
        GetParam().pageHearsUndelivered
            ? QList<int> { KCrossAccountJsHandle::RequestUndeliveredTaskType }
            : QList<int>());
    if (GetParam().pageHearsUndelivered) {
        const QJsonObject event = parsed(m_events.texts(kTaskEvent).first());
        EXPECT_EQ(event.value(QStringLiteral("deviceInfo"))
                      .toObject()
                      .value(QStringLiteral("identify_info"))
                      .toObject()
                      .value(QStringLiteral("device_id"))
                      .toString(),
            QStringLiteral("D1"))
            << "the page matches the event to the device it named";
    }
}

// In ServiceFailedThePing D1 is listed, but code 1006 outweighs that. In AnotherDeviceAnswered the
// ping succeeds, yet only D2 is there, so D1 is not asked. In RequestRefusedByTheService the
// request does leave, and the ack 1004 brings the event.
INSTANTIATE_TEST_SUITE_P(Pings, RequestPings,
    ::testing::Values(PingCase { "DeliveredRequest", 0, { QStringLiteral("D1") }, 0, false },
        PingCase { "NobodyAnswered", 0, {}, -1, true },
        PingCase { "ServiceFailedThePing", 1006, { QStringLiteral("D1") }, -1, true },
        PingCase { "AnotherDeviceAnswered", 0, { QStringLiteral("D2") }, -1, true },
        PingCase { "RequestRefusedByTheService", 0, { QStringLiteral("D1") }, 1004, true }),
    CaseName());

struct RequestSizeCase
{
    const char* name;
    // The fileSize as the page gives it; Undefined means that the page leaves it out.
    QJsonValue given;
    double onWire;
};

class RequestSizes : public RequestOutcomes, public ::testing::WithParamInterface<RequestSizeCase>
{ };

TEST_P(RequestSizes, TheRequestNamesTheSizeOnlyWhenItIsAWholeNumberOfBytes)
{
    const QJsonValue given = GetParam().given;
    request(given.isUndefined() ? QJsonObject()
                                : QJsonObject { { QStringLiteral("fileSize"), given } });
    // The request waits for the ping, so messages() would be empty without this answer.
    answerPing(QJsonArray { device(QStringLiteral("D1")) });
    ASSERT_EQ(messages().size(), 1);
    const QJsonObject data = messages().first().value(QStringLiteral("data")).toObject();
    // A request without a size says 0, as every older sender did.
    EXPECT_TRUE(data.value(QStringLiteral("fsize")).isDouble());
    EXPECT_EQ(data.value(QStringLiteral("fsize")).toDouble(), GetParam().onWire);
}

// The text "77" is accepted and travels as the number 77, while 1.5 is not cut to 1 and true does
// not become 1. 9007199254740992 is 2^53: from there on a double no longer tells every whole
// number from its neighbour (2^53 + 1 rounds to the same value), so it travels as 0.
INSTANTIATE_TEST_SUITE_P(Sizes, RequestSizes,
    ::testing::Values(RequestSizeCase { "Missing", QJsonValue(QJsonValue::Undefined), 0 },
        RequestSizeCase { "Empty", 0, 0 }, RequestSizeCase { "Bytes", 58982400, 58982400 },
        RequestSizeCase { "DecimalText", QStringLiteral("77"), 77 },
        RequestSizeCase { "Fraction", 1.5, 0 }, RequestSizeCase { "Negative", -3, 0 },
        RequestSizeCase { "Boolean", true, 0 },
        RequestSizeCase { "BeyondExact", 9007199254740992.0, 0 }),
    CaseName());

struct CancelCase
{
    const char* name;
    QJsonValue given;
    // The cancel's "reason" on the wire, as compact JSON.
    const char* onWire;
};

class CancelReasons : public RequestOutcomes, public ::testing::WithParamInterface<CancelCase>
{ };

// A cancellation needs no ping and no earlier request: the message is on the bus as soon as the
// call returns.
TEST_P(CancelReasons, TheCancellationCarriesOnlyAKnownReason)
{
    QJsonObject args { { QStringLiteral("taskId"), QStringLiteral("42") },
        { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } };
    if (!GetParam().given.isUndefined())
        args.insert(QStringLiteral("reason"), GetParam().given);
    EXPECT_TRUE(call(m_handle, &KCrossAccountJsHandle::cancelsTransFileToOthers, args)
                    .value(QStringLiteral("result"))
                    .toBool());
    ASSERT_EQ(messages().size(), 1);
    const QJsonValue reason = messages()
                                  .first()
                                  .value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("reason"));
    // The reason is wrapped in an object and compared as text, so the number 0 and the text "0"
    // stay different. A missing reason would give {} and fail as well.
    EXPECT_EQ(QJsonDocument(QJsonObject { { QStringLiteral("r"), reason } })
                  .toJson(QJsonDocument::Compact),
        QByteArray("{\"r\":") + GetParam().onWire + "}");
}

// Text that is not a known reason and a number both travel as the number 0, the same as no reason
// at all.
INSTANTIATE_TEST_SUITE_P(Reasons, CancelReasons,
    ::testing::Values(CancelCase { "Expired", QStringLiteral("expired"), "\"expired\"" },
        CancelCase { "Withdrawn", QStringLiteral("withdrawn"), "\"withdrawn\"" },
        CancelCase { "SignedOut", QStringLiteral("signedOut"), "\"signedOut\"" },
        CancelCase { "Unknown", QStringLiteral("bored"), "0" }, CancelCase { "Number", 1, "0" },
        CancelCase { "Missing", QJsonValue(QJsonValue::Undefined), "0" }),
    CaseName());

// Every reason of the bubble reaches the sender as it was given, the dismissal (5) too.
TEST_F(RequestOutcomes, RejectCarriesEveryReasonOfTheBubble)
{
    // Each reason doubles as the task id, so the four rejects belong to four different tasks.
    const QList<int> reasons { 1, 2, 3, 5 };
    for (const int reason : reasons) {
        call(m_handle, &KCrossAccountJsHandle::rejectTask,
            { { QStringLiteral("taskId"), QString::number(reason) },
                { QStringLiteral("reason"), reason },
                { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } });
    }
    QList<int> sent;
    for (const QJsonObject& message : messages())
        sent.append(message.value(QStringLiteral("data"))
                        .toObject()
                        .value(QStringLiteral("reason"))
                        .toInt());
    // Comparing the lists also checks order and count, so a reject that is dropped or sent twice
    // fails here.
    EXPECT_EQ(sent, reasons);
}

} // namespace
