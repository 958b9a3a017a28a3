#include "softbus/business/kmsgrepeatfilter.h"

#include "softbus/protocol/jsonfields.h"

#include <json/value.h>

#include <cstring>
#include <optional>

namespace SoftBus::Business {

namespace JsonFields = SoftBus::Protocol::JsonFields;

namespace {

const Json::Value* member(const Json::Value& object, const char* key)
{
    if (!object.isObject())
        return nullptr;
    return object.find(key, key + std::strlen(key));
}

// What names a message for its sender: its device and the id the sender gave it. Services
// give ids from 1, so 0 is no id.
std::optional<std::pair<std::string, quint64>> keyOf(const Json::Value& msg)
{
    const Json::Value* from = member(msg, "from");
    const Json::Value* deviceValue = from ? member(*from, "device_id") : nullptr;
    const Json::Value* clientValue = member(msg, "client_id");
    QString device;
    quint64 client = 0;
    if (!deviceValue || !clientValue || !JsonFields::asString(*deviceValue, device)
        || device.isEmpty() || !JsonFields::asUInt64(*clientValue, client) || client == 0)
        return std::nullopt;
    return std::make_pair(device.toStdString(), client);
}

} // namespace

KMsgRepeatFilter::KMsgRepeatFilter(int capacity)
    : m_capacity(qMax(1, capacity))
{ }

bool KMsgRepeatFilter::pass(QString& body)
{
    Json::Value event;
    if (!JsonFields::parseObject(body.toStdString(), event))
        return true;
    const Json::Value* msgs = member(event, "msgs");
    if (!msgs || !msgs->isArray() || msgs->empty())
        return true;
    Json::Value fresh(Json::arrayValue);
    for (const Json::Value& msg : *msgs) {
        const auto key = keyOf(msg);
        if (!key || remember(*key))
            fresh.append(msg);
    }
    if (fresh.empty())
        return false;
    if (fresh.size() != msgs->size()) {
        event["msgs"] = fresh;
        body = QString::fromStdString(JsonFields::writeCompact(event));
    }
    return true;
}

bool KMsgRepeatFilter::remember(Key key)
{
    if (!m_seen.insert(key).second)
        return false;
    m_order.push_back(std::move(key));
    if (int(m_order.size()) > m_capacity) {
        m_seen.erase(m_order.front());
        m_order.pop_front();
    }
    return true;
}

} // namespace SoftBus::Business
