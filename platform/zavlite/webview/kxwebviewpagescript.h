#pragma once

#include <QString>
#include <QStringList>

class QWebEnginePage;

// Puts the bridge's page script into a page: qwebchannel.js and bridge.js with the container's
// object names, as one script so that they always run in that order. The script defines the
// objects only in documents under the page bundle's folder.
class KxWebViewPageScript
{
public:
    static QString scriptName();
    // The whole script text for these object names and the bundle's folder (a local path).
    static QString source(const QStringList& objectNames, const QString& folder);
    // Replaces the page's script for later documents.
    static void install(
        QWebEnginePage* page, const QStringList& objectNames, const QString& folder);
};
