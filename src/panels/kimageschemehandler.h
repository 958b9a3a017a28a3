#pragma once

#include "zavlite/webview/kxwebviewschemehandler.h"

// Serves the "crossaccounttransferimg" scheme: "crossaccounttransferimg://" followed by the
// path of a picture file (or a Qt resource path, ":/..."). The answer is always the picture
// re-encoded as PNG, labelled with the MIME type the path's extension has in mimeTypeTable().
// Paths that could lead anywhere else (a ".." segment in any encoding, a backslash, a path
// that is not absolute) get nothing, whoever asks. Keeps no state, so any thread may call it.
class KImageSchemeHandler : public KxWebViewSchemeHandler
{
public:
    // The one handler of the process: made at the first call, destroyed when the module is
    // unloaded.
    static KImageSchemeHandler* instance();

    KImageSchemeHandler() = default;
    ~KImageSchemeHandler() override;

    QString mimeType(const QString& url) override;
    void getDataFromPath(const QString& url, char** data, qint32* length) override;
    QUrl targetUrl(const QString& url) override;
    QMap<QString, QString> responseHeaders(const QString& url) override;
};
