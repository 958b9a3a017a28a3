#include "cloudservice/cloud/kdeviceregistrar.h"

#include "cloudservice/channel/kchannelserver.h"
#include "cloudservice/cloud/kcloudtls.h"
#include "zavlite/kxloggerlite.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <json/json.h>

#include <algorithm>
#include <memory>

namespace {

// Renewals of a long-lived statement still come at least once a day.
constexpr qint64 maxRenewMs = 24 * 3600 * 1000;

void logCloud(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.cloud", text.toStdWString());
}

bool isHeaderSafe(const QByteArray& token)
{
    return std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

QString nameOf(bool key)
{
    return key ? QStringLiteral("fetching the cloud's key")
               : QStringLiteral("registering this device with the cloud");
}

} // namespace

KDeviceRegistrar::KDeviceRegistrar(KChannelServer& channel, const QUrl& base,
    std::optional<QSslConfiguration> tls, QByteArray publicKeyDer, QString deviceId,
    QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_tls(std::move(tls))
    , m_publicKeyDer(std::move(publicKeyDer))
    , m_deviceId(std::move(deviceId))
    , m_network(new QNetworkAccessManager(this))
{
    if (!base.isEmpty() && base.isValid()) {
        m_origin = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                       .toEncoded();
    }
    m_keyTimer.setSingleShot(true);
    m_registrationTimer.setSingleShot(true);
    connect(&m_keyTimer, &QTimer::timeout, this, &KDeviceRegistrar::fetchKey);
    connect(&m_registrationTimer, &QTimer::timeout, this, &KDeviceRegistrar::registerDevice);
    connect(&m_channel, &KChannelServer::signInRequested, this,
        [this](quint64, const QString& userId, const QString&, const QString& token) {
            onSignIn(userId, token);
        });
}

KDeviceRegistrar::~KDeviceRegistrar()
{
    abort(m_keyReply);
    abort(m_registrationReply);
}

void KDeviceRegistrar::start()
{
    if (!m_origin.isEmpty())
        fetchKey();
}

Json::Value KDeviceRegistrar::statement() const
{
    if (!m_statement)
        return Json::Value();
    Json::Value statement(Json::objectValue);
    statement["payload"] = m_statement->payload.toStdString();
    statement["signature"] = m_statement->signature.toStdString();
    return statement;
}

void KDeviceRegistrar::onSignIn(const QString& userId, const QString& token)
{
    const QByteArray bytes = token.toUtf8();
    const bool usable = !userId.isEmpty() && !bytes.isEmpty() && isHeaderSafe(bytes);
    ++m_attempt;
    abort(m_registrationReply);
    m_registrationTimer.stop();
    m_registrationPauseMs = firstRetryMs;
    m_token = usable ? bytes : QByteArray();
    // A statement of someone else would vouch for the wrong account until it expired.
    if (!usable || (m_statement && m_statement->account != userId))
        dropStatement();
    if (usable && !m_origin.isEmpty())
        registerDevice();
}

void KDeviceRegistrar::fetchKey()
{
    abort(m_keyReply);
    QNetworkReply* reply = send(QByteArrayLiteral("/api/cloudkey"), QByteArray());
    m_keyReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onKeyAnswer(reply); });
}

void KDeviceRegistrar::registerDevice()
{
    if (m_token.isEmpty() || m_origin.isEmpty())
        return;
    abort(m_registrationReply);
    Json::Value body(Json::objectValue);
    body["publicKey"] = m_publicKeyDer.toBase64().toStdString();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    QNetworkReply* reply = send(QByteArrayLiteral("/api/devices"),
        QByteArray::fromStdString(Json::writeString(writer, body)));
    m_registrationReply = reply;
    const quint64 attempt = m_attempt;
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, attempt] { onRegistrationAnswer(reply, attempt); });
}

QNetworkReply* KDeviceRegistrar::send(const QByteArray& path, const QByteArray& body)
{
    QNetworkRequest http = KCloudTls::request(
        QUrl::fromEncoded(m_origin + path, QUrl::StrictMode), transferTimeoutMs, m_tls);
    QNetworkReply* reply = nullptr;
    if (body.isNull()) {
        reply = m_network->get(http);
    } else {
        http.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + m_token);
        http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = m_network->post(http, body);
    }
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxAnswerBytes || total > maxAnswerBytes)
            reply->abort();
    });
    return reply;
}

