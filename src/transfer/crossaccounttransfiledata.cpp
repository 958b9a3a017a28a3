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
    const char kReason[] = "reason";
    const Json::Value* reason = object.find(kReason, kReason + sizeof(kReason) - 1);
    if (reason && reason->isString()) {
        const QString text = QString::fromStdString(reason->asString());
        if (isCancelReason(text))
            info.cancelReason = text;
    }
}

Json::Value transFileInfoValue(const TransFileInfo& info)
{
    Json::Value value(Json::objectValue);
    value["fid"] = toJsonValue(info.fid);
    value["fname"] = toJsonValue(info.fname);
    value["fsize"] = toJsonValue(info.fsize);
    value["cid"] = toJsonValue(info.cid);
    // An older receiver reads a text where it expects a number as no reason: its default.
    value["reason"] = isCancelReason(info.cancelReason) ? toJsonValue(info.cancelReason)
                                                        : toJsonValue(info.reason);
    return value;
}

std::string toStdString(const QByteArray& bytes)
{
    // The explicit length carries embedded zero bytes through to the parser instead of ending the
    // text at the first one.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

bool isCancelReason(const QString& reason)
{
    return reason == CancelReason::Expired || reason == CancelReason::Withdrawn
        || reason == CancelReason::SignedOut;
}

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
    // Every member stays written, as older receivers expect: a request without a size says 0,
    // which is what older senders wrote for every request.
    if (record.cmd == MsgWord::RequestTransFile && record.data.fsize < 0)
        value["data"]["fsize"] = 0;
    return QString::fromStdString(writeCompact(value));
}

bool fromJson(const QByteArray& content, CrossAccountTransFileData& record)
{
    Json::Value root;
    if (!parseObject(toStdString(content), root))
        return false;
    static constexpr char kData[] = "data";
    const Json::Value* data = root.find(kData, kData + sizeof(kData) - 1);
    const bool hasCmd
        = JsonFieldReader(root).string("cmd", record.cmd).string("taskId", record.taskId, O).ok();
    if (!hasCmd)
        return false;
    if (data && data->isObject())
        readTransFileInfo(*data, record.data);
    // A request's 0 is no size (older senders wrote it for every request, and so does one that
    // names none): the bubble says the size is unknown rather than "0 B".
    if (record.cmd == MsgWord::RequestTransFile && record.data.fsize <= 0)
        record.data.fsize = UnknownFileSize;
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
    const QByteArray deviceText = QByteArray::fromStdString(SoftBus::Protocol::writeToText(device));
    QJsonObject object;
    object.insert(QStringLiteral("taskType"), record.taskType);
    object.insert(QStringLiteral("taskId"), record.taskId);
    if (record.taskType == MsgType::CancelTransFile && isCancelReason(record.data.cancelReason))
        object.insert(QStringLiteral("reason"), record.data.cancelReason);
    else
        object.insert(QStringLiteral("reason"), record.data.reason);
    object.insert(QStringLiteral("fileId"), record.data.fid);
    object.insert(QStringLiteral("cid"), record.data.cid);
    object.insert(QStringLiteral("fileName"), record.data.fname);
    // A request's size is shown before the receiver decides: one it did not name is left out,
    // and so is one a JavaScript number would not hold exactly.
    const bool sizeShown = record.data.fsize > 0 && record.data.fsize <= MaxPageFileSize;
    if (record.taskType != MsgType::RequestTransFile || sizeShown)
        object.insert(QStringLiteral("fileSize"), record.data.fsize);
    object.insert(QStringLiteral("deviceInfo"), QJsonDocument::fromJson(deviceText).object());
    return JsonHelper::convertQJsonToString(object);
}

} // namespace CrossAccountTransFile::Protocol
