#pragma once

#include "hostipc/lumoipcmetatypes.h"

#include <QList>
#include <QObject>
#include <QString>

// Receives channel replies in a named slot, as the module's callers do.
class ReplyRecorder : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        bool ok = false;
        QString requestId;
        zor::lumo::LumoIpcResult result;
    };

    QList<Reply> replies;

    // The reply to the call with that id, or null.
    const Reply* find(const QString& requestId) const
    {
        for (const Reply& reply : replies) {
            if (reply.requestId == requestId)
                return &reply;
        }
        return nullptr;
    }

public Q_SLOTS:
    void onReply(bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result)
    {
        replies.append({ ok, requestId, result });
    }
};
