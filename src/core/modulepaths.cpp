/*
 * Joins relative names to the folder of the module's own file, found on the first call and reused
 * by the page paths.
 */
#include "core/modulepaths.h"

#include "core/kplatform.h"

#include <QDir>
#include <QFileInfo>

QString filePathInModuleDir(const QString& relative)
{
    static const QDir moduleDir = QFileInfo(KPlatform::moduleFilePath()).absoluteDir();
    return moduleDir.filePath(relative);
}

QString muiDirPath()
{
    static const QString path = filePathInModuleDir(QStringLiteral("mui/"));
    return path;
}

QString sharePagePath()
{
    // The fragment is joined as plain text, so cut it off before using the result as a file name.
    static const QString path
        = filePathInModuleDir(QStringLiteral("mui/default/html/index.html#/share"));
    return path;
}

QString bubblePagePath()
{
    static const QString path
        = filePathInModuleDir(QStringLiteral("mui/default/html/index.html#/bubble"));
    return path;
}
