#pragma once

#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <json/value.h>

// The page forms of the soft-bus handler: the request objects whose keys the handler defines
// itself, and the result and event objects pages receive.
//
// The handler's own optional keys are read strictly: absent, they keep their default; present,
// their value must be of the member's kind and range, or the whole request is refused. The
// records inside them follow their own readers.
namespace SoftBus::Business::JsApiHander::PageForms {

// "req" of sendMsg: "targets" and "body" required; "routeType" 1, "filePath" empty,
// "fileTransferEncrypt" true and "sendMode" 1 when absent.
bool readSendMsgRequest(const Json::Value& value, SoftBus::Protocol::SendMsgRequest& out);

// "content" of send: "operation" and "body" required, "done" and "channelType" optional, and
// "taskId" as decimal text; absent or empty it is -1.
bool readContent(const Json::Value& value, SoftBus::Protocol::Internal::CommunicationContent& out);

// "operation" of listenMessage: "type" required, "ability" 0 when absent.
bool readOperation(const Json::Value& value, SoftBus::Protocol::Operation& out);

// A record's JSON form as the page sees it (64-bit numbers become doubles).
template<typename Record>
QJsonValue data(const Record& record)
{
    const std::string text = SoftBus::Protocol::writeToText(record);
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

inline QJsonValue data(bool flag)
{
    return QJsonValue(flag);
}

inline QJsonValue data(quint64 number)
{
    return QJsonValue(static_cast<double>(number));
}

// The envelope with its "taskId" as decimal text, which a double could not carry whole.
QJsonValue contentData(const SoftBus::Protocol::Internal::CommunicationContent& content);

// {"code": code, "success": code is 0, "data": data}.
QJsonObject result(int code, const QJsonValue& data);

QString compactText(const QJsonObject& object);

} // namespace SoftBus::Business::JsApiHander::PageForms
