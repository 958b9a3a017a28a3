#pragma once

#include "softbus/protocol/devicerecords.h"

#include <QList>
#include <QString>

#include <json/value.h>

// Message records of the soft-bus service.
namespace SoftBus::Protocol {

struct StatusInfo
{
    int code = -1;
    QString msg;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct MsgBody
{
    QString action;
    int version = 0;
    QString content;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct Msg
{
    quint64 client_id = 0;
    quint64 msg_id = 0;
    DeviceIdentify from;
    DeviceIdentify to;
    MsgBody body;
    quint32 receive_time = 0;
    int handle_status = 0;
    QString ip;
    int port = 0;
    // The receiving service's own word on the sender: the "ext" of its device record (who the
    // cloud vouches it is). Only a service writes it, into what it delivers; empty, it is left
    // out.
    QString from_ext;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// A message as a listener receives it: channel_source is the channel that carried it.
struct KMsg : Msg
{
    int channel_source = 0;

    KMsg() = default;
    explicit KMsg(const Msg& msg)
        : Msg(msg)
    { }

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// The body of a message event: {"msgs": [Msg...]}.
struct MsgList
{
    QList<Msg> msgs;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct UnreadMsg
{
    quint64 msg_id = 0;
    DeviceIdentify from;
    DeviceIdentify to;
    MsgBody body;
    quint64 receive_time = 0;
    int handle_status = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// The reply to sendMsg.
struct AckMsg
{
    quint64 client_id = 0;
    StatusInfo status_info;
    QList<DeviceKey> invalid_devices;
    quint32 receive_time = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// The reply to handleMsg.
struct AckProcess
{
    quint64 client_id = 0;
    StatusInfo status_info;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// The reply to queryOfflineMsg.
struct RecvUnread
{
    quint64 client_id = 0;
    StatusInfo status_info;
    QList<UnreadMsg> msgs;
    QString queue;
    quint64 next_cur = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// An offline-message notice.
struct UnreadNumItem
{
    QString queue;
    int count = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

} // namespace SoftBus::Protocol
