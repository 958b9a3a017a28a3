#pragma once

#include <QString>

class KxWebViewBundle;
class QWebEnginePage;

// Gives every document of a page a content security policy that limits where its scripts may
// connect, since the engine hands WebSocket handshakes to no request interceptor. XMLHttpRequest
// and fetch stay with the interceptor, which knows the hosts allowed at any time: the policy
// lets them go to files, the kit's schemes, data:, blob:, http: and https:. WebSockets are
// named only for the hosts allowed when the document was created.
class KxWebViewConnectPolicy
{
public:
    static QString scriptName();
    // The policy's text, "connect-src ...".
    static QString policy(const KxWebViewBundle& bundle);
    // The document-creation script that puts `policy` into a document before its own scripts.
    static QString source(const QString& policy);
    // Replaces the page's policy script for later documents, in every frame.
    static void install(QWebEnginePage* page, const KxWebViewBundle& bundle);
};
