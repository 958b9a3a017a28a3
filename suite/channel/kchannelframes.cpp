/*
 * Builds, writes and reads channel frames with Thrift's binary protocol over memory buffers. The
 * factory functions fill one member of a frame and mark it as set; encoding relies on that mark to
 * accept the frame, then puts the body's length in front. Parsing takes a body whose length has
 * already been removed. Two templates do the Thrift work for frames and argument records alike,
 * and turn its exceptions into an empty string or false.
 */
#include "channel/kchannelframes.h"

#include <QtEndian>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <exception>
#include <limits>
#include <memory>
#include <utility>

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;
using zor::lumo::OpenCloudDiskArg;
using zor::lumo::channel::ChannelFrame;
using zor::lumo::channel::ChannelUser;

namespace {

// Empty when the runtime refuses the record; no record writes as nothing.
template<typename Record>
std::string written(const Record& record)
{
    try {
        auto buffer = std::make_shared<TMemoryBuffer>();
        TBinaryProtocol protocol(buffer);
        record.write(&protocol);
        return buffer->getBufferAsString();
    } catch (const std::exception&) {
        return {};
    }
}

// Exactly one record that uses every byte; what Thrift throws at malformed input is a
// failure like any other.
template<typename Record>
bool readWhole(const char* data, size_t size, Record* out)
{
    // The buffer counts in 32 bits. Without this test a size of 4294967296 would be cast to 0
    // below.
    if (!out || size > std::numeric_limits<uint32_t>::max())
        return false;
    try {
        // Observed, never written: the buffer only reads.
        auto buffer
            = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(data)),
                static_cast<uint32_t>(size), TMemoryBuffer::OBSERVE);
        TBinaryProtocol protocol(buffer, KChannelFrames::maxStringBytes,
            KChannelFrames::maxContainerEntries, true, true);
        // Read into a local first: a read that throws halfway, or leaves bytes over, does not
        // touch *out.
        Record record;
        record.read(&protocol);
        // A 20-byte record at the start of 25 bytes leaves 5 unread and is refused.
        if (buffer->available_read() != 0)
            return false;
        *out = std::move(record);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

KChannelFrames::Kind KChannelFrames::kindOf(const ChannelFrame& frame)
{
    const auto& set = frame.__isset;
    // Several flags can be set at once, so they are summed: no member gives 0, call with reply
    // gives 2, and both are Invalid. A new member needs a term here as well as a test below, or a
    // frame carrying only that member counts as 0.
    const int members = int(set.call) + int(set.reply) + int(set.broadcast) + int(set.loginState)
        + int(set.signIn);
    if (members != 1)
        return Kind::Invalid;
    if (set.call)
        return Kind::Call;
    if (set.reply)
        return Kind::Reply;
    if (set.broadcast)
        return Kind::Broadcast;
    if (set.loginState)
        return Kind::LoginState;
    // The sum was 1 and the other four flags are clear, so only signIn is left.
    return Kind::SignIn;
}

QByteArray KChannelFrames::encode(const ChannelFrame& frame, int maxBytes)
{
    if (kindOf(frame) == Kind::Invalid)
        return {};
    const std::string body = written(frame);
    // An empty body means the write failed. qMax keeps a negative maxBytes from turning into a
    // huge size_t; it becomes 0, which no body passes. The limit covers the body alone, so the
    // returned bytes may be headerBytes longer than maxBytes.
    if (body.empty() || body.size() > size_t(qMax(maxBytes, 0)))
        return {};
    // The four header bytes start uninitialised and are all overwritten by the next call. A body
    // of 300 bytes gets 00 00 01 2C in front, 304 bytes in total.
    QByteArray bytes(headerBytes, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), bytes.data());
    bytes.append(body.data(), int(body.size()));
    return bytes;
}

ChannelFrame KChannelFrames::call(
    qint64 requestId, std::string functionName, std::string argType, std::string arg)
{
    ChannelFrame frame;
    frame.call.requestId = requestId;
    frame.call.functionName = std::move(functionName);
    frame.call.argType = std::move(argType);
    frame.call.arg = std::move(arg);
    // Assigning the fields does not set this flag. Without it kindOf finds no member and encode
    // returns nothing; the other factories depend on theirs in the same way.
    frame.__isset.call = true;
    return frame;
}

ChannelFrame KChannelFrames::reply(qint64 requestId, bool ok, const LumoIpcResult& result)
{
    ChannelFrame frame;
    frame.reply.requestId = requestId;
    frame.reply.ok = ok;
    // Copied in whether ok is true or false, so a failed call can carry a result too.
    frame.reply.result = result;
    frame.__isset.reply = true;
    return frame;
}

ChannelFrame KChannelFrames::broadcast(std::string message)
{
    ChannelFrame frame;
    frame.broadcast.message = std::move(message);
    frame.__isset.broadcast = true;
    return frame;
}

ChannelFrame KChannelFrames::loginState(bool logined, const ChannelUser& user)
{
    ChannelFrame frame;
    frame.loginState.logined = logined;
    // The user goes along in either state, also when logined is false.
    frame.loginState.user = user;
    frame.__isset.loginState = true;
    return frame;
}

ChannelFrame KChannelFrames::signIn(std::string userId, std::string userName, std::string token)
{
    ChannelFrame frame;
    frame.signIn.userId = std::move(userId);
    frame.signIn.userName = std::move(userName);
    frame.signIn.token = std::move(token);
    frame.__isset.signIn = true;
    return frame;
}

std::string KChannelFrames::serialise(const LumoIpcArg& arg)
{
    return written(arg);
}

std::string KChannelFrames::serialise(const OpenCloudDiskArg& arg)
{
    return written(arg);
}

bool KChannelFrames::parse(const std::string& bytes, LumoIpcArg* out)
{
    return readWhole(bytes.data(), bytes.size(), out);
}

bool KChannelFrames::parse(const std::string& bytes, OpenCloudDiskArg* out)
{
    return readWhole(bytes.data(), bytes.size(), out);
}

bool KChannelFrames::parse(const std::string& bytes, ChannelFrame* out)
{
    return parse(bytes.data(), bytes.size(), out);
}

bool KChannelFrames::parse(const char* data, size_t size, ChannelFrame* out)
{
    // Thrift skips fields it does not know, so a body can read well and still set no known member;
    // the kind test refuses it. The null test in readWhole sees only this local frame, so out
    // itself must not be null.
    ChannelFrame frame;
    if (!readWhole(data, size, &frame) || kindOf(frame) == Kind::Invalid)
        return false;
    *out = std::move(frame);
    return true;
}
