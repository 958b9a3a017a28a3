/*
 * Drives one receive bubble directly through addTask rather than through the manager's router and
 * its peer check. Set-up builds the bubble and starts logging its page's events. A test then calls
 * makeReady when it wants the page ready, feeds in tasks, and reads the effects back as page
 * events or as calls recorded by the fake channel.
 */
#pragma once

#include "incomingfixture.h"

#include <QPointer>
#include <QStringList>

inline const QString kBubbleTaskStatus = QStringLiteral("event.crossaccount.update.taskStatus");
inline const QString kBubbleLabel = QStringLiteral("bubble");

// A bubble of its own, built as the manager builds it, its page not yet ready; its page events
// land in m_pageEvents.
class Bubble : public IncomingFixture
{
protected:
    void SetUp() override
    {
        IncomingFixture::SetUp();
        m_bubble = new KReceiveMsgWidget(nullptr);
        m_bubble->initBubble();
        ASSERT_TRUE(follow(kBubbleLabel, m_bubble));
        // Calls recorded while the bubble was being built are thrown away, so shareRequests counts
        // only what the test itself causes.
        processChannel().clearCalls();
    }
    void TearDown() override
    {
        // The bubble has no parent to delete it. If it is already gone, the QPointer is null and
        // the delete does nothing.
        delete m_bubble.data();
        processChannel().clearCalls();
        IncomingFixture::TearDown();
    }

    // A file description from another account, with its share id and the sender's own names.
    static CrossAccountTransFile::Protocol::CrossAccountTransFileData file(const QString& taskId)
    {
        CrossAccountTransFile::Protocol::CrossAccountTransFileData record
            = message(CrossAccountTransFile::Protocol::MsgWord::SendTransFile, taskId);
        record.data.cid = QStringLiteral("share-9");
        record.data.fid = QStringLiteral("own-fid");
        record.data.fname = QStringLiteral("own.docx");
        return record;
    }
    void add(const CrossAccountTransFile::Protocol::CrossAccountTransFileData& record,
        const QString& userId = QStringLiteral("peer-user"))
    {
        m_bubble->addTask(record, peer(QStringLiteral("A"), userId));
    }
    QList<KFakeCloudSvrProxy::Call> shareRequests() const
    {
        QList<KFakeCloudSvrProxy::Call> result;
        for (const KFakeCloudSvrProxy::Call& call : processChannel().calls()) {
            if (call.slot == QLatin1String("onGetShareInfoByIdV5"))
                result.append(call);
        }
        return result;
    }
    QStringList raisedTaskIds() const
    {
        QStringList ids;
        for (const PageEventLog::Event& event : m_pageEvents.events()) {
            // An event of another name fails the test, but its id is still collected, so the list
            // stays as long as the log.
            EXPECT_EQ(event.name, kBubbleTaskStatus);
            ids.append(event.payload.value(QStringLiteral("taskId")).toString());
        }
        return ids;
    }

    QPointer<KReceiveMsgWidget> m_bubble;
};
