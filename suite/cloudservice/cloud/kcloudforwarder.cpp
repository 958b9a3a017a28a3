/*
 * Turns three kinds of host call from the channel into HTTP requests to one cloud origin and sends
 * each outcome back to the session that asked. A handler builds the request from the call's
 * argument, forward() decides whether it may go out, and send() starts it and records it as
 * pending. The finished signal then takes that record out again, sorts the outcome and replies.
 * Sign-ins seen on the channel supply the bearer token that later requests share. The channel must
 * outlive the forwarder, whose destructor still calls it.
 */
#include "cloudservice/cloud/kcloudforwarder.h"

#include "cloudservice/channel/kchannelserver.h"
#include "cloudservice/cloud/kcloudanswers.h"
#include "cloudservice/cloud/kcloudtls.h"
#include "zavlite/kxloggerlite.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <json/json.h>

using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;
using zor::lumo::OpenCloudDiskArg;

namespace {

constexpr const char* shareMethod = "getShareInfoByIdV5";
constexpr const char* transferHelperMethod = "sendFileByTransferHelper";
// Only a label for the log: this call has a handler slot of its own, not a method key like the two
// above.
constexpr const char* openCloudDiskName = "openCloudDisk";

void logCloud(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.cloud", text.toStdWString());
}

// A missing key reads the same as an empty value. The id checks refuse both, while an absent "src"
// is sent on as an empty string.
std::string argument(const LumoIpcArg& arg, const char* key)
{
    const auto found = arg.argMap.find(key);
    return found == arg.argMap.end() ? std::string() : found->second;
}

// File ids are the cloud's decimal numbers; anything else could change the request's path.
bool isFileId(const std::string& text)
{
    // Eighteen digits are at most 999,999,999,999,999,999, below the signed 64-bit limit of about
    // 9.22e18, so std::stoll cannot overflow on an accepted id.
    return !text.empty() && text.size() <= 18
        && text.find_first_not_of("0123456789") == std::string::npos;
}

// The token goes into a header line: only visible ASCII, so that it cannot end the line.
bool isHeaderSafe(const QByteArray& token)
{
    for (const char c : token) {
        // Bytes of non-ASCII UTF-8 fail whether char is signed (negative, below 0x21) or unsigned
        // (above 0x7e). An empty token passes, and send() then leaves the header out.
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

// An HTTP answer the host should see: Qt reports 4xx and 5xx statuses as content, protocol
// (400 among them) or server errors. The rest (no connection, a timeout, an abort, a broken
// answer) is a network failure even when a status line came first.
bool isHttpAnswer(const QNetworkReply* reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = reply->error();
    // Relies on the order of Qt's enum: connection and proxy errors are numbered below
    // ContentAccessDenied, the first content error. A 404 therefore counts as an answer and a
    // timeout does not.
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied
            && error != QNetworkReply::ProtocolUnknownError
            && error != QNetworkReply::ProtocolFailure);
}

QByteArray compactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, value));
}

} // namespace

