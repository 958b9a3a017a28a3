#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A device of the other computer as discovery reports it, in its soft-bus JSON form: the given
// identity with the transfer ability, on a documentation address of the LAN.
inline QJsonObject deviceJson(const QJsonObject& identity)
{
    return { { QStringLiteral("identify_info"), identity },
        { QStringLiteral("ability_info"),
            QJsonArray {
                QJsonObject { { QStringLiteral("action"), QStringLiteral("CrossAccountTransFile") },
                    { QStringLiteral("version"), 1 } } } },
        { QStringLiteral("client_info"),
            QJsonObject { { QStringLiteral("version"), QStringLiteral("12.1") },
                { QStringLiteral("channel"), QStringLiteral("lan") },
                { QStringLiteral("type"), QStringLiteral("pc") } } },
        { QStringLiteral("additional_info"), QJsonObject() }, { QStringLiteral("ext"), QString() },
        { QStringLiteral("os_info"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("linux") } } },
        { QStringLiteral("net_info"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("lan") },
                { QStringLiteral("ip"), QStringLiteral("192.0.2.7") },
                { QStringLiteral("ports"), QJsonArray { 7000 } } } },
        { QStringLiteral("status"), 1 }, { QStringLiteral("register_time"), 1 },
        { QStringLiteral("last_modified_time"), 2 } };
}
