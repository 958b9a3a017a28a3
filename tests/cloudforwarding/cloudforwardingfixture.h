#pragma once

#include "cloudforwarding/kcallrecorder.h"
#include "cloudforwarding/kcloudprocess.h"
#include "support/kserviceprocess.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <json/json.h>

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

// Generous: CI runs everything under AddressSanitizer on two cores.
constexpr int answerTimeoutMs = 60000;

enum class CloudCall { ShareInfo, TransferHelper, OpenCloudDisk };

// The cloud server program, started once for every test, with Alice and Bob; Alice holds
// "plan.txt", a live share of it and a withdrawn one. Each test starts its own service and
// connects the host's real channel to it; nobody is signed in at first.
class CloudForwardingFixture : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static Json::Value parsed(const std::string& text);

protected:
    struct Cloud
    {
        QTemporaryDir dir;
        std::unique_ptr<KCloudProcess> process;
        std::string aliceToken;
        std::string bobToken;
        std::int64_t fileId = 0;
        std::string cid;
        std::string withdrawnCid;
    };

    void TearDown() override;

    static Cloud& cloud() { return *s_cloud; }
    // The token of a sign-in at the cloud that must succeed.
    static std::string cloudSignIn(const std::string& account, const std::string& password);
    // The JSON body of a GET that must answer 200.
    static Json::Value cloudGet(const std::string& token, const std::string& path);

    // A service with these extra options (its log goes to serviceLogPath()), and the host's
    // channel to it; false when either does not come up.
    bool startService(const QStringList& extraArgs, const QString& userId = QString());
    QString serviceLogPath() const;
    QString serviceLog() const;
    // Sends the host's sign-in and waits until the service has it.
    void signIn(const QString& userId, const QString& token);
    void signOut();
    // Places the call with the argument each takes: the share id, or the file id.
    QString place(CloudCall call, const std::string& argument);
    // Places the call and waits for its reply.
    KCallRecorder::Reply call(CloudCall call, const std::string& argument);
    static std::string apiResult(const KCallRecorder::Reply& reply);
    static Json::Value response(const KCallRecorder::Reply& reply);
    static std::string responseText(const KCallRecorder::Reply& reply);

    QTemporaryDir m_dir;
    std::unique_ptr<KServiceProcess> m_service;
    std::unique_ptr<KChannelCloudSvrProxy> m_channel;
    std::unique_ptr<KCallRecorder> m_calls;

private:
    static Cloud* s_cloud;
};
