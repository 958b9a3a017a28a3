/*
 * Puts file ids and launcher text into the forms the host, the desktop and the launcher take. Both
 * cloud functions check an id with isPlainFileId before using it, while startLauncherProcess hands
 * its text on unchanged, so its caller has to encode the fields first. A true from the cloud
 * functions means that the request was handed over, not that the file is showing.
 */
#include "jsbridge/kcrossaccountutils.h"

#include "lumoipc_types.h"
#include "zavlite/compactlaunchexepath.h"
#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/startprocess.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace KCrossAccountUtils {

bool isPlainFileId(const QString& fileId)
{
    constexpr int kMaxLength = 128;
    if (fileId.isEmpty() || fileId.size() > kMaxLength)
        return false;
    for (const QChar c : fileId) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
            || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!plain)
            return false;
    }
    return true;
}

// One pass over the original, so a '%' written here is not encoded again: "a&b" gives "a%26b",
// while a literal "%26" gives "%2526" and decodes back to "%26".
QString encodeLauncherField(const QString& field)
{
    QString encoded;
    encoded.reserve(field.size());
    for (const QChar c : field) {
        if (c == QLatin1Char('%'))
            encoded += QStringLiteral("%25");
        else if (c == QLatin1Char('&'))
            encoded += QStringLiteral("%26");
        else
            encoded += c;
    }
    return encoded;
}

bool openCloudFileByUrl(const QString& fileId)
{
    if (!isPlainFileId(fileId))
        return false;
    const QUrl url(
        QStringLiteral("zavlumo:////type=open&fileid=%1/").arg(fileId), QUrl::TolerantMode);
    return QDesktopServices::openUrl(url);
}

bool openCloudDiskLocation(const QString& fileId)
{
    // The id travels as a field of its own record, so an empty one still asks the host (which
    // then shows the cloud disk itself); any other must be plain.
    if (!fileId.isEmpty() && !isPlainFileId(fileId))
        return false;
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy)
        return false;
    // QGenericArgument keeps just the address of arg, which is gone when this function returns. No
    // receiver or slot is named, so the request id is the only sign that the call was placed.
    zor::lumo::OpenCloudDiskArg arg;
    arg.fileId = fileId.toStdString();
    arg.openFrom = "CrossAccountTrans";
    const QString requestId = proxy->asyncCall(QStringLiteral("openCloudDisk"),
        QGenericArgument("OpenCloudDiskArg", &arg), nullptr, QString());
    return !requestId.isEmpty();
}

bool startLauncherProcess(const QString& arguments)
{
    QString path = zavlite::compactLaunchExePath();
    if (!QFileInfo::exists(path))
        path.clear();
    return zavlite::startProcess(path, { arguments });
}

} // namespace KCrossAccountUtils
