/*
 * Sends the host's requests to a cloud server over HTTP and hands each outcome to a callback as an
 * error word, empty on success, with the parsed result. request sets the address, timeout, pinned
 * CAs and bearer token; expectJson, or download's own handlers, collect the body, and errorOf
 * turns the finished reply into the word. signIn stores the token that later requests carry and
 * signOut clears it. The pinned CAs are copied into each request as it is built, so they must be
 * set before it. Callbacks come from the reply's finished signal, except for a disk failure before
 * the request is sent, which is reported before the method returns.
 */
#include "demohost/kcloudclient.h"

#include "demohost/ksafefilename.h"
#include "zavlite/webview/kxwebviewcertificatepin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslError>

#include <memory>

namespace {

// Set on a reply aborted because its server's chain does not end at a pinned CA.
const char* const kRefusedProperty = "catCertificateRefused";

QByteArray jsonBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

int statusOf(QNetworkReply* reply)
{
    // A reply that got no HTTP answer has no such attribute and gives 0, which errorOf reads as a
    // failed connection.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The reason a finished reply failed, or empty for a 2xx answer.
QString errorOf(QNetworkReply* reply, const QByteArray& body, bool tooLarge)
{
    // Comes first because an oversized reply is aborted after its status arrived: a 200 would
    // otherwise pass for success below.
    if (tooLarge)
        return QStringLiteral("tooLarge");
    // The property is needed beside the error code: onEncrypted aborts the reply itself, which Qt
    // reports as a cancelled operation, and that would come out as "timeout" below.
    if (reply->error() == QNetworkReply::SslHandshakeFailedError
        || reply->property(kRefusedProperty).toBool())
        return QStringLiteral("certificate");
    const int status = statusOf(reply);
    if (status == 0) {
        // Qt may end a reply that ran into its transfer timeout as cancelled, so both codes give
        // the same word.
        return reply->error() == QNetworkReply::OperationCanceledError
                || reply->error() == QNetworkReply::TimeoutError
            ? QStringLiteral("timeout")
            : QStringLiteral("network");
    }
    // Redirects are not followed, so a 302 does not count as success and goes on to the words
    // below.
    if (status >= 200 && status < 300)
        return {};
    const QString word
        = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toString();
    // A body that is no JSON object gives an empty word, so a 503 with an HTML page becomes
    // "http503". The bound keeps a long text from the server out of the callers' error word.
    if (!word.isEmpty() && word.size() <= 64)
        return word;
    return QStringLiteral("http%1").arg(status);
}

// Aborts a reply whose body is announced, or grows, past the bound; tells whether it did.
std::shared_ptr<bool> boundBody(QNetworkReply* reply, qint64 maxBytes)
{
    // Shared between the handlers below and the caller, which reads it once the reply has
    // finished.
    auto exceeded = std::make_shared<bool>(false);
    const auto check = [reply, maxBytes, exceeded] {
        // Without a Content-Length header this is 0, and only the bytes received count.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // bytesAvailable measures the whole body so far only while nobody reads from the reply, so
        // a user of boundBody must leave the body alone until finished.
        if (!*exceeded && (announced > maxBytes || reply->bytesAvailable() > maxBytes)) {
            *exceeded = true;
            // The flag is set before this call because abort can emit finished before it returns,
            // and the finished handler reads the flag.
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
    return exceeded;
}

// The hash sees exactly the bytes the file got.
bool writeHashed(QSaveFile* file, QCryptographicHash* hash, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    // A short write counts as a failure, and its bytes stay out of the hash.
    if (file->write(bytes) != bytes.size())
        return false;
    hash->addData(bytes);
    return true;
}

} // namespace

KCloudClient::KCloudClient(const QUrl& base, QObject* parent)
    : QObject(parent)
    , m_base(base)
    , m_network(new QNetworkAccessManager(this))
{
    // A redirect comes back as its 3xx status, so a request and its bearer token go only to the
    // base's host.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_network, &QNetworkAccessManager::sslErrors, this, &KCloudClient::onSslErrors);
    connect(m_network, &QNetworkAccessManager::encrypted, this, &KCloudClient::onEncrypted);
}

KCloudClient::~KCloudClient() = default;

void KCloudClient::setPinnedCaCertificates(const QList<QSslCertificate>& certificates)
{
    // An empty list turns pinning off: request then keeps Qt's default CAs and onEncrypted accepts
    // at once.
    m_pinnedCas = certificates;
    // A connection kept from before would skip the new check.
    m_network->clearConnectionCache();
}

QList<QSslCertificate> KCloudClient::readCaFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    // A CA file is a few certificates; anything much larger is not one.
    const QByteArray pem = file.read(1 << 20);
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    // A block that cannot be parsed may simply be missing from the list, so the count of headers
    // is compared: three blocks with two readable ones are refused and not taken as two CAs.
    const int blocks = pem.count("-----BEGIN CERTIFICATE-----");
    if (certificates.isEmpty() || certificates.size() != blocks) {
        *error = QStringLiteral("no readable PEM certificate");
        return {};
    }
    for (const QSslCertificate& certificate : certificates) {
        if (certificate.isNull()) {
            *error = QStringLiteral("an unreadable certificate");
            return {};
        }
    }
    return certificates;
}

void KCloudClient::onEncrypted(QNetworkReply* reply)
{
    // Qt has checked the chain against the pinned CAs alone; this checks again, on OpenSSL's
    // verifier with nothing else trusted, before the request's first byte is sent.
    if (m_pinnedCas.isEmpty()
        || KxWebViewCertificatePin::accepts(
            m_base, m_pinnedCas, reply->url(), reply->sslConfiguration().peerCertificateChain()))
        return;
    // Must precede abort, which can run the finished handler, and so errorOf, at once.
    reply->setProperty(kRefusedProperty, true);
    emit certificateRefused(QStringLiteral("the chain does not end at the pinned CA"));
    reply->abort();
}

void KCloudClient::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    // Never ignored: the handshake fails and the request answers "certificate".
    Q_UNUSED(reply)
    QStringList reasons;
    for (const QSslError& error : errors)
        reasons.append(error.errorString());
    // Several certificates of one chain can fail for the same reason; it is told once.
    reasons.removeDuplicates();
    emit certificateRefused(reasons.join(QStringLiteral("; ")));
}

QNetworkRequest KCloudClient::request(const QString& path, const QString& query) const
{
    // The base gives scheme, host and port; a path of its own is replaced.
    QUrl url = m_base;
    url.setPath(path);
    // The query must arrive percent-encoded, as upload passes it: a name "a&b" comes as "a%26b"
    // and stays one value.
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    // Cookies in an answer are not stored; the session travels in the token.
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!m_pinnedCas.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Setting the list also stops Qt from loading the system's roots on demand.
        tls.setCaCertificates(m_pinnedCas);
        request.setSslConfiguration(tls);
    }
    // Before signIn has succeeded and after signOut, requests carry no Authorization header.
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    return request;
}

