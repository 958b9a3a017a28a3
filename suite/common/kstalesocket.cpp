/*
 * Tests a path in three steps, each needed before the next: present at all, a socket by type, then
 * a trial connection, and deletes it only when that connection fails.
 */
#include "common/kstalesocket.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <sys/stat.h>

namespace {

bool isSocketFile(const QString& path)
{
    struct stat info
    { };
    // lstat looks at the link itself, so a symlink to a socket counts as no socket.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool someoneAnswers(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool answers = probe.waitForConnected(1000);
    probe.abort();
    return answers;
}

} // namespace

KStaleSocket::Outcome KStaleSocket::clear(const QString& path, QString* error)
{
    // exists() follows links and is false for a dangling one, hence the second test.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return Outcome::Free;
    if (!isSocketFile(path)) {
        *error = path + QStringLiteral(" exists and is no socket");
        return Outcome::Taken;
    }
    if (someoneAnswers(path)) {
        *error = QStringLiteral("someone already answers at ") + path;
        return Outcome::Taken;
    }
    if (!QFile::remove(path)) {
        *error = QStringLiteral("cannot remove the stale socket ") + path;
        return Outcome::Taken;
    }
    return Outcome::Removed;
}
