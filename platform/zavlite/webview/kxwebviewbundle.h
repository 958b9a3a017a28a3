#pragma once

#include <QSet>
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
    QSet<QString> allowedHosts() const { return m_hosts; }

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
