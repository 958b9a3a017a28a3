/*
 * Derives the launcher's path from the folder of the running executable, so the current working
 * directory has no influence on it.
 */
#include "zavlite/compactlaunchexepath.h"

#include <QCoreApplication>
#include <QDir>

namespace zavlite {

QString compactLaunchExePath()
{
#if defined(Q_OS_WIN)
    const QString name = QStringLiteral("compactlauncher.exe");
#else
    const QString name = QStringLiteral("compactlauncher");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace zavlite
