#pragma once

// Results of the soft-bus client.
namespace SoftBus::Error {

// The first argument of every soft-bus callback. Other values are codes the soft-bus service
// reported and are passed on unchanged.
enum Code : int {
    Success = 0,
    // A reply or event body did not read as the expected record.
    Unreadable = 4,
    // The host IPC call failed; or-ed with the host's result code when it returned one.
    HostCallFailed = 0x1000000,
};

} // namespace SoftBus::Error

namespace SoftBus::Export {

// The result of a callback that may be called again, and of a soft-bus operation.
enum class CobLifeState : int {
    // Keep the callback; or: the request was placed.
    Alive = 0,
    // The callback is finished and is dropped.
    Dead = 1,
    // The request could not be placed; its callback is never called.
    Failed = 2,
};

} // namespace SoftBus::Export
