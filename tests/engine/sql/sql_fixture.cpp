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

void SqlTest::SetUp() {
    CursorTest::SetUp();
    FStatement = std::make_unique<TQueryStatement>(Database());
}

void SqlTest::TearDown() {
    FStatement.reset();
    CursorTest::TearDown();
}

TExpressionParser &SqlTest::Begin(std::string_view Text) {
    TExpressionParser &parser = FStatement->Parser();
    FStatement->SetErrorContext("SELECT SQL statement");
    parser.SetExpression(Text, 1, 1);
    parser.NextToken();
    return parser;
}

void SqlTest::TwoTables() {
    TableDescription customer;
    customer.Fields = Numbered({Field("Code", dtInteger), Field("Name", dtString, 20), Field("City", dtString, 20)});
    customer.Indexes[0].KeyFields[0] = 1;
    Create("customer", customer);
    TableDescription orders;
    orders.Fields = Numbered(
        {Field("Code", dtInteger), Field("Customer", dtInteger), Field("Name", dtString, 20), Field("Total", dtFloat)});
    orders.Indexes[0].KeyFields[0] = 1;
    Create("orders", orders);
    for (const char *name : {"customer", "orders"}) {
        std::unique_ptr<TDataCursor> cursor = NewCursor(name, true);
        cursor->OpenCursor();
        int count = std::string(name) == "customer" ? 3 : 5;
        std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
        for (int32_t code = 1; code <= count; ++code) {
            cursor->InitRecord(record.data());
            cursor->PutField(1, record.data(), &code);
            cursor->AppendRecord(record.data(), false, true, false, false, false);
        }
    }
    for (auto [name, alias] : {std::pair{"customer", "c"}, std::pair{"orders", "o"}}) {
        TSourceTable &table = Query().AddSourceTable();
        table.SetTableName(name);
        table.SetAliasName(alias);
        table.Open(0, false);
    }
}

} // namespace engine::testing
