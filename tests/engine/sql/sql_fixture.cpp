/*
 * Builds the tables, cursors and parsed queries that SQL tests run on, over the database of the
 * session fixture. Tables are made and filled through engine cursors, not through SQL text, so a
 * parser test does not depend on the statements it checks. The statement in FStatement supplies
 * the parser and main query that the helpers hand out by reference, so replacing it ends the use
 * of those references. Tear-down lets go of the statement and the kept cursors before the session
 * under them.
 */
#include "sql_fixture.h"

namespace engine::testing {

TExpToken *ParseTextTree(std::string_view Text) {
    TExpressionParser parser;
    parser.FErrorContext = "test";
    parser.SetExpression(Text, 1, 1);
    parser.NextToken();
    return parser.ParseExpression1(
        {pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier});
}

SqlTable StockTable() {
    SqlTable table;
    table.Fields = {Field("Code", dtInteger), Field("Name", dtString, 20)};
    // Key fields are numbered from 1, so this puts Code in the first index slot. IndexCount stays
    // 0, as that slot is the primary key's and is not counted.
    table.Indexes[0].KeyFields[0] = 1;
    return table;
}

void SqlTest::SetUp() {
    SessionTest::SetUp();
    FStatement = std::make_unique<TQueryStatement>(Database());
}

void SqlTest::TearDown() {
    FStatement.reset();
    FCursors.clear();
    SessionTest::TearDown();
}

TExpressionParser &SqlTest::Begin(std::string_view Text) {
    TExpressionParser &parser = FStatement->Parser();
    FStatement->SetErrorContext("SELECT SQL statement");
    parser.SetExpression(Text, 1, 1);
    parser.NextToken();
    return parser;
}

TDataQuery &SqlTest::ParseStatement(std::string_view Text) {
    // References taken from an earlier statement must not be used after this.
    FStatement = std::make_unique<TQueryStatement>(Database());
    TExpressionParser &parser = FStatement->Parser();
    parser.SetExpression(Text, 1, 1);
    parser.NextToken();
    FStatement->DataQuery().ParseQuery(parser, nullptr);
    return FStatement->DataQuery();
}

std::unique_ptr<TDataCursor> SqlTest::NewCursor(const std::string &Name, bool Exclusive) {
    auto cursor = std::make_unique<TDataCursor>(Database());
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    return cursor;
}

TDataCursor &SqlTest::OpenKept(const std::string &Name, bool Exclusive) {
    // The vector holds pointers, so the cursor returned stays in place when later calls make the
    // vector grow.
    FCursors.push_back(NewCursor(Name, Exclusive));
    FCursors.back()->OpenCursor();
    return *FCursors.back();
}

void SqlTest::CreateTable(const std::string &Name, SqlTable Table, const std::vector<int32_t> &Codes) {
    for (size_t i = 0; i < Table.Fields.size(); ++i)
        Table.Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    std::unique_ptr<TDataCursor> cursor = NewCursor(Name, true);
    cursor->CreateTable(0, 1, 2, false, "", "", 1024, 512, Table.LastAutoIncID, nullptr, {}, {}, false, Table.Fields,
                        Table.IndexCount, Table.Indexes, false);
    // Without codes the table is left empty and the cursor is never opened.
    if (Codes.empty())
        return;
    cursor->OpenCursor();
    AppendCodes(*cursor, Codes);
}

void SqlTest::AppendCodes(TDataCursor &Cursor, const std::vector<int32_t> &Codes) {
    std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
    // The count is tested first, so a one-field table is not asked for field 2. With codes 1 to 5,
    // orders gets 1, 2, 0, 1, 2 in Customer, while customer, whose field 2 is a string, gets its
    // key alone.
    const bool second = Cursor.FieldCount() >= 2 && Cursor.GetFieldDefinition(2)->DataType == dtInteger;
    for (int32_t code : Codes) {
        Cursor.InitRecord(record.data());
        Cursor.PutField(1, record.data(), &code);
        int32_t rest = code % 3;
        if (second)
            Cursor.PutField(2, record.data(), &rest);
        Cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
}

void SqlTest::TwoTables() {
    SqlTable customer;
    customer.Fields = {Field("Code", dtInteger), Field("Name", dtString, 20), Field("City", dtString, 20)};
    customer.Indexes[0].KeyFields[0] = 1;
    CreateTable("customer", customer, {1, 2, 3});
    SqlTable orders;
    orders.Fields = {Field("Code", dtInteger), Field("Customer", dtInteger), Field("Name", dtString, 20),
                     Field("Total", dtFloat)};
    orders.Indexes[0].KeyFields[0] = 1;
    CreateTable("orders", orders, {1, 2, 3, 4, 5});
    for (auto [name, alias] : {std::pair{"customer", "c"}, std::pair{"orders", "o"}}) {
        TSourceTable &table = Query().AddSourceTable();
        table.SetTableName(name);
        table.SetAliasName(alias);
        table.Open(0, false);
    }
}

} // namespace engine::testing
