#pragma once

#include "rizezed/rizezed_export.h"

#include <QSharedPointer>
#include <QString>
#include <QVariant>

// One configuration value: a bool, an integer or a string. Anything else the store holds
// (a fraction, a list) is a value of none of the three types.
class RIZEZED_EXPORT RIzezedValue
{
public:
    enum class Type { Bool, Int, String, Other };

    static QSharedPointer<RIzezedValue> create(bool value);
    static QSharedPointer<RIzezedValue> create(qint64 value);
    static QSharedPointer<RIzezedValue> create(const QString& value);
    // Converts a value of the store; JSON integers become Int, JSON fractions Other.
    static QSharedPointer<RIzezedValue> fromVariant(const QVariant& value);

    Type type() const { return m_type; }
    bool isBoolType() const { return m_type == Type::Bool; }
    bool isIntType() const { return m_type == Type::Int; }
    bool isStringType() const { return m_type == Type::String; }

    // Each answers the default of its type when the value is of another type.
    bool boolValue() const;
    qint64 intValue() const;
    QString stringValue() const;

private:
    RIzezedValue(Type type, QVariant value);

    Type m_type;
    QVariant m_value;
};
