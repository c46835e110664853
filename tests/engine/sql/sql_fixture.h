// A statement on the cursor tests' folder, with its main query, a parser set
// at a text, and two tables that share column names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "../cursors/cursor_fixture.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace engine::testing {

// What an engine error carried, or Raised false.
struct RaisedError {
    bool Raised = false;
    unsigned Code = 0;
    std::string Message;
    unsigned Line = 0;
    unsigned Column = 0;
};

template <typename Action> RaisedError ErrorOf(Action &&Run) {
    try {
        Run();
    } catch (const EDUVUZOEngineError &e) {
        return {true, e.ErrorCode(), e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn()};
    }
    return {};
}

// A tree of Text from a parser of its own (every option allowed); the
// caller owns it.
TExpToken *ParseTextTree(std::string_view Text);

class SqlTest : public CursorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    TQueryStatement &Statement() { return *FStatement; }
    TDataQuery &Query() { return FStatement->DataQuery(); }
    // The statement's parser at the first token of Text, under the context
    // of a SELECT.
    TExpressionParser &Begin(std::string_view Text);

    // "customer" (Code, Name, City) with 3 records and "orders" (Code,
    // Customer, Name, Total) with 5, as the query's source tables c and o,
    // opened read-only.
    void TwoTables();

    std::unique_ptr<TQueryStatement> FStatement;
};

} // namespace engine::testing
