#include "processservicechannel.h"

#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QCoreApplication>
#include <QDir>

QString processServiceSocket()
{
    // Short, since a socket path is limited to about a hundred bytes.
    static const QString path = QDir::temp().filePath(
        QStringLiteral("catnet-%1/a.sock").arg(QCoreApplication::applicationPid()));
    return path;
}

KChannelCloudSvrProxy& processServiceChannel()
{
    static KChannelCloudSvrProxy channel(processServiceSocket());
    return channel;
}
