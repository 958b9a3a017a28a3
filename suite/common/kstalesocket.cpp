/*
 * Frees a path for a listener by asking ever more of the file found there: lstat for existence,
 * type and owner, then a trial connection, and removal only when that connection fails. Free means
 * that nothing was there, Removed that a dead socket was deleted. Taken is the one outcome that
 * writes *error.
 */
#include "common/kstalesocket.h"

#include "common/kpeercredentials.h"

#include <QFile>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Empty when nobody answers; otherwise who does. The probe sends nothing.
QString whoAnswers(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    if (!probe.waitForConnected(1000))
        return {};
    QString who;
    // isOwnUser fills who only when it returns false, so both branches leave a text, and clear
    // reads a text that is not empty as a live listener.
    if (KPeerCredentials::isOwnUser(probe.socketDescriptor(), &who))
        who = QStringLiteral("another listener of this user");
    probe.abort();
    return who;
}

} // namespace

KStaleSocket::Outcome KStaleSocket::clear(const QString& path, QString* error)
{
    struct stat info
    { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // After any other error it is unknown what is there, so the path counts as taken.
        if (errno == ENOENT)
            return Outcome::Free;
        *error = QStringLiteral("cannot look at ") + path + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::Taken;
    }
    if (!S_ISSOCK(info.st_mode)) {
        *error = path + QStringLiteral(" exists and is no socket");
        return Outcome::Taken;
    }
    // Tested before the probe, so no connection is tried on another user's socket file.
    if (info.st_uid != ::geteuid()) {
        *error = QStringLiteral("refusing the socket ") + path + QStringLiteral(": it belongs to ")
            + KPeerCredentials::userText(info.st_uid) + QStringLiteral(", not to this user (")
            + KPeerCredentials::userText(::geteuid()) + QLatin1Char(')');
        return Outcome::Taken;
    }
    const QString who = whoAnswers(path);
    if (!who.isEmpty()) {
        *error = who + QStringLiteral(" already answers at ") + path;
        return Outcome::Taken;
    }
    if (!QFile::remove(path)) {
        *error = QStringLiteral("cannot remove the stale socket ") + path;
        return Outcome::Taken;
    }
    return Outcome::Removed;
}
