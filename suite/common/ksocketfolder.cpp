/*
 * Decides from lstat whether a socket's folder, and the socket itself, are this user's alone. A
 * listener goes through prepare, which makes missing folders and then checks the last one; a
 * client goes through checkBeforeConnect, which checks the folder and then the socket. Both end in
 * checkFolderEntry for the folder. Each failure puts its reason in *error, so error must not be
 * null.
 */
#include "common/ksocketfolder.h"

#include "common/kpeercredentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool lookAt(const QString& path, struct stat* info)
{
    // lstat describes a link itself and not its target, which is what lets the checks see links.
    // Callers read errno straight after a failure, so nothing may come between.
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

QString modeText(mode_t mode)
{
    // The mask drops the file type bits: a folder's 040755 becomes "0755".
    return QStringLiteral("0") + QString::number(mode & 07777, 8);
}

QString thisUser()
{
    return KPeerCredentials::userText(::geteuid());
}

// Returns false so that a check can give its reason and fail in one return statement.
bool refuse(QString* error, const QString& what, const QString& path, const QString& why)
{
    *error = QStringLiteral("refusing the ") + what + QLatin1Char(' ') + path + QStringLiteral(": ")
        + why;
    return false;
}

QString notOursText(uid_t owner)
{
    return QStringLiteral("it belongs to ") + KPeerCredentials::userText(owner)
        + QStringLiteral(", not to this user (") + thisUser() + QLatin1Char(')');
}

bool isDefaultFolder(const QString& folder)
{
    return folder == QFileInfo(KSocketFolder::defaultChannelSocket()).absolutePath();
}

// The folder's own entry, in the order the rules are listed in the header.
bool checkFolderEntry(const QString& folder, QString* error)
{
    const QString what = QStringLiteral("socket folder");
    struct stat info
    { };
    if (!lookAt(folder, &info)) {
        *error = QStringLiteral("cannot look at the socket folder ") + folder + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // To lstat a link is no directory either; testing for it first gives the more exact reason.
    if (S_ISLNK(info.st_mode))
        return refuse(error, what, folder, QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(info.st_mode))
        return refuse(error, what, folder, QStringLiteral("it is no folder"));
    if (info.st_uid != ::geteuid())
        return refuse(error, what, folder, notOursText(info.st_uid));
    // The mask 077 takes in every bit of group and others, so 0750 is refused here, while a folder
    // the user named passes the next test with it (0750 & 022 is 0).
    if (isDefaultFolder(folder) && (info.st_mode & 077) != 0) {
        return refuse(error, what, folder,
            QStringLiteral("its mode ") + modeText(info.st_mode)
                + QStringLiteral(" is wider than 0700"));
    }
    // 0755 passes; 0775 leaves 020 and is refused. The sticky bit does not help, so 01777 is
    // refused too.
    if ((info.st_mode & 022) != 0) {
        return refuse(error, what, folder,
            QStringLiteral("others may write in it (mode ") + modeText(info.st_mode)
                + QLatin1Char(')'));
    }
    return true;
}

// Makes one missing folder. One that appeared meanwhile is left to the checks.
bool makeFolder(const QString& path, QString* error)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make the folder ") + path + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info
    { };
    // EEXIST is also what mkdir says of a file or a link, so the type is looked at whether or not
    // the folder was made here.
    if (!lookAt(path, &info) || !S_ISDIR(info.st_mode))
        return refuse(error, QStringLiteral("folder"), path, QStringLiteral("it is no folder"));
    return true;
}

} // namespace

QString KSocketFolder::defaultChannelSocket()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("crossaccounttransfer/cloud.sock"));
    // The uid in the name keeps the folders of different users apart in the shared /tmp.
    return QStringLiteral("/tmp/crossaccounttransfer-%1/cloud.sock").arg(::getuid());
}

bool KSocketFolder::prepare(const QString& socketPath, QString* error)
{
    const QString folder = QFileInfo(socketPath).absolutePath();
    QStringList missing;
    struct stat info
    { };
    // Climbs from the folder to the first parent that exists. With /run/user/1000 there and a/b
    // below it missing, the list becomes /run/user/1000/a, then /run/user/1000/a/b. An error other
    // than ENOENT also ends the climb and is left to the calls below to report.
    for (QString at = folder; !lookAt(at, &info) && errno == ENOENT;) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        // The root is its own parent; without this the loop would not end.
        if (parent == at)
            break;
        at = parent;
    }
    // Outermost first, because mkdir needs the parent to exist.
    for (const QString& path : qAsConst(missing)) {
        if (!makeFolder(path, error))
            return false;
    }
    return checkFolderEntry(folder, error);
}

bool KSocketFolder::checkFolder(const QString& socketPath, QString* error)
{
    return checkFolderEntry(QFileInfo(socketPath).absolutePath(), error);
}

bool KSocketFolder::checkBeforeConnect(const QString& socketPath, QString* error)
{
    // The socket is looked at only once its folder has passed, so *error holds the first reason
    // found.
    return checkFolder(socketPath, error) && checkSocket(socketPath, error);
}

bool KSocketFolder::checkSocket(const QString& socketPath, QString* error)
{
    const QString what = QStringLiteral("socket");
    const QString path = QFileInfo(socketPath).absoluteFilePath();
    struct stat info
    { };
    if (!lookAt(path, &info)) {
        *error = QStringLiteral("no socket at ") + path + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISSOCK(info.st_mode))
        return refuse(error, what, path, QStringLiteral("it is no socket"));
    if (info.st_uid != ::geteuid())
        return refuse(error, what, path, notOursText(info.st_uid));
    // The execute bit means nothing on a socket (Qt gives its sockets 0700).
    if ((info.st_mode & 077) != 0) {
        // 0600 and 0700 do not get here; 0755 leaves 055 and does.
        return refuse(error, what, path,
            QStringLiteral("its mode ") + modeText(info.st_mode)
                + QStringLiteral(" lets others connect"));
    }
    return true;
}
