#pragma once

#include "demohost/kcloudrecords.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The cloud server's HTTP API as the demo host uses it. Every answer is bounded (JSON bodies to
// maxJsonBytes, downloads to maxDownloadBytes) and every request gives up after transferTimeoutMs
// without progress. Callbacks run on the client's thread, never after the client is gone.
// Errors are the server's "error" word, else "http<status>", "network", "timeout", "tooLarge",
// "badAnswer", "disk" or "certificate" (the server's certificate was refused; nothing was sent).
class KCloudClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KCloudClient)
public:
    static constexpr qint64 maxJsonBytes = qint64(8) << 20;
    static constexpr qint64 maxDownloadBytes = qint64(1) << 30;
    static constexpr int transferTimeoutMs = 30000;

    struct SignIn
    {
        QString token;
        QString account;
        QString name;
    };
    using SignInCallback = std::function<void(const QString& error, const SignIn& result)>;
    using DoneCallback = std::function<void(const QString& error)>;
    using FilesCallback = std::function<void(const QString& error, const QList<KCloudFile>& files)>;
    using UploadCallback = std::function<void(const QString& error, const KCloudFile& file)>;
    // `sha256` is the saved content's, in lower-case hex, hashed as it was written.
    using DownloadCallback
        = std::function<void(const QString& error, const QString& path, const QString& sha256)>;
    using HelperCallback
        = std::function<void(const QString& error, const QList<KTransferHelperItem>& items)>;

    explicit KCloudClient(const QUrl& base, QObject* parent = nullptr);
    ~KCloudClient() override;

    QUrl base() const { return m_base; }
    // With certificates, an https server is believed only when its chain ends at one of them,
    // and at no CA of the system; without, the system's CAs decide as usual.
    void setPinnedCaCertificates(const QList<QSslCertificate>& certificates);
    QList<QSslCertificate> pinnedCaCertificates() const { return m_pinnedCas; }
    // The certificates of a PEM file that holds at least one and nothing unreadable; empty,
    // with the reason in `error`, otherwise.
    static QList<QSslCertificate> readCaFile(const QString& path, QString* error);
    // Sent as "Authorization: Bearer" with every call after the sign-in; empty sends none.
    void setToken(const QString& token) { m_token = token; }
    QString token() const { return m_token; }

    // The token is kept on success.
    void signIn(const QString& account, const QString& password, SignInCallback done);
    // The token is dropped whatever the server says.
    void signOut(DoneCallback done);
    void listFiles(FilesCallback done);
    void upload(const QString& localPath, const QString& name, UploadCallback done);
    // Writes the file's content to <folder>/<the server's name made safe> (fallbackName when
    // the server names none), replacing a file of that name only once the whole content is in.
    void download(
        qint64 fileId, const QString& folder, const QString& fallbackName, DownloadCallback done);
    void listTransferHelper(HelperCallback done);

    // The file name of a Content-Disposition header (filename*=UTF-8'' preferred), or empty.
    static QString dispositionFileName(const QByteArray& header);

Q_SIGNALS:
    // A server certificate was refused; `reasons` are Qt's words for what was wrong with it
    // (they name the certificate's subject, which the server chose).
    void certificateRefused(const QString& reasons);

private:
    using JsonCallback = std::function<void(const QString& error, const QByteArray& body)>;

    QNetworkRequest request(const QString& path, const QString& query = QString()) const;
    void expectJson(QNetworkReply* reply, JsonCallback done);
    void onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void onEncrypted(QNetworkReply* reply);

    QUrl m_base;
    QString m_token;
    QList<QSslCertificate> m_pinnedCas;
    QNetworkAccessManager* m_network;
};
