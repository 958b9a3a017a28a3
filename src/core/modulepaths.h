#pragma once

#include <QString>

// Locations of the page bundle that ships beside the module. Each is built once and kept.

// relative joined to the folder of the module's own file.
QString filePathInModuleDir(const QString& relative);
// The page folder, ending with a slash.
QString muiDirPath();
// The search-device page: a local path that ends in the fragment "#/share".
QString sharePagePath();
// The incoming-transfer bubble page: a local path that ends in the fragment "#/bubble".
QString bubblePagePath();
