/*
 * Marks classes as exported when RIZEZED_BUILDING is defined and as imported otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(RIZEZED_BUILDING)
#define RIZEZED_EXPORT Q_DECL_EXPORT
#else
#define RIZEZED_EXPORT Q_DECL_IMPORT
#endif
