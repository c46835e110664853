/*
 * Checks the parsers of single statement items (result columns, column definitions, sort and index
 * keys, constants, conditions) on short texts, without parsing a whole statement. Begin gives the
 * parser its text and has to come first; a Parse method of Query() then fills an item object, and
 * the test reads its fields, the query's flags and, in places, the token the parser stopped at.
 * Columns, indexes and flags collect in the query from one Begin to the next, so tests that need a
 * clean query replace FStatement before calling Begin. Failing texts are caught with ErrorOf and
 * compared by message and, mostly, by line and column.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sql_fixture.h"

namespace engine::testing {
namespace {

using ItemParsers = SqlTest;

// The ending of the messages compared below. It comes from the statement's error context, not from
// the item being parsed, so even a bad column definition or index key is reported as part of a
// SELECT.
const char *const Context = " in SELECT SQL statement";

TEST_F(ItemParsers, ResultColumnsTakeTheirNames) {
    // Alias is the correlation name before the dot. Auto is true when the text gives no name of
    // its own: "a AS total" has false, while "a" takes its own name and "a + 1" keeps an empty
    // one. A word after the column is taken as its name, as in "a b", but INTO and FROM are not:
    // the parser stops on them and leaves them to the caller.
    struct Case {
        const char *Text;
        const char *Alias, *Field, *Result;
        bool Auto, Expression;
        int StopToken; // where the parser stands afterwards
    } cases[] = {
        {"a b", "", "a", "b", false, false, tkEnd},
        {"a", "", "a", "a", true, false, tkEnd},
        {"a INTO x", "", "a", "a", true, false, tkIdentifier},
        {"a FROM t", "", "a", "a", true, false, tkIdentifier},
        {"a AS total", "", "a", "total", false, false, tkEnd},
        {"c.a", "c", "a", "a", true, false, tkEnd},
        {"*", "", "*", "", true, false, tkEnd},
        {"c.*", "c", "*", "", true, false, tkEnd},
        {"UPPER(a) u", "", "", "u", false, true, tkEnd},
        {"a + 1, b", "", "", "", true, true, ','},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        // FHasExpressions belongs to the query and not to the column, so a query kept from an
        // expression case would fail the check for a plain column.
        FStatement = std::make_unique<TQueryStatement>(Database());
        TExpressionParser &parser = Begin(c.Text);
        TResultField &field = Query().AddResultField(1, 1);
        Query().ParseResultField(field);
        EXPECT_EQ(field.FAliasName, c.Alias);
        EXPECT_EQ(field.FFieldName, c.Field);
        EXPECT_EQ(field.FResultName, c.Result);
        EXPECT_EQ(field.FAutoResultName, c.Auto);
        EXPECT_EQ(field.FIsExpression, c.Expression);
        EXPECT_EQ(Query().FHasExpressions, c.Expression);
        EXPECT_EQ(parser.Token(), c.StopToken);
    }
}

TEST_F(ItemParsers, AggregatesAndTheirHiddenColumns) {
    // Without AS an aggregate has an empty result name, unlike a plain column, which takes its
    // field's name. An argument that is a single column goes into Field; anything else, such as a
    // + 1, leaves Field empty and sets Expression. COUNT(*) stores "*" as its field and sets
    // CountAll as well. LIST without a second argument separates with a comma.
    struct Case {
        const char *Text;
        TResultCalculation Calculation;
        const char *Field;
        const char *Result;
        bool Expression;
        std::string Separator;
        bool CountAll;
    } cases[] = {
        {"SUM(a)", rcSum, "a", "", false, "", false},
        {"SUM(a) AS total", rcSum, "a", "total", false, "", false},
        {"SUM(a + 1)", rcSum, "", "", true, "", false},
        {"COUNT(*)", rcCount, "*", "", false, "", true},
        {"MIN(t.a)", rcMin, "a", "", false, "", false},
        {"LIST(name, '; ')", rcList, "name", "", false, "; ", false},
        {"LIST(name)", rcList, "name", "", false, ",", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        FStatement = std::make_unique<TQueryStatement>(Database());
        Begin(c.Text);
        TResultField &field = Query().AddResultField(1, 1);
        Query().ParseResultField(field);
        EXPECT_EQ(field.FCalculationType, c.Calculation);
        EXPECT_EQ(field.FFieldName, c.Field);
        EXPECT_EQ(field.FResultName, c.Result);
        EXPECT_EQ(field.FIsExpression, c.Expression);
        EXPECT_EQ(field.FListSeparator, c.Separator);
        EXPECT_EQ(field.FCountAll, c.CountAll);
        EXPECT_TRUE(Query().FHasAggregateCalcs);
        // An aggregate that makes up the whole column is calculated in that column itself; hidden
        // columns arise only for aggregates inside a larger expression.
        EXPECT_TRUE(Query().FHiddenResultFields.empty());
    }

    struct Flags {
        const char *Text;
        // A pointer to member, so that one loop can read a different flag of the query for each
        // text.
        bool TDataQuery::*Flag;
    } flags[] = {{"AVG(a)", &TDataQuery::FHasAvgs},
                 {"STDDEV(a)", &TDataQuery::FHasStdDevs},
                 {"RUNSUM(a)", &TDataQuery::FHasRunSums}};
    for (const Flags &f : flags) {
        // A new query for each text, so that a flag can only have been set by the aggregate just
        // parsed.
        FStatement = std::make_unique<TQueryStatement>(Database());
        Begin(f.Text);
        Query().ParseResultField(Query().AddResultField(1, 1));
        EXPECT_TRUE(Query().*f.Flag) << f.Text;
    }
}

TEST_F(ItemParsers, AggregatesInsideExpressionsBecomeHiddenColumns) {
    Begin("SUM(a) / COUNT(b)");
    TResultField &field = Query().AddResultField(1, 1);
    Query().ParseResultField(field);
    EXPECT_TRUE(field.FIsExpression);
    EXPECT_TRUE(field.FIsAggregateExpression);
    // The visible column aggregates nothing itself: it works out a quotient from the hidden
    // columns, which carry the calculation types.
    EXPECT_EQ(field.FCalculationType, rcNone);
    EXPECT_TRUE(Query().FHasExpressions && Query().FHasAggregateCalcs);
    ASSERT_EQ(Query().FHiddenResultFields.size(), 2u);
    // FResultFields holds visible and hidden columns together: the quotient plus SUM(a) and
    // COUNT(b) make three. FHiddenResultFields lists just the last two, in the order their calls
    // stand in the text.
    ASSERT_EQ(Query().FResultFields.size(), 3u);
    TResultField &sum = *Query().FHiddenResultFields[0];
    TResultField &count = *Query().FHiddenResultFields[1];
    EXPECT_TRUE(sum.FIsHidden && count.FIsHidden);
    EXPECT_FALSE(field.FIsHidden);
    EXPECT_EQ(sum.FCalculationType, rcSum);
    EXPECT_EQ(sum.FFieldName, "a");
    EXPECT_EQ(sum.FExpressionLiteral, "SUM(a)");
    EXPECT_EQ(count.FCalculationType, rcCount);
    EXPECT_EQ(count.FFieldName, "b");
    // The calls in the visible column's tree point at their hidden columns.
    TExpToken *tree = field.FExpressionTokens.get();
    // The root of the tree is the division, so its left and right operands are the two aggregate
    // calls.
    EXPECT_EQ(tree->FLeftExpToken->FDataSource, &sum);
    EXPECT_EQ(tree->FRightExpToken->FDataSource, &count);

    FStatement = std::make_unique<TQueryStatement>(Database());
    // The aggregate lies two levels down, inside a product inside a function call, and still gets
    // a hidden column and marks the visible one as an aggregate expression.
    Begin("ROUND(MAX(a) * 2, 1) r");
    TResultField &rounded = Query().AddResultField(1, 1);
    Query().ParseResultField(rounded);
    EXPECT_TRUE(rounded.FIsAggregateExpression);
    EXPECT_EQ(rounded.FResultName, "r");
    ASSERT_EQ(Query().FHiddenResultFields.size(), 1u);
    EXPECT_EQ(Query().FHiddenResultFields[0]->FCalculationType, rcMax);
}

// Each item parser with its text, and the error it must raise.
struct ErrorCase {
    const char *Text;
    // Takes the query as an argument because the loop replaces the statement before each case; a
    // query captured when the table was built would be gone by then.
    std::function<void(TDataQuery &)> Parse;
    std::string Message;
    unsigned Line, Column;
};

TEST_F(ItemParsers, ErrorsNameTheItemAndItsPlace) {
    auto result = [](TDataQuery &q) { q.ParseResultField(q.AddResultField(1, 1)); };
    auto create = [](TDataQuery &q) {
        TCreateField field(&q);
        q.ParseCreateField(field, false);
    };
    auto attributes = [](TDataQuery &q) {
        TCreateField field(&q);
        field.FFieldName = "c";
        q.ParseColumnAttributes(field);
    };
    // Used after the table and not in it, because only parts of its message are compared.
    auto orderBy = [](TDataQuery &q) {
        TOrderByField field(&q);
        q.ParseOrderByField(field);
    };
    auto index = [](TDataQuery &q) {
        TCreateIndexField field(&q);
        q.ParseIndexField(field);
    };
    auto update = [](TDataQuery &q) {
        TUpdateField field(&q);
        q.ParseUpdateField(field);
    };
    auto character = [](TDataQuery &q) { q.ParseCharConstant(); };
    ErrorCase cases[] = {
        {"SUM(a) + b", result, std::string("Invalid use of non-aggregated column in expression") + Context, 1, 10},
        {"\n  SUM(MAX(a))", result, std::string("Invalid nesting of aggregate functions") + Context, 2, 7},
        {"COUNT(a) * SUM(AVG(b))", result, std::string("Invalid nesting of aggregate functions") + Context, 1, 16},
        {"a AS 1", result, std::string("Expected column name but instead found 1") + Context, 1, 6},
        {"1 INTEGER", create, std::string("Expected column name but instead found 1") + Context, 1, 1},
        {"CHARCASE MIXED", attributes,
         std::string("Expected UPPER, LOWER, or NOCHANGE but instead found MIXED") + Context, 1, 10},
        {"COMPRESS x", attributes, std::string("Expected Integer but instead found x") + Context, 1, 10},
        {"NOT 1", attributes, std::string("Expected NULL but instead found 1") + Context, 1, 5},
        {"PRIMARY INDEX", attributes, std::string("Expected KEY but instead found INDEX") + Context, 1, 9},
        {"1", index, std::string("Expected column name but instead found 1") + Context, 1, 1},
        {"2", update, std::string("Expected column name but instead found 2") + Context, 1, 1},
        {"''", character, std::string("Expected non-empty character constant but instead found ''") + Context, 1, 1},
        {"  ''", character, std::string("Expected non-empty character constant but instead found ''") + Context, 1, 3},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.Text);
        FStatement = std::make_unique<TQueryStatement>(Database());
        Begin(c.Text);
        RaisedError error = ErrorOf([&] { c.Parse(Query()); });
        // Stops here if nothing was raised, since the code, message and place would then mean
        // nothing.
        ASSERT_TRUE(error.Raised);
        EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
        EXPECT_EQ(error.Message, c.Message);
        EXPECT_EQ(error.Line, c.Line);
        EXPECT_EQ(error.Column, c.Column);
    }

    // ORDER BY 'x' is not a column number.
    Begin("'x'");
    RaisedError text = ErrorOf([&] { orderBy(Query()); });
    EXPECT_EQ(text.Code, DUVUZO_SQLPARSE);
    EXPECT_EQ(text.Message.rfind("Expected ", 0), 0u) << text.Message;
    EXPECT_NE(text.Message.find("Integer"), std::string::npos) << text.Message;
}

TEST_F(ItemParsers, ColumnDefinitionsAndTheirAttributes) {
    // The length is kept for the string and byte types. DECIMAL(10,2) stores only its 2 decimals:
    // Length stays 0, and the precision 10 shows up nowhere but in the literal text of the
    // definition.
    struct Case {
        const char *Text;
        std::uint8_t Type;
        std::uint16_t Length;
        std::uint8_t Decimals;
    } cases[] = {
        {"Name CHAR(20)", dtString, 20, 0},     {"Price DECIMAL(10,2)", dtBCD, 0, 2}, {"Data BYTES(7)", dtBytes, 7, 0},
        {"Bits VARBYTES(9)", dtVarBytes, 9, 0}, {"Qty INTEGER", dtInteger, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        Begin(c.Text);
        TCreateField field(&Query());
        Query().ParseCreateField(field, false);
        EXPECT_EQ(field.FDataType, c.Type);
        EXPECT_EQ(field.FLength, c.Length);
        EXPECT_EQ(field.FDecimals, c.Decimals);
        EXPECT_EQ(field.FExpressionLiteral, c.Text);
    }

    // A redefinition names the new column; a missing type may be allowed.
    Begin("Renamed INTEGER");
    TCreateField redefined(&Query());
    // A field name that is already set turns the parse into a redefinition: the name in the text
    // goes to FNewFieldName and the old one stays.
    redefined.FFieldName = "Old";
    Query().ParseCreateField(redefined, false);
    EXPECT_EQ(redefined.FFieldName, "Old");
    EXPECT_EQ(redefined.FNewFieldName, "Renamed");
    Begin("Bare");
    TCreateField bare(&Query());
    // The second argument permits a definition without a type, which leaves the data type at
    // dtUnknown.
    Query().ParseCreateField(bare, true);
    EXPECT_EQ(bare.FFieldName, "Bare");
    EXPECT_EQ(bare.FDataType, dtUnknown);

    // The attributes stand in the one order the parser accepts. MINIMUM is written in full and MAX
    // in short, so both spellings are covered, and the minimum carries a sign that has to survive
    // into its stored text.
    TExpressionParser &parser = Begin("DESCRIPTION 'Price (net)' NOT NULL UNIQUE DEFAULT 0 MINIMUM -5 MAX 10 "
                                      "CHARCASE UPPER COMPRESS 5");
    TCreateField field(&Query());
    // Must be set before the parse: UNIQUE creates an index on the query that takes this name both
    // for itself and for its only key column.
    field.FFieldName = "p";
    Query().ParseColumnAttributes(field);
    EXPECT_EQ(parser.Token(), tkEnd);
    EXPECT_TRUE(field.FDescriptionSet && field.FRequiredSet && field.FDefaultValueSet && field.FMinimumValueSet &&
                field.FMaximumValueSet && field.FCharCaseSet && field.FCompressionSet);
    EXPECT_EQ(field.FDescription, "Price (net)");
    EXPECT_TRUE(field.FRequired);
    EXPECT_EQ(field.FDefaultValue, "0");
    EXPECT_EQ(field.FMinimumValue, "-5");
    EXPECT_EQ(field.FMaximumValue, "10");
    EXPECT_EQ(field.FCharCase, ccUpper);
    EXPECT_EQ(field.FCompression, 5);
    ASSERT_EQ(Query().FCreateIndexes.size(), 1u);
    const TCreateIndex &unique = *Query().FCreateIndexes[0];
    EXPECT_TRUE(unique.FUnique);
    EXPECT_EQ(unique.FIndexName, "p");
    EXPECT_EQ(unique.FLine, 1);
    // The place of the word UNIQUE: DESCRIPTION and its quoted text end at column 25, NOT NULL
    // fills 27 to 34, and UNIQUE starts at 36.
    EXPECT_EQ(unique.FColumn, 36);
    ASSERT_EQ(unique.FFieldsList.size(), 1u);
    EXPECT_EQ(unique.FFieldsList[0]->FFieldName, "p");

    // Out of order, an attribute is left to the statement parser.
    TExpressionParser &late = Begin("DEFAULT 'x' NOT NULL");
    TCreateField second(&Query());
    second.FFieldName = "q";
    Query().ParseColumnAttributes(second);
    EXPECT_EQ(second.FDefaultValue, "x");
    EXPECT_FALSE(second.FRequiredSet);
    EXPECT_TRUE(late.CheckTokenSymbol("NOT"));

    Begin("NULLABLE PRIMARY KEY CHARCASE NOCHANGE");
    TCreateField third(&Query());
    third.FFieldName = "k";
    Query().ParseColumnAttributes(third);
    // The Set flags tell an attribute that was written from one left out: NULLABLE records an
    // explicit false, and NOCHANGE an explicit ccNoChange.
    EXPECT_TRUE(third.FRequiredSet);
    EXPECT_FALSE(third.FRequired);
    EXPECT_TRUE(third.FCharCaseSet);
    EXPECT_EQ(third.FCharCase, ccNoChange);
    // The statement has not been replaced since the UNIQUE column above, so its index is still
    // first and the primary key comes second. FUnique is what tells the two apart.
    ASSERT_EQ(Query().FCreateIndexes.size(), 2u);
    EXPECT_FALSE(Query().FCreateIndexes[1]->FUnique);
    EXPECT_EQ(Query().FCreateIndexes[1]->FFieldsList[0]->FFieldName, "k");
}

TEST_F(ItemParsers, OrderGroupAndIndexItems) {
    TExpressionParser &parser = Begin("2 DESC, c.Name ASCENDING, Code");
    TOrderByField first(&Query()), second(&Query()), third(&Query());
    Query().ParseOrderByField(first);
    // An item parser stops at the comma and leaves it to its caller, who skips it before parsing
    // the next item.
    ASSERT_TRUE(parser.SkipToken(','));
    Query().ParseOrderByField(second);
    ASSERT_TRUE(parser.SkipToken(','));
    Query().ParseOrderByField(third);
    EXPECT_EQ(first.FFieldNum, 2);
    EXPECT_TRUE(first.FDescending);
    EXPECT_EQ(second.FAliasName, "c");
    EXPECT_EQ(second.FFieldName, "Name");
    EXPECT_FALSE(second.FDescending);
    EXPECT_EQ(third.FFieldName, "Code");
    // Zero marks an item given by name; column numbers as in "2 DESC" go to FFieldNum instead.
    EXPECT_EQ(third.FFieldNum, 0);

    Begin("3");
    TGroupByField group(&Query());
    Query().ParseGroupByField(group);
    EXPECT_EQ(group.FFieldNum, 3);
    TExpressionParser &after = Begin("o.Name DESC");
    TGroupByField named(&Query());
    Query().ParseGroupByField(named);
    EXPECT_EQ(named.FAliasName, "o");
    // GROUP BY items have no direction, so DESC is left unread, where an ORDER BY or index item
    // would take it.
    EXPECT_TRUE(after.CheckTokenSymbol("DESC"));

    Begin("Code DESCENDING");
    TCreateIndexField key(&Query());
    Query().ParseIndexField(key);
    EXPECT_EQ(key.FFieldName, "Code");
    EXPECT_TRUE(key.FDescending);

    Begin("c.Name");
    TUpdateField column(&Query());
    Query().ParseUpdateField(column);
    EXPECT_EQ(column.FAliasName, "c");
    EXPECT_EQ(column.FFieldName, "Name");
    Begin("a + ?");
    TUpdateValue value(&Query());
    // The question mark is accepted because the caller passes pmAllowParameters; it is then
    // registered with the statement, not with the value.
    Query().ParseUpdateValue(value, {pmAllowParameters});
    EXPECT_EQ(value.FExpressionLiteral, "a + ?");
    EXPECT_EQ(Statement().ConstantParameters().size(), 1u);
}

TEST_F(ItemParsers, ConstantsAndConditions) {
    Begin("'ab' + 'cd' ,");
    EXPECT_EQ(Query().ParseStringConstant(), "abcd");
    Begin("';'");
    EXPECT_EQ(Query().ParseCharConstant(), ';');
    // A character can also be given by its code: #9 is the tab. This variant hands the character
    // back through its argument.
    Begin("#9");
    char tab = 0;
    Query().ParseCharConstant2(tab);
    EXPECT_EQ(tab, '\t');

    Begin("a = ? AND b LIKE 'x%'");
    Query().ParseWhereCondition(false);
    EXPECT_TRUE(Query().FHasWhereExpression);
    // Turning the tree back into text checks its structure and its operands in one comparison.
    EXPECT_EQ(ExpressionToText(Query().FWhereExpressionTokens.get()), "a = ? AND b LIKE 'x%'");
    // Sub-selects only where the statement allows them.
    Begin("a IN (SELECT b FROM t)");
    EXPECT_TRUE(ErrorOf([&] { Query().ParseWhereCondition(false); }).Raised);
    // HAVING accepts an aggregate call, which a JOIN condition below refuses.
    Begin("COUNT(*) > 1");
    Query().ParseHavingExpression();
    EXPECT_TRUE(Query().FHasHavingExpression);
    // A JOIN condition takes parameters but no aggregate.
    Begin("c.Code = o.Customer AND o.Total > ?");
    TJoinExpression join(&Query());
    Query().ParseJoinCondition(join);
    ASSERT_NE(join.FJoinTokens, nullptr);
    Begin("SUM(a) > 1");
    TJoinExpression aggregate(&Query());
    EXPECT_TRUE(ErrorOf([&] { Query().ParseJoinCondition(aggregate); }).Raised);
}

TEST_F(ItemParsers, DuplicateCorrelationNames) {
    TSourceTable &first = Query().AddSourceTable();
    first.SetTableName("t");
    // The tables have different names and clash only through their aliases, "a" and "A", so the
    // comparison has to ignore case.
    first.SetAliasName("a");
    first.FLine = 1;
    first.FColumn = 15;
    TSourceTable &second = Query().AddSourceTable();
    second.SetTableName("u");
    second.SetAliasName("A");
    // Set by hand because this test never calls Begin. The message puts " in " before it, which
    // gives the ending held in Context.
    Statement().SetErrorContext("SELECT SQL statement");
    RaisedError error = ErrorOf([&] { Query().CheckDuplicateCorrelationName("A", &second); });
    EXPECT_EQ(error.Message, std::string("Duplicate table or table correlation name A") + Context);
    // The place reported is that of the first table, which already holds the name; the second was
    // given no place here.
    EXPECT_EQ(error.Line, 1u);
    EXPECT_EQ(error.Column, 15u);
    EXPECT_FALSE(ErrorOf([&] { Query().CheckDuplicateCorrelationName("b", &second); }).Raised);
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// The 1,025th column of a select list, visible or hidden, is refused where
// it stands in the text, and nothing of it is stored.
TEST_F(ItemParsers, TheColumnLimitIsRaisedAtTheItem) {
    std::string text;
    for (int i = 1; i <= 1025; ++i)
        text += (i > 1 ? (i % 10 == 0 ? ",\n" : ", ") : "") + std::string("c") + std::to_string(i);
    TExpressionParser &parser = Begin(text);
    RaisedError error = ErrorOf([&] {
        do {
            // Read before the column is added, since the limit is raised at the place passed in
            // and before the item's text is parsed; the parser therefore still stands on c1025
            // afterwards.
            const int32_t line = parser.CurLine(), column = parser.CurColumn();
            Query().ParseResultField(Query().AddResultField(line, column));
        } while (parser.SkipToken(','));
    });
    EXPECT_EQ(error.Message, "Maximum number of columns (1024) exceeded in SELECT SQL statement");
    // c1025 is the sixth item of the 103rd line (c1020 to c1029).
    EXPECT_EQ(error.Line, 103u);
    // Five items of seven characters, such as "c1020, ", stand before c1025 on its line, which
    // puts it at column 36.
    EXPECT_EQ(error.Column, 1u + 5 * 7u);
    EXPECT_TRUE(parser.CheckTokenSymbol("c1025"));
    EXPECT_EQ(Query().FResultFields.size(), 1024u);

    // Hidden columns count too: the aggregate call that overflows is named.
    FStatement = std::make_unique<TQueryStatement>(Database());
    TExpressionParser &second = Begin("SUM(a) / COUNT(b)");
    // These 1,022 columns and the visible one make 1,023. SUM(a) takes the last free place as a
    // hidden column, and COUNT(b), at column 10, is the one refused.
    for (int i = 0; i < 1022; ++i)
        Query().AddResultField(1, 1);
    RaisedError hidden =
        ErrorOf([&] { Query().ParseResultField(Query().AddResultField(second.CurLine(), second.CurColumn())); });
    EXPECT_EQ(hidden.Message, "Maximum number of columns (1024) exceeded in SELECT SQL statement");
    EXPECT_EQ(hidden.Line, 1u);
    EXPECT_EQ(hidden.Column, 10u);
    EXPECT_EQ(Query().FResultFields.size(), 1024u);
}

TEST_F(ItemParsers, ParametersAreKeptInTheOrderTheyStand) {
    Begin("a = ? AND (b BETWEEN ? AND ?)");
    Query().ParseWhereCondition(false);
    const auto &parameters = Statement().ConstantParameters();
    // The two bounds of BETWEEN are separate parameters, listed after the one in the comparison.
    // The columns of the question marks, 5, 22 and 28, prove the order, which decides the value
    // each receives.
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters[0]->FColumn, 5);
    EXPECT_EQ(parameters[1]->FColumn, 22);
    EXPECT_EQ(parameters[2]->FColumn, 28);
}

} // namespace
} // namespace engine::testing
