#pragma once

#include "cloudforwarding/kscriptedcloud.h"
#include "vouching/kstatementsigner.h"

#include <QHash>
#include <QString>

// A cloud that vouches for devices as the real one does: its key at GET /api/cloudkey, and at
// POST /api/devices a statement for the key it is sent, for the account of the Bearer token.
class KSigningCloud
{
public:
    struct Account
    {
        QString id;
        QString name;
    };

    KSigningCloud();

    bool listen() { return m_cloud.listen(); }
    QString url() const { return m_cloud.url(); }
    void addToken(const QString& token, const Account& account) { m_tokens.insert(token, account); }
    void setLifetimeSeconds(qint64 seconds) { m_lifetime = seconds; }
    const KStatementSigner& signer() const { return m_signer; }
    std::vector<KScriptedCloud::Request> requests() const { return m_cloud.deviceRequests(); }

private:
    QByteArray answer(const KScriptedCloud::Request& request) const;

    KScriptedCloud m_cloud;
    KStatementSigner m_signer;
    QHash<QString, Account> m_tokens;
    qint64 m_lifetime = 3600;
};