KCloudForwarder::KCloudForwarder(KChannelServer& channel, const QUrl& base, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_network(new QNetworkAccessManager(this))
{
    if (!base.isEmpty() && isUsableBase(base)) {
        m_origin = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                       .toEncoded();
    }
    logCloud(m_origin.isEmpty()
            ? QStringLiteral("no cloud: cloud calls answer noCloud")
            : QStringLiteral("cloud calls go to ") + QString::fromUtf8(m_origin));
    connect(&m_channel, &KChannelServer::signInRequested, this,
        [this](quint64, const QString& userId, const QString&, const QString& token) {
            onSignIn(userId, token);
        });
    m_channel.setLumoHandler(
        shareMethod, [this](quint64 session, qint64 requestId, const LumoIpcArg& arg) {
            forward({ session, requestId, shareMethod }, shareRequest(arg));
        });
    m_channel.setLumoHandler(
        transferHelperMethod, [this](quint64 session, qint64 requestId, const LumoIpcArg& arg) {
            forward({ session, requestId, transferHelperMethod }, transferHelperRequest(arg));
        });
    m_channel.setOpenCloudDiskHandler(
        [this](quint64 session, qint64 requestId, const OpenCloudDiskArg& arg) {
            forward({ session, requestId, openCloudDiskName }, fileInfoRequest(arg));
        });
}

// The handlers capture this, so they are emptied first; the channel answers a call with an empty
// handler as method not found.
KCloudForwarder::~KCloudForwarder()
{
    m_channel.setLumoHandler(shareMethod, {});
    m_channel.setLumoHandler(transferHelperMethod, {});
    m_channel.setOpenCloudDiskHandler({});
    // Their calls stay unanswered: the service is stopping and closes the sessions.
    const std::map<QNetworkReply*, Pending> pending = std::move(m_pending);
    for (const auto& entry : pending) {
        // Disconnected before the abort, which emits finished and would otherwise run onFinished()
        // on an object being destroyed.
        entry.first->disconnect(this);
        entry.first->abort();
        delete entry.first;
    }
}

bool KCloudForwarder::isUsableBase(const QUrl& url)
{
    const QString scheme = url.scheme();
    const QString path = url.path();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery()
        && !url.hasFragment() && (path.isEmpty() || path == QLatin1String("/"));
}

std::optional<KCloudForwarder::Request> KCloudForwarder::shareRequest(const LumoIpcArg& arg)
{
    // The size limit counts the raw bytes, before percent-encoding can triple them. An id "a/b"
    // goes out as "a%2Fb".
    const std::string cid = argument(arg, "id");
    // "." and ".." would be read as steps through the path, not as a share id.
    if (cid.empty() || cid.size() > size_t(maxShareIdBytes) || cid == "." || cid == "..")
        return std::nullopt;
    // One path segment whatever it holds: "/", "?", "#" and "%" are all encoded.
    return Request { Verb::Get,
        QByteArrayLiteral("/api/shares/") + QByteArray::fromStdString(cid).toPercentEncoding() };
}

std::optional<KCloudForwarder::Request> KCloudForwarder::transferHelperRequest(
    const LumoIpcArg& arg)
{
    const std::string fileId = argument(arg, "fileId");
    if (!isFileId(fileId))
        return std::nullopt;
    Json::Value body(Json::objectValue);
    // A JSON number; 18 digits stay exact as an integer, not as a double.
    body["fileId"] = Json::Int64(std::stoll(fileId));
    // The trip through QString replaces malformed UTF-8, so the JSON body is valid text whatever
    // the host passed.
    body["src"] = QString::fromStdString(argument(arg, "src")).toStdString();
    return Request { Verb::Post, QByteArrayLiteral("/api/transferhelper"), compactJson(body) };
}

std::optional<KCloudForwarder::Request> KCloudForwarder::fileInfoRequest(
    const OpenCloudDiskArg& arg)
{
    if (!isFileId(arg.fileId))
        return std::nullopt;
    return Request { Verb::Get,
        QByteArrayLiteral("/api/files/") + QByteArray::fromStdString(arg.fileId)
            + QByteArrayLiteral("/info") };
}

void KCloudForwarder::onSignIn(const QString& userId, const QString& token)
{
    const QByteArray bytes = token.toUtf8();
    // One token serves every session, and the latest sign-in replaces it. An empty user id or a
    // token unfit for a header clears it, so later requests carry no Authorization.
    m_token = userId.isEmpty() || !isHeaderSafe(bytes) ? QByteArray() : bytes;
}

// The first failing check decides the answer, so a bad argument from a signed-out host hears
// notSignedIn. Each refusal replies at once and sends nothing.
void KCloudForwarder::forward(const Call& call, const std::optional<Request>& request)
{
    if (!m_channel.isLogined())
        return answer(call, KCloudAnswers::notSignedIn(), QStringLiteral("nobody signed in"));
    if (m_origin.isEmpty())
        return answer(call, KCloudAnswers::noCloud(), QStringLiteral("no cloud"));
    if (!request)
        return answer(call, KCloudAnswers::badRequest(), QStringLiteral("bad argument"));
    if (m_pending.size() >= size_t(maxInFlight)) {
        return answer(call, KCloudAnswers::busy(),
            QString::number(maxInFlight) + QStringLiteral(" requests in flight"));
    }
    send(call, *request);
}

void KCloudForwarder::send(const Call& call, const Request& request)
{
    QNetworkRequest http = KCloudTls::request(
        QUrl::fromEncoded(m_origin + request.path, QUrl::StrictMode), transferTimeoutMs, m_tls);
    if (!m_token.isEmpty())
        http.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + m_token);
    QNetworkReply* reply = nullptr;
    if (request.verb == Verb::Post) {
        http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = m_network->post(http, request.body);
    } else {
        reply = m_network->get(http);
    }
    // Recorded before the signals are connected, because both slots ignore a reply they cannot
    // find here.
    m_pending.emplace(reply, Pending { call });
    connect(reply, &QNetworkReply::downloadProgress, this,
        [this, reply](qint64 received, qint64 total) { onProgress(reply, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void KCloudForwarder::onProgress(QNetworkReply* reply, qint64 received, qint64 total)
{
    const auto found = m_pending.find(reply);
    if (found == m_pending.end() || found->second.tooLarge)
        return;
    // Qt gives total as -1 when the length is unknown; that passes here, and the received count
    // alone then enforces the limit.
    if (received <= maxAnswerBytes && total <= maxAnswerBytes)
        return;
    // Set before the abort, which can run onFinished() at once and erase this entry; found must
    // not be used afterwards.
    found->second.tooLarge = true;
    reply->abort();
}

void KCloudForwarder::onFinished(QNetworkReply* reply)
{
    const auto found = m_pending.find(reply);
    if (found == m_pending.end())
        return;
    // Copied because the erase destroys the entry. Erasing before answering also frees its place
    // under maxInFlight.
    const Pending pending = found->second;
    m_pending.erase(found);
    // Deferred, since this runs inside the reply's own signal and the reply is still read below.
    reply->deleteLater();
    // The error's text names the URL, and with it a share id: only its number is logged.
    if (!pending.tooLarge && !isHttpAnswer(reply)) {
        return answer(pending.call, KCloudAnswers::networkError(),
            QStringLiteral("network error ") + QString::number(int(reply->error())));
    }
    // One byte past the limit tells an oversized body from one that is exactly maxAnswerBytes
    // long.
    const QByteArray body = pending.tooLarge ? QByteArray() : reply->read(maxAnswerBytes + 1);
    if (pending.tooLarge || body.size() > maxAnswerBytes) {
        return answer(pending.call, KCloudAnswers::networkError(),
            QStringLiteral("the answer passes ") + QString::number(maxAnswerBytes)
                + QStringLiteral(" bytes"));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer(pending.call, KCloudAnswers::fromHttp(status, body),
        QStringLiteral("HTTP ") + QString::number(status));
}

// The single way out for every outcome. The reply is always marked ok; failure travels in the
// result's code and apiResult. The channel ignores it when the session has gone.
void KCloudForwarder::answer(const Call& call, const LumoIpcResult& result, const QString& outcome)
{
    const auto apiResult = result.resultMap.find("apiResult");
    const QString word = apiResult == result.resultMap.end()
        ? QStringLiteral("code ") + QString::number(result.code)
        : QString::fromStdString(apiResult->second);
    // The four-argument arg() substitutes in one pass, so a "%1" inside the method name or the
    // cloud's error word stays plain text.
    logCloud(
        QStringLiteral("session %1: %2 answered %3 (%4)")
            .arg(QString::number(call.session), QString::fromStdString(call.name), word, outcome));
    m_channel.reply(call.session, call.requestId, true, result);
}
