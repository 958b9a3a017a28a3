#pragma once

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWebEngineUrlSchemeHandler>

class KxWebViewSchemeHandler;
class QWebEngineProfile;
class QWebEngineUrlRequestJob;

// Serves one custom scheme for the whole profile from the kit's scheme handlers. The engine
// knows one handler per scheme name and profile, while hosts add a handler per container, so
// this keeps every container's registration and answers from the newest whose container lives.
class KxWebViewUrlSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    // Adds `handler` for `owner`, installing the scheme on the profile at its first use.
    static void addRegistration(QWebEngineProfile* profile, const QString& scheme,
        const QString& domain, KxWebViewSchemeHandler* handler, QObject* owner);

    explicit KxWebViewUrlSchemeHandler(QObject* parent = nullptr);
    ~KxWebViewUrlSchemeHandler() override;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    struct Registration
    {
        QPointer<QObject> owner;
        QString domain;
        KxWebViewSchemeHandler* handler = nullptr;
    };

    const Registration* current();
    void serve(QWebEngineUrlRequestJob* job, const Registration& registration);

    QVector<Registration> m_registrations;
};
