#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// What one container's page may show and load: the folder of the page createBrowser loaded
// (the page bundle), the kit's custom schemes for documents of that folder, and http and https
// to the hosts the caller allowed. A plain value; a popup opened through a factory gets a copy
// of its opener's.
class KxWebViewBundle
{
public:
    // The folder of the local file `pageUrl` names; no folder (nothing is in the bundle) for
    // anything else.
    void setPage(const QUrl& pageUrl);
    QString folder() const { return m_folder; }

    // Hosts are kept as URL hosts (lower case, without a port).
    void addAllowedHosts(const QSet<QString>& hosts);
    // This bundle's hosts and the host session's.
    QSet<QString> allowedHosts() const;

    // The host's session with its own server, one for the process and every bundle: its
    // origin's host is allowed as if each bundle named it; while the token is not empty, the
    // bundle's documents send it to that origin. An origin without a host ends the session,
    // its host included. `pinnedCas` are the CAs the origin's certificate may chain to when the
    // engine does not trust it (acceptsCertificate). User-interface thread only, like the
    // interceptors and pages that read it.
    static void setHostSession(const QUrl& origin, const QByteArray& bearerToken,
        const QList<QSslCertificate>& pinnedCas = {});
    // Whether the page may go on with `url` although the engine refused `chain`: only for the
    // session's https origin, with a chain that ends at one of the session's pinned CAs.
    static bool acceptsCertificate(const QUrl& url, const QList<QSslCertificate>& chain);
    // The session's origin as "scheme://host:port" (the scheme's port when the URL names
    // none), also while the token is empty; empty without a session. Never the token.
    static QString hostSessionOrigin();
    // The "Authorization" value a request to `url` carries, made by a document of the origin
    // `initiator` under the top document `firstParty`: the session's, when the URL is of
    // exactly the session's origin, the initiator a local document and the top document one
    // of this bundle's; empty otherwise.
    QByteArray authorizationFor(
        const QUrl& url, const QUrl& initiator, const QUrl& firstParty) const;

    // A local file in the folder or below it.
    bool holds(const QUrl& url) const;
    // http or https to an allowed host, any port.
    bool allowsHost(const QUrl& url) const;
    // Whether a document whose top frame shows `firstParty` may load `url`.
    bool mayLoad(const QUrl& url, const QUrl& firstParty) const;

private:
    QString m_folder;
    QSet<QString> m_hosts;
};
