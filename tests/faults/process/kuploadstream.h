#pragma once

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

// Uploads small files to the cloud server one after another, as a user's client would, and
// keeps which of them the server acked (HTTP 200 with the new file's id).
class KUploadStream : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KUploadStream)
public:
    explicit KUploadStream(QString url, QObject* parent = nullptr);

    // A sign-in with the account's password; false when none is answered with a token.
    bool signIn(const QString& account, const QString& password, int timeoutMs);
    void start();
    // Lets the upload in flight end, then sends no more.
    void stop(int timeoutMs);
    int sent() const { return m_sent; }
    int acked() const { return m_acked.size(); }
    // The acked uploads: file name to the id the server gave it.
    QMap<QString, qint64> ackedFiles() const { return m_acked; }
    // The caller's files as the server lists them now: name and id for each row; empty when
    // it does not answer.
    QList<QPair<QString, qint64>> listFiles(int timeoutMs);

private:
    void uploadNext();
    QNetworkRequest request(const QString& path) const;

    QString m_url;
    QByteArray m_token;
    QNetworkAccessManager m_network;
    QMap<QString, qint64> m_acked;
    int m_sent = 0;
    bool m_running = false;
    bool m_inFlight = false;
};
