// The share page with a cloud: the share is bound to the account of the computer the user picked,
// withdrawn when it is not taken, and a transfer counts as received only when the cloud says so.
#include "pagesfixture.h"
#include "sharepagehelpers.h"
#include "shareserver.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

namespace {

using namespace SharePageTesting;

// Where the cloud is found: the host's session or, for a host without one, cloud.json.
enum class CloudSource {
    CloudJson,
    Session,
    // cloud.json, which every host of one install shares, names another host's cloud.
    SessionBesideAnotherCloudJson,
};

class CloudFixture : public PagesFixture
{
protected:
    void SetUp() override
    {
        QFile::remove(cloudJson());
        PagesFixture::SetUp();
    }
    void TearDown() override
    {
        // The session is the process's: no later test may meet it.
        KxWebViewContainer::setHostSession(QUrl(), QByteArray());
        QFile::remove(cloudJson());
        PagesFixture::TearDown();
    }
    static QString cloudJson()
    {
        return QCoreApplication::applicationDirPath()
            + QStringLiteral("/mui/default/html/cloud.json");
    }
    static bool writeCloudJson(const QString& base)
    {
        QFile file(cloudJson());
        return file.open(QIODevice::WriteOnly)
            && file.write(QJsonDocument(QJsonObject { { QStringLiteral("base"), base } }).toJson())
            > 0;
    }
    void useCloud(CloudSource source, const ShareServer& cloud, const ShareServer& other)
    {
        if (source == CloudSource::CloudJson) {
            ASSERT_TRUE(writeCloudJson(cloud.base()));
        }
        if (source == CloudSource::SessionBesideAnotherCloudJson) {
            ASSERT_TRUE(writeCloudJson(other.base()));
        }
        if (source != CloudSource::CloudJson)
            KxWebViewContainer::setHostSession(QUrl(cloud.base()), QByteArrayLiteral("t"));
    }
    // The page lists the peer, the user sends to it and it agrees; answers the page.
    KxWebViewContainer* agreedBy(const Peer& peer)
    {
        KxWebViewContainer* page = requestedOf(peer);
        deliverFromPeer(peer, QStringLiteral("agree_transFile"), m_taskId);
        return page;
    }
    // The page lists the peer and the user sends to it; the request has left.
    KxWebViewContainer* requestedOf(const Peer& peer)
    {
        setHostDiscovery(true);
        KxWebViewContainer* page = openSharePage();
        page->addAllowedHosts({ QStringLiteral("127.0.0.1") });
        answerSearch(kSearchId);
        discover(peer, kSearchId);
        const QString row = rowOf(peer.deviceId);
        EXPECT_TRUE(waitUntil([&] { return countOf(page, row) == 1; }, StepTimeoutMs));
        EXPECT_TRUE(click(page, row + QStringLiteral(" .send")));
        answerPing(peer);
        EXPECT_TRUE(waitUntil([&] { return outgoing().size() == 1; }, StepTimeoutMs));
        m_taskId = outgoing().first().value(QStringLiteral("taskId")).toString();
        return page;
    }
    QString stateOf(KxWebViewContainer* page, const Peer& peer)
    {
        return attributeOf(page, rowOf(peer.deviceId), QStringLiteral("data-state"));
    }
    QString statusTextOf(KxWebViewContainer* page, const Peer& peer)
    {
        return textOf(page, rowOf(peer.deviceId) + QStringLiteral(" .device-status-text"));
    }

