#pragma once

#include "cloudservice/identity/kdevicestatement.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <json/value.h>

#include <optional>

class KChannelServer;
class QNetworkAccessManager;
class QNetworkReply;

// This device at the cloud: fetches the cloud's signing key at start, and at every sign-in that
// carries a token registers this device's public key and keeps the statement the cloud signs
// for it (in memory only), renewed at half its lifetime. Failures are tried again after a pause
// that doubles up to a bound; a sign-out drops the statement. Nothing here waits.
class KDeviceRegistrar : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KDeviceRegistrar)
public:
    static constexpr int firstRetryMs = 1000;
    static constexpr int maxRetryMs = 60000;
    // Renewing sooner than this would ask the cloud again and again for a short-lived statement.
    static constexpr int minRenewMs = 10000;
    static constexpr int transferTimeoutMs = 10000;
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

    // base: the cloud's origin (empty: no cloud, nothing is done); publicKeyDer: this device's
    // SubjectPublicKeyInfo, whose SHA-256 is deviceId.
    KDeviceRegistrar(KChannelServer& channel, const QUrl& base,
        std::optional<QSslConfiguration> tls, QByteArray publicKeyDer, QString deviceId,
        QObject* parent = nullptr);
    ~KDeviceRegistrar() override;

    // Asks for the cloud's key.
    void start();
    QByteArray cloudKey() const { return m_cloudKey; }
    // {"payload","signature"}, or null without a valid statement.
    Json::Value statement() const;

Q_SIGNALS:
    void cloudKeyChanged();
    void statementChanged();

private:
    enum class Step { Key, Registration };

    void onSignIn(const QString& userId, const QString& token);
    void fetchKey();
    void registerDevice();
    QNetworkReply* send(const QByteArray& path, const QByteArray& body);
    // The answer's body when it is a JSON object of a 200; logs and returns null otherwise.
    Json::Value answerOf(QNetworkReply* reply, Step step);
    void onKeyAnswer(QNetworkReply* reply);
    void onRegistrationAnswer(QNetworkReply* reply, quint64 attempt);
    bool takeKey(const Json::Value& text);
    void retry(Step step);
    void dropStatement();
    void abort(QPointer<QNetworkReply>& reply);

    KChannelServer& m_channel;
    QByteArray m_origin;
    std::optional<QSslConfiguration> m_tls;
    const QByteArray m_publicKeyDer;
    const QString m_deviceId;
    QNetworkAccessManager* m_network;
    QByteArray m_token;
    QByteArray m_cloudKey;
    std::optional<KDeviceStatement> m_statement;
    QPointer<QNetworkReply> m_keyReply;
    QPointer<QNetworkReply> m_registrationReply;
    // Each sign-in starts a new attempt; answers of an older one are dropped.
    quint64 m_attempt = 0;
    QTimer m_keyTimer;
    QTimer m_registrationTimer;
    int m_keyPauseMs = firstRetryMs;
    int m_registrationPauseMs = firstRetryMs;
};
