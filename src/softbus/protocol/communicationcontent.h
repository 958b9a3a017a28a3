#pragma once

#include <QString>

#include <json/value.h>

#include <tuple>

namespace SoftBus::Protocol {

// The code of a soft-bus operation; also the key under which listeners are kept.
struct Operation
{
    int type = 0;
    int ability = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;

    friend bool operator<(const Operation& a, const Operation& b)
    {
        return std::tie(a.type, a.ability) < std::tie(b.type, b.ability);
    }
    friend bool operator==(const Operation& a, const Operation& b)
    {
        return a.type == b.type && a.ability == b.ability;
    }
    friend bool operator!=(const Operation& a, const Operation& b) { return !(a == b); }
};

} // namespace SoftBus::Protocol

namespace SoftBus::Protocol::Internal {

// The envelope of every request, reply and event. body is itself JSON text.
struct CommunicationContent
{
    qint64 taskId = -1;
    Operation operation;
    QString body;
    bool done = false;
    int channelType = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

} // namespace SoftBus::Protocol::Internal
