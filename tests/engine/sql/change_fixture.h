// Data changes over a table of many rows: "big", with k 1..Rows (the primary
// key), v = k (a unique index) and a pad column p, and statements run on it
// from their text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "statement_fixture.h"

namespace engine::testing {

class ChangeTest : public StatementTest {
protected:
    void TearDown() override;

    void MakeBig(int32_t Rows);
    // Prepares and executes Sql on the fixture's session.
    void Run(std::string_view Sql);
    // The same; the error it raised.
    RaisedError RunFailing(std::string_view Sql);
    // COUNT(*) of big with a WHERE clause (" WHERE ...") or none.
    std::string Count(std::string_view Where = "");
};

} // namespace engine::testing
