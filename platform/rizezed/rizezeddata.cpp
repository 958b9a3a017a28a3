/*
 * Builds a node tree from parsed JSON by recursion: nested objects and arrays among the children
 * go back through fromJson, and other members become typed values through
 * RIzezedValue::fromVariant.
 */
#include "rizezed/rizezeddata.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

void RIzezedData::setValue(const QString& key, QSharedPointer<RIzezedValue> value)
{
    m_values.insert(key, std::move(value));
}

QSharedPointer<RIzezedData> RIzezedData::fromJson(const QJsonValue& json)
{
    auto node = QSharedPointer<RIzezedData>::create();
    const auto addChildren = [&node](const QJsonArray& children) {
        // The null keeps positions: [{}, 5, {}] gives three children with the middle one null, so
        // readers must check each.
        for (const QJsonValue& child : children)
            node->addChild(child.isObject() || child.isArray() ? fromJson(child) : nullptr);
    };
    if (json.isArray()) {
        addChildren(json.toArray());
        return node;
    }
    // A plain number, string or null reads as an empty object here and gives an empty node, not a
    // null pointer.
    const QJsonObject object = json.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A "children" member that is no array is kept as an ordinary value.
        if (it.key() == QLatin1String("children") && it.value().isArray())
            addChildren(it.value().toArray());
        else
            node->setValue(it.key(), RIzezedValue::fromVariant(it.value().toVariant()));
    }
    return node;
}
