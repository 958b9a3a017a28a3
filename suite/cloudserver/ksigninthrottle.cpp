/*
 * Limits sign-in attempts with two tables, one keyed by account and one by client address, both
 * under one mutex. Each attempt starts with admit(), which counts it as a failure at once, and
 * succeeded() takes that count back when the sign-in works. The caller passes in the time in
 * seconds, so all calls need to use the same clock.
 */
#include "cloudserver/ksigninthrottle.h"

#include <algorithm>

namespace {

using Lock = std::lock_guard<std::mutex>;

} // namespace

KSignInThrottle::KSignInThrottle()
    : KSignInThrottle(Policy())
{ }

KSignInThrottle::KSignInThrottle(Policy policy)
    : m_policy(policy)
{ }

std::optional<std::int64_t> KSignInThrottle::admit(
    const std::string& account, const std::string& address, std::int64_t now)
{
    const Lock lock(m_mutex);
    const auto accountLeft = lockLeft(m_accounts, account, now);
    const auto addressLeft = lockLeft(m_addresses, address, now);
    // Both tables are checked before either is changed, so a refused attempt adds no failure and
    // does not lengthen a lock. The longer of the two waits is returned.
    if (accountLeft || addressLeft)
        return std::max(accountLeft.value_or(0), addressLeft.value_or(0));
    countFailure(m_accounts, account, m_policy.freeAccountFailures, now);
    countFailure(m_addresses, address, m_policy.freeAddressFailures, now);
    return std::nullopt;
}

void KSignInThrottle::succeeded(
    const std::string& account, const std::string& address, std::int64_t now)
{
    const Lock lock(m_mutex);
    m_accounts.erase(account);
    const auto entry = m_addresses.find(address);
    if (entry == m_addresses.end())
        return;
    // Undo this attempt's count and the lock it set: this attempt was let in, so any lock that
    // runs now was set by attempts still under way, and the next failure sets it again.
    --entry->second.failures;
    if (entry->second.lockedUntil > now)
        entry->second.lockedUntil = 0;
    if (entry->second.failures <= 0)
        m_addresses.erase(entry);
}

std::size_t KSignInThrottle::entryCount() const
{
    const Lock lock(m_mutex);
    return m_accounts.size() + m_addresses.size();
}

std::optional<std::int64_t> KSignInThrottle::lockLeft(
    const Table& table, const std::string& key, std::int64_t now)
{
    const auto entry = table.find(key);
    if (entry == table.end() || entry->second.lockedUntil <= now)
        return std::nullopt;
    return entry->second.lockedUntil - now;
}

void KSignInThrottle::countFailure(
    Table& table, const std::string& key, int freeFailures, std::int64_t now)
{
    auto found = table.find(key);
    if (found != table.end() && isForgotten(found->second, now)) {
        table.erase(found);
        found = table.end();
    }
    if (found == table.end()) {
        // Room is made only for a new key and before it goes in, so the insertion does not take
        // the table past maxEntries.
        makeRoom(table, now);
        found = table.emplace(key, Entry {}).first;
    }
    Entry& entry = found->second;
    ++entry.failures;
    entry.lastFailure = now;
    // The attempt that reaches the bound is itself let in and sets the lock for those after it:
    // with 5 free failures, a fifth attempt at 100 locks until 130, and one at 110 is told 20
    // seconds.
    if (entry.failures >= freeFailures)
        entry.lockedUntil = now + lockSeconds(entry.failures, freeFailures);
}

std::int64_t KSignInThrottle::lockSeconds(int failures, int freeFailures) const
{
    // With 5 free failures, counts of 5, 6, 7 and 8 give 30, 60, 120 and 240 seconds; a count of 9
    // reaches 480 and is cut to 300. The loop ends once the longest lock is reached, so a huge
    // count cannot overflow.
    std::int64_t seconds = m_policy.firstLockSeconds;
    for (int i = freeFailures; i < failures && seconds < m_policy.longestLockSeconds; ++i)
        seconds *= 2;
    return std::min(seconds, m_policy.longestLockSeconds);
}

bool KSignInThrottle::isForgotten(const Entry& entry, std::int64_t now) const
{
    // An entry that last failed at 100 and is locked until 130 is forgotten from 1030 on, with a
    // memory of 900 seconds.
    return now >= std::max(entry.lastFailure, entry.lockedUntil) + m_policy.memorySeconds;
}

void KSignInThrottle::makeRoom(Table& table, std::int64_t now)
{
    if (table.size() < m_policy.maxEntries)
        return;
    for (auto entry = table.begin(); entry != table.end();) {
        if (isForgotten(entry->second, now))
            entry = table.erase(entry);
        else
            ++entry;
    }
    if (table.size() < m_policy.maxEntries)
        return;
    // Still full of live entries: the one that matters least goes, an unlocked one before a
    // locked one, and the one failed longest ago among those.
    const auto quietest = std::min_element(
        table.begin(), table.end(), [now](const Table::value_type& a, const Table::value_type& b) {
            const bool aLocked = a.second.lockedUntil > now;
            const bool bLocked = b.second.lockedUntil > now;
            if (aLocked != bLocked)
                return !aLocked;
            return a.second.lastFailure < b.second.lastFailure;
        });
    table.erase(quietest);
}
