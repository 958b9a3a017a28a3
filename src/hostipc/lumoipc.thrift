// Records exchanged with the host's cloud IPC channel. Shared with the host: names, ids,
// types and requiredness are part of the channel and must not change.
namespace cpp zor.lumo

enum LumoIpcResultCode {
    Succeeded = 0,
    FailedOnIpc = 1,
    FailedOnNotLogined = 2,
    FailedOnRpc = 3,
    FailedOnInvalidParameters = 4,
    FailedOnAccountChanged = 5,
    FailedOnFileLocking = 6,
    FailedOnJsonException = 7,
    FailedOnMethodNoFound = 8,
    FailedOnLumoInternalError = 9
}

// The argument of a named cloud-service operation ("lumoIpcCall").
struct LumoIpcArg {
    1: required string nameSpace,
    2: required string method,
    3: required map<string, string> argMap
}

// The argument of "openCloudDisk".
struct OpenCloudDiskArg {
    1: required string fileId,
    2: required string groupId,
    3: required string openFrom,
    4: required map<string, string> extraParam
}

// The answer to an earlier call; code holds a LumoIpcResultCode.
struct LumoIpcResult {
    1: i32 code = 0,
    2: map<string, string> resultMap
}
