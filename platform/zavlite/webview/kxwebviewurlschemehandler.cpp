/*
 * Routes the engine's requests for a custom scheme to the handler of the newest living
 * registration. A scheme is declared first, and addRegistration() then creates one adapter per
 * profile and scheme, or reuses the one installed. Each request passes the initiator check, the
 * URL check and the choice of registration before serve() asks the handler for a redirect or for
 * bytes. The set of declared schemes is shared by the whole process, and the initiator check reads
 * it too.
 */
#include "zavlite/webview/kxwebviewurlschemehandler.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewschemehandler.h"
#include "zavlite/webview/kxwebviewschemerequest.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <algorithm>
#include <memory>

namespace {

// The content type of the answer: a "Content-Type" header wins over the handler's MIME type,
// since it is the one header the engine lets a scheme answer carry.
QByteArray contentType(const QString& mimeType, const QMap<QString, QString>& headers)
{
    // Keys differing only in case are separate map entries; the first in key order wins, so
    // "Content-Type" beats "content-type".
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            return it.value().toUtf8();
    }
    return mimeType.toUtf8();
}

// One set for all adapters, built at first use.
QSet<QString>& declaredSchemes()
{
    static QSet<QString> schemes;
    return schemes;
}

} // namespace

void KxWebViewUrlSchemeHandler::declareScheme(const QString& scheme)
{
    declaredSchemes().insert(scheme.toLower());
}

bool KxWebViewUrlSchemeHandler::isKitScheme(const QString& scheme)
{
    return declaredSchemes().contains(scheme.toLower());
}

QStringList KxWebViewUrlSchemeHandler::kitSchemes()
{
    QStringList names = declaredSchemes().values();
    // The set has no fixed order; sorting makes the result repeatable.
    names.sort();
    return names;
}

void KxWebViewUrlSchemeHandler::addRegistration(QWebEngineProfile* profile, const QString& scheme,
    const QString& domain, KxWebViewSchemeHandler* handler, QObject* owner)
{
    const QByteArray name = scheme.toLatin1();
    // The profile hands out a const pointer, but the adapter's list has to grow. The cast gives
    // null when no adapter is installed yet.
    auto* adapter = qobject_cast<KxWebViewUrlSchemeHandler*>(
        const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(name)));
    if (!adapter) {
        // An unregistered scheme comes back with an empty name. This only warns; the handler is
        // installed all the same.
        if (QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) {
            KxLoggerLite::writeWarning(L"zavlite.webview",
                QString(QStringLiteral("scheme ") + scheme
                    + QStringLiteral(" was not registered before the application started"))
                    .toStdWString());
        }
        // Owned by the profile, not by a container, so it survives the container that caused it.
        adapter = new KxWebViewUrlSchemeHandler(profile);
        profile->installUrlSchemeHandler(name, adapter);
    }
    // Appending keeps the newest last, which current() relies on.
    adapter->m_registrations.append(Registration { owner, domain, handler });
}

KxWebViewUrlSchemeHandler::KxWebViewUrlSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{ }

KxWebViewUrlSchemeHandler::~KxWebViewUrlSchemeHandler() = default;

// With owners A, B and C, of which C is destroyed, B's registration answers. The pointer leads
// into m_registrations and holds only until that list next changes.
const KxWebViewUrlSchemeHandler::Registration* KxWebViewUrlSchemeHandler::current()
{
    // Registrations of containers that are gone are dropped: their handlers may be gone too.
    m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                              [](const Registration& r) { return r.owner.isNull(); }),
        m_registrations.end());
    return m_registrations.isEmpty() ? nullptr : &m_registrations.constLast();
}

void KxWebViewUrlSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    // Tested before the URL is examined or a handler is chosen.
    if (!isLocalInitiator(job->initiator())) {
        deny(job, QStringLiteral("asked by ") + job->initiator().toString());
        return;
    }
    const KxWebViewSchemeRequest request(job->requestUrl());
    if (request.isRefused()) {
        deny(job, request.refusal());
        return;
    }
    const Registration* registration = current();
    if (!registration || !registration->handler) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    serve(job, request.url(), *registration);
}

bool KxWebViewUrlSchemeHandler::isLocalInitiator(const QUrl& initiator)
{
    // None: the host's own load. Otherwise the bundle's pages (file) or the schemes' own
    // answers, such as a style sheet served here that names a picture served here.
    if (initiator.isEmpty())
        return true;
    const QString scheme = initiator.scheme();
    return scheme == QLatin1String("file") || isKitScheme(scheme);
}

void KxWebViewUrlSchemeHandler::deny(QWebEngineUrlRequestJob* job, const QString& reason)
{
    // Denials are logged, while "not found" answers in this class are not.
    KxLoggerLite::writeWarning(L"zavlite.webview",
        QString(QStringLiteral("scheme request refused (") + reason + QStringLiteral("): ")
            + job->requestUrl().toString(QUrl::FullyEncoded))
            .toStdWString());
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

void KxWebViewUrlSchemeHandler::serve(
    QWebEngineUrlRequestJob* job, const QUrl& requestUrl, const Registration& registration)
{
    // An empty domain accepts every host.
    if (!registration.domain.isEmpty()
        && requestUrl.host().compare(registration.domain, Qt::CaseInsensitive) != 0) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    KxWebViewSchemeHandler* handler = registration.handler;
    const QString url = requestUrl.toString(QUrl::FullyEncoded);

    const QUrl target = handler->targetUrl(url);
    // A handler may return the request's own URL to mean no redirect; redirecting to it would
    // bring the same request back here again.
    if (target.isValid() && !target.isEmpty() && target != requestUrl) {
        job->redirect(target);
        return;
    }

    // These starting values already mean failure, so a handler that leaves both untouched ends in
    // "not found".
    char* data = nullptr;
    qint32 length = -1;
    handler->getDataFromPath(url, &data, &length);
    // Taken over before the check, so that the bytes are freed on every return, even when the
    // length is negative. Non-null data of length 0 is a valid empty answer.
    const std::unique_ptr<char[]> owned(data);
    if (!data || length < 0) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }

    // The engine reads the buffer after this function returns, so it belongs to the job. setData()
    // copies the bytes, which lets `owned` release the handler's array.
    auto* buffer = new QBuffer(job);
    buffer->setData(data, length);
    buffer->open(QIODevice::ReadOnly);
    // Both handler calls are made even when a header replaces the MIME type, and C++ does not fix
    // which runs first.
    job->reply(contentType(handler->mimeType(url), handler->responseHeaders(url)), buffer);
}
