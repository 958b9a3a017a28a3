#pragma once

#include "zavlite/webview/zavlite_webview_export.h"

#include <QString>
#include <QUrl>

// A custom-scheme request as the kit hands it to a scheme handler: normalised, or refused when
// its path could leave the place the handler serves from. The engine passes path-syntax URLs on
// as the page wrote them, so "..", its percent-encoded spellings and drive names would reach a
// handler that reads files by path.
//
// Refused: a ".." segment (or any segment of dots only) in the path or the query, however often
// percent-encoded ("%2e%2e", "%2E.", "%252e%252e", "%2F" taken as "/"); a backslash; a control
// character; a host of one letter (QUrl reads "scheme://C:/x" as host "c"); a first path segment
// that names a drive ("/C:/x"); text that is still percent-encoded after a few rounds of decoding.
// Normalised: "." segments are removed; everything else is kept as it came.
class ZAVLITE_WEBVIEW_EXPORT KxWebViewSchemeRequest
{
public:
    explicit KxWebViewSchemeRequest(const QUrl& requestUrl);

    bool isRefused() const { return !m_refusal.isEmpty(); }
    // Why the request was refused, for the log; empty when it was not.
    QString refusal() const { return m_refusal; }
    // The normalised request; empty when refused.
    QUrl url() const { return m_url; }

private:
    void refuse(const QString& reason);
    bool checkHost(const QString& host);
    bool checkRemainder(const QString& decoded);

    QUrl m_url;
    QString m_refusal;
};
