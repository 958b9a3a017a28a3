#pragma once

#include "cloudservice/softbus/kofflinestore.h"
#include "softbus/protocol/jsonfields.h"
#include "zavlite/kxloggerlite.h"

#include <QString>

#include <vector>

// The offline store's files: one form for the snapshot's entries and the journal's lines, so
// that both read alike, and the bounds on what is read.
namespace KOfflineStoreFormat {

namespace JsonFields = SoftBus::Protocol::JsonFields;

// 2048 messages of at most a few hundred KiB of JSON each; anything larger is not ours.
constexpr qint64 maxFileBytes = qint64(1) << 30;
// The journal may grow to the snapshot's size, and never needs to stay below this.
constexpr qint64 minCompactionBytes = qint64(1) << 20;

const char* const opHold = "hold";
const char* const opRelease = "release";
const char* const opReceive = "receive";
const char* const opRemove = "remove";
const char* const opExpire = "expire";
const char* const opTaken = "taken";

inline void logStore(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.store", text.toStdWString());
}

inline QString stringOf(const Json::Value& value)
{
    QString out;
    JsonFields::asString(value, out);
    return out;
}

inline quint64 uint64Of(const Json::Value& value)
{
    quint64 out = 0;
    JsonFields::asUInt64(value, out);
    return out;
}

inline qint64 int64Of(const Json::Value& value)
{
    qint64 out = 0;
    JsonFields::asInt64(value, out);
    return out;
}

// One form for the snapshot's entries and the journal's lines, so that both read alike.
inline Json::Value heldKeyJson(const QString& deviceId, quint64 clientId)
{
    Json::Value entry(Json::objectValue);
    entry["device"] = JsonFields::toJsonValue(deviceId);
    entry["clientId"] = Json::UInt64(clientId);
    return entry;
}

inline Json::Value heldJson(const KOfflineStore::Held& held)
{
    Json::Value entry = heldKeyJson(held.deviceId, held.clientId);
    entry["created"] = Json::Int64(held.createdMs);
    entry["msg"] = held.msg;
    return entry;
}

inline Json::Value receivedJson(const KOfflineStore::Received& received)
{
    Json::Value entry(Json::objectValue);
    entry["msgId"] = Json::UInt64(received.msgId);
    entry["peer"] = JsonFields::toJsonValue(received.peerId);
    entry["user"] = JsonFields::toJsonValue(received.userId);
    entry["received"] = Json::Int64(received.receivedMs);
    entry["msg"] = received.msg;
    return entry;
}

inline bool heldFrom(const Json::Value& entry, KOfflineStore::Held& held)
{
    if (!entry.isObject())
        return false;
    held = { stringOf(entry["device"]), uint64Of(entry["clientId"]), int64Of(entry["created"]),
        entry["msg"] };
    return !held.deviceId.isEmpty() && held.msg.isObject();
}

inline bool heldKeyFrom(const Json::Value& entry, KOfflineStore::Held& key)
{
    if (!entry.isObject())
        return false;
    key.deviceId = stringOf(entry["device"]);
    key.clientId = uint64Of(entry["clientId"]);
    return !key.deviceId.isEmpty();
}

inline bool receivedFrom(const Json::Value& entry, KOfflineStore::Received& received)
{
    if (!entry.isObject())
        return false;
    received = { uint64Of(entry["msgId"]), stringOf(entry["peer"]), stringOf(entry["user"]),
        int64Of(entry["received"]), entry["msg"] };
    return received.msgId != 0 && received.msg.isObject();
}

inline bool msgIdsFrom(const Json::Value& list, std::vector<quint64>& ids)
{
    if (!list.isArray())
        return false;
    for (const Json::Value& item : list) {
        quint64 id = 0;
        if (!JsonFields::asUInt64(item, id) || id == 0)
            return false;
        ids.push_back(id);
    }
    return true;
}

inline Json::Value msgIdsJson(const std::vector<quint64>& ids)
{
    Json::Value list(Json::arrayValue);
    for (quint64 id : ids)
        list.append(Json::UInt64(id));
    return list;
}

inline Json::Value withOp(Json::Value entry, const char* op)
{
    entry["op"] = op;
    return entry;
}

} // namespace KOfflineStoreFormat
