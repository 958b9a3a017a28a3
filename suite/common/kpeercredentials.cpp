/*
 * Asks the kernel for the uid behind a connected local socket and compares it with this process's
 * effective uid. The yes or no comes from uidOf, and userText words the refusal, so *who is
 * written only when isOwnUser returns false.
 */
#include "common/kpeercredentials.h"

#include <QRegularExpression>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

bool KPeerCredentials::uidOf(qintptr descriptor, uid_t* uid)
{
    if (descriptor < 0)
        return false;
    struct ucred credentials
    { };
    socklen_t length = sizeof(credentials);
    // Any other length means that the struct was not filled as expected, so its uid is not used.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return false;
    *uid = credentials.uid;
    return true;
}

bool KPeerCredentials::isOwnUser(qintptr descriptor, QString* who)
{
    uid_t uid = 0;
    if (!uidOf(descriptor, &uid)) {
        *who = QStringLiteral("a peer whose user the system does not tell");
        return false;
    }
    if (uid == ::geteuid())
        return true;
    *who = userText(uid);
    return false;
}

QString KPeerCredentials::userText(uid_t uid)
{
    QString text = QStringLiteral("uid ") + QString::number(uid);
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no suggestion; 16384 bytes are used then.
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : size_t(16384));
    struct passwd entry
    { };
    struct passwd* found = nullptr;
    // A uid without an account returns 0 with found null, so both are tested, and the text stays
    // "uid 1234".
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_name)
        return text;
    // Only a plain account name goes into a log line.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    const QString name = QString::fromLocal8Bit(found->pw_name);
    if (plain.match(name).hasMatch())
        text += QStringLiteral(" (") + name + QLatin1Char(')');
    return text;
}
