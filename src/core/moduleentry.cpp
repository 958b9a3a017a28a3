/*
 * Allocates the transfer manager without a parent and deletes it for the host.
 */
#include "core/moduleentry.h"

#include "core/kcrossaccounttransfermgr.h"

#include <new>

QObject* CreateManagerImpl()
{
    return new (std::nothrow) KCrossAccountTransferMgr(nullptr);
}

void DeleteManagerImpl(QObject* manager)
{
    delete manager;
}
