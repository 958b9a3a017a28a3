#pragma once

#include "zavlite/webview/kxwebviewschemehandler.h"

#include <QMutex>
#include <QSet>
#include <QString>

// Serves the "crossaccounttransferimg" scheme: "crossaccounttransferimg://" followed by the path
// of a picture the pages were given, and nothing else: the skin's file-type icons (the Qt
// resources ":/shared/format_icon/<plain name>", as getSkinIcon names them) and the files the
// module itself names through allow(). Any other path, readable or not, gets nothing, whoever
// asks, so that a page cannot read pictures of the user's folders back. The answer is always the
// picture re-encoded as PNG, labelled with the MIME type the path's extension has in
// mimeTypeTable(), without headers that would let another origin read it. Paths that could lead
// anywhere else (a ".." segment in any encoding, a backslash, a relative path) are refused before
// the list is asked. Any thread may call it.
class KImageSchemeHandler : public KxWebViewSchemeHandler
{
public:
    // At most this many allowed files; past it the oldest goes.
    static constexpr int MaxAllowedFiles = 256;

    // The one handler of the process: made at the first call, destroyed when the module is
    // unloaded.
    static KImageSchemeHandler* instance();
    // The address of the skin's icon of that name; empty when the name is not a plain file
    // name (letters, digits, '.', '-', '_', no "..", at most 64 characters).
    static QString skinIconUrl(const QString& name);

    KImageSchemeHandler() = default;
    ~KImageSchemeHandler() override;

    // Lets the pages load this file (an absolute path or a Qt resource path ":/..."); answers its
    // address, empty when the path is refused.
    QString allow(const QString& path);

    QString mimeType(const QString& url) override;
    void getDataFromPath(const QString& url, char** data, qint32* length) override;
    QUrl targetUrl(const QString& url) override;
    QMap<QString, QString> responseHeaders(const QString& url) override;

private:
    // The file to read for a request; null when the request is not one of ours or is refused.
    QString servedFile(const QString& url);

    QMutex m_mutex;
    QSet<QString> m_allowed;
    QStringList m_allowedOrder;
};
