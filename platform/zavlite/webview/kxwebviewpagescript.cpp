#include "zavlite/webview/kxwebviewpagescript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

QString readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A JSON string inside an array is also a JavaScript string literal, whatever the text holds.
QString jsString(const QString& text)
{
    const QString array
        = QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

// The page compares its path with this text; the slash keeps "/a/bundle2" out of "/a/bundle".
QString folderPrefix(const QString& folder)
{
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder
                                                                 : folder + QLatin1Char('/');
}

// The argument list at the end of bridge.js, as the file has it.
QString argumentsMarker()
{
    return QStringLiteral("/*KX_ARGUMENTS*/[], '', null");
}

} // namespace

QString KxWebViewPageScript::scriptName()
{
    return QStringLiteral("zavlite-webview-bridge");
}

QString KxWebViewPageScript::source(
    const QStringList& objectNames, const QString& folder, const QString& sessionOrigin)
{
    static const QString channel = readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    static const QString bridge = readResource(QStringLiteral(":/zavlite/webview/bridge.js"));
    const QString names = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(objectNames)).toJson(QJsonDocument::Compact));
    const QString origin
        = sessionOrigin.isEmpty() ? QStringLiteral("null") : jsString(sessionOrigin);
    // In one replacement, so that no value is searched for the markers of another.
    QString text = bridge;
    text.replace(argumentsMarker(),
        names + QStringLiteral(", ") + jsString(folderPrefix(folder)) + QStringLiteral(", ")
            + origin);
    return channel + QLatin1Char('\n') + text;
}

void KxWebViewPageScript::install(QWebEnginePage* page, const QStringList& objectNames,
    const QString& folder, const QString& sessionOrigin)
{
    QWebEngineScriptCollection& scripts = page->scripts();
    const QList<QWebEngineScript> old = scripts.findScripts(scriptName());
    for (const QWebEngineScript& script : old)
        scripts.remove(script);
    if (objectNames.isEmpty() && sessionOrigin.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(scriptName());
    script.setSourceCode(source(objectNames, folder, sessionOrigin));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}