    QString m_taskId;
};

// The share the page makes for the agreeing device is bound to the device's vouched account.
struct CloudCase
{
    const char* name;
    CloudSource source;
    int status;
    const char* answer;
    // The cid sent to the device; null: none is, the row fails and the device hears a cancel.
    const char* cid;
    // The share request's "Authorization" header.
    const char* authorization;
    friend std::ostream& operator<<(std::ostream& os, const CloudCase& c) { return os << c.name; }
};

class ShareWithCloud : public CloudFixture, public ::testing::WithParamInterface<CloudCase>
{ };

TEST_P(ShareWithCloud, AgreedDeviceGetsAShareBoundToItsAccountOrNothing)
{
    const CloudCase& c = GetParam();
    ShareServer cloud(c.status, c.answer);
    ShareServer otherCloud(200, R"({"cid":"other-host"})");
    ASSERT_TRUE(cloud.isListening());
    ASSERT_TRUE(otherCloud.isListening());
    useCloud(c.source, cloud, otherCloud);
    KxWebViewContainer* page = agreedBy(DefaultPeer);
    ASSERT_NE(page, nullptr);

    CAT_TRY_ASSERT(outgoing().size() == 2, StepTimeoutMs);
    EXPECT_TRUE(otherCloud.requests().isEmpty()) << "another host's cloud";
    ASSERT_EQ(cloud.requestsOf("POST").size(), 1);
    const ShareServer::Request made = cloud.requestsOf("POST").first();
    EXPECT_EQ(made.path, QByteArray("/api/shares"));
    EXPECT_EQ(QJsonDocument::fromJson(made.body).object(),
        QJsonObject({ { QStringLiteral("fileId"), QStringLiteral("file-1") },
            { QStringLiteral("account"), DefaultPeer.userId } }));
    EXPECT_EQ(made.authorization, QByteArray(c.authorization));
    if (!c.cid) {
        EXPECT_EQ(outgoingCommands(), (QStringList { kRequest, kCancel }))
            << "never the file id in place of a share";
        CAT_TRY_EXPECT(stateOf(page, DefaultPeer) == QStringLiteral("failed"), StepTimeoutMs);
        EXPECT_EQ(statusTextOf(page, DefaultPeer),
            QStringLiteral("Not sent: the cloud made no share for this computer's account."));
        return;
    }
    const QJsonObject data = outgoing().at(1).value(QStringLiteral("data")).toObject();
    EXPECT_EQ(outgoing().at(1).value(QStringLiteral("cmd")).toString(), kSend);
    EXPECT_EQ(data.value(QStringLiteral("cid")).toString(), QString::fromUtf8(c.cid));
    EXPECT_EQ(data.value(QStringLiteral("fid")).toString(), QStringLiteral("file-1"));
    EXPECT_EQ(data.value(QStringLiteral("fname")).toString(), QStringLiteral("report.docx"));
    EXPECT_EQ(data.value(QStringLiteral("fsize")).toInt(), 2048);
    CAT_TRY_EXPECT(stateOf(page, DefaultPeer) == QStringLiteral("sent"), StepTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Clouds, ShareWithCloud,
    ::testing::Values(CloudCase { "ShareMade", CloudSource::CloudJson, 200,
                          R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})",
                          "5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34", "" },
        CloudCase { "CloudFails", CloudSource::CloudJson, 500,
            R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})", nullptr, "" },
        CloudCase { "AnswerWithoutCid", CloudSource::CloudJson, 200, "{}", nullptr, "" },
        // Only a share id goes to the device: never the file id, nor any other text.
        CloudCase { "AnswerNamesTheFileId", CloudSource::CloudJson, 200, R"({"cid":"file-1"})",
            nullptr, "" },
        CloudCase {
            "AnswerNamesANumber", CloudSource::CloudJson, 200, R"({"cid":"1"})", nullptr, "" },
        CloudCase { "AnswerIsNoShareId", CloudSource::CloudJson, 200,
            R"({"cid":"5F0C2A9E7B1D4C3A8E6F0B2D9C7A1E34"})", nullptr, "" },
        CloudCase { "ConfiguredThroughTheSession", CloudSource::Session, 200,
            R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})", "5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34",
            "Bearer t" },
        CloudCase { "SessionBeforeAnotherHostsCloudJson",
            CloudSource::SessionBesideAnotherCloudJson, 200,
            R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})", "5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34",
            "Bearer t" }),
    CaseName());

// A device the service does not vouch for has no account a share could be bound to.
TEST_F(CloudFixture, AgreementOfAnUnverifiedDeviceMakesNoShareAndCancels)
{
    ShareServer cloud(200, R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})");
    ASSERT_TRUE(writeCloudJson(cloud.base()));
    Peer unverified = DefaultPeer;
    unverified.vouched = false;
    KxWebViewContainer* page = agreedBy(unverified);
    ASSERT_NE(page, nullptr);
    CAT_TRY_ASSERT(stateOf(page, unverified) == QStringLiteral("failed"), StepTimeoutMs);
    EXPECT_EQ(statusTextOf(page, unverified),
        QStringLiteral("Not sent: the cloud does not vouch for this computer's account."));
    CAT_TRY_EXPECT(outgoingCommands() == (QStringList { kRequest, kCancel }), StepTimeoutMs);
    EXPECT_TRUE(cloud.requests().isEmpty());
}

