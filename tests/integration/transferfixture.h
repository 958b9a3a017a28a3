#pragma once

#include "core/kcrossaccounttransfermgr.h"
#include "support/processchannel.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class KxWebViewContainer;

// One computer's side of a transfer: a signed-in user with a manager, the test page installed
// as the page bundle beside the test binary, and the other computer, device "D" of another
// account, played through the soft-bus double.
class TransferFixture : public ::testing::Test
{
public:
    // A transfer message as it must leave for D, in its content form.
    struct Outgoing
    {
        QString cmd;
        QString taskId;
        QString cid;
        QString fid;
        QString fname;
        qint64 fsize = 0;
        int reason = 0;
    };

    static const QString PeerDeviceId;
    static const QString PeerUserId;
    static const QString PeerDeviceName;
    // Page loads include the engine's start under Xvfb (and a sanitizer).
    static constexpr int PageTimeoutMs = 60000;
    static constexpr int StepTimeoutMs = 20000;

protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // D as discovery reports it, in the soft-bus device form.
    static QJsonObject peerDevice();
    // D's soft-bus service answers the one ping placed so far with D itself.
    void answerPing();
    // A transfer message from D arrives as the soft-bus service raises it.
    void deliverFromPeer(const QString& cmd, const QString& taskId, const QJsonObject& data = {});
    // The requests of the transfer ability that left so far, in order.
    QList<QJsonObject> outgoing() const;
    static QJsonObject contentOf(const QJsonObject& request);
    // Each request left for D alone and carries exactly the content form of its message.
    void expectOutgoing(const QList<Outgoing>& expected) const;
    // D's rows in the history store, oldest first; fails the test when the store does not answer.
    CrossAccountTransFile::TransferRecordList peerHistory();

    // The web view container of a panel or the bubble, once it is built.
    static KxWebViewContainer* containerOf(QWidget* window);
    // What the test page noted so far, in order (see pages/index.html).
    static QStringList pageSteps(KxWebViewContainer* container);
    static void runInPage(KxWebViewContainer* container, const QString& script);
    // The page's note for a task status event.
    static QString statusStep(int taskType, const QString& taskId, const QString& fileId,
        const QString& fileName, const QString& deviceId);

    KFakeSoftBus& m_bus = processSoftBus();
    QTemporaryDir m_home;
    std::unique_ptr<KCrossAccountTransferMgr> m_manager;
};
