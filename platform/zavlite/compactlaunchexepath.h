#pragma once

#include "zavlite/zavlite_export.h"

#include <QString>

namespace zavlite {

// The suite's compact launcher: "compactlauncher" (".exe" on Windows) in the folder of the host
// executable (QCoreApplication::applicationDirPath). The path is given whether or not a file
// exists there; callers check.
ZAVLITE_EXPORT QString compactLaunchExePath();

} // namespace zavlite
