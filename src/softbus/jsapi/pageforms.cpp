/*
 * Turns the JSON objects of page requests into protocol records, and records and outcomes into the
 * objects and texts that go back. The public readers walk their keys with a JsonFieldReader, and
 * strictOptional decides key by key whether a wrong kind refuses the request. That strictness
 * covers the outer keys alone: a nested record may fail its own read and the request still stands.
 */
#include "softbus/jsapi/pageforms.h"

#include <QLatin1String>

namespace SoftBus::Business::JsApiHander::PageForms {

using Protocol::JsonFields::JsonFieldReader;
using Protocol::JsonFields::Presence;

namespace {

// An optional key of the handler's own: skipped when absent, held to its kind when present.
Presence strictOptional(const Json::Value& value, const char* key)
{
    // A key holding null counts as present, so "routeType": null refuses the request where leaving
    // it out gives 1. A value that is no object gets Optional here, and the reader fails on it by
    // itself.
    return value.isObject() && value.isMember(key) ? Presence::Required : Presence::Optional;
}

// Absent or empty text is -1; other text must be a decimal number within 64 bits signed.
bool readTaskId(const Json::Value& value, qint64& out)
{
    out = -1;
    if (!value.isMember("taskId"))
        return true;
    QString text;
    if (!Protocol::JsonFields::asString(value["taskId"], text))
        return false;
    if (text.isEmpty())
        return true;
    bool ok = false;
    // Overflow clears ok just as stray characters do: "42" gives 42, while "4x" is refused with
    // out still -1.
    const qint64 number = text.toLongLong(&ok, 10);
    if (ok)
        out = number;
    return ok;
}

} // namespace

bool readSendMsgRequest(const Json::Value& value, Protocol::SendMsgRequest& out)
{
    // The walk leaves the member of an absent optional key alone, so the defaults have to be set
    // before it starts.
    out.routeType = 1;
    out.filePath.clear();
    out.fileTransferEncrypt = true;
    out.sendMode = 1;
    return JsonFieldReader(value)
        .list("targets", out.targets)
        .object("body", out.body)
        .int32("routeType", out.routeType, strictOptional(value, "routeType"))
        .string("filePath", out.filePath, strictOptional(value, "filePath"))
        .boolean("fileTransferEncrypt", out.fileTransferEncrypt,
            strictOptional(value, "fileTransferEncrypt"))
        .int32("sendMode", out.sendMode, strictOptional(value, "sendMode"))
        .ok();
}

bool readContent(const Json::Value& value, Protocol::Internal::CommunicationContent& out)
{
    // The object test must come first, since readTaskId calls isMember. Absent "done" and
    // "channelType" keep what out already held.
    if (!value.isObject() || !readTaskId(value, out.taskId))
        return false;
    return JsonFieldReader(value)
        .object("operation", out.operation)
        .string("body", out.body)
        .boolean("done", out.done, strictOptional(value, "done"))
        .code("channelType", out.channelType, strictOptional(value, "channelType"))
        .ok();
}

bool readOperation(const Json::Value& value, Protocol::Operation& out)
{
    return JsonFieldReader(value)
        .code("type", out.type)
        .code("ability", out.ability, strictOptional(value, "ability"))
        .ok();
}

QJsonValue contentData(const Protocol::Internal::CommunicationContent& content)
{
    QJsonObject object = data(content).toObject();
    // Replaces the number that data() wrote under the same key.
    object.insert(QStringLiteral("taskId"), QString::number(content.taskId));
    return object;
}

QJsonObject result(int code, const QJsonValue& data)
{
    return { { QStringLiteral("code"), code }, { QStringLiteral("success"), code == 0 },
        { QStringLiteral("data"), data } };
}

QString compactText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace SoftBus::Business::JsApiHander::PageForms
