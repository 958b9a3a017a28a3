#pragma once

#include "rizezed/rizezed_export.h"
#include "rizezed/rizezedvalue.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

class QJsonValue;

// A node of a configuration item: child nodes and a map of named values.
class RIZEZED_EXPORT RIzezedData
{
public:
    using ValueMap = QMap<QString, QSharedPointer<RIzezedValue>>;

    QList<QSharedPointer<RIzezedData>> getChild() const { return m_children; }
    ValueMap getData() const { return m_values; }

    void addChild(QSharedPointer<RIzezedData> child) { m_children.append(std::move(child)); }
    void setValue(const QString& key, QSharedPointer<RIzezedValue> value);

    // A JSON object becomes a node whose members are its values, except "children", a list
    // of further nodes; a JSON array becomes a node whose children are its elements.
    // Elements that are no object give null children.
    static QSharedPointer<RIzezedData> fromJson(const QJsonValue& json);

private:
    QList<QSharedPointer<RIzezedData>> m_children;
    ValueMap m_values;
};
