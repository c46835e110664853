/*
 * Tests the mappings from query kinds and enumerations to public types, rights and words, then the
 * state and ownership rules of a TDataQuery. The mapping tests run through tables of expected rows
 * and need no fixture. The others use SqlTest, from which Query() and Statement() give the objects
 * under test, and check starting values, size limits, what is freed with a query, a statement or a
 * database, and how callbacks get their client data.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/query_kinds.h"
#include "engine/sql/sql_messages.h"
#include "sql_fixture.h"

namespace engine::testing {
namespace {

// Kinds 0 and 23 lie just outside the run from 1 to 22 and must give stUnknown and no right. The
// three transaction kinds have a statement type but no right either.
TEST(QueryKinds, MapToPublicKindsAndRights) {
    struct Row {
        std::uint8_t Kind;
        TSQLStatementType Statement;
        int Right; // -1: none
    } rows[] = {
        {1, stSelect, drRead},
        {2, stInsert, drInsert},
        {3, stUpdate, drUpdate},
        {4, stDelete, drDelete},
        {5, stCreateTable, drCreate},
        {6, stAlterTable, drAlter},
        {7, stEmptyTable, drDelete},
        {8, stOptimizeTable, drMaintain},
        {9, stExportTable, drRead},
        {10, stImportTable, drInsert},
        {11, stVerifyTable, drMaintain},
        {12, stRepairTable, drMaintain},
        {13, stUpgradeTable, drMaintain},
        {14, stDropTable, drDrop},
        {15, stRenameTable, drRename},
        {16, stCreateIndex, drCreate},
        {17, stDropIndex, drDrop},
        {18, stStartTransaction, -1},
        {19, stRollbackTransaction, -1},
        {20, stCommitTransaction, -1},
        {21, stBackup, drBackup},
        {22, stRestore, drRestore},
        {0, stUnknown, -1},
        {23, stUnknown, -1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(QueryKindToStatementType(row.Kind), row.Statement) << int(row.Kind);
        // An empty optional is folded to -1 so that it can be compared with the plain int in the
        // row. Kind is cast in the message because a std::uint8_t would be streamed as a
        // character.
        auto right = QueryKindRight(row.Kind);
        EXPECT_EQ(right.has_value() ? int(*right) : -1, row.Right) << int(row.Kind);
    }
    // The public numbers as the query component shows them.
    EXPECT_EQ(int(stCreateIndex), 6);
    // Kinds and public types are numbered apart, so a cast cannot replace the mapping: kind 16
    // maps to stCreateIndex, which is 6, and kind 17 to stDropIndex, which is 15, while kind 22
    // and stRestore agree.
    EXPECT_EQ(int(stDropIndex), 15);
    EXPECT_EQ(int(stRestore), 22);
}

TEST(QueryKinds, EveryEnumerationWord) {
    EXPECT_EQ(OptimizeLevelToStr(olNone), "UN-OPTIMIZED");
    EXPECT_EQ(OptimizeLevelToStr(olPartial), "PARTIALLY-OPTIMIZED");
    EXPECT_EQ(OptimizeLevelToStr(olFull), "OPTIMIZED");
    // The value 3 belongs to none of the three levels above, and such a level must give empty
    // text.
    EXPECT_EQ(OptimizeLevelToStr(static_cast<TOptimizeLevel>(3)), "");
    // Right and full outer joins exist as types but have no word, so their expected text is empty.
    struct JoinWord {
        TJoinType Type;
        const char *Word;
    } joins[] = {{jtNone, "CARTESIAN JOIN"},
                 {jtInner, "INNER JOIN"},
                 {jtLeftOuter, "LEFT OUTER JOIN"},
                 {jtRightOuter, ""},
                 {jtFullOuter, ""}};
    for (const auto &j : joins)
        EXPECT_EQ(JoinTypeToStr(j.Type), j.Word) << int(j.Type);
    struct MergeWord {
        TMergeType Type;
        const char *Word;
    } merges[] = {{mtNone, ""},
                  {mtUnion, "UNION"},
                  {mtUnionAll, "UNION ALL"},
                  {mtIntersect, "INTERSECT"},
                  {mtIntersectAll, "INTERSECT ALL"},
                  {mtExcept, "EXCEPT"},
                  {mtExceptAll, "EXCEPT ALL"}};
    for (const auto &m : merges)
        EXPECT_EQ(MergeTypeToStr(m.Type), m.Word) << int(m.Type);
    struct Aggregate {
        TExpOperator Operator;
        TResultCalculation Calculation;
    } aggregates[] = {{eoSUM, rcSum}, {eoRUNSUM, rcRunSum}, {eoCOUNT, rcCount}, {eoMIN, rcMin}, {eoMAX, rcMax},
                      {eoAVG, rcAvg}, {eoSTDDEV, rcStdDev}, {eoLIST, rcList},   {eoADD, rcNone}};
    for (const auto &a : aggregates)
        EXPECT_EQ(AggregateCalculation(a.Operator), a.Calculation) << int(a.Operator);
}

using QueryModel = SqlTest;

// The dump in query_dump.cpp repeats several of these values, such as -1 for FTopRows, the comma
// for FDelimiter and the two format strings, to decide what to leave out. Changing a starting
// value means changing it there too.
TEST_F(QueryModel, CreateDefaults) {
    TDataQuery &q = Query();
    EXPECT_EQ(q.FMaxNumOfRows, -1);
    EXPECT_EQ(q.FSubSelectType, stNone);
    EXPECT_EQ(q.FMergeType, mtNone);
    EXPECT_EQ(q.FParentQuery, nullptr);
    EXPECT_FALSE(q.FOrderedResult);
    EXPECT_FALSE(q.FOrderByCaseInsensitive);
    EXPECT_EQ(q.FLocaleID, 0);
    EXPECT_EQ(q.FIndexPageSize, 4096);
    EXPECT_EQ(q.FBlobBlockSize, 512);
    EXPECT_EQ(q.FUserMajorVersion, 1);
    EXPECT_EQ(q.FUserMinorVersion, 0);
    EXPECT_EQ(q.FLastAutoInc, -1);
    EXPECT_EQ(q.FTopRows, -1);
    EXPECT_EQ(q.FRangeStart, -1);
    EXPECT_EQ(q.FRangeEnd, -1);
    EXPECT_EQ(q.FStopWords.Count(), 0);
    EXPECT_EQ(q.FSpaceChars, TCharSet{});
    EXPECT_EQ(q.FIncludeChars, TCharSet{});
    EXPECT_EQ(q.FDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(q.FTimeFormat, "hh:mm:ss.zzz ampm");
    EXPECT_EQ(q.FDecSeparator, '.');
    EXPECT_EQ(q.FDelimiter, ',');
    EXPECT_EQ(q.FOrderByIndexPos, 255);
    EXPECT_EQ(q.FTransactionTables, nullptr);
    EXPECT_EQ(q.FFields, nullptr);
    EXPECT_TRUE(q.FSourceTables.empty() && q.FExtraTables.empty() && q.FResultFields.empty() && q.FSubQueries.empty() &&
                q.FMergeQueries.empty() && q.FOrderByFields.empty());
    EXPECT_EQ(q.MasterSourceTable(), nullptr);
}

// Fills each collection to its limit and then asks for one more item. The refused call must raise
// at the position passed to it and leave the count as it was.
TEST_F(QueryModel, LimitsRaiseAtTheItemAndStoreNothing) {
    TDataQuery &q = Query();
    Statement().SetErrorContext("CREATE TABLE SQL statement");
    for (int i = 1; i <= 1024; ++i)
        EXPECT_EQ(q.AddFieldDefinition(1, i).FieldNum, i);
    RaisedError columns = ErrorOf([&] { q.AddFieldDefinition(3, 7); });
    EXPECT_EQ(columns.Code, DUVUZO_SQLPARSE);
    EXPECT_EQ(columns.Message, "Maximum number of columns (1024) exceeded in CREATE TABLE SQL statement");
    EXPECT_EQ(columns.Line, 3u);
    EXPECT_EQ(columns.Column, 7u);
    EXPECT_EQ(q.FieldCount(), 1024);

    // The index added with true and the text index do not count towards the 30: the 30 calls with
    // false still succeed after them, and FIndexCount ends at 30.
    q.AddIndexDefinition(true, 1, 1);
    TIndexDefinition &text = q.TextIndexDefinition();
    text.IndexName = "text";
    for (int i = 1; i <= 30; ++i)
        q.AddIndexDefinition(false, 2, i).IndexName = "i" + std::to_string(i);
    RaisedError indexes = ErrorOf([&] { q.AddIndexDefinition(false, 4, 9); });
    EXPECT_EQ(indexes.Message, "Maximum number of secondary indexes (30) exceeded in CREATE TABLE SQL statement");
    EXPECT_EQ(indexes.Line, 4u);
    EXPECT_EQ(indexes.Column, 9u);
    EXPECT_EQ(q.FIndexCount, 30);
    // The text index is found at number 31, behind the 30 secondary ones, though it was created
    // before them.
    ASSERT_NE(q.IndexDefinition(31), nullptr);
    EXPECT_EQ(q.IndexDefinition(31)->IndexName, "text");
    EXPECT_EQ(q.IndexDefinition(30)->IndexName, "i30");

    TIndexDefinition &index = *q.IndexDefinition(1);
    // Even positions are descending, so the last accepted key, 128, lands in slot 127 with its
    // descending flag on.
    for (int i = 1; i <= 128; ++i)
        q.AddIndexKeyField(index, static_cast<std::uint16_t>(i), i % 2 == 0, 5, i);
    RaisedError keys = ErrorOf([&] { q.AddIndexKeyField(index, 129, false, 6, 2); });
    EXPECT_EQ(keys.Message, "Maximum number of index columns (128) exceeded in CREATE TABLE SQL statement");
    EXPECT_EQ(keys.Line, 6u);
    EXPECT_EQ(keys.Column, 2u);
    EXPECT_EQ(index.KeyFieldCount, 128);
    EXPECT_EQ(index.KeyFields[127], 128);
    EXPECT_TRUE(index.KeyDescendingFields[127]);

    for (int i = 1; i <= 1024; ++i)
        q.AddResultField(1, i);
    RaisedError results = ErrorOf([&] { q.AddResultField(8, 1); });
    EXPECT_EQ(results.Line, 8u);
    EXPECT_EQ(q.FResultFields.size(), 1024u);
}

// SetInPlaceResultTable borrows the cursor through a plain pointer, while SetResultTable takes
// over a unique_ptr. The queries are made directly, not through the fixture, so the test can
// destroy them at a chosen moment.
TEST_F(QueryModel, InPlaceResultLeavesTheDriverCursorOpen) {
    CreateTable("stock", StockTable(), {1, 2, 3});
    auto query = std::make_unique<TDataQuery>(Statement());
    TDataCursor &driver = OpenKept("stock");
    query->SetInPlaceResultTable(&driver);
    query.reset();
    EXPECT_TRUE(driver.IsOpen());
    EXPECT_EQ(driver.TotalRecordCount(), 3);

    // An owned result closes and goes with its query.
    query = std::make_unique<TDataQuery>(Statement());
    auto owned = NewCursor("stock");
    owned->OpenCursor();
    // The plain pointer is kept before the move to ask afterwards whether the object still exists;
    // it must not be dereferenced once the query is gone.
    TDataCursor *result = owned.get();
    query->SetResultTable(std::move(owned));
    EXPECT_EQ(query->FResultTable, result);
    query.reset();
    EXPECT_FALSE(TSafeObject::IsObject(result));
}

// Every part of the model filled, then freed: the sanitizer build reports any
// leak or use after free.
TEST_F(QueryModel, AFullModelIsFreedClean) {
    TwoTables();
    TDataQuery &q = Query();
    // Two result fields share one text. ParseResultField stops at the comma, which the test skips
    // itself before parsing the second.
    TExpressionParser &parser = Begin("SUM(c.Code) / COUNT(o.Code), o.Name n");
    q.ParseResultField(q.AddResultField(1, 1));
    ASSERT_TRUE(parser.SkipToken(','));
    q.ParseResultField(q.AddResultField(1, 30));
    // The parsed trees are handed over as plain pointers and the test does not free them, so the
    // tables must.
    q.FSourceTables[0]->AddJoin(jtInner, ParseTextTree("c.Code = o.Customer"), q.FSourceTables[1].get());
    q.FSourceTables[1]->AddJoinScanTokens(ParseTextTree("o.Total > 1"));
    auto join = std::make_unique<TJoinExpression>(&q);
    join->FTargetTable = q.FSourceTables[1].get();
    join->FJoinTokens.reset(ParseTextTree("o.Name = 'x'"));
    q.FJoinExpressions.push_back(std::move(join));
    // This list and the join's FTargetTable point at a table held by FSourceTables; freeing it
    // through either would free it twice.
    q.FLastSmallestTable.push_back(q.FSourceTables[1].get());
    q.AddExtraTable("orders");
    q.FUpdateFields.push_back(std::make_unique<TUpdateField>(&q));
    q.FUpdateValues.push_back(std::make_unique<TUpdateValue>(&q));
    q.FUpdateValues.back()->FExpressionTokens.reset(ParseTextTree("1 + 2"));
    q.FCreateFields.push_back(std::make_unique<TCreateField>(&q));
    auto index = std::make_unique<TCreateIndex>(&q);
    index->FFieldsList.push_back(std::make_unique<TCreateIndexField>(&q));
    q.FCreateIndexes.push_back(std::move(index));
    q.FCreateTextIndex = std::make_unique<TCreateIndex>(&q);
    q.AddFieldDefinition(1, 1);
    q.AddIndexDefinition(true, 1, 1);
    q.AddIndexDefinition(false, 1, 1);
    q.TextIndexDefinition();
    q.FOrderByFields.push_back(std::make_unique<TOrderByField>(&q));
    q.FGroupByFields.push_back(std::make_unique<TGroupByField>(&q));
    q.FWhereExpressionTokens.reset(ParseTextTree("c.Code > 0"));
    q.FHavingExpressionTokens.reset(ParseTextTree("COUNT(*) > 1"));
    q.FScanExpressionTokens.reset(ParseTextTree("o.Total < 5"));
    q.FTempScanExpressionTokens.reset(ParseTextTree("o.Total < 6"));
    q.FTransactionTables = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"customer"});
    q.FFields = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"Code"});
    q.FStopWords.Add("the");
    auto sub = Statement().CreateQuery();
    sub->MarkAsSubSelect();
    q.AddSubQuery(std::move(sub));
    auto merged = std::make_unique<TDataQuery>(Statement());
    merged->FMergeType = mtUnion;
    merged->AddSourceTable().SetTableName("customer");
    q.AddMergeQuery(std::move(merged));
    auto result = NewCursor("customer");
    result->OpenCursor();
    q.SetResultTable(std::move(result));
    EXPECT_EQ(q.FSubQueries.front()->FParentQuery, &q);
    EXPECT_EQ(q.FMergeQueries.front()->FParentQuery, &q);
    EXPECT_EQ(q.FSubQueries.front()->FSubSelectType, stSubSelect);
    // Freeing the statement takes the query with it, so q must not be used after this line.
    FStatement.reset();
}

TEST_F(QueryModel, AStatementStillRegisteredGoesWithItsDatabase) {
    TempFolder other;
    TDataDirectory *database = FSession->OpenDataDirectory("other", other.Path(), false);
    // Made with new and not deleted by the test: closing the database must delete it, and a delete
    // here would be a second one.
    auto *statement = new TQueryStatement(*database);
    statement->DataQuery().AddSourceTable();
    EXPECT_TRUE(TSafeObject::IsObject(statement));
    FSession->CloseDataDirectory(database);
    EXPECT_FALSE(TSafeObject::IsObject(statement));
}

TEST_F(QueryModel, CallbacksTakeNewClientData) {
    int calls = 0;
    TCallbackClientData seen = 0;
    Statement().SetProgressCallback(7, [&](TCallbackClientData data, uint16_t) {
        seen = data;
        ++calls;
    });
    Statement().SetLogCallback(7, nullptr);
    // CheckCallbacks replaces the client data 7 with 42 for the progress callback, which has a
    // function. The log callback has none and keeps its 7.
    Statement().CheckCallbacks(42);
    Statement().FProgressCallback.Function(Statement().FProgressCallback.ClientData, 10);
    EXPECT_EQ(seen, 42u);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Statement().FLogCallback);
    EXPECT_EQ(Statement().FLogCallback.ClientData, 7u);
}

} // namespace
} // namespace engine::testing