void KCloudClient::expectJson(QNetworkReply* reply, JsonCallback done)
{
    const std::shared_ptr<bool> tooLarge = boundBody(reply, maxJsonBytes);
    // With this as the context, the callback is dropped if the client is destroyed before the
    // reply finishes.
    connect(reply, &QNetworkReply::finished, this, [reply, tooLarge, done = std::move(done)] {
        // The reply is still emitting its signal, so it may only be deleted later; its body stays
        // readable until then.
        reply->deleteLater();
        const QByteArray body = *tooLarge ? QByteArray() : reply->readAll();
        done(errorOf(reply, body, *tooLarge), body);
    });
}

void KCloudClient::signIn(const QString& account, const QString& password, SignInCallback done)
{
    QNetworkRequest req = request(QStringLiteral("/api/signin"));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = jsonBody(
        { { QStringLiteral("account"), account }, { QStringLiteral("password"), password } });
    expectJson(m_network->post(req, body),
        [this, done = std::move(done)](const QString& error, const QByteArray& answer) {
            SignIn result;
            // A body that is empty or no JSON gives an empty object, so reading the fields before
            // the error is looked at does no harm.
            const QJsonObject object = QJsonDocument::fromJson(answer).object();
            result.token = object.value(QLatin1String("token")).toString();
            result.account = object.value(QLatin1String("account")).toString();
            result.name = object.value(QLatin1String("name")).toString();
            if (!error.isEmpty())
                return done(error, {});
            // Token and account are required; a missing name is replaced by the account.
            if (result.token.isEmpty() || result.account.isEmpty())
                return done(QStringLiteral("badAnswer"), {});
            if (result.name.isEmpty())
                result.name = result.account;
            // Stored before the callback runs, so that the callback can already send signed-in
            // requests.
            m_token = result.token;
            done(QString(), result);
        });
}

