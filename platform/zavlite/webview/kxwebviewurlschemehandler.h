#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <QWebEngineUrlSchemeHandler>

class KxWebViewSchemeHandler;
class QWebEngineProfile;
class QWebEngineUrlRequestJob;

// Serves one custom scheme for the kit's profile from the kit's scheme handlers. The engine
// knows one handler per scheme name and profile, while hosts add a handler per container, so
// this keeps every container's registration and answers from the newest whose container lives.
// Requests that did not come from a local page or from the kit's schemes, and requests that
// KxWebViewSchemeRequest refuses, are denied before any handler sees them.
class KxWebViewUrlSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    // The schemes given to KxWebViewContainer::registerCustomSchemes, in lower case.
    static void declareScheme(const QString& scheme);
    static bool isKitScheme(const QString& scheme);
    static QStringList kitSchemes();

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

    static bool isLocalInitiator(const QUrl& initiator);
    static void deny(QWebEngineUrlRequestJob* job, const QString& reason);

    const Registration* current();
    void serve(
        QWebEngineUrlRequestJob* job, const QUrl& requestUrl, const Registration& registration);

    QVector<Registration> m_registrations;
};
