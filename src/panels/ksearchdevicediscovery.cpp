/*
 * Turns one device-discovery record into a decision for the search panel: raise a page event, ask
 * for the device's history, or do nothing. handle() sorts records by operation and sends those of
 * the wanted search to handleFound(), which goes by the device's state. An online device takes two
 * steps: the outcome carries a history condition, and after the store's answer the caller passes
 * the same record with the history to deviceInfoPayload(). No state is kept here, so the caller
 * holds the record in between.
 */
#include "panels/ksearchdevicediscovery.h"

#include "softbus/protocol/jsonfields.h"
#include "zavlite/jsonhelper.h"
#include "zavlite/kdb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

using CrossAccountTransFile::TransferRecordList;
using SoftBus::Protocol::DiscoverServiceInfoResult;

namespace {

// Discovery record operations and device states.
constexpr int kOperationFound = 0;
constexpr int kOperationSwitchedOn = 2;
constexpr int kOperationSwitchedOff = 3;
constexpr int kStateOffline = 0;
constexpr int kStateOnline = 1;

// The device in its soft-bus JSON form.
QJsonObject deviceObject(const SoftBus::Protocol::DeviceInfo& device)
{
    namespace Fields = SoftBus::Protocol::JsonFields;
    // The soft-bus form and Qt's JSON are separate types, so the device crosses over as text. Text
    // that does not parse gives a null document, whose object() is empty.
    const std::string text = Fields::writeCompact(Fields::toJsonValue(device));
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// The history as the page wants it: newest first.
QJsonArray transferRecordArray(const TransferRecordList& records)
{
    QJsonArray array;
    // Walks from the back, so records given oldest first with times 10, 20, 30 come out as 30, 20,
    // 10. A double holds whole numbers exactly up to 2^53, far above a time in milliseconds.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        array.append(QJsonObject { { QStringLiteral("userId"), it->userId },
            { QStringLiteral("deviceId"), it->deviceId },
            { QStringLiteral("deviceName"), it->deviceName },
            { QStringLiteral("msgTime"), double(it->msgTime) },
            { QStringLiteral("msgType"), it->msgType },
            { QStringLiteral("extInfo"), it->extInfo } });
    }
    return array;
}

} // namespace

const QString KSearchDeviceDiscovery::DiscoverServiceStatusEvent
    = QStringLiteral("event.crossaccount.update.discoverServiceStatus");
const QString KSearchDeviceDiscovery::OthersDeviceOfflineEvent
    = QStringLiteral("event.crossaccount.update.othersDeviceOffline");
const QString KSearchDeviceDiscovery::OthersDeviceInfoEvent
    = QStringLiteral("event.crossaccount.update.othersDeviceInfo");
const QString KSearchDeviceDiscovery::LogFunction
    = QStringLiteral("KSearchDeviceWidget::listenDiscoverService::operator()");

KSearchDeviceDiscovery::Outcome KSearchDeviceDiscovery::handle(
    const DiscoverServiceInfoResult& record, quint64 searchId)
{
    Outcome outcome;
    switch (record.operation) {
    // Switch records are not compared with searchId: operation 2 gives "switch": true and
    // operation 3 gives false.
    case kOperationSwitchedOn:
    case kOperationSwitchedOff:
        outcome.step = Step::RaiseEvent;
        outcome.eventName = DiscoverServiceStatusEvent;
        outcome.payload = JsonHelper::convertQJsonToString(
            { { QStringLiteral("switch"), record.operation == kOperationSwitchedOn } });
        return outcome;
    case kOperationFound:
        // Results of another search are dropped before anything is logged.
        return record.id == searchId ? handleFound(record) : outcome;
    default:
        return outcome;
    }
}

KSearchDeviceDiscovery::Outcome KSearchDeviceDiscovery::handleFound(
    const DiscoverServiceInfoResult& record)
{
    Outcome outcome;
    // Set before the state is looked at, so a record with a state other than 0 or 1 is still
    // logged, while its step stays None.
    outcome.logLine = foundLogLine(record);
    if (record.state == kStateOffline) {
        outcome.step = Step::RaiseEvent;
        outcome.eventName = OthersDeviceOfflineEvent;
        outcome.payload = QString::fromStdString(SoftBus::Protocol::writeToText(record));
    } else if (record.state == kStateOnline) {
        outcome.step = Step::QueryHistory;
        outcome.historyCondition = historyCondition(record.device.identify_info.device_id);
    }
    return outcome;
}

QString KSearchDeviceDiscovery::foundLogLine(const DiscoverServiceInfoResult& record)
{
    const SoftBus::Protocol::DeviceInfo& device = record.device;
    // One arg() call fills all eight places in a single pass, so a device name containing "%1"
    // stays as it is; chained calls would put a later value there. This form takes strings, hence
    // the converted numbers.
    return QStringLiteral("deviceId:%1, deviceName:%2, clientType:%3 osType:%4 serviceName:%5, "
                          "serviceIp:%6, servicePort:%7, state:%8")
        .arg(device.identify_info.device_id, device.identify_info.device_name,
            device.client_info.type, device.os_info.type, record.name, record.ip,
            QString::number(record.port), QString::number(record.state));
}

// The descending order makes LIMIT 10 keep the ten latest messages; ascending order would keep the
// ten oldest.
QString KSearchDeviceDiscovery::historyCondition(const QString& deviceId)
{
    // The device id enters the condition only in its escaped form, as one quoted value.
    return QStringLiteral("device_id = '%1' ORDER BY msg_time DESC LIMIT 10")
        .arg(zavlite::KDB::toSafeLikeKeyword(deviceId));
}

QString KSearchDeviceDiscovery::deviceInfoPayload(
    const DiscoverServiceInfoResult& record, const TransferRecordList& history)
{
    const QJsonObject device { { QStringLiteral("name"), record.name },
        { QStringLiteral("ip"), record.ip }, { QStringLiteral("port"), record.port },
        { QStringLiteral("device"), deviceObject(record.device) },
        { QStringLiteral("state"), record.state }, { QStringLiteral("id"), double(record.id) },
        { QStringLiteral("operation"), record.operation },
        { QStringLiteral("transferRecord"), transferRecordArray(history) } };
    return JsonHelper::convertQJsonToString(device);
}
