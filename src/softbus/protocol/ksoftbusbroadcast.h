#pragma once

#include <QHash>
#include <QString>

#include <string>

namespace SoftBus::Protocol {

// One event the soft-bus service raises towards the host.
struct SoftBusEvent
{
    std::string method; // "send" or "listenMessage"
    int code = 0; // "__code__"
    std::string returned; // "__return__": the envelope (CommunicationContent) as JSON text
    std::string action; // "__action__": the Operation as JSON text; listenMessage only
};

// The text of a host broadcast: "key=value" pieces joined by "&", the action under "act".
class KSoftBusBroadcast
{
public:
    struct Split
    {
        QString action;
        QHash<QString, QString> parameters;
    };

    // A "force=true" piece marks a message whose values may themselves hold "=" (Base64
    // padding); without it such pieces are not trusted and are left out.
    static Split split(const QString& message);
    // "act=broadcast&force=true&SoftBusEvent=<Base64 of the UTF-8 JSON object>"; the JSON
    // object holds "__action__" only for listenMessage.
    static QString encode(const SoftBusEvent& event);
};

} // namespace SoftBus::Protocol
