#pragma once

#include "demohost/kcontrolserver.h"

#include <QJsonObject>

class QObject;
class QWidget;

// What the control socket does to the windows, as a user would: run script in a panel's page,
// click a visible button, photograph the screen. Each answers once through its reply.
class KWindowActions
{
public:
    // The visible top-level window of that class, or null.
    static QWidget* visiblePanel(const char* className);
    // {"window":"share"|"bubble","script":"..."}: the script's value, or a failure after 10 s;
    // the time-out lives no longer than `context`.
    static void evalInPanel(
        QObject* context, const QJsonObject& request, const KControlServer::Reply& reply);
    // {"text":"..."}: clicks the topmost window's visible, enabled button of that text.
    static void clickButton(const QJsonObject& request, const KControlServer::Reply& reply);
    // {"path":"x.png"}: the whole screen as PNG.
    static void takeScreenshot(const QJsonObject& request, const KControlServer::Reply& reply);
};
