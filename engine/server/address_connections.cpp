/*
 * Keeps a count of open connections for each client address, with one mutex around the whole map.
 * Leave belongs after an Enter that returned true: a refused Enter counted nothing, so leaving
 * after it would take away the place of another connection from that address.
 */
#include "engine/server/address_connections.h"

namespace engine {

bool TAddressConnections::Enter(const std::string &Address, uint16_t Limit, bool &FirstRefusal) {
    std::lock_guard guard(FSection);
    TEntry &entry = FEntries[Address];
    FirstRefusal = false;
    // With a limit of 2 and two connections held, a third attempt is refused with FirstRefusal
    // true and a fourth with false. A new entry starts at 0, below any limit that is set, so a
    // refusal never leaves an empty entry behind.
    if (Limit != 0 && entry.Connections >= Limit) {
        FirstRefusal = !entry.Refused;
        entry.Refused = true;
        return false;
    }
    ++entry.Connections;
    entry.Refused = false;
    return true;
}

void TAddressConnections::Leave(const std::string &Address) {
    std::lock_guard guard(FSection);
    auto found = FEntries.find(Address);
    // An unknown address is ignored, which keeps the unsigned count from going below zero.
    if (found != FEntries.end() && --found->second.Connections == 0)
        FEntries.erase(found);
}

uint32_t TAddressConnections::Count(const std::string &Address) const {
    std::lock_guard guard(FSection);
    auto found = FEntries.find(Address);
    return found == FEntries.end() ? 0 : found->second.Connections;
}

} // namespace engine
