#pragma once

#include "cloudchannel_types.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <string>

// The frames of the host's cloud channel: a 4-byte big-endian length N, then N bytes of one
// ChannelFrame in Thrift's binary protocol. Nothing here throws.
class KChannelFrames
{
public:
    enum class Kind { Invalid, Call, Reply, Broadcast, LoginState, SignIn };

    static constexpr int headerBytes = 4;
    static constexpr int maxFrameBytes = 8 << 20;
    // Bounds the reading protocol applies, so that a hostile length or count fails at once
    // instead of allocating what it claims.
    static constexpr int maxStringBytes = maxFrameBytes;
    static constexpr int maxContainerEntries = 1 << 16;

    // Invalid unless exactly one of the union's members is set.
    static Kind kindOf(const zor::lumo::channel::ChannelFrame& frame);
    // The frame with its length in front; empty when the frame is of no single kind or its
    // body would be longer than maxBytes.
    static QByteArray encode(
        const zor::lumo::channel::ChannelFrame& frame, int maxBytes = maxFrameBytes);

    static zor::lumo::channel::ChannelFrame call(
        qint64 requestId, std::string functionName, std::string argType, std::string arg);
    static zor::lumo::channel::ChannelFrame reply(
        qint64 requestId, bool ok, const zor::lumo::LumoIpcResult& result);
    static zor::lumo::channel::ChannelFrame broadcast(std::string message);
    static zor::lumo::channel::ChannelFrame loginState(
        bool logined, const zor::lumo::channel::ChannelUser& user);
    static zor::lumo::channel::ChannelFrame signIn(
        std::string userId, std::string userName, std::string token);

    // A record in Thrift binary, as ChannelCall.arg carries it.
    static std::string serialise(const zor::lumo::LumoIpcArg& arg);
    static std::string serialise(const zor::lumo::OpenCloudDiskArg& arg);
    // False when the bytes are not exactly one record of that type.
    static bool parse(const std::string& bytes, zor::lumo::LumoIpcArg* out);
    static bool parse(const std::string& bytes, zor::lumo::OpenCloudDiskArg* out);
    // A frame's body (without its length); false also when it is of no single kind.
    static bool parse(const std::string& bytes, zor::lumo::channel::ChannelFrame* out);
    static bool parse(const char* data, size_t size, zor::lumo::channel::ChannelFrame* out);
};
