// Joined statements run from their text to their candidate rows: tables
// made with chosen columns, indexes and rows (NULLs included), a statement
// parsed, its tables opened, the joins and WHERE prepared and the candidate
// rows read as the key of each table in FROM order ("-" for an outer miss).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sql_fixture.h"

namespace engine::testing {

// NULL, an integer, a float or a text; a DATE column takes "yyyy-mm-dd".
using JoinValue = std::variant<std::monostate, int32_t, double, std::string>;

struct JoinColumn {
    std::string Name;
    uint8_t DataType = dtInteger;
    uint16_t Length = 0;
    // A secondary index of its own (not unique).
    bool Indexed = false;
};

// Column 1 is "k", the unique primary key; Rows hold the other columns.
struct JoinTable {
    std::string Name;
    std::vector<JoinColumn> Columns;
    std::vector<std::vector<JoinValue>> Rows;
};

// One candidate row: the key of every table in FROM order, "-" for a miss.
using KeyRow = std::vector<std::string>;

// The day number of an ISO date, 0001-01-01 being day 1.
int32_t DayNumber(std::string_view IsoDate);

class JoinTest : public SqlTest {
protected:
    // Creates the table: key k = 1, 2, ... for the rows in order.
    void MakeTable(const JoinTable &Table);
    // Parses Text, opens its tables and prepares its joins and WHERE.
    TDataQuery &Prepare(std::string_view Text, bool Plan = false);
    // Runs the prepared query's candidate rows (from the last one back
    // when Backward), sorted.
    std::vector<KeyRow> Candidates(TDataQuery &Query, bool Backward = false);
    // Prepare and run.
    std::vector<KeyRow> Rows(std::string_view Text);
    // The plan lines of the last execution joined by "\n"; inside an entry
    // CR LF becomes a space and runs of spaces one.
    std::string PlanText();
};

} // namespace engine::testing
