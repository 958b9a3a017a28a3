#pragma once

#include <QByteArray>
#include <QString>

#include <json/value.h>

// One frame between two services: a compact JSON object sent after its length as 4 bytes,
// big-endian. A connection's first frame each way is a hello with the sender's DeviceInfo (and
// the cloud's statement of it, when it has one); then
// pings are answered with pongs and msgs with acks, matched by id.
struct KPeerFrame
{
    enum class Type { Hello, Ping, Pong, Msg, Ack };

    Type type = Type::Hello;
    quint64 id = 0; // ping, pong, msg, ack
    Json::Value device; // hello: a DeviceInfo
    // hello: {"payload","signature"}, the cloud's statement of the sender; null when it has none
    Json::Value statement;
    Json::Value msg; // msg: a Msg
    bool held = false; // msg: it waited in the sender's outbox
    int code = 0; // ack: 0 delivered

    static KPeerFrame hello(
        const Json::Value& deviceInfo, const Json::Value& statement = Json::Value());
    static KPeerFrame ping(quint64 id);
    static KPeerFrame pong(quint64 id);
    static KPeerFrame message(quint64 id, const Json::Value& msg, bool held);
    static KPeerFrame ack(quint64 id, int code);

    // Reads a frame from its object. The DeviceInfo of a hello and the Msg of a msg must read as
    // those records, and are kept as written back from them, so that nothing but their own keys
    // goes further. False, with the reason, for anything else.
    bool read(const Json::Value& object, QString* error);
    Json::Value toJson() const;
    // The frame as it goes on the wire: length, then the compact JSON text.
    QByteArray encode() const;
    QString typeName() const;
};
