#pragma once

#include "zavlite/zavlite_export.h"

#include <QString>
#include <QStringList>

namespace zavlite {

// Starts program detached, with each argument handed over as one argument exactly as given: no
// shell reads them, so no character of an argument has a meaning of its own. False when the
// program path is empty or the program could not be started.
ZAVLITE_EXPORT bool startProcess(const QString& program, const QStringList& arguments);

} // namespace zavlite