void KCloudClient::signOut(DoneCallback done)
{
    QNetworkRequest req = request(QStringLiteral("/api/signout"));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The request above already holds the token in its header, so the server still learns which
    // session ends, while this client forgets it even if the request fails.
    m_token.clear();
    expectJson(m_network->post(req, QByteArray("{}")),
        [done = std::move(done)](const QString& error, const QByteArray&) { done(error); });
}

void KCloudClient::listFiles(FilesCallback done)
{
    expectJson(m_network->get(request(QStringLiteral("/api/files"))),
        [done = std::move(done)](const QString& error, const QByteArray& body) {
            QList<KCloudFile> files;
            if (!error.isEmpty())
                return done(error, files);
            const QJsonDocument document = QJsonDocument::fromJson(body);
            if (!document.isArray())
                return done(QStringLiteral("badAnswer"), files);
            for (const QJsonValue& value : document.array()) {
                KCloudFile file;
                // An entry that fromJson turns down is left out and the rest still count: of three
                // entries with one bad, the caller gets two and no error.
                if (KCloudFile::fromJson(value.toObject(), &file))
                    files.append(file);
            }
            done(QString(), files);
        });
}

void KCloudClient::upload(const QString& localPath, const QString& name, UploadCallback done)
{
    auto* file = new QFile(localPath);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        done(QStringLiteral("disk"), {});
        return;
    }
    const QString query
        = QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(name));
    QNetworkRequest req = request(QStringLiteral("/api/files"), query);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    QNetworkReply* reply = m_network->post(req, file);
    // post reads the file while the transfer runs, so the file must outlive this method; as the
    // reply's child it is deleted along with it.
    file->setParent(reply);
    expectJson(reply, [done = std::move(done)](const QString& error, const QByteArray& body) {
        KCloudFile uploaded;
        if (!error.isEmpty())
            return done(error, uploaded);
        if (!KCloudFile::fromJson(QJsonDocument::fromJson(body).object(), &uploaded))
            return done(QStringLiteral("badAnswer"), uploaded);
        done(QString(), uploaded);
    });
}

// Prefers the encoded form, cut at the next semicolon: filename*=UTF-8''a%20b.txt; size=3 gives "a
// b.txt". Otherwise the text between the quotes of filename="..." is taken, and an empty result
// means that no name was found. The name is as the server sent it, so download passes it through
// KSafeFileName::make before using it in a path.
QString KCloudClient::dispositionFileName(const QByteArray& header)
{
    const QByteArray marker = "filename*=UTF-8''";
    const int at = header.indexOf(marker);
    if (at >= 0) {
        QByteArray encoded = header.mid(at + marker.size());
        const int end = encoded.indexOf(';');
        if (end >= 0)
            encoded.truncate(end);
        return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.trimmed()));
    }
    const QByteArray plain = "filename=\"";
    const int plainAt = header.indexOf(plain);
    if (plainAt < 0)
        return {};
    QByteArray name = header.mid(plainAt + plain.size());
    const int quote = name.indexOf('"');
    if (quote < 0)
        return {};
    name.truncate(quote);
    return QString::fromUtf8(name);
}

