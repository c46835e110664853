// The purchasing workload as queries: what the SQL benchmark asks of SQLite
// and of the engine's SQL statements over the database the cursor
// benchmark's loader made. Each query is prepared once per phase and run
// with new parameter values; both sides answer the same hits and checksums.
#pragma once

#include <memory>
#include <string>

#include "cursor_workload.h"

namespace bench {

class QuerySide {
public:
    virtual ~QuerySide() = default;
    // The price of each code looked up, and of each bar code (mostly
    // misses).
    virtual PhaseResult LookUpCodes(const Workload &Work) = 0;
    virtual PhaseResult LookUpBarCodes(const Workload &Work) = 0;
    // Stock × cost over each range of codes.
    virtual PhaseResult SumRanges(const Workload &Work) = 0;
    // Per product, the count of its purchase items and the sum of their
    // quantity × cost. Hits sum product code × count, so that rows grouped
    // wrongly show; the checksum sums the sums.
    virtual PhaseResult GroupItems(const Workload &Work) = 0;
    // The purchase items of each range of purchases joined to their
    // products through the product key: quantity × price summed.
    virtual PhaseResult JoinItems(const Workload &Work) = 0;
    // Stock and cost of each product named, set by code between a
    // transaction's start and its commit, made durable before it returns.
    virtual PhaseResult UpdateStock(const Workload &Work) = 0;
    virtual int64_t CacheBytes() = 0;
    // How the side ran the last phase's queries: each one's plan, and the
    // form of its result where the side has a choice. Read after the phase,
    // untimed.
    virtual std::string Notes() = 0;
};

// SQLite over the folder its loader filled, and the engine's statements over
// the folder the engine's loader filled.
std::unique_ptr<QuerySide> MakeSqliteQuerySide(const std::string &Folder);
std::unique_ptr<QuerySide> MakeStatementSide(const std::string &Folder);

} // namespace bench
