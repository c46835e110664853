// A statement on the session tests' folder, with its main query, a parser set
// at a text, tables made through a cursor, and two tables that share column
// names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../sessions/session_fixture.h"
#include "engine/cursors/data_cursor.h"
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

// A table as a cursor creates it; fields are numbered in their order.
struct SqlTable {
    std::vector<TFieldDefinition> Fields;
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};
    int32_t LastAutoIncID = 0;
};
// Code (integer, the primary key) and Name (string of 20).
SqlTable StockTable();

class SqlTest : public SessionTest {
protected:
    void SetUp() override;
    void TearDown() override;

    TQueryStatement &Statement() { return *FStatement; }
    TDataQuery &Query() { return FStatement->DataQuery(); }
    // The statement's parser at the first token of Text, under the context
    // of a SELECT.
    TExpressionParser &Begin(std::string_view Text);

    // A fresh statement whose main query has parsed Text (errors propagate).
    TDataQuery &ParseStatement(std::string_view Text);

    // A closed cursor of the folder's database naming the table.
    std::unique_ptr<TDataCursor> NewCursor(const std::string &Name, bool Exclusive = false);
    // An open cursor on the table, kept until the test ends.
    TDataCursor &OpenKept(const std::string &Name, bool Exclusive = false);
    // Creates the table through an exclusive cursor, with one record per
    // code: field 1 the code, an integer field 2 the code % 3.
    void CreateTable(const std::string &Name, SqlTable Table, const std::vector<int32_t> &Codes = {});
    // Appends a record per code as CreateTable does.
    static void AppendCodes(TDataCursor &Cursor, const std::vector<int32_t> &Codes);

    // "customer" (Code, Name, City) with 3 records and "orders" (Code,
    // Customer, Name, Total) with 5, as the query's source tables c and o,
    // opened read-only.
    void TwoTables();

    std::vector<std::unique_ptr<TDataCursor>> FCursors;
    std::unique_ptr<TQueryStatement> FStatement;
};

} // namespace engine::testing
