#include "hostipc/lumoipcmetatypes.h"

namespace zor::lumo {

void registerLumoIpcMetaTypes()
{
    // Both spellings are registered because Qt looks up queued argument types by name.
    qRegisterMetaType<LumoIpcResult>("zor::lumo::LumoIpcResult");
    qRegisterMetaType<LumoIpcResult>("LumoIpcResult");
}

} // namespace zor::lumo
