/*
 * Checks how a parsed query resolves names to source tables, source columns and result columns,
 * and what its verify calls write into an expression tree. The fixture builds a two-table query
 * and keeps a pointer to each source table, so results are compared by identity. Tests either call
 * the find methods directly, or parse a text into a tree, verify it, and read the data source,
 * field number, alias and type left in its tokens. Conditions that cannot be resolved, or are not
 * boolean, must raise.
 */
#include <gtest/gtest.h>

#include <string>

#include "sql_fixture.h"

namespace engine::testing {
namespace {

class Lookups : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        TwoTables();
        // Borrowed pointers: the query's FSourceTables owns both tables, and their order there
        // matters, as an empty alias resolves to the first.
        Customer = Query().FSourceTables[0].get();
        Orders = Query().FSourceTables[1].get();
    }
    TSourceTable *Customer = nullptr;
    TSourceTable *Orders = nullptr;
};

// A table with a correlation name answers to that name in either case, and no longer to its own:
// "O" is found, "orders" is not.
TEST_F(Lookups, SourceTablesAndTheirColumns) {
    EXPECT_EQ(Query().FindSourceTable(""), Customer);
    EXPECT_EQ(Query().FindSourceTable("O"), Orders);
    EXPECT_EQ(Query().FindSourceTable("orders"), nullptr);
    // Without an alias the first table that has the column wins: Name is column 2 of c although o
    // has one too, while total is reached in o as column 4. A star gives the table with number 0;
    // an empty column gives the table only when WholeTable is set.
    struct Case {
        const char *Alias, *Column;
        bool WholeTable;
        char Table; // 'c', 'o', or '-' for none
        int Number;
    } cases[] = {
        {"", "Name", false, 'c', 2}, {"o", "Name", false, 'o', 3},  {"", "total", false, 'o', 4},
        {"", "Nope", false, '-', 0}, {"c", "Total", false, '-', 0}, {"z", "Code", false, '-', 0},
        {"o", "*", false, 'o', 0},   {"", "*", false, 'c', 0},      {"", "", true, 'c', 0},
        {"", "", false, '-', 0},     {"O", "", true, 'o', 0},       {"c", "customer", false, '-', 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Alias) + "." + c.Column);
        // Starts at a value no case expects, so a failed lookup must itself set the number to 0.
        std::uint16_t number = 99;
        TSourceTable *found = Query().FindSourceField(c.Alias, c.Column, number, c.WholeTable);
        EXPECT_EQ(found, c.Table == 'c' ? Customer : c.Table == 'o' ? Orders : nullptr);
        EXPECT_EQ(number, c.Number);
    }
}

TEST_F(Lookups, AQueryWithoutTablesAnswersNone) {
    TQueryStatement statement(Database());
    TDataQuery &empty = statement.DataQuery();
    std::uint16_t number = 7;
    EXPECT_EQ(empty.FindSourceTable(""), nullptr);
    EXPECT_EQ(empty.FindSourceField("", "*", number, false), nullptr);
    EXPECT_EQ(empty.FindSourceField("", "", number, true), nullptr);
    EXPECT_EQ(empty.FindSourceField("", "Code", number, false), nullptr);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(empty.MasterSourceTable(), nullptr);
    TExpTree where(ParseTextTree("Code = 1"));
    RaisedError error = ErrorOf([&] { empty.VerifyWhereExpression(where.get(), false); });
    EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
}

TEST_F(Lookups, ResultColumnsByNameCorrelationAndTree) {
    // Result fields are added and parsed one at a time from the same parser, which has to be moved
    // past the comma before the next.
    TExpressionParser &parser = Begin("c.Name, o.Name AS oname, SUM(o.Total) AS amount, Code");
    for (int i = 0; i < 4; ++i) {
        Query().ParseResultField(Query().AddResultField(1, 1));
        parser.SkipToken(',');
    }
    auto field = [&](int n) { return Query().FResultFields[static_cast<size_t>(n)].get(); };
    struct Case {
        bool Aggregates;
        const char *Column, *Alias;
        int Field; // -1: none
    } cases[] = {
        {false, "Name", "", 0},   {false, "name", "o", 1},  {false, "oname", "", 1},
        {false, "Total", "", -1}, {true, "Total", "", 2},   {false, "AMOUNT", "", 2},
        {false, "Code", "", 3},   {false, "Code", "o", -1}, {true, "Total", "o", -1},
    };
    // Total inside SUM is found only when aggregates are asked for, and then only without an
    // alias; amount, the column's own name, is found either way of case. The number is one-based:
    // Field 2 is reported as 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Alias) + "." + c.Column);
        std::uint16_t number = 0;
        TResultField *found = Query().FindResultField(c.Aggregates, c.Column, number, c.Alias);
        EXPECT_EQ(found, c.Field < 0 ? nullptr : field(c.Field));
        EXPECT_EQ(number, c.Field < 0 ? 0 : c.Field + 1);
    }
    // The tree is parsed separately from the result column's, so the match is on what the
    // expression says and not on the same token objects.
    TExpTree sum(ParseTextTree("SUM(o.Total)"));
    EXPECT_EQ(Query().FindResultExpression(sum.get()), field(2));
    TExpTree other(ParseTextTree("SUM(c.Code)"));
    EXPECT_EQ(Query().FindResultExpression(other.get()), nullptr);
}

