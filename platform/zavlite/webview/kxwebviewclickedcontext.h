#pragma once

#include "zavlite/webview/zavlite_webview_export.h"

#include <QMetaType>
#include <QUrl>

// What the page tried to open instead of being let go there: a link the user clicked that
// would leave the loaded document, or a new window the page asked for. A plain value, so
// that receivers may keep it or take it by value through queued connections.
struct ZAVLITE_WEBVIEW_EXPORT KxWebViewClickedContext
{
    enum Kind { LinkClicked = 0, Popup = 1 };

    // The URL the page wanted to open. Always first: receivers read the head of the context.
    QUrl url;
    // The document that was showing when it happened.
    QUrl sourceUrl;
    Kind kind = LinkClicked;
};

Q_DECLARE_METATYPE(KxWebViewClickedContext)
