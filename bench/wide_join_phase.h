// A wide join beside the purchasing workload: six tables of 92 to 129 rows
// joined in a chain by equalities, each narrowed by a condition of its own
// (IN lists and ORs over columns no index serves), about 7,000 rows in all.
// Each side loads the tables once into a database of its own, untimed (the
// engine's left with its private folder as after its first result); the
// phase prepares the join and runs it twice, summing the rows' keys. The
// time follows the rows the join produces only when each table's condition
// applies before the tables after it join.
#pragma once

#include <memory>
#include <string>

#include "cursor_workload.h"

namespace bench {

class WideJoinSide {
public:
    virtual ~WideJoinSide() = default;
    // Hits count the rows, the checksum sums their keys, each table's
    // weighted by its place.
    virtual PhaseResult Join(const Workload &Work) = 0;
    virtual int64_t CacheBytes() = 0;
    // The join's plan.
    virtual std::string Notes() = 0;
};

// The tables, made in Folder.
void LoadWideJoinEngine(const std::string &Folder);
void LoadWideJoinSqlite(const std::string &Folder);
std::unique_ptr<WideJoinSide> MakeWideJoinEngine(const std::string &Folder);
std::unique_ptr<WideJoinSide> MakeWideJoinSqlite(const std::string &Folder);

} // namespace bench
