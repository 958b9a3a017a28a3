#pragma once

#include "lumoipc_types.h"

#include <QMetaType>

// Replies of the host channel carry a LumoIpcResult through a queued slot call.
Q_DECLARE_METATYPE(zor::lumo::LumoIpcResult)

namespace zor::lumo {

// Registers the records with Qt's meta-type system; safe to call more than once.
void registerLumoIpcMetaTypes();

} // namespace zor::lumo
