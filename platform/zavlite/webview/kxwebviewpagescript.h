#pragma once

#include <QString>
#include <QStringList>

class QWebEnginePage;

// Puts the bridge's page script into a page: qwebchannel.js and bridge.js with the container's
// object names, as one script so that they always run in that order.
class KxWebViewPageScript
{
public:
    static QString scriptName();
    // The whole script text for these object names.
    static QString source(const QStringList& objectNames);
    // Replaces the page's script for later documents.
    static void install(QWebEnginePage* page, const QStringList& objectNames);
};
