/*
 * Converts transfer messages between structs and JSON: both ways for the soft-bus text, outward
 * only for the form the pages see. Reading parses the text to an object, takes the top-level
 * members and hands the nested file object to the same helper that reads a file description
 * standing alone. The numeric task type is no part of this reading, so a caller derives it from
 * cmd afterwards.
 */
#include "transfer/crossaccounttransfiledata.h"

#include "softbus/protocol/jsonfields.h"
#include "zavlite/jsonhelper.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace CrossAccountTransFile::Protocol {

using namespace SoftBus::Protocol::JsonFields;

namespace {

void readTransFileInfo(const Json::Value& object, TransFileInfo& info)
{
    // Every member is optional here: a missing or mistyped one keeps its default.
    JsonFieldReader(object)
        .string("fid", info.fid, O)
        .string("fname", info.fname, O)
        .int64("fsize", info.fsize, O)
        .string("cid", info.cid, O)
        .code("reason", info.reason, O);
}

Json::Value transFileInfoValue(const TransFileInfo& info)
{
    // These keys must stay the same as those readTransFileInfo looks up, or a value written here
    // is lost on reading.
    Json::Value value(Json::objectValue);
    value["fid"] = toJsonValue(info.fid);
    value["fname"] = toJsonValue(info.fname);
    value["fsize"] = toJsonValue(info.fsize);
    value["cid"] = toJsonValue(info.cid);
    value["reason"] = toJsonValue(info.reason);
    return value;
}

std::string toStdString(const QByteArray& bytes)
{
    // The explicit length carries embedded zero bytes through to the parser instead of ending the
    // text at the first one.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

int taskTypeFromCmd(const QString& cmd)
{
    // Built once, on the first call. A word without a row here comes out as None, while
    // "agree_transFile" gives 10.
    static const std::array<std::pair<QLatin1String, int>, 6> words { {
        { MsgWord::RequestTransFile, MsgType::RequestTransFile },
        { MsgWord::AgreeTransFile, MsgType::AgreeTransFile },
        { MsgWord::RejectTransFile, MsgType::RejectTransFile },
        { MsgWord::SendTransFile, MsgType::SendTransFile },
        { MsgWord::CancelTransFile, MsgType::CancelTransFile },
        { MsgWord::FinishTransFile, MsgType::FinishTransFile },
    } };
    for (const auto& [word, type] : words) {
        if (cmd == word)
            return type;
    }
    return MsgType::None;
}

QString toJson(const CrossAccountTransFileData& record)
{
    Json::Value value(Json::objectValue);
    value["cmd"] = toJsonValue(record.cmd);
    value["taskId"] = toJsonValue(record.taskId);
    value["data"] = transFileInfoValue(record.data);
    return QString::fromStdString(writeCompact(value));
}

bool fromJson(const QByteArray& content, CrossAccountTransFileData& record)
{
    Json::Value root;
    if (!parseObject(toStdString(content), root))
        return false;
    static constexpr char kData[] = "data";
    // find takes the key as a begin and end pointer. sizeof counts the closing zero, so 5 - 1
    // leaves the four letters of "data"; a missing key gives null.
    const Json::Value* data = root.find(kData, kData + sizeof(kData) - 1);
    const bool hasCmd
        = JsonFieldReader(root).string("cmd", record.cmd).string("taskId", record.taskId, O).ok();
    if (!hasCmd)
        return false;
    // A missing or non-object "data" is no failure: the record keeps the file values it came with
    // and the result is still true.
    if (data && data->isObject())
        readTransFileInfo(*data, record.data);
    return true;
}

bool fromJson(const QByteArray& text, TransFileInfo& info)
{
    Json::Value root;
    if (!parseObject(toStdString(text), root))
        return false;
    readTransFileInfo(root, info);
    return true;
}

QString toTaskStatusJson(
    const CrossAccountTransFileData& record, const SoftBus::Protocol::DeviceInfo& device)
{
    // The device is written as text and parsed back so that it nests as an object, not as a quoted
    // string. Text that does not parse to an object leaves deviceInfo empty.
    const QByteArray deviceText = QByteArray::fromStdString(SoftBus::Protocol::writeToText(device));
    QJsonObject object;
    object.insert(QStringLiteral("taskType"), record.taskType);
    object.insert(QStringLiteral("taskId"), record.taskId);
    object.insert(QStringLiteral("reason"), record.data.reason);
    // The pages' names differ from the soft-bus ones: fid, fname and fsize become fileId, fileName
    // and fileSize.
    object.insert(QStringLiteral("fileId"), record.data.fid);
    object.insert(QStringLiteral("cid"), record.data.cid);
    object.insert(QStringLiteral("fileName"), record.data.fname);
    object.insert(QStringLiteral("fileSize"), record.data.fsize);
    object.insert(QStringLiteral("deviceInfo"), QJsonDocument::fromJson(deviceText).object());
    return JsonHelper::convertQJsonToString(object);
}

} // namespace CrossAccountTransFile::Protocol
