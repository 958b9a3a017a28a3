#pragma once

#include "jsbridge/kcrossaccountjshandle.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

// What the bridge tests share: page calls made the way the kit makes them, a settings folder of
// the test's own, and the page events a handle raises.
namespace PageCalls {

using Method = void (KCrossAccountJsHandle::*)(KxWebViewJSContext&);

inline QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A context with the arguments as the page sent them; answers the reply object.
inline QJsonObject call(KCrossAccountJsHandle& handle, Method method, const QJsonObject& args)
{
    KxWebViewJSContext context(QStringLiteral("crossaccount"), QStringLiteral("m"), compact(args));
    (handle.*method)(context);
    return context.result();
}

inline KCoreApplication* hostApp()
{
    return qobject_cast<KCoreApplication*>(QCoreApplication::instance());
}

// Points the host's settings at an empty temporary folder while it lives.
class SettingsFolder
{
public:
    SettingsFolder()
        : m_previous(hostApp()->settingsDir())
    {
        hostApp()->setSettingsDir(m_dir.path());
    }
    ~SettingsFolder() { hostApp()->setSettingsDir(m_previous); }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// A bridge object without a web view whose events are recorded (name, text).
class PageEvents
{
public:
    PageEvents() { m_object.setEventHandler(&m_events); }
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    KxWebViewAsynJSObject* object() { return &m_object; }
    QSignalSpy& spy() { return m_spy; }
    // The texts of the events of that name, in order.
    QStringList texts(const QString& name) const
    {
        QStringList result;
        for (const QList<QVariant>& event : m_spy) {
            if (event.value(0).toString() == name)
                result.append(event.value(1).toString());
        }
        return result;
    }

private:
    KxWebViewAsynJSObject m_object { nullptr, nullptr };
    KxJSApiEventHandler m_events;
    QSignalSpy m_spy { &m_events, &KxJSApiEventHandler::eventBroadcast };
};

} // namespace PageCalls
