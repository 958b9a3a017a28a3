#pragma once

#include "zavlite/webview/zavlite_webview_export.h"

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

// One page call: which handler and method it named, the argument JSON as the page sent it, and
// the result object the method fills in.
//
// When the method returns, the kit hands the result object back to the page as the call's
// answer. A method that answers later instead calls setKeepForLater(true), keeps a copy of the
// context and, when its answer is ready, fills that copy's result and passes it to
// KxWebViewAsynJSObject::publishResult. A kept context may be published any number of times;
// the page receives every publication (see README.md beside this header).
class ZAVLITE_WEBVIEW_EXPORT KxWebViewJSContext
{
public:
    KxWebViewJSContext() = default;
    KxWebViewJSContext(
        const QString& handlerName, const QString& methodName, const QString& argumentsJson);

    QString handlerName() const { return m_handlerName; }
    QString methodName() const { return m_methodName; }
    // The call's argument text; the page sends a JSON object ("{}" when it gave none).
    QString argumentsJson() const { return m_argumentsJson; }

    QJsonObject& result() { return m_result; }
    const QJsonObject& result() const { return m_result; }
    void setResult(const QJsonObject& result) { m_result = result; }

    // Set by a method that answers through publishResult instead of by returning.
    void setKeepForLater(bool keep) { m_keepForLater = keep; }
    bool isKeptForLater() const { return m_keepForLater; }

    // Whether publishing can still reach the page call this context came from: false for a
    // context made by hand, or once its container is gone. A reload does not clear it, but the
    // new document ignores answers meant for the old one.
    bool isConnected() const { return !m_bridge.isNull(); }

private:
    friend class KxWebViewBridge;

    QString m_handlerName;
    QString m_methodName;
    QString m_argumentsJson;
    QJsonObject m_result;
    bool m_keepForLater = false;
    // Where answers go: the container's channel object, the page's object name, the document
    // session and the page's call number.
    QPointer<QObject> m_bridge;
    QString m_objectName;
    QString m_session;
    int m_callId = 0;
};

Q_DECLARE_METATYPE(KxWebViewJSContext)
