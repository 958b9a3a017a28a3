#include "cloudservice/identity/katomicfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Same-named copies within one millisecond get a number; beyond this many the copy is not made.
constexpr int maxSameTimeCopies = 100;

QString errnoText(const QString& path)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    if (permissions & QFileDevice::ReadOwner)
        mode |= S_IRUSR;
    if (permissions & QFileDevice::WriteOwner)
        mode |= S_IWUSR;
    if (permissions & QFileDevice::ExeOwner)
        mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    if (permissions & QFileDevice::ReadOther)
        mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther)
        mode |= S_IWOTH;
    return mode;
}

bool writeAll(int fd, const QByteArray& contents)
{
    const char* data = contents.constData();
    qint64 left = contents.size();
    // Each round writes at least one byte or ends, so the loop is bounded by the size.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// What the file system hands back, not what was handed to it: a short or failed write that
// went unreported must not replace the old file.
bool readsBackAs(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() == contents.size()
        && file.readAll() == contents;
}

bool writeTemporary(
    const QString& temporary, const QByteArray& contents, mode_t mode, QString* error)
{
    const QByteArray name = QFile::encodeName(temporary);
    // A leftover of a stop in the middle of an earlier write is ours to replace.
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(error, errnoText(temporary));
    // The mode given to open() is narrowed by the umask; the file gets exactly the one asked for.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
    if (!ok)
        fail(error, errnoText(temporary));
    if (::close(fd) != 0 && ok) {
        ok = false;
        fail(error, errnoText(temporary));
    }
    if (ok && !readsBackAs(temporary, contents))
        ok = fail(error, temporary + QStringLiteral(": does not read back as written"));
    return ok;
}

} // namespace

QString KAtomicFile::temporaryPathOf(const QString& path)
{
    return path + QStringLiteral(".tmp");
}

void KAtomicFile::syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool KAtomicFile::write(const QString& path, const QByteArray& contents,
    QFileDevice::Permissions permissions, QString* error)
{
    const QString temporary = temporaryPathOf(path);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    if (!writeTemporary(temporary, contents, modeOf(permissions), error)) {
        ::unlink(temporaryName.constData());
        return false;
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        fail(error, errnoText(path));
        ::unlink(temporaryName.constData());
        return false;
    }
    syncFolderOf(path);
    return true;
}

QString KAtomicFile::setAside(const QString& path)
{
    const QFileInfo info(path);
    const QString stamp
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    QString aside;
    for (int i = 1; i <= maxSameTimeCopies && aside.isEmpty(); ++i) {
        const QString candidate = i == 1 ? base : base + QStringLiteral("-%1").arg(i);
        if (!QFileInfo::exists(candidate))
            aside = candidate;
    }
    // link() and unlink() rather than rename(): link never replaces a file that appeared since.
    if (aside.isEmpty()
        || ::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0
        || ::unlink(QFile::encodeName(path).constData()) != 0)
        return QString();
    syncFolderOf(path);
    QDir folder = info.dir();
    // The stamps sort as text in time order.
    const QStringList copies = folder.entryList(
        { info.fileName() + QStringLiteral(".damaged-*") }, QDir::Files, QDir::Name);
    for (int i = 0; i + maxDamagedCopies < copies.size(); ++i)
        folder.remove(copies.at(i));
    return aside;
}
