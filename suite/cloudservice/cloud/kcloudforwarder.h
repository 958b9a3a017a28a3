#pragma once

#include "lumoipc_types.h"

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <string>

class KChannelServer;
class QNetworkAccessManager;
class QNetworkReply;

// Forwards the host's cloud calls ("getShareInfoByIdV5", "sendFileByTransferHelper" and
// "openCloudDisk") to the cloud server, one HTTP request each with the signed-in user's token,
// and answers every call with what the cloud said (PROTOCOL.md, "Cloud calls"). The token comes
// with the host's sign-in and lives in memory only. Nothing here waits: requests run on the
// service's event loop, bounded in number, time and answer size.
class KCloudForwarder : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KCloudForwarder)
public:
    static constexpr int maxInFlight = 64;
    static constexpr qint64 maxAnswerBytes = qint64(1) << 20;
    static constexpr int transferTimeoutMs = 10000;
    // Longer share ids than this are no share's.
    static constexpr int maxShareIdBytes = 1024;

    // An empty base means no cloud: every call is answered "noCloud".
    KCloudForwarder(KChannelServer& channel, const QUrl& base, QObject* parent = nullptr);
    ~KCloudForwarder() override;

    // http or https with a host, no user, query or fragment, and no path but "/".
    static bool isUsableBase(const QUrl& url);
    // The cloud's pinned authority (KCloudTls), for every request from now on.
    void setTlsConfiguration(const QSslConfiguration& tls) { m_tls = tls; }

private:
    enum class Verb { Get, Post };
    struct Call
    {
        quint64 session = 0;
        qint64 requestId = 0;
        std::string name;
    };
    struct Request
    {
        Verb verb = Verb::Get;
        // Percent-encoded, from the origin's root.
        QByteArray path;
        QByteArray body = {};
    };
    struct Pending
    {
        Call call;
        bool tooLarge = false;
    };

    static std::optional<Request> shareRequest(const zor::lumo::LumoIpcArg& arg);
    static std::optional<Request> transferHelperRequest(const zor::lumo::LumoIpcArg& arg);
    static std::optional<Request> fileInfoRequest(const zor::lumo::OpenCloudDiskArg& arg);

    void onSignIn(const QString& userId, const QString& token);
    // Answers at once when nobody is signed in, there is no cloud, the request could not be
    // made or too many are in flight; sends it otherwise.
    void forward(const Call& call, const std::optional<Request>& request);
    void send(const Call& call, const Request& request);
    void onProgress(QNetworkReply* reply, qint64 received, qint64 total);
    void onFinished(QNetworkReply* reply);
    void answer(const Call& call, const zor::lumo::LumoIpcResult& result, const QString& outcome);

    KChannelServer& m_channel;
    // scheme://host:port, encoded; empty without a cloud.
    QByteArray m_origin;
    QNetworkAccessManager* m_network;
    std::map<QNetworkReply*, Pending> m_pending;
    QByteArray m_token;
    std::optional<QSslConfiguration> m_tls;
};
