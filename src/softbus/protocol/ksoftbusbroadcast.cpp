/*
 * Turns the text of a host broadcast into an action plus parameters, and builds such a text around
 * one service event. Both directions share the same shape: pieces joined by "&", each a key and a
 * value around "=". What encode produces is meant to go through the forced branch of split, and
 * the Base64 alphabet has no "&" that could cut the event apart.
 */
#include "softbus/protocol/ksoftbusbroadcast.h"

#include "softbus/protocol/jsonfields.h"

#include <QByteArray>
#include <QStringList>

#include <json/value.h>

namespace SoftBus::Protocol {

KSoftBusBroadcast::Split KSoftBusBroadcast::split(const QString& message)
{
    QStringList pieces = message.split(QLatin1Char('&'));
    // Only the first such piece is taken out, so the marker does not turn up among the parameters.
    const bool forced = pieces.removeOne(QStringLiteral("force=true"));
    Split split;
    const auto take = [&split](const QString& key, const QString& value) {
        if (key == QLatin1String("act"))
            split.action = value;
        else
            split.parameters.insert(key, value);
    };
    for (const QString& piece : qAsConst(pieces)) {
        if (forced) {
            // Cutting at the first "=" keeps the rest: "SoftBusEvent=e30=" gives the value "e30=",
            // while the other branch would get three parts and skip it.
            const int equals = piece.indexOf(QLatin1Char('='));
            if (equals > 0)
                take(piece.left(equals), piece.mid(equals + 1));
        } else {
            const QStringList parts = piece.split(QLatin1Char('='));
            if (parts.size() == 2)
                take(parts.at(0), parts.at(1));
        }
    }
    return split;
}

QString KSoftBusBroadcast::encode(const SoftBusEvent& event)
{
    Json::Value object(Json::objectValue);
    object["__method__"] = event.method;
    object["__code__"] = event.code;
    object["__return__"] = event.returned;
    if (event.method == "listenMessage")
        object["__action__"] = event.action;
    const QByteArray text = QByteArray::fromStdString(JsonFields::writeCompact(object));
    // Always forced: Base64 text often ends in "=", which the unforced form drops.
    return QStringLiteral("act=broadcast&force=true&SoftBusEvent=")
        + QString::fromLatin1(text.toBase64());
}

} // namespace SoftBus::Protocol
