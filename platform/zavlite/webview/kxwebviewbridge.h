#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class KxWebViewAsynJSObject;
class KxWebViewJSContext;

// The one object a container publishes on its page's web channel. The page script (bridge.js)
// sends every call of every window.<name> through invoke; answers, failures and events come
// back as signals that the page script sorts by object name and document session.
class KxWebViewBridge : public QObject
{
    Q_OBJECT
public:
    // The channel id the page script looks the bridge up by.
    static QString channelId();

    // Whether the document the page shows now may use the bridge; asked at every call, answer
    // and event, so that a document from elsewhere neither calls nor hears anything.
    using DocumentCheck = std::function<bool()>;

    explicit KxWebViewBridge(QObject* parent = nullptr);
    ~KxWebViewBridge() override;

    void setDocumentCheck(DocumentCheck check) { m_documentCheck = std::move(check); }
    // Raises an event in the page, when the document may hear it.
    void raiseEvent(const QString& name, const QString& text);

    void setJavaScriptObject(const QString& name, KxWebViewAsynJSObject* object);
    KxWebViewAsynJSObject* javaScriptObject(const QString& name) const;

    // Sends the context's result to the page call it came from; false when it has no live
    // bridge to go to.
    static bool publish(const KxWebViewJSContext& context);

    // `callJson` is a call text as KxWebViewPageCall reads it.
    Q_INVOKABLE void invoke(
        const QString& objectName, const QString& session, int callId, const QString& callJson);

signals:
    void answered(
        const QString& objectName, const QString& session, int callId, const QString& resultJson);
    void failed(const QString& objectName, const QString& session, int callId, const QString& code,
        const QString& message);
    void eventRaised(const QString& name, const QString& text);

private:
    struct Call
    {
        QString objectName;
        QString session;
        int callId = 0;
        QString handlerName;
        QString methodName;
        QString argumentsJson;
    };

    bool documentAllowed() const { return !m_documentCheck || m_documentCheck(); }
    void accept(const Call& call);
    void dispatch(KxWebViewAsynJSObject* object, const Call& call);
    void fail(const Call& call, const QString& code, const QString& message);
    void replayWaiting(const QString& name);

    QMap<QString, QPointer<KxWebViewAsynJSObject>> m_objects;
    // Calls that named an object before it was set.
    QVector<Call> m_waiting;
    DocumentCheck m_documentCheck;
};
