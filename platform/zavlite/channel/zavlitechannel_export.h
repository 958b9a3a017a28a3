/*
 * Switches the channel library's symbols to export while it is being built and to import for its
 * users.
 */
#pragma once

#include <QtGlobal>

#if defined(ZAVLITE_CHANNEL_BUILDING)
#define ZAVLITE_CHANNEL_EXPORT Q_DECL_EXPORT
#else
#define ZAVLITE_CHANNEL_EXPORT Q_DECL_IMPORT
#endif
