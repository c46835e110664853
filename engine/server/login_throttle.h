// Failed logins slowed per client address, for both listeners of a server
// (TLoginDelays). After the free failures each login from the address waits
// for its turn before its password is checked, the right one too, and each
// further failure puts the next turn further off; logins that wait at once
// take their turns one after another, so more connections do not buy more
// tries. A success, or a quiet ForgetMs, forgets the address.
//
// The failures of an address from its first until it is forgotten, or for
// at most ForgetMs, are one burst: only its first failure is logged.
//
// Times are the current clock's (rtl::CurrentClock()); the caller waits for
// its turn itself, holding no lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/server/server_limits.h"

namespace engine {

class TLoginThrottle {
public:
    explicit TLoginThrottle(const TLoginDelays &Delays) : FDelays(Delays) {}

    // When a login from Address may be checked, in the clock's Unix
    // milliseconds: now, or the address's next turn, which it takes.
    int64_t Turn(const std::string &Address);
    // A login from Address failed; true when the failure opens a burst.
    bool Failed(const std::string &Address);
    // A login from Address succeeded.
    void Succeeded(const std::string &Address);
    // The addresses remembered now.
    size_t AddressCount() const;

private:
    struct TEntry {
        uint32_t Failures = 0;
        int64_t NextTurn = 0;
        int64_t LastFailure = 0;
        int64_t BurstStart = 0;
    };
    // The pause after Failures failures (at least the free ones).
    int64_t Delay(uint32_t Failures) const;
    // The address's entry, nullptr when it has none or was forgotten.
    TEntry *Find(const std::string &Address, int64_t Now);
    // Room for one more address: the forgotten ones go, then the one quiet
    // for longest.
    void MakeRoom(int64_t Now);

    const TLoginDelays FDelays;
    mutable std::mutex FSection;
    std::unordered_map<std::string, TEntry> FEntries;
};

} // namespace engine
