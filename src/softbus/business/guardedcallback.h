#pragma once

#include "softbus/protocol/softbuserror.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <type_traits>

// Soft-bus callbacks may be called on any thread and long after the object that asked for them
// is gone. These wrappers hold that object (the owner) only through a guarded pointer and hand
// every call to the owner's thread: directly when the call already runs there, queued otherwise.
// The handler is called as handler(owner, args...) and never after the owner is destroyed.
namespace SoftBus::Business {

// For callbacks that may be called repeatedly (subscriptions). While the owner lives the
// callback answers Alive, or, once a handler returning CobLifeState has answered Dead, Dead from
// the next call on (the handler ran later on the owner's thread, so its answer could not be the
// answer of its own call). Once the owner is gone it answers whenOwnerGone: Dead drops the
// subscription, Alive keeps it for others who share it.
template<typename... Args, typename Owner, typename Handler>
auto guardedListener(Owner* owner, Handler handler, Export::CobLifeState whenOwnerGone)
{
    using Export::CobLifeState;
    QPointer<Owner> guard(owner);
    auto verdict = std::make_shared<std::atomic<CobLifeState>>(CobLifeState::Alive);
    return [guard, handler, verdict, whenOwnerGone](const Args&... args) {
        if (!guard)
            return whenOwnerGone;
        if (verdict->load() == CobLifeState::Dead)
            return CobLifeState::Dead;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, handler, verdict, args...] {
                if (!guard)
                    return;
                if constexpr (std::is_same_v<decltype(handler(guard.data(), args...)),
                                  CobLifeState>) {
                    if (handler(guard.data(), args...) == CobLifeState::Dead)
                        verdict->store(CobLifeState::Dead);
                } else {
                    handler(guard.data(), args...);
                }
            },
            Qt::AutoConnection);
        return CobLifeState::Alive;
    };
}

// For callbacks that are called once (replies): the reply reaches the handler on the owner's
// thread, or nowhere when the owner is gone.
template<typename... Args, typename Owner, typename Handler>
auto guardedReply(Owner* owner, Handler handler)
{
    QPointer<Owner> guard(owner);
    return [guard, handler](const Args&... args) {
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, handler, args...] {
                if (guard)
                    handler(guard.data(), args...);
            },
            Qt::AutoConnection);
    };
}

} // namespace SoftBus::Business