// Streams the body into a QSaveFile and hashes it on the way, so a large file is not held in
// memory. The target name is touched only by the commit at the end; after a failure, a file
// already there stays as it was.
void KCloudClient::download(
    qint64 fileId, const QString& folder, const QString& fallbackName, DownloadCallback done)
{
    if (!QDir().mkpath(folder)) {
        done(QStringLiteral("disk"), {}, {});
        return;
    }
    QNetworkReply* reply = m_network->get(request(QStringLiteral("/api/files/%1").arg(fileId)));
    struct State
    {
        std::unique_ptr<QSaveFile> file;
        QCryptographicHash hash { QCryptographicHash::Sha256 };
        // A failure's JSON body, for its error word.
        QByteArray errorBody;
        bool tooLarge = false;
        bool diskFailed = false;
    };
    // Shared by the handlers below, which outlive this call.
    auto state = std::make_shared<State>();
    const auto openTarget = [reply, state, folder, fallbackName] {
        // Opens the target at most once, and only for a 2xx answer; for any other status file
        // stays null, which marks the body as an error's.
        if (state->file || statusOf(reply) < 200 || statusOf(reply) >= 300)
            return;
        QString name = dispositionFileName(reply->rawHeader("Content-Disposition"));
        if (name.isEmpty())
            name = fallbackName;
        const QString path = QDir(folder).filePath(KSafeFileName::make(name));
        state->file = std::make_unique<QSaveFile>(path);
        // file stays set after a failure here, so later chunks are not taken for an error body.
        if (!KSafeFileName::isDirectlyInside(folder, path)
            || !state->file->open(QIODevice::WriteOnly))
            state->diskFailed = true;
    };
    connect(reply, &QNetworkReply::readyRead, reply, [reply, state, openTarget] {
        openTarget();
        const QByteArray chunk = reply->readAll();
        if (!state->file) {
            // An error body is held in memory, so it gets the bound of a JSON answer and not that
            // of a download.
            if (state->errorBody.size() + chunk.size() > maxJsonBytes) {
                state->tooLarge = true;
                reply->abort();
                return;
            }
            state->errorBody += chunk;
            return;
        }
        // Tested before the write, so the chunk that would pass the bound does not reach the disk.
        if (state->file->size() + chunk.size() > maxDownloadBytes) {
            state->tooLarge = true;
            reply->abort();
            return;
        }
        if (!state->diskFailed && !writeHashed(state->file.get(), &state->hash, chunk)) {
            // The status is 2xx here, so errorOf finds no word for this abort; the finished
            // handler reports "disk" from the flag.
            state->diskFailed = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, state, openTarget, done] {
        reply->deleteLater();
        // An empty file brings no readyRead, so its target is opened here and committed with no
        // bytes.
        openTarget();
        // Bytes that came after the last readyRead are still in the reply and belong to the file
        // or to the error body.
        const QByteArray rest = reply->readAll();
        if (state->file && !state->diskFailed
            && !writeHashed(state->file.get(), &state->hash, rest))
            state->diskFailed = true;
        const QString error
            = errorOf(reply, state->file ? QByteArray() : state->errorBody + rest, state->tooLarge);
        if (!error.isEmpty())
            return done(error, {}, {});
        // commit comes last because it puts the file in place under its name; on every earlier
        // return the QSaveFile is destroyed uncommitted and discards what was written.
        if (!state->file || state->diskFailed || !state->file->commit())
            return done(QStringLiteral("disk"), {}, {});
        done(QString(), state->file->fileName(), QString::fromLatin1(state->hash.result().toHex()));
    });
}

void KCloudClient::listTransferHelper(HelperCallback done)
{
    expectJson(m_network->get(request(QStringLiteral("/api/transferhelper"))),
        [done = std::move(done)](const QString& error, const QByteArray& body) {
            QList<KTransferHelperItem> items;
            if (!error.isEmpty())
                return done(error, items);
            const QJsonDocument document = QJsonDocument::fromJson(body);
            // An error object sent with a 2xx status is no list either, and ends here as
            // "badAnswer".
            if (!document.isArray())
                return done(QStringLiteral("badAnswer"), items);
            for (const QJsonValue& value : document.array()) {
                KTransferHelperItem item;
                // As in listFiles, an entry that cannot be read is skipped without failing the
                // list.
                if (KTransferHelperItem::fromJson(value.toObject(), &item))
                    items.append(item);
            }
            done(QString(), items);
        });
}
