/*
 * Marks symbols for export while ZAVLITE_WEBVIEW_BUILDING is defined and for import otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(ZAVLITE_WEBVIEW_BUILDING)
#define ZAVLITE_WEBVIEW_EXPORT Q_DECL_EXPORT
#else
#define ZAVLITE_WEBVIEW_EXPORT Q_DECL_IMPORT
#endif
