#pragma once

#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/softbuserror.h"

#include <functional>

namespace SoftBus::Business {

// Receives a reply or event envelope with its Error::Code; the result says whether to keep it.
using ContentCallback = std::function<SoftBus::Export::CobLifeState(
    int code, const SoftBus::Protocol::Internal::CommunicationContent& content)>;

// Carries soft-bus requests to the service and their replies and events back.
class IKCommunicator
{
public:
    virtual ~IKCommunicator() = default;
    // Alive when the request was placed; Failed when not. Either way the callback hears how it
    // ended, at least once and never from inside this call: a request that was not placed, or
    // whose answer is lost with the connection, with Error::HostCallFailed.
    virtual SoftBus::Export::CobLifeState send(
        const SoftBus::Protocol::Internal::CommunicationContent& content, ContentCallback callback)
        = 0;
    virtual SoftBus::Export::CobLifeState listenMessage(
        const SoftBus::Protocol::Operation& operation, ContentCallback callback)
        = 0;
};

} // namespace SoftBus::Business