Json::Value KDeviceRegistrar::answerOf(QNetworkReply* reply, Step step)
{
    const QString what = nameOf(step == Step::Key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The error's text names the URL; only numbers are logged.
    if (status != 200) {
        logCloud(what
            + (status ? QStringLiteral(" failed: HTTP %1").arg(status)
                      : QStringLiteral(" failed: network error %1").arg(int(reply->error()))));
        return Json::Value();
    }
    const QByteArray body = reply->read(maxAnswerBytes + 1);
    Json::Value value;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (reply->error() != QNetworkReply::NoError || body.size() > maxAnswerBytes
        || !reader->parse(body.constData(), body.constData() + body.size(), &value, nullptr)
        || !value.isObject()) {
        logCloud(what + QStringLiteral(" failed: the answer does not read"));
        return Json::Value();
    }
    return value;
}

void KDeviceRegistrar::onKeyAnswer(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_keyReply)
        return;
    m_keyReply.clear();
    const Json::Value body = answerOf(reply, Step::Key);
    if (body.isNull())
        return retry(Step::Key);
    if (!takeKey(body["key"])) {
        logCloud(QStringLiteral("the cloud's key is not an EC P-256 public key"));
        return retry(Step::Key);
    }
    m_keyPauseMs = firstRetryMs;
}

void KDeviceRegistrar::onRegistrationAnswer(QNetworkReply* reply, quint64 attempt)
{
    reply->deleteLater();
    if (attempt != m_attempt || reply != m_registrationReply)
        return;
    m_registrationReply.clear();
    const Json::Value body = answerOf(reply, Step::Registration);
    if (body.isNull())
        return retry(Step::Registration);
    if (!takeKey(body["cloudKey"])) {
        logCloud(QStringLiteral("registering this device: the cloud's key is not usable"));
        return retry(Step::Registration);
    }
    const Json::Value& signed_ = body["statement"];
    KDeviceStatement statement;
    const KDeviceStatement::Verdict verdict
        = !signed_.isObject() || !signed_["payload"].isString() || !signed_["signature"].isString()
        ? KDeviceStatement::Verdict::BadPayload
        : KDeviceStatement::verify(QString::fromStdString(signed_["payload"].asString()),
            QString::fromStdString(signed_["signature"].asString()), m_cloudKey, m_deviceId,
            QDateTime::currentSecsSinceEpoch(), &statement);
    if (verdict != KDeviceStatement::Verdict::Vouched) {
        logCloud(QStringLiteral("registering this device: the cloud's statement does not hold (")
            + KDeviceStatement::describe(verdict) + QLatin1Char(')'));
        return retry(Step::Registration);
    }
    m_statement = statement;
    m_registrationPauseMs = firstRetryMs;
    const qint64 left = (statement.expires - QDateTime::currentSecsSinceEpoch()) * 1000;
    const qint64 renewMs = std::clamp<qint64>(left / 2, minRenewMs, maxRenewMs);
    logCloud(QStringLiteral("this device is registered with the cloud as account %1 until %2; "
                            "renewed in %3 s")
                 .arg(statement.account,
                     QDateTime::fromSecsSinceEpoch(statement.expires).toUTC().toString(Qt::ISODate))
                 .arg(renewMs / 1000));
    m_registrationTimer.start(int(renewMs));
    Q_EMIT statementChanged();
}

bool KDeviceRegistrar::takeKey(const Json::Value& text)
{
    QByteArray der;
    if (!text.isString()
        || !KDeviceStatement::decodeBase64(QString::fromStdString(text.asString()), &der)
        || !KDeviceStatement::isP256PublicKey(der))
        return false;
    if (der == m_cloudKey)
        return true;
    logCloud(m_cloudKey.isEmpty() ? QStringLiteral("the cloud's key is known")
                                  : QStringLiteral("the cloud's key changed"));
    m_cloudKey = der;
    Q_EMIT cloudKeyChanged();
    return true;
}

void KDeviceRegistrar::retry(Step step)
{
    const bool key = step == Step::Key;
    int& pause = key ? m_keyPauseMs : m_registrationPauseMs;
    logCloud(nameOf(key) + QStringLiteral(": trying again in %1 s").arg(pause / 1000));
    (key ? m_keyTimer : m_registrationTimer).start(pause);
    pause = std::min(pause * 2, maxRetryMs);
}

void KDeviceRegistrar::dropStatement()
{
    if (!m_statement)
        return;
    m_statement.reset();
    logCloud(QStringLiteral("this device's statement is dropped"));
    Q_EMIT statementChanged();
}

void KDeviceRegistrar::abort(QPointer<QNetworkReply>& reply)
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    reply.clear();
}
