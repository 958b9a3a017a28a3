#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Files the service keeps between runs, replaced whole or not at all: the new contents go to a
// temporary file beside the old one, are synced and read back, and only then renamed over it
// and the folder synced. A file that does not read is set aside under a name of its own rather
// than overwritten, so what it held can still be looked at.
class KAtomicFile
{
public:
    // How many set-aside copies of one file are kept; the oldest go first.
    static constexpr int maxDamagedCopies = 4;

    // False with error when the file could not be written whole; the old file, if any, is then
    // as it was and no temporary file is left. The permissions hold from the first byte.
    static bool write(const QString& path, const QByteArray& contents,
        QFileDevice::Permissions permissions, QString* error);
    // Renames path to "<path>.damaged-<UTC time>" (never over another file), drops the oldest
    // copies beyond maxDamagedCopies and returns the new name; empty when it could not.
    static QString setAside(const QString& path);
    // The name of the temporary file write() uses for path.
    static QString temporaryPathOf(const QString& path);
    static void syncFolderOf(const QString& path);
};
