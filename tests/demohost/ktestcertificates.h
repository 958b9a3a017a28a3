#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A CA and a server certificate made for one test with the openssl command, the same steps
// scripts/run.sh takes for a run: EC P-256 keys (mode 0600), the CA a root with keyCertSign,
// the server's certificate for TLS servers with the given subject alternative names.
class KTestCertificates
{
public:
    struct Files
    {
        QString caCert;
        QString caKey;
        QString serverCert;
        QString serverKey;
    };

    // Writes <dir>/<prefix>-ca.pem, -ca.key, -server.pem and -server.key. `altNames` are
    // openssl's words ("IP:127.0.0.1", "DNS:localhost").
    static std::optional<Files> make(
        const QString& dir, const QString& prefix, const QStringList& altNames, QString* error);
    // Another server certificate and key from the CA of `ca`, under `prefix` in `dir`.
    static std::optional<Files> issue(const Files& ca, const QString& dir, const QString& prefix,
        const QStringList& altNames, QString* error);

private:
    static bool openssl(const QStringList& arguments, QString* error);
};
