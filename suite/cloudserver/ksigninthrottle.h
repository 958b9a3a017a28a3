#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Counts failed sign-ins per account and per client address and locks either out for a while
// once it has failed too often, twice as long after each further failure. Attempts are counted
// when they start, so that guesses sent all at once are held to the same bound. Both tables are
// bounded: an attacker making up account names or addresses pushes out the quietest entries,
// never the locked ones first.
class KSignInThrottle
{
public:
    struct Policy
    {
        int freeAccountFailures = 5;
        // Higher: the people behind one address share it, and an address guessing at many
        // accounts is caught by this bound all the same.
        int freeAddressFailures = 20;
        std::int64_t firstLockSeconds = 30;
        std::int64_t longestLockSeconds = 300;
        // Failures are forgotten this long after the last one (or after the lock-out ends).
        std::int64_t memorySeconds = 900;
        std::size_t maxEntries = 4096;
    };

    KSignInThrottle();
    explicit KSignInThrottle(Policy policy);

    // Nothing when the attempt may go ahead (and is counted as a failure until succeeded() says
    // otherwise); else the seconds until the lock-out ends.
    std::optional<std::int64_t> admit(
        const std::string& account, const std::string& address, std::int64_t now);
    // The account's failures are forgotten; the address keeps its others, so that signing in to
    // an account of one's own does not reset guessing at another's.
    void succeeded(const std::string& account, const std::string& address, std::int64_t now);

    std::size_t entryCount() const;

private:
    struct Entry
    {
        int failures = 0;
        std::int64_t lockedUntil = 0;
        std::int64_t lastFailure = 0;
    };
    using Table = std::map<std::string, Entry>;

    static std::optional<std::int64_t> lockLeft(
        const Table& table, const std::string& key, std::int64_t now);
    void countFailure(Table& table, const std::string& key, int freeFailures, std::int64_t now);
    std::int64_t lockSeconds(int failures, int freeFailures) const;
    bool isForgotten(const Entry& entry, std::int64_t now) const;
    void makeRoom(Table& table, std::int64_t now);

    const Policy m_policy;
    mutable std::mutex m_mutex;
    Table m_accounts;
    Table m_addresses;
};
