/*
 * Merges the request families' entries into one table sorted by code and finds codes in it by
 * binary search. The table is built on the first lookup and shared unchanged by later ones.
 */
#include "engine/server/request_dispatch.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

namespace {

using TFamily = std::span<const TRequestEntry> (*)();

constexpr TFamily RequestFamilies[] = {SessionRequests,    DatabaseRequests,    CursorRequests,   RecordBlockRequests,
                                       BlobFilterRequests, MaintenanceRequests, StatementRequests};

// Every family's entries sorted by code; a code listed twice is a mistake
// of the tree and stops the first request.
std::vector<TRequestEntry> BuildTable() {
    std::vector<TRequestEntry> table;
    for (TFamily family : RequestFamilies) {
        std::span<const TRequestEntry> entries = family();
        table.insert(table.end(), entries.begin(), entries.end());
    }
    std::sort(table.begin(), table.end(),
              [](const TRequestEntry &A, const TRequestEntry &B) { return A.Code < B.Code; });
    // Sorting has put equal codes side by side, so comparing neighbours is enough to find a
    // duplicate.
    for (size_t i = 1; i < table.size(); ++i)
        if (table[i].Code == table[i - 1].Code)
            throw std::logic_error("request " + std::to_string(table[i].Code) + " has two handlers");
    return table;
}

} // namespace

const TRequestEntry *FindRequestEntry(uint16_t Code) {
    // If BuildTable throws, the static stays uninitialised and the next lookup builds again.
    static const std::vector<TRequestEntry> Table = BuildTable();
    auto found = std::lower_bound(Table.begin(), Table.end(), Code,
                                  [](const TRequestEntry &Entry, uint16_t Value) { return Entry.Code < Value; });
    // lower_bound gives the first code not below the one sought: with codes 10 and 30, 20 lands on
    // 30 and the equality test makes it nullptr.
    return found != Table.end() && found->Code == Code ? &*found : nullptr;
}

} // namespace engine
