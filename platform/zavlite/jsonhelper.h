#pragma once

#include "zavlite/zavlite_export.h"

#include <QJsonObject>
#include <QString>

namespace JsonHelper {

// Text that is not a JSON object gives an empty object.
ZAVLITE_EXPORT QJsonObject convertStringToQJson(const QString& text);
// Compact text of the object.
ZAVLITE_EXPORT QString convertQJsonToString(const QJsonObject& object);

} // namespace JsonHelper
