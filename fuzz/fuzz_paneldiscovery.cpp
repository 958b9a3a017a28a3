// Reads arbitrary text as a discovery record, as the soft-bus proxy hands it to the search
// panel, and runs the panel's handling of it for the page's own search and for another one.
// Besides never crashing, the handling must keep its promises: another search's results reach
// nothing, the switch events say which way the switch went, event payloads are JSON objects,
// and the device id enters the history query as exactly one quoted value.
#include "panels/ksearchdevicediscovery.h"
#include "softbus/protocol/jsonfields.h"
#include "storage/transferrecord.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Discovery = KSearchDeviceDiscovery;
using SoftBus::Protocol::DiscoverServiceInfoResult;

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// The handling runs on the panel's (the user-interface) thread, under an application object.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_paneldiscovery";
    static char* argv[] = { name, nullptr };
    // Never destroyed: tearing Qt down among the exit handlers would crash a clean run.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    Q_UNUSED(app);
}

QJsonObject payloadObject(const QString& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail("payload is no JSON object", payload);
    return document.object();
}

// Undoes the quoting and escaping of the history condition's one string value; fails unless
// the text is that value between the fixed beginning and end.
QString quotedValue(const QString& condition)
{
    const QString head = QStringLiteral("device_id = '");
    const QString tail = QStringLiteral(" ORDER BY msg_time DESC LIMIT 10");
    if (!condition.startsWith(head))
        fail("condition does not start with the device column", condition);
    QString value;
    int i = head.size();
    for (; i < condition.size(); ++i) {
        const QChar c = condition.at(i);
        if (c == QLatin1Char('\'')) {
            if (i + 1 < condition.size() && condition.at(i + 1) == QLatin1Char('\'')) {
                value += c;
                ++i;
                continue;
            }
            break;
        }
        value += c;
    }
    if (i >= condition.size() || condition.mid(i + 1) != tail)
        fail("device id leaves its quoted value", condition);
    return value;
}

// The store keeps device ids in the same escaped form: a backslash before backslashes,
// percent signs and underscores.
QString unescaped(const QString& value)
{
    QString result;
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size())
            ++i;
        result += value.at(i);
    }
    return result;
}

void checkSwitch(const DiscoverServiceInfoResult& record, const Discovery::Outcome& outcome)
{
    if (outcome.step != Discovery::Step::RaiseEvent
        || outcome.eventName != Discovery::DiscoverServiceStatusEvent || !outcome.logLine.isEmpty())
        fail("switch record not raised as the switch event", outcome.eventName);
    const QJsonValue on = payloadObject(outcome.payload).value(QStringLiteral("switch"));
    if (!on.isBool() || on.toBool() != (record.operation == 2))
        fail("switch event says the wrong way", outcome.payload);
}

void checkHistoryQuery(const DiscoverServiceInfoResult& record, const Discovery::Outcome& outcome)
{
    const QString deviceId = record.device.identify_info.device_id;
    if (unescaped(quotedValue(outcome.historyCondition)) != deviceId)
        fail("condition names another device", outcome.historyCondition);
    CrossAccountTransFile::TransferRecord message;
    message.deviceId = deviceId;
    message.msgTime = static_cast<qint64>(record.id >> 1);
    const QJsonObject info = payloadObject(Discovery::deviceInfoPayload(record, { message }));
    if (info.value(QStringLiteral("transferRecord")).toArray().size() != 1
        || !info.value(QStringLiteral("device")).isObject())
        fail("device payload lost its parts", Discovery::deviceInfoPayload(record, { message }));
}

void checkFound(const DiscoverServiceInfoResult& record, const Discovery::Outcome& outcome)
{
    if (outcome.logLine.isEmpty())
        fail("own search's record not logged", QString::number(record.state));
    switch (record.state) {
    case 0:
        if (outcome.step != Discovery::Step::RaiseEvent
            || outcome.eventName != Discovery::OthersDeviceOfflineEvent)
            fail("offline device not raised", outcome.eventName);
        payloadObject(outcome.payload);
        return;
    case 1:
        if (outcome.step != Discovery::Step::QueryHistory)
            fail("online device without a history query", outcome.eventName);
        checkHistoryQuery(record, outcome);
        return;
    default:
        if (outcome.step != Discovery::Step::None)
            fail("device of another state reached the page", outcome.eventName);
    }
}

void checkOutcome(
    const DiscoverServiceInfoResult& record, quint64 searchId, const Discovery::Outcome& outcome)
{
    switch (record.operation) {
    case 2:
    case 3:
        checkSwitch(record, outcome);
        return;
    case 0:
        if (record.id == searchId) {
            checkFound(record, outcome);
            return;
        }
        break;
    default:
        break;
    }
    if (outcome.step != Discovery::Step::None || !outcome.logLine.isEmpty())
        fail("record of another search or operation was handled", outcome.logLine);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    DiscoverServiceInfoResult record;
    // The proxy hands on only records that read whole.
    if (!SoftBus::Protocol::readFromText(
            std::string(reinterpret_cast<const char*>(data), size), record))
        return 0;
    for (const quint64 searchId : { record.id, record.id ^ 1u })
        checkOutcome(record, searchId, Discovery::handle(record, searchId));
    return 0;
}
