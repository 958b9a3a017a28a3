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

} // namespace

QString KxWebViewPageScript::scriptName()
{
    return QStringLiteral("zavlite-webview-bridge");
}

QString KxWebViewPageScript::source(const QStringList& objectNames, const QString& folder)
{
    static const QString channel = readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    static const QString bridge = readResource(QStringLiteral(":/zavlite/webview/bridge.js"));
    const QString names = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(objectNames)).toJson(QJsonDocument::Compact));
    QString text = bridge;
    text.replace(QStringLiteral("/*KX_OBJECT_NAMES*/[]"), names);
    // As a JSON text inside an array, which is also a JavaScript string literal.
    const QString prefix = folder.isEmpty() || folder.endsWith(QLatin1Char('/'))
        ? folder
        : folder + QLatin1Char('/');
    QString quoted
        = QString::fromUtf8(QJsonDocument(QJsonArray { prefix }).toJson(QJsonDocument::Compact));
    quoted = quoted.mid(1, quoted.size() - 2);
    text.replace(QStringLiteral("/*KX_BUNDLE_FOLDER*/''"), quoted);
    return channel + QLatin1Char('\n') + text;
}

void KxWebViewPageScript::install(
    QWebEnginePage* page, const QStringList& objectNames, const QString& folder)
{
    QWebEngineScriptCollection& scripts = page->scripts();
    const QList<QWebEngineScript> old = scripts.findScripts(scriptName());
    for (const QWebEngineScript& script : old)
        scripts.remove(script);
    if (objectNames.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(scriptName());
    script.setSourceCode(source(objectNames, folder));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}
