/*
 * Checks how KDemoHost::loginChange weighs the host's own sign-in against the account the
 * service's channel reports. Each row gives both sides and the one outcome expected.
 */
#include "demohost/kdemohost.h"
#include "support/casename.h"

#include <gtest/gtest.h>

namespace {

using Change = KDemoHost::LoginChange;

struct Case
{
    const char* name;
    bool hostSignedIn;
    const char* hostAccount;
    bool channelLogined;
    const char* channelUser;
    Change expected;
};

class ServiceLoginReport : public ::testing::TestWithParam<Case>
{ };

TEST_P(ServiceLoginReport, SignsOutHereOnlyWhenAnotherAccountTookTheService)
{
    const Case& c = GetParam();
    // Compared as int, so a failure prints plain numbers without a printer for the enum.
    EXPECT_EQ(int(KDemoHost::loginChange(c.hostSignedIn, QString::fromUtf8(c.hostAccount),
                  c.channelLogined, QString::fromUtf8(c.channelUser))),
        int(c.expected));
}

// A channel that is not logged in decides first, whatever user name it still carries. A different
// user is a takeover only once the host is signed in: "bob" against "alice" gives TakenOver with
// hostSignedIn true and Unchanged with false. Names are compared with case, so "Alice" is another
// account.
INSTANTIATE_TEST_SUITE_P(Reports, ServiceLoginReport,
    ::testing::Values(
        Case { "AnotherAccountAfterConfirmation", true, "alice", true, "bob", Change::TakenOver },
        Case { "SameAccountAgain", true, "alice", true, "alice", Change::Confirmed },
        Case { "FirstConfirmation", false, "alice", true, "alice", Change::Confirmed },
        // A restarted service: the channel signs this host in again by itself.
        Case { "NobodyAfterConfirmation", true, "alice", false, "", Change::NobodySignedIn },
        Case {
            "NobodyReportedWithAStaleUser", true, "alice", false, "alice", Change::NobodySignedIn },
        // The service still shows the previous host's account until it takes this sign-in.
        Case { "EarlierAccountBeforeConfirmation", false, "alice", true, "bob", Change::Unchanged },
        Case { "NobodySignedInHere", false, "", true, "bob", Change::Unchanged },
        Case { "NobodyAnywhere", false, "", false, "", Change::Unchanged },
        Case { "AccountsDifferInCaseOnly", true, "alice", true, "Alice", Change::TakenOver }),
    CaseName());

} // namespace
