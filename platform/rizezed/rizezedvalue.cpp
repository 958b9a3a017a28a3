/*
 * Wraps a QVariant with a type tag fixed at creation; the readers go by the tag and do not convert
 * between types.
 */
#include "rizezed/rizezedvalue.h"

RIzezedValue::RIzezedValue(Type type, QVariant value)
    : m_type(type)
    , m_value(std::move(value))
{ }

QSharedPointer<RIzezedValue> RIzezedValue::create(bool value)
{
    // The constructor is private, which rules out QSharedPointer::create.
    return QSharedPointer<RIzezedValue>(new RIzezedValue(Type::Bool, value));
}

QSharedPointer<RIzezedValue> RIzezedValue::create(qint64 value)
{
    return QSharedPointer<RIzezedValue>(new RIzezedValue(Type::Int, value));
}

QSharedPointer<RIzezedValue> RIzezedValue::create(const QString& value)
{
    return QSharedPointer<RIzezedValue>(new RIzezedValue(Type::String, value));
}

QSharedPointer<RIzezedValue> RIzezedValue::fromVariant(const QVariant& value)
{
    // QVariant's type numbers match those of QMetaType, so the cast only gives the switch its
    // names.
    switch (static_cast<QMetaType::Type>(value.type())) {
    case QMetaType::Bool:
        return create(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return create(value.toLongLong());
    // For example, 18446744073709551615 is stored as -1.
    case QMetaType::ULongLong:
        // Keeps the bits, as the store does for numbers beyond the signed range.
        return create(static_cast<qint64>(value.toULongLong()));
    case QMetaType::QString:
        return create(value.toString());
    // A fraction such as 1.5 ends here: the variant is kept, but all three readers answer their
    // defaults.
    default:
        return QSharedPointer<RIzezedValue>(new RIzezedValue(Type::Other, value));
    }
}

bool RIzezedValue::boolValue() const
{
    // An Int of 1 is still false here.
    return m_type == Type::Bool && m_value.toBool();
}

qint64 RIzezedValue::intValue() const
{
    // A stored 0 looks the same as a wrong type; isIntType tells them apart.
    return m_type == Type::Int ? m_value.toLongLong() : 0;
}

QString RIzezedValue::stringValue() const
{
    return m_type == Type::String ? m_value.toString() : QString();
}
