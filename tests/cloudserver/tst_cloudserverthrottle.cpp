/*
 * Checks how repeated sign-in failures lock out an account or an address, and for how long. Most
 * tests post to the server through attempt(), read the result as a short text from outcome(), and
 * move the server's clock with advanceClock() instead of waiting. The last test calls
 * KSignInThrottle directly with times of its own, to fill its tables far beyond their limit.
 */
#include "cloudserverfixture.h"

#include "cloudserver/ksigninthrottle.h"

#include <thread>

namespace {

class CloudServerThrottle : public CloudServerFixture
{
protected:
    // The values are pasted into the JSON unescaped, so they must not contain quotes or
    // backslashes.
    httplib::Result attempt(const std::string& account, const std::string& password)
    {
        const std::string body
            = R"({"account":")" + account + R"(","password":")" + password + "\"}";
        return client()->Post("/api/signin", body, "application/json");
    }
    // The status, and for a 429 the Retry-After seconds after a slash: "429/30".
    std::string outcome(const std::string& account, const std::string& password)
    {
        const auto result = attempt(account, password);
        if (!result)
            return "no answer";
        std::string text = std::to_string(result->status);
        if (result->status == 429) {
            EXPECT_EQ(parsed(result->body)["error"].asString(), "tooManyAttempts");
            // The seconds left become part of the compared text, so a lock-out of the wrong length
            // fails as clearly as a wrong status.
            text += "/" + result->get_header_value("Retry-After");
        }
        return text;
    }
};

TEST_F(CloudServerThrottle, GuessingLocksTheAccountOutForLongerEachTime)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(outcome("alice", "guess"), "401") << "failure " << i + 1;
    // Each lock-out doubles, up to five minutes; a single failure after one ends starts the next.
    const std::int64_t locks[] = { 30, 60, 120, 240, 300, 300 };
    // In the first round both attempts are refused with 30 seconds left, 29 seconds later one is
    // left, and after one more the lock is over. A single wrong guess then answers 401 and starts
    // the 60 seconds of the next round.
    for (std::size_t round = 0; round < std::size(locks); ++round) {
        const std::int64_t lock = locks[round];
        EXPECT_EQ(outcome("alice", "guess"), "429/" + std::to_string(lock));
        EXPECT_EQ(outcome("alice", "alice-pw"), "429/" + std::to_string(lock))
            << "the right password is refused during the lock-out, unchecked";
        advanceClock(lock - 1);
        // Exactly one second left also shows that attempts refused during a lock-out do not extend
        // it.
        EXPECT_EQ(outcome("alice", "alice-pw"), "429/1");
        advanceClock(1);
        // The last round ends without a guess, so that the right password below meets no new
        // lock-out.
        if (round + 1 < std::size(locks)) {
            EXPECT_EQ(outcome("alice", "guess"), "401");
        }
    }
    EXPECT_EQ(outcome("alice", "alice-pw"), "200") << "the lock-out ends";
    EXPECT_EQ(outcome("alice", "guess"), "401") << "and a sign-in forgets the failures";
}

TEST_F(CloudServerThrottle, OneAccountsLockOutLeavesTheOthersAlone)
{
    // Five failures start the lock-out and the sixth attempt already runs into it. That is well
    // below the 20 failures at which the shared address would be locked, so Bob still gets in.
    for (int i = 0; i < 6; ++i)
        attempt("alice", "guess");
    EXPECT_EQ(outcome("alice", "alice-pw").substr(0, 3), "429");
    EXPECT_EQ(outcome("bob", "bob-pw"), "200");
}

TEST_F(CloudServerThrottle, AnAddressGuessingAtManyAccountsIsLockedOut)
{
    // Each name is used once, so no account comes near its own limit of five; only the address
    // gathers all 20 failures.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(outcome("made-up-" + std::to_string(i), "guess"), "401") << i;
    EXPECT_EQ(outcome("bob", "bob-pw"), "429/30") << "every account from that address";
    advanceClock(30);
    EXPECT_EQ(outcome("bob", "bob-pw"), "200");
}

TEST_F(CloudServerThrottle, GuessesSentAllAtOnceAreHeldToTheSameBound)
{
    constexpr int kGuesses = 16;
    std::vector<int> statuses(kGuesses, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kGuesses; ++i) {
        threads.emplace_back([this, &statuses, i] {
            const auto result = attempt("alice", "guess");
            // 0 stands for no answer and fits neither count below, so a lost request fails the
            // test.
            statuses[i] = result ? result->status : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Exactly five, though all the guesses may be under way together: an attempt has to count when
    // it is admitted, not after its password was checked.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kGuesses - 5);
}

TEST(SignInThrottle, MadeUpNamesNeitherGrowTheTablesNorPushOutALockOut)
{
    KSignInThrottle::Policy policy;
    policy.maxEntries = 64;
    KSignInThrottle throttle(policy);
    const std::int64_t now = 1000;
    // admit() returns the seconds still locked, 0 when the attempt may go on. Calling it is enough
    // to count a failure, so this loop uses up the free ones and locks the account.
    for (int i = 0; i < policy.freeAccountFailures; ++i)
        EXPECT_FALSE(throttle.admit("alice", "10.0.0.1", now));
    for (int i = 0; i < 10000; ++i) {
        // Account and address differ in every round, which brings 20,000 new keys in all against a
        // bound of 128 below.
        const std::string n = std::to_string(i);
        throttle.admit("made-up-" + n, "10.1." + std::to_string(i / 250) + "." + n, now + 1);
    }
    EXPECT_LE(throttle.entryCount(), 2 * policy.maxEntries);
    // Another address is used, so only the lock of the account itself can refuse. It began at 1000
    // and is asked about at 1001, hence one second less.
    EXPECT_EQ(throttle.admit("alice", "10.0.0.2", now + 1), policy.firstLockSeconds - 1);
}

} // namespace
