#pragma once

#include "zavlite/webview/zavlite_webview_export.h"

#include <QMap>
#include <QString>
#include <QUrl>

// Serves every request of one custom URL scheme (see KxWebViewContainer::addCustomScheme).
// Each operation receives the request URL in its fully percent-encoded text form, as
// KxWebViewSchemeRequest normalised it: no ".." segment in any encoding, no backslash, no
// drive-like host. The kit calls them on the user-interface thread, for every request:
//   1. targetUrl: a valid URL other than the request's redirects the request there, and
//      nothing else is asked; an empty URL has the request served by this handler;
//   2. getDataFromPath: the bytes; none (data left null or length below 0) fails the request
//      as "not found";
//   3. mimeType and responseHeaders: the answer's type and headers.
class ZAVLITE_WEBVIEW_EXPORT KxWebViewSchemeHandler
{
public:
    KxWebViewSchemeHandler() = default;
    virtual ~KxWebViewSchemeHandler();
    KxWebViewSchemeHandler(const KxWebViewSchemeHandler&) = delete;
    KxWebViewSchemeHandler& operator=(const KxWebViewSchemeHandler&) = delete;

    virtual QString mimeType(const QString& url) = 0;
    // On success allocates *data with new[] and sets *length to its size; the kit releases
    // it with delete[]. On failure leaves both untouched.
    virtual void getDataFromPath(const QString& url, char** data, qint32* length) = 0;
    virtual QUrl targetUrl(const QString& url) = 0;
    // Qt WebEngine 5.15 lets a scheme answer carry only its content type: a "Content-Type"
    // entry here (any letter case) replaces mimeType's answer; other entries cannot reach the
    // page and are dropped (the engine answers CORS for CORS-enabled schemes itself).
    virtual QMap<QString, QString> responseHeaders(const QString& url) = 0;
};
