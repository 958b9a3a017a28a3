#pragma once

#include "zavlite/kcloudsvrproxy.h"

// A cloud channel that places every call (request ids "1", "2", ...) and answers none by itself:
// for benchmarks and fuzz targets, which hand replies to the receivers' slots directly.
class KPlacingCloudSvrProxy : public KCloudSvrProxy
{
public:
    KPlacingCloudSvrProxy()
        : m_events(new KLumoEventObject(this))
    { }

    QString asyncCall(const QString&, QGenericArgument, QObject*, const QString&) override
    {
        return QString::number(++m_nextRequest);
    }
    bool isLogined() const override { return true; }
    void getUserInfo(KCloudUserInfo& info) const override { info = userInfo; }
    KLumoEventObject* lumoEventObject() const override { return m_events; }

    // The id of the call placed last.
    QString lastRequest() const { return QString::number(m_nextRequest); }

    KCloudUserInfo userInfo;

private:
    KLumoEventObject* m_events;
    quint64 m_nextRequest = 0;
};
