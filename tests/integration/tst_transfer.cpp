/*
 * Plays one complete file transfer between two accounts twice, once from the sending and once from
 * the receiving computer. The panels run with their web pages, while the peer device, the soft bus
 * and the cloud lookup are played by the fixture and its doubles. Each test moves forward one
 * message at a time and waits for the page or the bus to react before it delivers the next one. At
 * the end both compare the full list of page steps, the messages sent out and the single history
 * row.
 */
#include "hostipc/lumoipcmetatypes.h"
#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "support/qtprinters.h"
#include "support/waituntil.h"
#include "transferfixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>

namespace {

using CrossAccountTransFile::TransferRecord;

using Transfer = TransferFixture;

// The sending computer: the host opens the panel for its file, the page asks D, D agrees, the
// page hands over the share, D reports the file received.
TEST_F(Transfer, SenderHandsTheShareToTheAgreeingDeviceAndRecordsTheFinishedSend)
{
    // The slot is called by name, so a changed signature fails only at run time, at this
    // assertion. The size goes in as the text "2048" and has to come out as the number 2048 in
    // send_transFile.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_manager.get(), "showSearchDevicePanel",
        Q_ARG(QString, QStringLiteral("host")), Q_ARG(QString, QStringLiteral("file-1")),
        Q_ARG(QString, QStringLiteral("report.docx")), Q_ARG(QString, QStringLiteral("2048"))));
    ASSERT_EQ(m_manager->searchPanels().size(), 1);
    const QPointer<KSearchDeviceWidget> panel = m_manager->searchPanels().first();
    KxWebViewContainer* page = nullptr;
    CAT_TRY_ASSERT((page = containerOf(panel)) != nullptr, PageTimeoutMs);
    // sendTo is a function of the loaded page, so the script may run only once the page has
    // reported itself ready.
    CAT_TRY_ASSERT(pageSteps(page).contains(QStringLiteral("pageReady:ok")), PageTimeoutMs);

    runInPage(page,
        QStringLiteral("sendTo(%1, 'share-1')")
            .arg(QString::fromUtf8(QJsonDocument(peerDevice()).toJson(QJsonDocument::Compact))));
    CAT_TRY_ASSERT(m_bus.sends(5, 0).size() == 1, StepTimeoutMs);
    EXPECT_TRUE(outgoing().isEmpty()) << "nothing is sent before the device answers the ping";
    answerPing();
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    // The task id is made by the code under test, so it is read from the first message and then
    // used for the peer's answers and the expected steps.
    const QString taskId = contentOf(outgoing().first()).value(QStringLiteral("taskId")).toString();
    ASSERT_FALSE(taskId.isEmpty());
    // The page has to know its task before D's answer to it can mean anything.
    CAT_TRY_ASSERT(
        pageSteps(page).contains(QStringLiteral("requestTransFileToOther:true")), StepTimeoutMs);

    deliverFromPeer(QStringLiteral("agree_transFile"), taskId);
    // The second message is the share. Waiting for it keeps the peer from reporting the file
    // finished before it was handed over.
    CAT_TRY_ASSERT(outgoing().size() == 2, StepTimeoutMs);
    deliverFromPeer(QStringLiteral("finish_transFile"), taskId);
    const QString finished = statusStep(12, taskId, QString(), QString(), PeerDeviceId);
    CAT_TRY_ASSERT(pageSteps(page).contains(finished), StepTimeoutMs);

    // Comparing the whole list also catches repeated, extra or misplaced steps, which the waits
    // above would let pass.
    EXPECT_EQ(pageSteps(page),
        (QStringList { QStringLiteral("getBasicInfo:ok"), QStringLiteral("pageReady:ok"),
            QStringLiteral("requestTransFileToOther:true"),
            statusStep(10, taskId, QString(), QString(), PeerDeviceId),
            QStringLiteral("sendTransFileToOthers:true"), finished }));
    // The request names only the file; share id, file id and size leave this computer only after
    // the agreement.
    expectOutgoing({
        { QStringLiteral("request_transFile"), taskId, QString(), QString(),
            QStringLiteral("report.docx"), 0, 0 },
        { QStringLiteral("send_transFile"), taskId, QStringLiteral("share-1"),
            QStringLiteral("file-1"), QStringLiteral("report.docx"), 2048, 0 },
    });

    const CrossAccountTransFile::TransferRecordList rows = peerHistory();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().msgType, TransferRecord::SentAndFinished);
    EXPECT_EQ(rows.first().userId, PeerUserId);
    EXPECT_EQ(rows.first().deviceId, PeerDeviceId);
    EXPECT_EQ(rows.first().deviceName, PeerDeviceName);
    EXPECT_GT(rows.first().msgTime, 0);
    EXPECT_EQ(rows.first().extInfo, QStringLiteral(R"({"fileName":"report.docx"})"))
        << "the row names the file it is about";
}

