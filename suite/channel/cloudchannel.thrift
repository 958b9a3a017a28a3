// The frames between the host and the local cloud service on the channel's local socket.
// Shared by the host and the service: ids, types and requiredness are the wire format and must
// not change.
namespace cpp zor.lumo.channel

include "lumoipc.thrift"

// Host to service: one asynchronous call of the host operation functionName ("lumoIpcCall",
// "openCloudDisk"). arg is the record named by argType ("LumoIpcArg" or "OpenCloudDiskArg") in
// Thrift binary. The compiler reserves the word "function", hence functionName; the binary
// protocol carries field ids only, so the name is no part of the wire.
struct ChannelCall {
    1: required i64 requestId,
    2: required string functionName,
    3: required string argType,
    4: required binary arg
}

// Service to host: the answer to the call with the same requestId.
struct ChannelReply {
    1: required i64 requestId,
    2: required bool ok,
    3: required lumoipc.LumoIpcResult result
}

// Service to host: one host broadcast message.
struct ChannelBroadcast {
    1: required string message
}

struct ChannelUser {
    1: required string userId,
    2: required string userName,
    3: required string dataDir
}

// Service to host: the first frame of every connection, and again on every change.
struct ChannelLoginState {
    1: required bool logined,
    2: required ChannelUser user
}

// Host to service: sign a user in; an empty userId signs out.
struct ChannelSignIn {
    1: required string userId,
    2: required string userName,
    3: required string token
}

union ChannelFrame {
    1: ChannelCall call,
    2: ChannelReply reply,
    3: ChannelBroadcast broadcast,
    4: ChannelLoginState loginState,
    5: ChannelSignIn signIn
}
