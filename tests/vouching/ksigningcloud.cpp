/*
 * Scripts the device endpoints of a cloud: a GET yields the signing key, and a POST with a known
 * token yields a statement about the key in its body. Both answers draw on the same m_signer, so
 * the key handed out is the one that checks the statements. A token has to be added before the
 * request that uses it.
 */
#include "vouching/ksigningcloud.h"

#include "softbus/protocol/jsonfields.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

QByteArray json(const Json::Value& value)
{
    return QByteArray::fromStdString(SoftBus::Protocol::JsonFields::writeCompact(value));
}

} // namespace

KSigningCloud::KSigningCloud()
{
    m_cloud.setDeviceHandler(
        [this](const KScriptedCloud::Request& request) { return answer(request); });
}

QByteArray KSigningCloud::answer(const KScriptedCloud::Request& request) const
{
    const std::string key = m_signer.publicKeyDer().toBase64().toStdString();
    if (request.method == "GET") {
        Json::Value body(Json::objectValue);
        body["key"] = key;
        return KScriptedCloud::httpAnswer(200, json(body));
    }
    // The line breaks on both sides tie the match to a whole header line; the option makes the
    // word Bearer case-insensitive too.
    static const QRegularExpression bearer(QStringLiteral("\r\nauthorization: Bearer (\\S+)\r\n"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch token = bearer.match(QString::fromLatin1(request.head));
    // The token is judged before the body, so an unknown token with a broken body gets 401, not
    // 400.
    if (!token.hasMatch() || !m_tokens.contains(token.captured(1)))
        return KScriptedCloud::httpAnswer(401, "{\"error\":\"unauthorized\"}");
    Json::Value sent;
    // The member is looked up only after parsing succeeded, since JsonCpp refuses to index a value
    // that is not an object.
    if (!SoftBus::Protocol::JsonFields::parseObject(request.body.toStdString(), sent)
        || !sent["publicKey"].isString())
        return KScriptedCloud::httpAnswer(400, "{\"error\":\"badKey\"}");
    const Account account = m_tokens.value(token.captured(1));
    KStatementSigner::Claims claims;
    claims.account = account.id;
    claims.name = account.name;
    // The device id is computed from the key sent, so an id named in the body would have no
    // effect.
    claims.device = KStatementSigner::deviceIdOf(
        QByteArray::fromBase64(QByteArray::fromStdString(sent["publicKey"].asString())));
    claims.issued = QDateTime::currentSecsSinceEpoch();
    // With the default lifetime, issued 1800000000 gives expires 1800003600.
    claims.expires = claims.issued + m_lifetime;
    Json::Value body(Json::objectValue);
    body["statement"] = m_signer.statement(claims);
    body["cloudKey"] = key;
    body["expires"] = Json::Int64(claims.expires);
    return KScriptedCloud::httpAnswer(200, json(body));
}
