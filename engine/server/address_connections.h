// The connections each client address holds at once on both listeners of a
// server, kept within the configured limit (TClientLimits).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace engine {

class TAddressConnections {
public:
    // Counts one more connection of Address; false, counting nothing, when
    // the address holds Limit already (0: no limit). FirstRefusal is set for
    // the first refusal since the address last had a connection accepted,
    // so that a flood of them is logged once.
    bool Enter(const std::string &Address, uint16_t Limit, bool &FirstRefusal);
    void Leave(const std::string &Address);
    uint32_t Count(const std::string &Address) const;

private:
    struct TEntry {
        uint32_t Connections = 0;
        bool Refused = false;
    };
    mutable std::mutex FSection;
    // Only addresses that hold a connection.
    std::unordered_map<std::string, TEntry> FEntries;
};

} // namespace engine
