/*
 * Turns each raised event into an eventBroadcast signal and leaves its delivery to whatever is
 * connected.
 */
#include "zavlite/webview/kxjsapieventhandler.h"

KxJSApiEventHandler::KxJSApiEventHandler(QObject* parent)
    : QObject(parent)
{ }

KxJSApiEventHandler::~KxJSApiEventHandler() = default;

void KxJSApiEventHandler::broadcastEventToCurrentWebview(const QString& name, const QString& text)
{
    emit eventBroadcast(name, text);
}
