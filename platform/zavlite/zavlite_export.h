/*
 * Marks symbols for export while ZAVLITE_BUILDING is defined and for import otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(ZAVLITE_BUILDING)
#define ZAVLITE_EXPORT Q_DECL_EXPORT
#else
#define ZAVLITE_EXPORT Q_DECL_IMPORT
#endif
