#pragma once

#include "zavlite/zavlite_export.h"

#include <QGenericArgument>
#include <QObject>
#include <QString>

// What the host tells about the signed-in user.
struct KCloudUserInfo
{
    QString userId;
    QString userName;
    // The user's own data folder; plug-ins keep per-user files below it.
    QString dataDir;
};

// Carries the host's cloud IPC broadcasts.
class ZAVLITE_EXPORT KLumoEventObject : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KLumoEventObject)
public:
    using QObject::QObject;

Q_SIGNALS:
    // One broadcast message of the cloud service.
    void signal_broadcast(const QString& message);
    // The IPC connection was established again; earlier registrations are gone.
    void SocketConnected();
};

// The host's cloud service front. Calls are asynchronous: the reply is delivered later, on the
// user-interface thread, to the receiver's slot named in the call, with the arguments
// (bool ok, QString requestId, zor::lumo::LumoIpcResult result).
class ZAVLITE_EXPORT KCloudSvrProxy : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KCloudSvrProxy)
public:
    using QObject::QObject;

    // arg carries the record's type name and a pointer to it; the record need only live until
    // the call returns. Returns the request id, empty when the call was not placed.
    virtual QString asyncCall(
        const QString& function, QGenericArgument arg, QObject* receiver, const QString& slot)
        = 0;
    virtual bool isLogined() const = 0;
    virtual void getUserInfo(KCloudUserInfo& info) const = 0;
    virtual KLumoEventObject* lumoEventObject() const = 0;

Q_SIGNALS:
    void loginStatusChanged();
};
