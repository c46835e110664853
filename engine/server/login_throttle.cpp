/*
 * Works out when a login from an address may be checked, and keeps the failure counts that decide
 * it. A caller asks Turn, waits until the time returned, checks the password and reports to Failed
 * or Succeeded; Failed raises the count and pushes NextTurn off, Succeeded drops the entry. Old
 * entries go lazily, when Find meets them or MakeRoom needs space.
 */
#include "engine/server/login_throttle.h"

#include <algorithm>

#include "platform/rtl/clock.h"

namespace engine {

int64_t TLoginThrottle::Delay(uint32_t Failures) const {
    // With 3 free failures and FirstMs 1000, the third failure gives 1000 ms, the fourth 2000 and
    // the fifth 4000, up to MaxMs; the cap of 31 bounds the shift.
    const uint32_t doublings = std::min<uint32_t>(Failures - FDelays.FreeFailures, 31);
    return std::min<int64_t>(int64_t(FDelays.FirstMs) << doublings, FDelays.MaxMs);
}

TLoginThrottle::TEntry *TLoginThrottle::Find(const std::string &Address, int64_t Now) {
    auto found = FEntries.find(Address);
    if (found == FEntries.end())
        return nullptr;
    if (Now - found->second.LastFailure >= FDelays.ForgetMs) {
        FEntries.erase(found);
        return nullptr;
    }
    return &found->second;
}

void TLoginThrottle::MakeRoom(int64_t Now) {
    if (FEntries.size() < FDelays.MaxAddresses)
        return;
    std::erase_if(FEntries, [&](const auto &Entry) { return Now - Entry.second.LastFailure >= FDelays.ForgetMs; });
    if (FEntries.size() < FDelays.MaxAddresses || FEntries.empty())
        return;
    FEntries.erase(std::min_element(FEntries.begin(), FEntries.end(), [](const auto &A, const auto &B) {
        return A.second.LastFailure < B.second.LastFailure;
    }));
}

int64_t TLoginThrottle::Turn(const std::string &Address) {
    const int64_t now = rtl::CurrentClock().NowUnixMs();
    std::lock_guard guard(FSection);
    TEntry *entry = Find(Address, now);
    if (entry == nullptr || entry->Failures < FDelays.FreeFailures)
        return now;
    const int64_t turn = std::max(now, entry->NextTurn);
    // A login waiting meanwhile comes a pause later.
    entry->NextTurn = turn + Delay(entry->Failures);
    return turn;
}

bool TLoginThrottle::Failed(const std::string &Address) {
    const int64_t now = rtl::CurrentClock().NowUnixMs();
    std::lock_guard guard(FSection);
    TEntry *entry = Find(Address, now);
    // Find has already dropped a quiet address, so the second test is for one that keeps failing:
    // its burst restarts while its count goes on.
    const bool opens = entry == nullptr || now - entry->BurstStart >= FDelays.ForgetMs;
    if (entry == nullptr) {
        MakeRoom(now);
        entry = &FEntries[Address];
    }
    if (opens)
        entry->BurstStart = now;
    ++entry->Failures;
    entry->LastFailure = now;
    if (entry->Failures >= FDelays.FreeFailures)
        entry->NextTurn = std::max(entry->NextTurn, now + Delay(entry->Failures));
    return opens;
}

void TLoginThrottle::Succeeded(const std::string &Address) {
    std::lock_guard guard(FSection);
    FEntries.erase(Address);
}

size_t TLoginThrottle::AddressCount() const {
    std::lock_guard guard(FSection);
    return FEntries.size();
}

} // namespace engine
