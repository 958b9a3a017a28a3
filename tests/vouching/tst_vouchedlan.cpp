// Computers on a LAN of their own (network namespaces) with the real cloud: the cloud vouches
// for the accounts of Alice's and Bob's computers, and two more call themselves "Bob's desktop":
// one claims Bob's account without a statement, the other is signed in as Mallory.
#include "cloudforwarding/kcloudprocess.h"
#include "network/ksoftbusclient.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "support/knetworknamespaces.h"
#include "support/kserviceprocess.h"
#include "support/waituntil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using SoftBus::Protocol::DeviceInfo;
using SoftBus::Protocol::JsonFields::parseObject;

// Generous: CI runs the services under AddressSanitizer on two cores.
constexpr int stepMs = 45000;

// The values index the namespaces and the two arrays of the fixture. Cloud has a namespace but no
// service or client, so its slots there stay null; ComputerCount is 5.
enum Computer { Cloud, Alice, Bob, Claimer, Mallory, ComputerCount };

// A status of 0 means that no HTTP answer came, because the namespace could not be entered or the
// request failed. The body is then null, and reading a string from it gives an empty one.
struct CloudAnswer
{
    int status = 0;
    Json::Value body;
};

// The cloud listens inside the LAN; the test reaches it from a thread that joins the cloud's
// namespace for the one call, so that the test process itself stays where it is.
CloudAnswer cloudCall(const QString& netns, const QUrl& base, const std::string& method,
    const std::string& path, const std::string& token, const std::string& body = std::string(),
    const char* contentType = "application/json")
{
    CloudAnswer answer;
    // Capturing by reference is sound because the thread is joined before this function returns.
    std::thread worker([&] {
        const int fd = ::open(("/run/netns/" + netns.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // setns moves the calling thread alone. CLONE_NEWNET makes it fail if the descriptor is
        // not a network namespace.
        const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (!entered)
            return;
        // Made after entering the namespace, since a socket belongs to the one its thread was in
        // when it was created.
        httplib::Client client(base.host().toStdString(), base.port());
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        // A method other than GET is sent as POST. GET ignores the body and the content type.
        const httplib::Result result = method == "GET"
            ? client.Get(path.c_str(), headers)
            : client.Post(path.c_str(), headers, body, contentType);
        if (!result)
            return;
        // Stored before parsing, so an answer whose body is not a JSON object still shows its
        // status.
        answer.status = result->status;
        parseObject(result->body, answer.body);
    });
    // Blocks the test's thread, so its Qt event loop stands still during the call.
    worker.join();
    return answer;
}

class VouchedLan : public ::testing::Test
{
protected:
    // The order matters: the cloud needs its namespace, and the services started later need the
    // cloud's URL. A failed assertion or a skip here keeps the test body from running.
    void SetUp() override
    {
        QString why;
        if (!KNetworkNamespaces::isAvailable(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        m_lan = std::make_unique<KNetworkNamespaces>(ComputerCount, QStringLiteral("catvl"));
        ASSERT_TRUE(m_lan->setUp(&why)) << why.toStdString();
        // Each entry reads account, display name and password, the last as passed to
        // signInAtCloud.
        m_cloud = std::make_unique<KCloudProcess>(path("cloud"),
            QStringList { QStringLiteral("alice:Alice:alice-pw"), QStringLiteral("bob:Bob:bob-pw"),
                QStringLiteral("mallory:Mallory:mallory-pw") });
        // Has to come before start(), which launches the process.
        m_cloud->setNetwork(m_lan->name(Cloud), m_lan->address(Cloud));
        ASSERT_TRUE(m_cloud->start()) << m_cloud->output().toStdString();
        // Picked once per test and given to each service, as they can discover one another only on
        // a common port.
        m_multicastPort = KServiceProcess::uniquePort();
    }

    // GoogleTest calls this even when SetUp skipped or failed, so some of these pointers may still
    // be null, which reset() allows.
    void TearDown() override
    {
        // Taken down in reverse: clients before the services they are connected to, then the
        // cloud, and the namespaces last, when the processes in them are gone.
        for (auto& client : m_clients)
            client.reset();
        for (auto& service : m_services)
            service.reset();
        m_cloud.reset();
        m_lan.reset();
    }

    QString path(const char* name) const { return QDir(m_dir.path()).filePath(name); }
    QUrl cloudUrl() const { return QUrl(m_cloud->url()); }

    std::string signInAtCloud(const std::string& account, const std::string& password)
    {
        // The texts are pasted into the JSON unescaped, so they must not contain quotes or
        // backslashes. A sign-in without a token in its answer yields an empty string, which the
        // callers check.
        const CloudAnswer answer = cloudCall(m_lan->name(Cloud), cloudUrl(), "POST", "/api/signin",
            std::string(), R"({"account":")" + account + R"(","password":")" + password + R"("})");
        return answer.body["token"].asString();
    }

    // A computer's service on the LAN; `claimedUser` is an account it names without the cloud's
    // word for it.
    void startComputer(
        Computer computer, const QString& deviceName, const QString& claimedUser = QString())
    {
        KServiceProcess::Options options;
        // A directory per computer, service1 for Alice and service2 for Bob, so that no two
        // services share their stored data.
        options.dataDir = path(("service" + std::to_string(computer)).c_str());
        // Empty for the computers that make no claim of their own; Claimer is the one given a
        // value.
        options.userId = claimedUser;
        options.userName = claimedUser;
        options.deviceName = deviceName;
        options.multicastPort = m_multicastPort;
        options.netns = m_lan->name(computer);
        options.interfaceName = QString::fromLatin1(KNetworkNamespaces::InterfaceName);
        options.peerAddress = m_lan->address(computer);
        // The tests rest on this setting: devices without the cloud's word are to be refused, not
        // shown.
        options.allowUnvouched = false;
        options.extraArgs = QStringList { QStringLiteral("--cloud-url"), m_cloud->url() };
        m_services[computer] = std::make_unique<KServiceProcess>(options);
        // A failed assertion leaves this helper but not the test that called it, so the tests
        // check HasFatalFailure() afterwards.
        ASSERT_TRUE(m_services[computer]->start()) << m_services[computer]->log().toStdString();
        m_clients[computer] = std::make_unique<KSoftBusClient>(m_services[computer]->socketPath());
        ASSERT_TRUE(m_clients[computer]->waitForConnection(stepMs));
    }

    // The host signs in with the account's token, as a demo host does; the service registers.
    void signIn(
        Computer computer, const QString& account, const QString& name, const std::string& token)
    {
        // An empty token means the sign-in at the cloud failed, so the cloud's log is shown and
        // not the service's.
        ASSERT_FALSE(token.empty()) << m_cloud->log().toStdString();
        m_clients[computer]->signIn(account, name, QString::fromStdString(token));
        // Registration goes on after signIn returns. Waiting for the log line keeps the test from
        // judging a service that has no statement yet; the text has to match the service's
        // wording.
        ASSERT_TRUE(m_services[computer]->waitForLog(
            QStringLiteral("registered with the cloud as account ") + account, stepMs))
            << m_services[computer]->log().toStdString();
    }

    std::optional<DeviceInfo> listedBy(Computer computer, const QString& deviceId)
    {
        return m_clients[computer]->onlineDevice(deviceId, stepMs);
    }

    std::optional<DeviceInfo> waitListedBy(Computer computer, Computer other)
    {
        // The condition assigns to it on each try, so it ends up holding the answer that stopped
        // the wait, or nothing after a timeout.
        std::optional<DeviceInfo> found;
        waitUntil(
            [&] { return (found = listedBy(computer, m_services[other]->deviceId())).has_value(); },
            stepMs);
        return found;
    }

    QString deviceId(Computer computer) const { return m_services[computer]->deviceId(); }

    QTemporaryDir m_dir;
    std::unique_ptr<KNetworkNamespaces> m_lan;
    std::unique_ptr<KCloudProcess> m_cloud;
    quint16 m_multicastPort = 0;
    std::unique_ptr<KServiceProcess> m_services[ComputerCount];
    std::unique_ptr<KSoftBusClient> m_clients[ComputerCount];
};

// Follows one LAN through both ways an account could be misused. Alice's service first has to list
// Bob and Mallory under their cloud accounts and leave Claimer out, then refuse Claimer's message
// and deliver Mallory's under Mallory's own account.
TEST_F(VouchedLan, OnlyTheCloudsAccountsAreShownAndAClaimedAccountNeverReachesTheList)
{
    startComputer(Alice, QStringLiteral("Alice's laptop"));
    startComputer(Bob, QStringLiteral("Bob's desktop"));
    // Same device name as Bob's computer, plus his account name. No signIn follows for this one,
    // so it never gets a token.
    startComputer(Claimer, QStringLiteral("Bob's desktop"), QStringLiteral("bob"));
    startComputer(Mallory, QStringLiteral("Bob's desktop"));
    // Without this check the test would go on and use services or clients that were never created.
    ASSERT_FALSE(HasFatalFailure());
    signIn(Alice, QStringLiteral("alice"), QStringLiteral("Alice"),
        signInAtCloud("alice", "alice-pw"));
    signIn(Bob, QStringLiteral("bob"), QStringLiteral("Bob"), signInAtCloud("bob", "bob-pw"));
    signIn(Mallory, QStringLiteral("mallory"), QStringLiteral("Mallory"),
        signInAtCloud("mallory", "mallory-pw"));
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<DeviceInfo> bob = waitListedBy(Alice, Bob);
    ASSERT_TRUE(bob) << m_services[Alice]->log().toStdString();
    EXPECT_EQ(bob->identify_info.user_id, QStringLiteral("bob"));
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(bob->ext, QStringLiteral(R"({"vouched":true,"account":"bob","accountName":"Bob"})"));

    // Calling itself Bob's computer gets a computer listed, but under its own account.
    const std::optional<DeviceInfo> mallory = waitListedBy(Alice, Mallory);
    ASSERT_TRUE(mallory) << m_services[Alice]->log().toStdString();
    // The device name is the computer's own choice and is passed on unchanged; the account is not.
    EXPECT_EQ(mallory->identify_info.device_name, QStringLiteral("Bob's desktop"));
    EXPECT_EQ(mallory->identify_info.user_id, QStringLiteral("mallory"));
    EXPECT_EQ(mallory->ext,
        QStringLiteral(R"({"vouched":true,"account":"mallory","accountName":"Mallory"})"));

    // The one that only claims Bob's account was heard, verified and left out. Such lines are
    // limited (anyone can cause them): when another device's line came first, Claimer's is
    // counted among those left out.
    const QString notListed
        = QStringLiteral("device %1 at %2 not listed: the cloud does not vouch for it")
              .arg(deviceId(Claimer), m_lan->address(Claimer));
    // Either line will do. The log is read once per try, so both searches look at the same text.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QString log = m_services[Alice]->log();
            return log.contains(notListed)
                || log.contains(QStringLiteral("left out (device not vouched for)"));
        },
        stepMs))
        << m_services[Alice]->log().toStdString();
    // Asked only after the log showed a refusal; earlier, a missing device could simply mean that
    // its announcement had not arrived.
    EXPECT_FALSE(listedBy(Alice, deviceId(Claimer)));

    // What it sends in Alice's name never reaches Alice's host.
    ASSERT_TRUE(m_clients[Alice]->listen(1, 6, stepMs));
    // Claimer can list Alice because the cloud vouches for her. That gives it a real target for
    // its message, so the refusal has to come from Alice's side.
    const std::optional<DeviceInfo> aliceSeenByClaimer = waitListedBy(Claimer, Alice);
    ASSERT_TRUE(aliceSeenByClaimer) << m_services[Claimer]->log().toStdString();
    SoftBus::Protocol::SendMsgRequest send;
    send.targets = { *aliceSeenByClaimer };
    send.body.action = QStringLiteral("crossaccount.transfer");
    send.body.version = 1;
    send.body.content = QStringLiteral(R"({"cmd":"request_transFile","taskId":"77"})");
    // The reply is not checked, since the outcome that counts is the one in Alice's log and
    // events.
    m_clients[Claimer]->request(1, 4, SoftBus::Protocol::writeToText(send), stepMs);
    EXPECT_TRUE(m_services[Alice]->waitForLog(
        QStringLiteral("message from device %1 refused: not vouched for").arg(deviceId(Claimer)),
        stepMs))
        << m_services[Alice]->log().toStdString();
    // The refusal in the log proves the message had reached the service, so an empty list means it
    // was held back and not merely late.
    EXPECT_TRUE(m_clients[Alice]->events().isEmpty());

    // A vouched sender's message comes with the service's word on who the cloud says it is.
    const std::optional<DeviceInfo> aliceSeenByMallory = waitListedBy(Mallory, Alice);
    ASSERT_TRUE(aliceSeenByMallory) << m_services[Mallory]->log().toStdString();
    // The request is used again with a new target; the action and version stay as set for Claimer.
    send.targets = { *aliceSeenByMallory };
    send.body.content = QStringLiteral(R"({"cmd":"request_transFile","taskId":"78"})");
    m_clients[Mallory]->request(1, 4, SoftBus::Protocol::writeToText(send), stepMs);
    // No event had come up to this point, so the first one is Mallory's message.
    ASSERT_TRUE(waitUntil([&] { return !m_clients[Alice]->events().isEmpty(); }, stepMs))
        << m_services[Alice]->log().toStdString();
    Json::Value event;
    ASSERT_TRUE(parseObject(m_clients[Alice]->events().first().body.toStdString(), event));
    // A reference into event, which therefore has to outlive it.
    const Json::Value& msg = event["msgs"][0];
    EXPECT_EQ(msg["from"]["user_id"].asString(), "mallory");
    // The message carries the claimed device name next to the true account, so a host can tell
    // this computer from Bob's.
    EXPECT_EQ(msg["from"]["device_name"].asString(), "Bob's desktop");
    EXPECT_EQ(msg["from_ext"].asString(),
        R"({"vouched":true,"account":"mallory","accountName":"Mallory"})");
}

// Needs no services, just the cloud's HTTP interface. Mallory tries the share first, then Bob
// takes it, and Alice's view of its status is checked after each attempt.
TEST_F(VouchedLan, AShareMadeForBobIsOfNoUseToAnotherAccount)
{
    const std::string alice = signInAtCloud("alice", "alice-pw");
    const std::string bob = signInAtCloud("bob", "bob-pw");
    const std::string mallory = signInAtCloud("mallory", "mallory-pw");
    // One empty token is enough to fail this, whichever account it belongs to.
    ASSERT_FALSE(alice.empty() || bob.empty() || mallory.empty()) << m_cloud->log().toStdString();
    // The calls below come from Alice's namespace whoever's token they carry, so the token is what
    // tells the accounts apart.
    const QString netns = m_lan->name(Alice);
    const CloudAnswer uploaded = cloudCall(netns, cloudUrl(), "POST", "/api/files?name=plan.txt",
        alice, "the plan", "application/octet-stream");
    ASSERT_EQ(uploaded.status, 200);
    // The id goes in as a bare number: for file 5 the body is {"fileId":5,"account":"bob"}.
    const CloudAnswer shared = cloudCall(netns, cloudUrl(), "POST", "/api/shares", alice,
        R"({"fileId":)" + std::to_string(uploaded.body["id"].asInt64()) + R"(,"account":"bob"})");
    ASSERT_EQ(shared.status, 200);
    const std::string share = "/api/shares/" + shared.body["cid"].asString();

    // Mallory has to go before Bob. Afterwards, notFound might just mean that the share was
    // already taken.
    EXPECT_EQ(
        cloudCall(netns, cloudUrl(), "GET", share, mallory).body["result"].asString(), "notFound");
    // A refused attempt must not use the share up, or Mallory could keep Bob from getting it.
    EXPECT_EQ(cloudCall(netns, cloudUrl(), "GET", share + "/status", alice).body["taken"].asBool(),
        false);
    // This GET changes state: fetching the share as Bob is what turns taken to true in the next
    // check.
    EXPECT_EQ(cloudCall(netns, cloudUrl(), "GET", share, bob).body["result"].asString(), "ok");
    EXPECT_EQ(
        cloudCall(netns, cloudUrl(), "GET", share + "/status", alice).body["taken"].asBool(), true);
}

} // namespace
