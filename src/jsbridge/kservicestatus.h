#pragma once

#include <QObject>
#include <QPointer>

class KCloudSvrProxy;

// Whether this computer's own transfer service can be reached: the host's channel to the local
// cloud service is connected and the service has answered on it (its first login state came).
// The host's proxy tells it through a "connected" property with a connectedChanged(bool) signal;
// a proxy without them (a host that keeps no such state) counts as running, and no proxy at all
// as not running.
class KServiceStatus : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KServiceStatus)
public:
    explicit KServiceStatus(QObject* parent = nullptr);
    ~KServiceStatus() override;

    static bool runningOf(const KCloudSvrProxy* proxy);
    // The host's current proxy, read now.
    static bool running();

    // From now on runningChanged follows the host's current proxy; the first call takes its
    // state as the one last told.
    void follow();

Q_SIGNALS:
    void runningChanged(bool running);

private Q_SLOTS:
    void onConnectedChanged(bool connected);

private:
    QPointer<KCloudSvrProxy> m_proxy;
    bool m_last = false;
};
