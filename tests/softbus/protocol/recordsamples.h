/*
 * Offers a shared source of test records and the means to compare them after a trip through JSON.
 * A test takes a record from a builder, converts it and back, and passes both to same(), where the
 * argument type picks the overload. Builders return by value, so a test may change its copy
 * without affecting another test.
 */
#pragma once

#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/transferrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <string>

// Fully filled records (every member away from its default, strings that need escaping and
// numbers at the edges of their types) and a member-by-member comparison for round trips.
namespace RecordSamples {

SoftBus::Protocol::DeviceInfo deviceInfo();
SoftBus::Protocol::KMsg kMsg();
SoftBus::Protocol::KFileTaskInfo fileTaskInfo();
SoftBus::Protocol::Internal::CommunicationContent content();

bool same(const SoftBus::Protocol::DeviceIdentify& a, const SoftBus::Protocol::DeviceIdentify& b);
bool same(const SoftBus::Protocol::Ability& a, const SoftBus::Protocol::Ability& b);
bool same(const SoftBus::Protocol::ClientInfo& a, const SoftBus::Protocol::ClientInfo& b);
bool same(const SoftBus::Protocol::AdditionalInfo& a, const SoftBus::Protocol::AdditionalInfo& b);
bool same(const SoftBus::Protocol::OsInfo& a, const SoftBus::Protocol::OsInfo& b);
bool same(const SoftBus::Protocol::NetInfo& a, const SoftBus::Protocol::NetInfo& b);
bool same(const SoftBus::Protocol::DeviceInfo& a, const SoftBus::Protocol::DeviceInfo& b);
bool same(const SoftBus::Protocol::MsgBody& a, const SoftBus::Protocol::MsgBody& b);
bool same(const SoftBus::Protocol::Msg& a, const SoftBus::Protocol::Msg& b);
// Needed besides the Msg overload: two KMsg records passed to that one would count as equal even
// when channel_source differs.
bool same(const SoftBus::Protocol::KMsg& a, const SoftBus::Protocol::KMsg& b);
bool same(const SoftBus::Protocol::KFileTaskInfo& a, const SoftBus::Protocol::KFileTaskInfo& b);
bool same(const SoftBus::Protocol::Operation& a, const SoftBus::Protocol::Operation& b);
bool same(const SoftBus::Protocol::Internal::CommunicationContent& a,
    const SoftBus::Protocol::Internal::CommunicationContent& b);

} // namespace RecordSamples
