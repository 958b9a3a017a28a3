/*
 * Gathers the page events of several windows into one ordered list by connecting to each window's
 * event handler; the queries filter or format copies of that list.
 */
#include "pageeventlog.h"

#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QJsonDocument>
#include <QWidget>

bool PageEventLog::follow(const QString& window, QWidget* panel)
{
    auto* container = panel ? panel->findChild<KxWebViewContainer*>() : nullptr;
    if (!container)
        return false;
    // Each call adds a connection, so following one window twice records its events twice. Text
    // that is not a JSON object gives an empty payload.
    connect(container->eventHandler(), &KxJSApiEventHandler::eventBroadcast, this,
        [this, window](const QString& name, const QString& text) {
            m_events.append({ window, name, QJsonDocument::fromJson(text.toUtf8()).object() });
        });
    return true;
}

QList<PageEventLog::Event> PageEventLog::eventsOf(const QString& window) const
{
    QList<Event> result;
    for (const Event& event : m_events) {
        if (event.window == window)
            result.append(event);
    }
    return result;
}

QStringList PageEventLog::trace() const
{
    // Label file-1 with an event named ready gives file-1:ready.
    QStringList result;
    for (const Event& event : m_events)
        result.append(event.window + QLatin1Char(':') + event.name);
    return result;
}
