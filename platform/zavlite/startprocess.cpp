/*
 * Launches a program through QProcess, turning down an empty path before trying.
 */
#include "zavlite/startprocess.h"

#include <QProcess>

namespace zavlite {

bool startProcess(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

} // namespace zavlite
