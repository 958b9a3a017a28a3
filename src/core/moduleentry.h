#pragma once

#include <QtGlobal>

class QObject;

// The module's exported entry points. The host resolves them by these undecorated names.
extern "C" {
// Builds the transfer manager; null when it cannot be allocated.
Q_DECL_EXPORT QObject* CreateManagerImpl();
// Destroys what CreateManagerImpl returned; null is ignored.
Q_DECL_EXPORT void DeleteManagerImpl(QObject* manager);
}
