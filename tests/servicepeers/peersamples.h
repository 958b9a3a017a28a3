#pragma once

#include "cloudservice/identity/kserviceidentity.h"
#include "cloudservice/peers/kpeerframe.h"

#include <QByteArray>
#include <QString>

#include <json/value.h>

// Records and frames the peer tests send.
Json::Value sampleDevice(const QString& deviceId, const QString& name);
Json::Value sampleMsg(const QString& fromId, const QString& toId, const QString& content);
// A frame as it goes on the wire, from any JSON object.
QByteArray frameBytes(const Json::Value& object);
// A frame header announcing length bytes, without them.
QByteArray frameHeader(quint32 length);
// A fresh identity in dir/name; fails the test when it cannot be made.
KServiceIdentity makeIdentity(const QString& dir, const QString& name);