// The receiving computer: D asks, the bubble's page accepts, D sends the share of a file of its
// own account, the bubble looks it up on the cloud, the page finishes.
TEST_F(Transfer, ReceiverAcceptsLooksUpTheOtherAccountsShareAndFinishes)
{
    const QString taskId = QStringLiteral("4711");
    deliverFromPeer(QStringLiteral("request_transFile"), taskId,
        { { QStringLiteral("fname"), QStringLiteral("a.docx") } });
    const QPointer<KReceiveMsgWidget> bubble = m_manager->bubble();
    ASSERT_NE(bubble, nullptr);
    KxWebViewContainer* page = nullptr;
    CAT_TRY_ASSERT((page = containerOf(bubble)) != nullptr, PageTimeoutMs);
    CAT_TRY_ASSERT(pageSteps(page).contains(QStringLiteral("receiveTask:true")), PageTimeoutMs);
    ASSERT_EQ(outgoing().size(), 1);
    // D's service takes the agreement; only then may D's file come.
    QCoreApplication::processEvents();
    // The taskId here is the bus's own number for the request, not the transfer's 4711. Code 0
    // with an empty invalid_devices list reports the agreement as accepted for the peer.
    m_bus.answer(m_bus.sends(1, 4).first().taskId,
        QStringLiteral(
            R"({"client_id":1,"status_info":{"code":0,"msg":""},"invalid_devices":[]})"));
    QCoreApplication::processEvents();

    deliverFromPeer(QStringLiteral("send_transFile"), taskId,
        { { QStringLiteral("cid"), QStringLiteral("cid-77") },
            { QStringLiteral("fid"), QStringLiteral("their-file") },
            { QStringLiteral("fname"), QStringLiteral("a.docx") },
            { QStringLiteral("fsize"), 4096 } });
    // Looks through the recorded calls afresh at each poll. The argument can be null, hence the
    // check before its method is read, and a default Call with an empty requestId says that
    // nothing was found yet.
    const auto shareLookup = [] {
        for (const KFakeCloudSvrProxy::Call& call : processChannel().calls()) {
            if (call.lumoIpcArg() && call.lumoIpcArg()->method == "getShareInfoByIdV5")
                return call;
        }
        return KFakeCloudSvrProxy::Call();
    };
    CAT_TRY_ASSERT(!shareLookup().requestId.isEmpty(), StepTimeoutMs);
    const KFakeCloudSvrProxy::Call lookup = shareLookup();
    EXPECT_EQ(lookup.function, QStringLiteral("lumoIpcCall"));
    EXPECT_EQ(lookup.typeName, QStringLiteral("LumoIpcArg"));
    EXPECT_EQ(
        lookup.lumoIpcArg()->argMap, (std::map<std::string, std::string> { { "id", "cid-77" } }));
    // The response is JSON text inside the reply and needs a parse of its own. Its id 77 becomes
    // the "77" of the status step below; the fid "their-file" sent by the peer does not appear
    // there.
    ASSERT_TRUE(processChannel().deliverReply(lookup.requestId, true,
        KFakeCloudSvrProxy::result(0,
            { { "apiResult", "ok" },
                { "response", R"({"result":"ok","fileinfo":{"id":77,"fname":"a.docx"}})" } })));
    CAT_TRY_ASSERT(pageSteps(page).contains(QStringLiteral("finishTask:true")), StepTimeoutMs);

    EXPECT_EQ(pageSteps(page),
        (QStringList { QStringLiteral("pageReady:ok"),
            statusStep(30, taskId, QString(), QStringLiteral("a.docx"), PeerDeviceId),
            QStringLiteral("receiveTask:true"),
            statusStep(31, taskId, QStringLiteral("77"), QStringLiteral("a.docx"), PeerDeviceId),
            QStringLiteral("finishTask:true") }));
    expectOutgoing({
        { QStringLiteral("agree_transFile"), taskId, QString(), QString(), QString(), 0, 0 },
        { QStringLiteral("finish_transFile"), taskId, QString(), QString(), QString(), 0, 0 },
    });

    const CrossAccountTransFile::TransferRecordList rows = peerHistory();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().msgType, TransferRecord::ReceivedFile);
    EXPECT_EQ(rows.first().userId, PeerUserId);
    EXPECT_EQ(rows.first().deviceId, PeerDeviceId);
    EXPECT_EQ(rows.first().deviceName, PeerDeviceName);
    EXPECT_GT(rows.first().msgTime, 0);
    EXPECT_EQ(rows.first().extInfo, QStringLiteral(R"({"fileName":"a.docx"})"));
}

} // namespace
