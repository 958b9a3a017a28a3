#include "kreceiverchannel.h"

#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QCoreApplication>
#include <QDir>

QString receiverSocket()
{
    // Short, since a socket path is limited to about a hundred bytes.
    static const QString path = QDir::temp().filePath(
        QStringLiteral("catfn-%1/r.sock").arg(QCoreApplication::applicationPid()));
    return path;
}

KChannelCloudSvrProxy& receiverChannel()
{
    static KChannelCloudSvrProxy channel(receiverSocket());
    return channel;
}
