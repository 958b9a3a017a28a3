#pragma once

#include <QString>
#include <QStringList>

// Moves a history file that is no database, or not ours, out of the way so that a new one can
// start under its name. The file keeps its bytes under "<name>.damaged-<UTC time>" beside
// itself, with its journal files, and is never deleted here: someone may want to look at it or
// get rows back from it. So that a file which breaks again and again cannot fill the disk, at
// most maxCopies are kept; once there are that many, the file stays where it is.
class KDamagedFiles
{
public:
    static constexpr int maxCopies = 5;

    // The set-aside copies of path (journal files not counted), oldest name first.
    static QStringList copies(const QString& path);
    // The copy's path, or empty with error saying why the file was left in place.
    static QString setAside(const QString& path, QString& error);

private:
    static QString freeName(const QString& path);
};