TEST_F(Lookups, ConditionsResolveTheirColumnsAndMustBeBoolean) {
    TExpTree where(ParseTextTree("Name = 'x' AND o.Total > 1 AND O.Name <> City"));
    Query().VerifyWhereExpression(where.get(), false);
    // AND groups to the left here: the root's left is the first AND, whose left is Name = 'x' and
    // right is o.Total > 1; the root's right is O.Name <> City.
    TExpToken *name = where->FLeftExpToken->FLeftExpToken->FLeftExpToken;
    EXPECT_EQ(name->FDataSource, Customer);
    EXPECT_EQ(name->FFieldNumber, 2);
    EXPECT_EQ(name->FSourceAlias, "c");
    EXPECT_EQ(name->FDataType, dtString);
    TExpToken *total = where->FLeftExpToken->FRightExpToken->FLeftExpToken;
    EXPECT_EQ(total->FDataSource, Orders);
    EXPECT_EQ(total->FFieldNumber, 4);
    EXPECT_EQ(total->FDataType, dtFloat);
    TExpToken *orderName = where->FRightExpToken->FLeftExpToken;
    EXPECT_EQ(orderName->FDataSource, Orders);
    // Verification replaces the alias as typed, "O", with the table's own "o", just as it filled
    // in "c" for the bare Name.
    EXPECT_EQ(orderName->FSourceAlias, "o");

    struct Case {
        const char *Text;
        bool Fails;
    } cases[] = {{"c.Code + 1", true}, {"Nope = 1", true}, {"c.Total = 1", true}, {"o.Customer = c.Code", false}};
    for (const Case &c : cases) {
        TExpTree tree(ParseTextTree(c.Text));
        EXPECT_EQ(ErrorOf([&] { Query().VerifyJoinExpression(tree.get(), false); }).Raised, c.Fails) << c.Text;
        // Verifying writes into the tokens, so the scan check gets a fresh tree and not one the
        // join check has already resolved.
        TExpTree scan(ParseTextTree(c.Text));
        EXPECT_EQ(ErrorOf([&] { Query().VerifyScanExpression(scan.get(), false); }).Raised, c.Fails) << c.Text;
    }
}

// With false, the argument of SUM resolves to a source column, Total being column 4 of o; with
// true, names are looked up among the result columns.
TEST_F(Lookups, HavingResolvesAggregateArgumentsThenResultColumns) {
    Begin("SUM(o.Total) AS total");
    TResultField &total = Query().AddResultField(1, 1);
    Query().ParseResultField(total);
    Query().FHavingExpressionTokens.reset(ParseTextTree("SUM(o.Total) > 1"));
    Query().VerifyHavingExpression(false);
    TExpToken *argument = Query().FHavingExpressionTokens->FLeftExpToken->GetArgument(0);
    EXPECT_EQ(argument->FDataSource, Orders);
    EXPECT_EQ(argument->FFieldNumber, 4);

    // After the rewrite the aggregate is a result column, typed by
    // preparation.
    total.FResultDataType = dtFloat;
    total.FResultDataSize = 8;
    Query().FHavingExpressionTokens.reset(ParseTextTree("total > 1"));
    Query().VerifyHavingExpression(true);
    TExpToken *column = Query().FHavingExpressionTokens->FLeftExpToken;
    EXPECT_EQ(column->FDataType, dtFloat);
    // The position among the result columns, not the 4 that Total has in its source table.
    EXPECT_EQ(column->FFieldNumber, 1);
    Query().FHavingExpressionTokens.reset(ParseTextTree("missing > 1"));
    EXPECT_TRUE(ErrorOf([&] { Query().VerifyHavingExpression(true); }).Raised);
}

TEST_F(Lookups, ACannedInSubQueryStandsForItsFirstResultColumn) {
    std::unique_ptr<TExpQuery> made = Statement().CreateQuery();
    // Taken before the move below, which empties made; the outer query then owns the sub-query and
    // sub only borrows it.
    auto *sub = static_cast<TDataQuery *>(made.get());
    Query().AddSubQuery(std::move(made));
    sub->MarkAsSubSelect();
    TResultField &first = sub->AddResultField(1, 1);
    first.FAliasName = "x";
    first.FResultName = "Amount";
    first.FDataType = dtInteger;
    first.FDataSize = 4;
    TExpTree tree(ParseTextTree("carrier = 1"));
    // The link to the sub-query decides the outcome, not the name carrier: verification overwrites
    // the token's name, alias, number and type with those of the first result column.
    tree->FLeftExpToken->FSourceObject = sub;
    Query().VerifyWhereExpression(tree.get(), false);
    TExpToken *carrier = tree->FLeftExpToken;
    EXPECT_EQ(carrier->FFieldName, "Amount");
    EXPECT_EQ(carrier->FSourceAlias, "x");
    EXPECT_EQ(carrier->FFieldNumber, 1);
    EXPECT_EQ(carrier->FDataType, dtInteger);
}

} // namespace
} // namespace engine::testing