// The receiver's "finished" is only its word: the row says "Received" when the cloud says the
// bound account took its copy, and a share that was not taken is withdrawn.
struct TakenCase
{
    const char* name;
    int status;
    const char* answer;
    const char* state;
    const char* text;
    bool withdrawn;
    friend std::ostream& operator<<(std::ostream& os, const TakenCase& c) { return os << c.name; }
};

class ShareTaken : public CloudFixture, public ::testing::WithParamInterface<TakenCase>
{ };

TEST_P(ShareTaken, RowSaysReceivedOnlyWhenTheCloudSaysTaken)
{
    ShareServer cloud(200, R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})");
    cloud.setAnswer("GET", "/api/shares/5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34/status", GetParam().status,
        GetParam().answer);
    cloud.setAnswer(
        "DELETE", "/api/shares/5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34", 200, R"({"result":"ok"})");
    ASSERT_TRUE(writeCloudJson(cloud.base()));
    KxWebViewContainer* page = agreedBy(DefaultPeer);
    ASSERT_NE(page, nullptr);
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QStringLiteral("sent"), StepTimeoutMs);

    deliverFromPeer(DefaultPeer, QStringLiteral("finish_transFile"), m_taskId);
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QLatin1String(GetParam().state), StepTimeoutMs);
    EXPECT_EQ(statusTextOf(page, DefaultPeer), QString::fromUtf8(GetParam().text));
    QStringList asked;
    for (const ShareServer::Request& request : cloud.requests())
        asked.append(QString::fromUtf8(request.method + ' ' + request.path));
    ASSERT_EQ(cloud.requestsOf("GET").size(), 1) << asked.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(cloud.requestsOf("GET").first().path,
        QByteArray("/api/shares/5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34/status"));
    CAT_TRY_EXPECT(
        cloud.requestsOf("DELETE").size() == (GetParam().withdrawn ? 1 : 0), StepTimeoutMs);
    const bool received = GetParam().state == QLatin1String("finished");
    EXPECT_EQ(
        textOf(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .history-row .history-what")),
        received ? QStringLiteral("You sent report.docx to ") + DefaultPeer.deviceName : QString())
        << "the row of the send names its file";
}

INSTANTIATE_TEST_SUITE_P(Status, ShareTaken,
    ::testing::Values(
        TakenCase { "Taken", 200,
            R"({"result":"ok","account":"peer-account","taken":true,"expired":false,"withdrawn":false})",
            "finished", "Received", false },
        TakenCase { "NotTaken", 200,
            R"({"result":"ok","account":"peer-account","taken":false,"expired":false,"withdrawn":false})",
            "failed", "Not received: the cloud says the file was not taken.", true },
        TakenCase { "TakenAsText", 200, R"({"result":"ok","taken":"true"})", "failed",
            "Not received: the cloud says the file was not taken.", true },
        TakenCase { "StatusRefused", 404, R"({"error":"notFound"})", "failed",
            "Not received: the cloud says the file was not taken.", true }),
    CaseName());

