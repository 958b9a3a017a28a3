/*
 * Exports the library's classes when ZAVLITE_UI_BUILDING is defined and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(ZAVLITE_UI_BUILDING)
#define ZAVLITE_UI_EXPORT Q_DECL_EXPORT
#else
#define ZAVLITE_UI_EXPORT Q_DECL_IMPORT
#endif
