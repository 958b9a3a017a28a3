/*
 * Makes throwaway CAs and server certificates by running the openssl command. make creates a
 * self-signed CA and hands it to issue, which creates a server key and a signing request and has
 * the CA sign it. Each step runs only if the one before succeeded, and the first failure comes
 * back as no value with its reason in `error`.
 */
#include "ktestcertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

namespace {

constexpr int kOpensslTimeoutMs = 30000;

QStringList newKey(const QString& keyPath)
{
    // -nodes leaves the key unencrypted, so openssl never stops to ask for a passphrase.
    return { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
        QStringLiteral("-keyout"), keyPath };
}

} // namespace

bool KTestCertificates::openssl(const QStringList& arguments, QString* error)
{
    QProcess process;
    // openssl explains its failures on stderr. Merging the channels puts that text into what
    // readAll returns below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(kOpensslTimeoutMs)) {
        process.kill();
        // The killed process is waited for as well, so that it has ended before the QProcess is
        // destroyed.
        process.waitForFinished(kOpensslTimeoutMs);
        *error = QStringLiteral("openssl %1 did not finish: %2")
                     .arg(arguments.value(0), process.errorString());
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is checked for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

std::optional<KTestCertificates::Files> KTestCertificates::make(
    const QString& dir, const QString& prefix, const QStringList& altNames, QString* error)
{
    const QDir folder(dir);
    // Only the CA paths are filled here; issue returns a full set that includes them.
    Files ca;
    ca.caCert = folder.filePath(prefix + QLatin1String("-ca.pem"));
    ca.caKey = folder.filePath(prefix + QLatin1String("-ca.key"));
    const bool made
        = openssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + newKey(ca.caKey)
                + QStringList { QStringLiteral("-out"), ca.caCert, QStringLiteral("-days"),
                    QStringLiteral("30"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=crossaccounttransfer test CA ") + prefix,
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") },
            error);
    if (!made)
        return std::nullopt;
    QFile::setPermissions(ca.caKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return issue(ca, dir, prefix, altNames, error);
}

std::optional<KTestCertificates::Files> KTestCertificates::issue(const Files& ca,
    const QString& dir, const QString& prefix, const QStringList& altNames, QString* error)
{
    const QDir folder(dir);
    const auto path = [&folder, &prefix](const char* suffix) {
        return folder.filePath(prefix + QLatin1String(suffix));
    };
    // The CA's paths are carried over, so the result can itself be passed to issue for another
    // certificate.
    Files files { ca.caCert, ca.caKey, path("-server.pem"), path("-server.key") };
    const QString request = path("-server.csr");
    const QString extensions = path("-server.ext");

    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(extensions);
        return std::nullopt;
    }
    ext.write("basicConstraints=critical,CA:FALSE\n"
              "keyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectKeyIdentifier=hash\n"
              "authorityKeyIdentifier=keyid\n"
              "subjectAltName="
        + altNames.join(QLatin1Char(',')).toUtf8() + '\n');
    // Closing flushes the text to disk before openssl reads it.
    ext.close();

    // 30 hex digits are 120 bits, or 15 bytes, within the 20 bytes X.509 allows a serial. A new
    // random one each time keeps certificates of the same CA apart without a serial file.
    const QString serial
        = QStringLiteral("0x") + QUuid::createUuid().toString(QUuid::Id128).left(30);
    const bool made
        = openssl(QStringList { QStringLiteral("req") } + newKey(files.serverKey)
                  + QStringList { QStringLiteral("-out"), request, QStringLiteral("-subj"),
                      QStringLiteral("/CN=crossaccounttransfer test server") },
              error)
        && openssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                       QStringLiteral("-CA"), files.caCert, QStringLiteral("-CAkey"), files.caKey,
                       QStringLiteral("-set_serial"), serial, QStringLiteral("-days"),
                       QStringLiteral("30"), QStringLiteral("-extfile"), extensions,
                       QStringLiteral("-out"), files.serverCert },
            error);
    // The request and the extension file are only inputs, so they go whether or not signing
    // worked.
    QFile::remove(request);
    QFile::remove(extensions);
    if (!made)
        return std::nullopt;
    QFile::setPermissions(files.serverKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return files;
}