// A share made for a device goes when the user calls the transfer off before it is taken.
TEST_F(CloudFixture, CancellingASentFileWithdrawsItsShare)
{
    ShareServer cloud(200, R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})");
    cloud.setAnswer(
        "DELETE", "/api/shares/5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34", 200, R"({"result":"ok"})");
    ASSERT_TRUE(writeCloudJson(cloud.base()));
    KxWebViewContainer* page = agreedBy(DefaultPeer);
    ASSERT_NE(page, nullptr);
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QStringLiteral("sent"), StepTimeoutMs);
    ASSERT_TRUE(click(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .cancel")));
    CAT_TRY_EXPECT(cloud.requestsOf("DELETE").size() == 1, StepTimeoutMs);
    EXPECT_EQ(cloud.requestsOf("DELETE").first().path,
        QByteArray("/api/shares/5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"));
    EXPECT_EQ(outgoingCommands(), (QStringList { kRequest, kSend, kCancel }));
    EXPECT_EQ(stateOf(page, DefaultPeer), QStringLiteral("cancelled"));
}

// A sent file ends: the receiver says it gave up on it (a reject with its reason after the
// agreement), or says nothing within its wait for the file and one cloud request.
struct GiveUpCase
{
    const char* name;
    int reason; // -1: no word comes
    const char* text;
    // The row ended on its own wait, and the receiver hears the transfer is off.
    bool cancels;
    friend std::ostream& operator<<(std::ostream& os, const GiveUpCase& c) { return os << c.name; }
};

class SentRowEnds : public CloudFixture, public ::testing::WithParamInterface<GiveUpCase>
{
protected:
    Limits limits() const override
    {
        Limits quick;
        quick.receiveFileTimeoutSecond = 1;
        return quick;
    }
};

TEST_P(SentRowEnds, RowSaysTheFileWasNotReceivedAndOffersToSendAgain)
{
    ShareServer cloud(200, R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})");
    cloud.setAnswer("DELETE", "/api/shares/", 200, R"({"result":"ok"})");
    ASSERT_TRUE(writeCloudJson(cloud.base()));
    KxWebViewContainer* page = agreedBy(DefaultPeer);
    ASSERT_NE(page, nullptr);
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QStringLiteral("sent"), StepTimeoutMs);
    if (GetParam().reason >= 0) {
        deliverFromPeer(DefaultPeer, QStringLiteral("reject_transFile"), m_taskId,
            { { QStringLiteral("reason"), GetParam().reason } });
    }
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QStringLiteral("failed"), StepTimeoutMs);
    EXPECT_EQ(statusTextOf(page, DefaultPeer), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(textOf(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .send")),
        QStringLiteral("Try again"));
    CAT_TRY_EXPECT(cloud.requestsOf("DELETE").size() == 1, StepTimeoutMs) << "the share goes";
    EXPECT_EQ(outgoingCommands().contains(kCancel), GetParam().cancels);
}

INSTANTIATE_TEST_SUITE_P(Ends, SentRowEnds,
    ::testing::Values(
        // The share waits for the receiver's retry until the wait for a receipt is over.
        GiveUpCase { "FetchFailedAndNoRetry", 2,
            "Not received: the other computer could not fetch the file from the cloud.", true },
        GiveUpCase { "NoFileInTime", 3,
            "Not received: the file did not reach the other computer in time.", false },
        GiveUpCase { "OtherReason", 9,
            "Not received: the other computer could not receive the file.", false },
        GiveUpCase {
            "NoWord", -1, "Not received: the other computer did not confirm in time.", true }),
    CaseName());

// A receiver that could not fetch the share may try again: the row says so, keeps the share and
// offers Cancel and Try again; the receipt that follows counts.
TEST_F(CloudFixture, FetchFailureKeepsTheShareForTheReceiversRetry)
{
    ShareServer cloud(200, R"({"cid":"5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34"})");
    cloud.setAnswer("GET", "/api/shares/5f0c2a9e7b1d4c3a8e6f0b2d9c7a1e34/status", 200,
        R"({"result":"ok","taken":true})");
    ASSERT_TRUE(writeCloudJson(cloud.base()));
    KxWebViewContainer* page = agreedBy(DefaultPeer);
    ASSERT_NE(page, nullptr);
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QStringLiteral("sent"), StepTimeoutMs);
    deliverFromPeer(DefaultPeer, QStringLiteral("reject_transFile"), m_taskId,
        { { QStringLiteral("reason"), 2 } });
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QStringLiteral("notreceived"), StepTimeoutMs);
    EXPECT_EQ(statusTextOf(page, DefaultPeer),
        QStringLiteral("Not received yet: the other computer could not fetch the file from the "
                       "cloud. It may try again."));
    EXPECT_EQ(textsOf(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .device-action button")),
        (QStringList { QStringLiteral("Cancel"), QStringLiteral("Try again") }));
    EXPECT_TRUE(cloud.requestsOf("DELETE").isEmpty());

    deliverFromPeer(DefaultPeer, QStringLiteral("finish_transFile"), m_taskId);
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QStringLiteral("finished"), StepTimeoutMs);
    EXPECT_EQ(statusTextOf(page, DefaultPeer), QStringLiteral("Received"));
}

// A device with too many requests open refuses the next one unseen; the row says it is busy.
TEST_F(CloudFixture, RequestRefusedAsBusySaysSoAndOffersToTryAgain)
{
    KxWebViewContainer* page = requestedOf(DefaultPeer);
    ASSERT_NE(page, nullptr);
    deliverFromPeer(DefaultPeer, QStringLiteral("reject_transFile"), m_taskId,
        { { QStringLiteral("reason"), 4 } });
    CAT_TRY_ASSERT(stateOf(page, DefaultPeer) == QStringLiteral("failed"), StepTimeoutMs);
    EXPECT_EQ(statusTextOf(page, DefaultPeer),
        QStringLiteral(
            "Not sent: the other computer is busy with other requests. Try again later."));
    EXPECT_EQ(textOf(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .send")),
        QStringLiteral("Try again"));
}

} // namespace
