#include "storage/kdamagedfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kMarker = QStringLiteral(".damaged-");
// The files SQLite keeps beside a database. A hot journal left beside the new file would be
// played back into it, so each goes with the file it belongs to.
const char* const kSideSuffixes[] = { "-journal", "-wal", "-shm" };

bool isSideFile(const QString& name)
{
    for (const char* suffix : kSideSuffixes) {
        if (name.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

} // namespace

QStringList KDamagedFiles::copies(const QString& path)
{
    const QFileInfo info(path);
    const QStringList names = info.dir().entryList(
        { info.fileName() + kMarker + QLatin1Char('*') }, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList result;
    for (const QString& name : names) {
        if (!isSideFile(name))
            result.append(info.dir().filePath(name));
    }
    return result;
}

QString KDamagedFiles::freeName(const QString& path)
{
    const QString stamp
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + kMarker + stamp;
    // Two set-asides within one second get numbered names; there are never many.
    for (int i = 0; i <= maxCopies; ++i) {
        const QString name = i == 0 ? base : base + QLatin1Char('-') + QString::number(i);
        if (!QFileInfo::exists(name))
            return name;
    }
    return {};
}

QString KDamagedFiles::setAside(const QString& path, QString& error)
{
    error.clear();
    const int kept = copies(path).size();
    if (kept >= maxCopies) {
        error = QStringLiteral("%1 set-aside copies are kept already; remove some to start anew")
                    .arg(kept);
        return {};
    }
    const QString target = freeName(path);
    if (target.isEmpty()) {
        error = QStringLiteral("no free name for the copy");
        return {};
    }
    QFile file(path);
    if (!file.rename(target)) {
        error = QStringLiteral("rename failed: %1").arg(file.errorString());
        return {};
    }
    for (const char* suffix : kSideSuffixes) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix))) {
            // The journal would roll the new file back to pages of the old one.
            QFile::rename(target, path);
            error = QStringLiteral("its %1 file could not be moved with it")
                        .arg(QLatin1String(suffix));
            return {};
        }
    }
    return target;
}
