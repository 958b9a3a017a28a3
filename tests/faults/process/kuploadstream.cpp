/*
 * Uploads small text files to the cloud server one after another and remembers which ones the
 * server confirmed. signIn() comes first, as its token goes into every later request. start() then
 * begins a chain in which each finished upload schedules the next, until stop() clears m_running.
 * listFiles() fetches what the server holds, in the same name and id form, to compare with
 * m_acked.
 */
#include "kuploadstream.h"

#include "support/waituntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// One upload never waits longer: the server was killed under it.
constexpr int UploadTimeoutMs = 10000;
// Also keeps the chain from spinning when the server is down and connections fail at once.
constexpr int PauseMs = 10;

} // namespace

KUploadStream::KUploadStream(QString url, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
{ }

QNetworkRequest KUploadStream::request(const QString& path) const
{
    QNetworkRequest request(QUrl(m_url + path));
    request.setTransferTimeout(UploadTimeoutMs);
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token);
    return request;
}

bool KUploadStream::signIn(const QString& account, const QString& password, int timeoutMs)
{
    QNetworkRequest signIn = request(QStringLiteral("/api/signin"));
    signIn.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(
        QJsonObject { { QStringLiteral("account"), account },
            { QStringLiteral("password"),
                password } }).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = m_network.post(signIn, body);
    waitUntil([reply] { return reply->isFinished(); }, timeoutMs);
    // A failed request or an answer without a token leaves this empty, which is what makes
    // signIn() return false.
    m_token = QJsonDocument::fromJson(reply->readAll())
                  .object()
                  .value(QStringLiteral("token"))
                  .toString()
                  .toLatin1();
    reply->deleteLater();
    return !m_token.isEmpty();
}

void KUploadStream::start()
{
    m_running = true;
    uploadNext();
}

void KUploadStream::stop(int timeoutMs)
{
    m_running = false;
    // The upload under way may still finish, so its confirmation is recorded before the caller
    // compares results.
    waitUntil([this] { return !m_inFlight; }, timeoutMs);
}

void KUploadStream::uploadNext()
{
    // Keeps a single upload in flight, even if start() is called while a scheduled call is
    // pending. After stop() the pending call ends the chain here.
    if (!m_running || m_inFlight)
        return;
    // The number rises with every attempt, failed ones included, so no name is used twice by one
    // stream: fault-file-1.txt, fault-file-2.txt and so on.
    const QString name = QStringLiteral("fault-file-%1.txt").arg(++m_sent);
    QNetworkRequest upload = request(QStringLiteral("/api/files?name=") + name);
    upload.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    m_inFlight = true;
    QNetworkReply* reply = m_network.post(upload, name.toUtf8());
    connect(reply, &QNetworkReply::finished, this, [this, reply, name] {
        reply->deleteLater();
        m_inFlight = false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject file = QJsonDocument::fromJson(reply->readAll()).object();
        // Confirmed only if the transfer succeeded, the status is 200 and the answer repeats the
        // name. Anything else leaves the file out of m_acked, though the server may have stored
        // it.
        if (reply->error() == QNetworkReply::NoError && status == 200
            && file.value(QStringLiteral("fname")).toString() == name)
            m_acked.insert(name, qint64(file.value(QStringLiteral("id")).toDouble()));
        // Runs after a failure too, so the stream carries on once a killed server is back.
        QTimer::singleShot(PauseMs, this, &KUploadStream::uploadNext);
    });
}

QList<QPair<QString, qint64>> KUploadStream::listFiles(int timeoutMs)
{
    QNetworkReply* reply = m_network.get(request(QStringLiteral("/api/files")));
    waitUntil([reply] { return reply->isFinished(); }, timeoutMs);
    QList<QPair<QString, qint64>> files;
    // An answer that is not a JSON array gives no rows, so a failed request and an empty store
    // both return an empty list.
    const QJsonArray rows = QJsonDocument::fromJson(reply->readAll()).array();
    for (const QJsonValue& row : rows) {
        const QJsonObject file = row.toObject();
        files.append({ file.value(QStringLiteral("fname")).toString(),
            qint64(file.value(QStringLiteral("id")).toDouble()) });
    }
    reply->deleteLater();
    return files;
}
