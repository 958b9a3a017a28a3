#pragma once

#include <QString>
#include <QStringList>

class QWebEnginePage;

// Puts the bridge's page script into a page: qwebchannel.js and bridge.js with the container's
// object names, as one script so that they always run in that order. The script defines the
// objects, and window.kxHostSession with the host session's origin, only in documents under
// the page bundle's folder.
class KxWebViewPageScript
{
public:
    static QString scriptName();
    // The whole script text for these object names, the bundle's folder (a local path) and the
    // host session's origin ("scheme://host:port", empty without a session).
    static QString source(
        const QStringList& objectNames, const QString& folder, const QString& sessionOrigin);
    // Replaces the page's script for later documents; a page with neither objects nor a
    // session gets none.
    static void install(QWebEnginePage* page, const QStringList& objectNames, const QString& folder,
        const QString& sessionOrigin);
};
