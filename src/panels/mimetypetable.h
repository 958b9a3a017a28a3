#pragma once

#include <QMap>
#include <QString>

// The MIME types the image scheme labels its answers with, by file extension (lower case,
// without the dot). Built when the module is loaded and kept, read-only, until it is unloaded.
// Some values are not registered MIME types; pages were written against them as they stand.
const QMap<QString, QString>& mimeTypeTable();
