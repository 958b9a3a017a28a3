/*
 * Overloads PrintTo, which GoogleTest finds by argument-dependent lookup, for Qt strings and JSON:
 * strings come out in quotes, objects and arrays as compact JSON.
 */
#pragma once

#include <QString>

#include <ostream>

// Lets GoogleTest print Qt text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

inline void PrintTo(const QJsonObject& object, std::ostream* os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const QJsonArray& array, std::ostream* os)
{
    *os << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}
