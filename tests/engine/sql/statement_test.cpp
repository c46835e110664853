// Statements end to end: preparation, parameters, transactions, live and
// canned results, and the rows a plain SELECT produces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "statement_fixture.h"
#include "test_data.h"

namespace engine::testing {
namespace {

// t: k 1..5 (primary key), x (indexed) 30, 10, NULL, 20, 10; s "e", "d", "c",
// "b", "a".
class Statements : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTable({"t",
                   {{"x", dtInteger, 0, true}, {"s", dtString, 10}},
                   {{30, "e"}, {10, "d"}, {{}, "c"}, {20, "b"}, {10, "a"}}});
    }
};

TEST_F(Statements, PlainSelectGivesItsRows) {
    EXPECT_EQ(Select("SELECT k, x FROM t WHERE x > 15"), (std::vector<TextRow>{{"1", "30"}, {"4", "20"}}));
    EXPECT_EQ(Select("SELECT s, k * 2 AS d FROM t WHERE k < 3"), (std::vector<TextRow>{{"e", "2"}, {"d", "4"}}));
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

TEST_F(Statements, TransactionStatementsActOnTheDatabase) {
    TDataDirectory &database = Database();
    const std::string missing = "No transaction in progress for " + database.ProperDataDirectoryName() + " database";
    const std::string already =
        "Transaction already in progress for " + database.ProperDataDirectoryName() + " database";
    struct Step {
        const char *Sql;
        std::string Error; // empty: succeeds
        bool InTransactionAfter;
    };
    const std::vector<Step> steps = {
        {"COMMIT", missing, false},      {"ROLLBACK", missing, false},
        {"START TRANSACTION", "", true}, {"START TRANSACTION WITH t", already, true},
        {"ROLLBACK", "", false},         {"START TRANSACTION WITH t", "", true},
        {"COMMIT FLUSH", "", false},     {"COMMIT", missing, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.Sql);
        PrepareText(step.Sql);
        const RaisedError error = ErrorOf([&] { EXPECT_EQ(Execute(), nullptr); });
        if (step.Error.empty()) {
            EXPECT_FALSE(error.Raised) << error.Message;
        } else {
            EXPECT_EQ(error.Code, DUVUZO_SQLEXEC);
            EXPECT_NE(error.Message.find(step.Error), std::string::npos) << error.Message;
        }
        EXPECT_EQ(database.InTransaction(), step.InTransactionAfter);
    }
}

TEST_F(Statements, ParseErrorsReportTheOffsetPlace) {
    auto error = ErrorOf([&] {
        FRun = std::make_unique<TQueryStatement>(Database());
        FRun->PrepareStatement("   ", 5, 3);
    });
    EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
    EXPECT_NE(error.Message.find("Missing SELECT"), std::string::npos) << error.Message;
    EXPECT_EQ(error.Line, 5u);
    error = ErrorOf([&] {
        FRun = std::make_unique<TQueryStatement>(Database());
        FRun->PrepareStatement("SELECT k\nFROM t WHERE nope = 1", 10, 7);
    });
    EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
    EXPECT_EQ(error.Line, 11u);
    EXPECT_EQ(error.Column, 14u);
}

TEST_F(Statements, ParametersBindInOrderAndKeepTheirValues) {
    PrepareText("SELECT k FROM t WHERE x = ? OR s = ?");
    TDataCursor *result = Execute({IntParam(10), TextParam("e")});
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"1"}, {"2"}, {"5"}}));
    // No parameters: the last values stay bound.
    result = Execute({});
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"1"}, {"2"}, {"5"}}));
    // Fewer parameters than nodes: the second keeps its value; more: the
    // extra one is ignored.
    result = Execute({IntParam(20)});
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"1"}, {"4"}}));
    result = Execute({IntParam(30), TextParam("a"), IntParam(99)});
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"1"}, {"5"}}));
    // A NULL parameter.
    result = Execute({ParamValue{}, TextParam("zz")});
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"3"}}));
}

TEST_F(Statements, AMemoParameterGetsItsTerminator) {
    PrepareText("SELECT k FROM t WHERE s = ?");
    Execute({MemoParam("b")});
    const TExpToken &node = *FRun->ConstantParameters().at(0);
    EXPECT_EQ(node.DataSize(), 2);
    EXPECT_EQ(node.Value()[1], 0);
    EXPECT_EQ(RowsOf(*FRun->ResultTable()), (std::vector<TextRow>{{"4"}}));
}

// Parameters from the network are checked before anything is copied.
TEST_F(Statements, ParametersOutsideTheirDataAreRefused) {
    PrepareText("SELECT k FROM t WHERE x = ? OR s = ?");
    Execute({IntParam(20), TextParam("a")});
    struct Case {
        const char *Name;
        std::function<void(TProcedureParams &)> Break;
        const char *Parameter;
    };
    const std::vector<Case> cases = {
        {"offset past the data", [](TProcedureParams &P) { P.Definitions[1].Offset = 60000; }, "Parameter 2"},
        {"value past the data", [](TProcedureParams &P) { P.Definitions[1].DataSize = 200; }, "Parameter 2"},
        {"value larger than a node", [](TProcedureParams &P) { P.Definitions[0].DataSize = 600; }, "Parameter 1"},
        {"presence byte is the last", [](TProcedureParams &P) { P.Definitions[1].Offset = uint16_t(P.Values.size()); },
         "Parameter 2"},
        {"missing definition", [](TProcedureParams &P) { P.Definitions.pop_back(); }, "Parameter 2"},
        {"BLOB length past its bytes", [](TProcedureParams &P) { P.Blobs[0].resize(1); }, "Parameter 2"},
        {"BLOB reference unknown", [](TProcedureParams &P) { P.Blobs.clear(); }, "Parameter 2"},
        {"BLOB area cut short", [](TProcedureParams &P) { P.Values.resize(P.Values.size() - 2); }, "Parameter 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const bool blob = std::string(c.Name).find("BLOB") != std::string::npos;
        TProcedureParams params = PackParams({IntParam(10), blob ? MemoParam("ee") : TextParam("e")});
        c.Break(params);
        TDataCursor *result = nullptr;
        std::string plan;
        const RaisedError error = ErrorOf([&] { FRun->ExecuteStatement(result, 2, params, false, plan); });
        EXPECT_EQ(error.Code, DUVUZO_SQLEXEC);
        EXPECT_NE(error.Message.find(c.Parameter), std::string::npos) << error.Message;
        // Nothing was copied: the last good values still answer.
        EXPECT_EQ(RowsOf(*Execute()), (std::vector<TextRow>{{"4"}, {"5"}}));
    }
}

TEST_F(Statements, ALiveResultIsTheTablesOwnFilteredCursor) {
    PrepareText("SELECT k, s FROM t WHERE x = 10", true);
    EXPECT_TRUE(FRun->IsLiveResult());
    TDataCursor *result = Execute();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, FRun->DataQuery().MasterSourceTable()->GetDataCursor());
    EXPECT_EQ(FRun->RowsAffected(), 2);
    EXPECT_EQ(ColumnNames(*result), (std::vector<std::string>{"k", "s"}));
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"2", "d"}, {"5", "a"}}));
    // An edit through the result lands in the table.
    std::vector<uint8_t> record(static_cast<size_t>(result->RecordSize()));
    result->SetToBegin();
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    result->PutField(2, record.data(), "changed");
    result->ModifyRecord(record.data(), true, true, false);
    EXPECT_EQ(Select("SELECT s FROM t WHERE k = 2"), (std::vector<TextRow>{{"changed"}}));
}

// Each condition of a live result flipped once makes the result canned.
TEST_F(Statements, LiveResultsOnlyWhereEveryConditionHolds) {
    MakeTable({"u", {{"x", dtInteger}}, {{10}}});
    struct Case {
        const char *Sql;
        bool WantLive;
        bool Live;
    };
    const std::vector<Case> cases = {
        {"SELECT k FROM t", true, true},
        {"SELECT k FROM t", false, false},
        {"SELECT k INTO kept FROM t", true, false},
        {"SELECT DISTINCT k FROM t", true, false},
        {"SELECT t.k FROM t, u WHERE t.x = u.x", true, false},
        {"SELECT x, COUNT(*) FROM t GROUP BY x", true, false},
        {"SELECT k FROM t ORDER BY k", true, true},
        {"SELECT k, x FROM t ORDER BY x", true, true},
        {"SELECT k, s FROM t ORDER BY s", true, false},
        {"SELECT k FROM t ORDER BY k DESC", true, false},
        {"SELECT k FROM t TOP 2", true, false},
        {"SELECT k FROM t UNION SELECT u.x FROM u", true, false},
        {"SELECT k FROM t UNION SELECT k FROM u", true, false},
        {"SELECT k FROM t WHERE x IN (SELECT x FROM u)", true, false},
        {"SELECT k, x + 1 FROM t", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        PrepareText(c.Sql, c.WantLive);
        EXPECT_EQ(FRun->IsLiveResult(), c.Live);
    }
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

TEST_F(Statements, ResultColumnsAreNamedTypedAndUnique) {
    const std::string seventy(70, 'n');
    struct Case {
        std::string Sql;
        std::vector<std::string> Names;
    };
    const std::vector<Case> cases = {
        {"SELECT x, x FROM t", {"x", "x_1"}},
        {"SELECT x, X, x FROM t", {"x", "X_1", "x_2"}},
        {"SELECT k AS RecordID, s AS recordhash FROM t", {"RecordID_1", "recordhash_1"}},
        {"SELECT k + 1, k - 1 FROM t", {"Expression", "Expression_1"}},
        {"SELECT k AS " + seventy + " FROM t", {std::string(60, 'n')}},
        {"SELECT k AS " + seventy + ", x AS " + seventy + " FROM t",
         {std::string(60, 'n'), std::string(58, 'n') + "_1"}},
        {"SELECT * FROM t", {"k", "x", "s"}},
        {"SELECT t.*, k FROM t", {"k", "x", "s", "k_1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        PrepareText(c.Sql);
        EXPECT_EQ(ColumnNames(*Execute()), c.Names);
    }
}

// Aggregates are named at preparation, where the result table is made.
TEST_F(Statements, AggregateColumnsGetAutomaticNames) {
    struct Case {
        const char *Sql;
        std::vector<std::string> Names;
    };
    const std::vector<Case> cases = {
        {"SELECT COUNT(*) FROM t", {"Count Of *"}},
        {"SELECT SUM(x + 1), SUM(x), MIN(s), MAX(k), AVG(x) FROM t",
         {"Sum Of Expr", "Sum Of x", "Min Of s", "Max Of k", "Average Of x"}},
        {"SELECT COUNT(x), COUNT(x) FROM t", {"Count Of x", "Count Of x_1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        PrepareText(c.Sql);
        EXPECT_EQ(ColumnNames(*FRun->ResultTable()), c.Names);
    }
}

TEST_F(Statements, StarsExpandInStatementOrder) {
    MakeTable({"u", {{"x", dtInteger}, {"y", dtInteger}}, {{7, 8}}});
    PrepareText("SELECT * FROM u, t WHERE t.k = 1");
    TDataCursor *result = Execute();
    EXPECT_EQ(ColumnNames(*result), (std::vector<std::string>{"k", "x", "y", "k_1", "x_1", "s"}));
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"1", "7", "8", "1", "30", "e"}}));
}

TEST_F(Statements, PreparationRefusesBadColumns) {
    struct Case {
        std::string Sql;
        unsigned Code;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"SELECT NULL FROM t", DUVUZO_SQLPARSE, "Invalid column expression"},
        {"SELECT k FROM t ORDER BY 3", DUVUZO_SQLPARSE, "column number"},
        {"SELECT k FROM t ORDER BY nothing", DUVUZO_SQLPARSE, "column name"},
        {"SELECT * AS a FROM t", DUVUZO_SQLPARSE, "Invalid use of column correlation name a"},
        {"SELECT k, COUNT(*) FROM t", DUVUZO_SQLPARSE, "the necessary GROUP BY clause is missing"},
        {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 1", DUVUZO_SQLPARSE,
         "A GROUP BY clause must exist in order to use the HAVING clause"},
        {"SELECT k FROM t WHERE k IN (SELECT k, x FROM t)", DUVUZO_SQLPARSE,
         "The number of columns in an IN sub-query cannot be more than 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        const RaisedError error = ErrorOf([&] { PrepareText(c.Sql); });
        EXPECT_EQ(error.Code, c.Code);
        EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
    }
    EXPECT_TRUE(PrivateFiles().empty());
}

TEST_F(Statements, ColumnTypesAndSizes) {
    PrepareText("SELECT '' AS e, s, k * 1.5 AS f FROM t WHERE k = 2");
    TDataCursor *result = Execute();
    const TFieldDefinition &empty = *result->GetFieldDefinitionByPos(1);
    EXPECT_EQ(empty.DataType, dtString);
    EXPECT_EQ(empty.Length, 512);
    EXPECT_EQ(result->GetFieldDefinitionByPos(2)->Length, 10);
    EXPECT_EQ(result->GetFieldDefinitionByPos(3)->DataType, dtFloat);
    // The empty text is NULL.
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"NULL", "d", "3"}}));
}

// A string result longer than 512 characters is cut and still terminated.
TEST_F(Statements, LongStringResultsAreCutAndTerminated) {
    PrepareText("SELECT s + '" + std::string(300, 'y') + "' + '" + std::string(300, 'y') +
                "' AS long FROM t WHERE k = 1");
    TDataCursor *result = Execute();
    const std::vector<TextRow> rows = RowsOf(*result);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "e" + std::string(511, 'y'));
}

TEST_F(Statements, RowsComeInTheResultsOrder) {
    struct Case {
        const char *Sql;
        std::vector<TextRow> Rows;
    };
    const std::vector<Case> cases = {
        // The driver's primary key selected: its order; else reading order.
        {"SELECT s, k FROM t WHERE k > 2", {{"c", "3"}, {"b", "4"}, {"a", "5"}}},
        {"SELECT s FROM t WHERE k > 2", {{"c"}, {"b"}, {"a"}}},
        {"SELECT s, k FROM t ORDER BY s", {{"a", "5"}, {"b", "4"}, {"c", "3"}, {"d", "2"}, {"e", "1"}}},
        {"SELECT x, k FROM t ORDER BY x DESC, k", {{"30", "1"}, {"20", "4"}, {"10", "2"}, {"10", "5"}, {"NULL", "3"}}},
        {"SELECT x, k FROM t ORDER BY 1, 2 DESC", {{"NULL", "3"}, {"10", "5"}, {"10", "2"}, {"20", "4"}, {"30", "1"}}},
        // TOP without ORDER BY: the first rows read; with a temporary order:
        // the best of all rows.
        {"SELECT k FROM t TOP 2", {{"1"}, {"2"}}},
        {"SELECT s, k FROM t ORDER BY s TOP 2", {{"a", "5"}, {"b", "4"}}},
        {"SELECT x, k FROM t ORDER BY x TOP 3", {{"NULL", "3"}, {"10", "2"}, {"10", "5"}}},
        {"SELECT k FROM t TOP 0", {}},
        // TOP over an ORDER BY that an index of the driver gives.
        {"SELECT x, k FROM t ORDER BY x TOP 2", {{"NULL", "3"}, {"10", "2"}}},
        {"SELECT k FROM t WHERE k IN (2, 4)", {{"2"}, {"4"}}},
        {"SELECT k FROM t WHERE x IN (SELECT x FROM t WHERE k > 3)", {{"2"}, {"4"}, {"5"}}},
        {"SELECT k FROM t WHERE x NOT IN (SELECT x FROM t WHERE k > 3)", {{"1"}, {"3"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(Select(c.Sql), c.Rows);
    }
}

TEST_F(Statements, TopWithoutOrderStopsReading) {
    PrepareText("SELECT k FROM t TOP 2");
    TSourceTable &driver = *FRun->DataQuery().MasterSourceTable();
    Execute();
    EXPECT_EQ(FRun->RowsAffected(), 2);
    EXPECT_LE(driver.FRecordsRead, 3);
}

TEST_F(Statements, TheCallersRowLimit) {
    for (int32_t limit : {-1, 0, 1, 3, 9}) {
        SCOPED_TRACE(limit);
        PrepareText("SELECT k FROM t", false, limit);
        Execute();
        EXPECT_EQ(FRun->RowsAffected(), limit < 0 || limit > 5 ? 5 : limit);
    }
}

// Under a temporary order the row limit keeps the first rows in that order,
// not the first rows read.
TEST_F(Statements, TheRowLimitKeepsTheFirstRowsInOrder) {
    struct Case {
        const char *Sql;
        int32_t Limit;
        std::vector<TextRow> Rows;
    };
    const std::vector<Case> cases = {
        {"SELECT s, k FROM t ORDER BY s", 2, {{"a", "5"}, {"b", "4"}}},
        {"SELECT s, k FROM t ORDER BY s TOP 3", 2, {{"a", "5"}, {"b", "4"}}},
        {"SELECT s, k FROM t ORDER BY s TOP 1", 2, {{"a", "5"}}},
        {"SELECT s, k FROM t ORDER BY s", 0, {}},
        {"SELECT x, k FROM t ORDER BY x", 2, {{"NULL", "3"}, {"10", "2"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        PrepareText(c.Sql, false, c.Limit);
        EXPECT_EQ(RowsOf(*Execute()), c.Rows);
    }
}

TEST_F(Statements, AnInSubSelectBuildsItsFilterOnceAndResetsIt) {
    PrepareText("SELECT k FROM t WHERE x IN (SELECT x FROM t WHERE k > 3)");
    TDataQuery &sub = *FRun->DataQuery().FSubQueries.at(0);
    for (int run = 1; run <= 2; ++run) {
        Execute();
        EXPECT_EQ(RowsOf(*FRun->ResultTable()), (std::vector<TextRow>{{"2"}, {"4"}, {"5"}}));
        EXPECT_EQ(sub.FSubSelectFilterBuilds, run);
        EXPECT_EQ(sub.FSubSelectFilterResets, 4 * run);
    }
}

TEST_F(Statements, IdentityGivesTheSessionsLastValue) {
    FSession->SetSessionLastAutoInc(41);
    PrepareText("SELECT @@IDENTITY");
    TDataCursor *result = Execute();
    EXPECT_EQ(ColumnNames(*result), (std::vector<std::string>{"Identity"}));
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"41"}}));
}

TEST_F(Statements, ProgressEndsAtOneHundredAndAbortKeepsTheRows) {
    FSession->SetProgress(5);
    std::vector<uint16_t> reported;
    int32_t abortAt = 1000;
    PrepareText("SELECT k FROM t");
    FRun->SetAbortProgressCallback(7, [&](TCallbackClientData Data, uint16_t Percent, bool &Abort) {
        EXPECT_EQ(Data, 7u);
        reported.push_back(Percent);
        Abort = Percent >= abortAt;
    });
    Execute({}, true);
    EXPECT_TRUE(FCompleted);
    EXPECT_EQ(reported, (std::vector<uint16_t>{20, 40, 60, 80, 100}));
    reported.clear();
    abortAt = 40;
    Execute({}, true);
    EXPECT_FALSE(FCompleted);
    EXPECT_EQ(reported, (std::vector<uint16_t>{20, 40}));
    EXPECT_EQ(RowsOf(*FRun->ResultTable()), (std::vector<TextRow>{{"1"}, {"2"}}));
    EXPECT_NE(FPlanText.find(">>>>> 2 rows affected in "), std::string::npos) << FPlanText;
}

TEST_F(Statements, AnEmptyDriverReportsOneHundred) {
    MakeTable({"none", {{"x", dtInteger}}, {}});
    std::vector<uint16_t> reported;
    PrepareText("SELECT x FROM none");
    FRun->SetAbortProgressCallback(0,
                                   [&](TCallbackClientData, uint16_t Percent, bool &) { reported.push_back(Percent); });
    Execute();
    EXPECT_EQ(reported, (std::vector<uint16_t>{100}));
}

// An ORDER BY index holds 127 keys and RecordID: more would drop keys.
// ORDER BY takes as many items as a result has columns; the result's index
// keys the first 127.
TEST_F(Statements, OrderByItemsBeyondTheColumnLimitAreRefused) {
    auto orderBy = [](int Items) {
        std::string sql = "SELECT k FROM t ORDER BY ";
        for (int i = 0; i < Items; ++i)
            sql += i == 0 ? "k" : ", k";
        return sql;
    };
    EXPECT_NO_THROW(PrepareText(orderBy(128)));
    EXPECT_NO_THROW(PrepareText(orderBy(1024)));
    const RaisedError error = ErrorOf([&] { PrepareText(orderBy(1025)); });
    EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
    EXPECT_NE(error.Message.find("Maximum number of ORDER BY columns (1024) exceeded"), std::string::npos)
        << error.Message;
    FRun.reset();
    EXPECT_TRUE(PrivateFiles().empty());
}

// Visible and hidden columns together may not pass a table's field limit.
TEST_F(Statements, TooManyResultColumnsAreRefusedBeforeAFileIsMade) {
    std::string sql = "SELECT *";
    // The star gives three columns.
    for (int i = 0; i < 1021; ++i)
        sql += ", k";
    EXPECT_NO_THROW(PrepareText(sql + " FROM t"));
    const RaisedError error = ErrorOf([&] { PrepareText(sql + ", k FROM t"); });
    EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
    EXPECT_NE(error.Message.find("Maximum number of columns (1024) exceeded"), std::string::npos) << error.Message;
    FRun.reset();
    EXPECT_TRUE(PrivateFiles().empty());
}

TEST_F(Statements, IntoNamesTheResultTable) {
    TempFolder elsewhere;
    PrepareText("SELECT k, s INTO \"" + elsewhere.Path() + "kept\" FROM t WHERE k < 3");
    Execute();
    FRun.reset();
    EXPECT_TRUE(std::filesystem::exists(elsewhere.Path() + "kept" + Engine().DataExtension()));
    TDataDirectory &folder = *FSession->OpenDataDirectory("", elsewhere.Path(), false);
    TDataCursor kept(folder);
    kept.SetTableName("kept");
    kept.OpenCursor();
    EXPECT_EQ(RowsOf(kept), (std::vector<TextRow>{{"1", "e"}, {"2", "d"}}));
    kept.CloseCursor(false);
    PrepareText("SELECT k INTO \"Memory\\inmem\" FROM t WHERE k = 5");
    Execute();
    EXPECT_TRUE(FRun->DataQuery().FResultTable->DataDirectory().InMemory());
    EXPECT_EQ(RowsOf(*FRun->ResultTable()), (std::vector<TextRow>{{"5"}}));
}

TEST_F(Statements, SaveResultToTableCopiesTheResult) {
    PrepareText("SELECT s, k FROM t WHERE k > 3");
    Execute();
    std::string folder = FFolder.Path();
    std::string name = "saved";
    FRun->SaveResultToTable(folder, name, false);
    EXPECT_EQ(Select("SELECT s, k FROM saved"), (std::vector<TextRow>{{"b", "4"}, {"a", "5"}}));
    // A live result copies the table's filtered rows.
    PrepareText("SELECT k, s FROM t WHERE x = 10", true);
    Execute();
    std::string liveName = "saved_live";
    FRun->SaveResultToTable(folder, liveName, false);
    EXPECT_EQ(Select("SELECT k, s FROM saved_live"), (std::vector<TextRow>{{"2", "d"}, {"5", "a"}}));
}

// A prepared SELECT run many times: fresh rows each time, one temporary
// table throughout, and nothing left in the private folder afterwards.
TEST_F(Statements, RepeatedRunsReuseOneTemporaryTable) {
    PrepareText("SELECT k, s FROM t WHERE k = ?");
    const std::vector<std::string> during = [&] {
        Execute({IntParam(1)});
        return PrivateFiles();
    }();
    for (int run = 0; run < 1000; ++run) {
        const int32_t key = run % 6;
        TDataCursor *result = Execute({IntParam(key)});
        const std::vector<TextRow> rows = RowsOf(*result);
        ASSERT_EQ(rows.size(), key == 0 ? 0u : 1u) << run;
        if (key != 0) {
            ASSERT_EQ(rows[0][0], std::to_string(key));
        }
    }
    EXPECT_EQ(PrivateFiles(), during);
    FRun.reset();
    EXPECT_TRUE(PrivateFiles().empty());
    // Failed preparations and executions leave nothing either.
    EXPECT_TRUE(ErrorOf([&] { PrepareText("SELECT k FROM t ORDER BY 9"); }).Raised);
    PrepareText("SELECT k FROM t WHERE k = ?");
    EXPECT_TRUE(ErrorOf([&] {
                    TProcedureParams broken = PackParams({IntParam(1)});
                    broken.Definitions[0].Offset = 900;
                    TDataCursor *result = nullptr;
                    FRun->ExecuteStatement(result, 1, broken, false, FPlanText);
                }).Raised);
    FRun.reset();
    EXPECT_TRUE(PrivateFiles().empty());
}

// The session keeps its private folder's database between statements: the
// folder's lock file is made once, does not grow with each result's name, and
// goes when the session leaves the folder or it is opened as a database and
// closed.
TEST_F(Statements, StatementsShareThePrivateFoldersLockFile) {
    const std::string lockFile = FPrivate.Path() + Engine().LockFileName();
    Select("SELECT k FROM t WHERE k = 1");
    const int held = ::open(lockFile.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    struct stat first {};
    ASSERT_EQ(fstat(held, &first), 0);
    for (int run = 0; run < 50; ++run)
        Select("SELECT k, s FROM t WHERE k = " + std::to_string(run % 6) + " ORDER BY s");
    struct stat after {};
    ASSERT_EQ(fstat(held, &after), 0);
    ::close(held);
    EXPECT_EQ(after.st_nlink, 1u) << "taken away and made again";
    EXPECT_EQ(after.st_size, first.st_size) << "an entry for each result";

    FRun.reset();
    TDataDirectory *opened = FSession->OpenDataDirectory("own", FPrivate.Path(), false);
    FSession->CloseDataDirectory(opened);
    EXPECT_FALSE(std::filesystem::exists(lockFile));

    Select("SELECT k FROM t WHERE k = 2");
    ASSERT_TRUE(std::filesystem::exists(lockFile));
    FRun.reset();
    TempFolder other;
    FSession->SetPrivateDirectory(other.Path());
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    EXPECT_EQ(Select("SELECT k FROM t WHERE k = 3"), (std::vector<TextRow>{{"3"}}));
    EXPECT_TRUE(std::filesystem::exists(other.Path() + Engine().LockFileName()));

    // A folder that is not there yet is looked for again by the next statement.
    const std::string later = other.Path() + "later/";
    FRun.reset();
    FSession->SetPrivateDirectory(later);
    EXPECT_TRUE(ErrorOf([&] { Select("SELECT k FROM t WHERE k = 4"); }).Raised);
    std::filesystem::create_directory(later);
    EXPECT_EQ(Select("SELECT k FROM t WHERE k = 4"), (std::vector<TextRow>{{"4"}}));
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// Whole plans of executed statements against reviewed golden texts in
// tests/data/sql/plan/ (the time in the footer shown as 0).
TEST_F(Statements, PlansFromHeaderToFooter) {
    MakeTable({"u", {{"x", dtInteger, 0, true}}, {{10}, {20}, {40}}});
    struct Case {
        const char *Name;
        std::vector<const char *> Sql;
        bool Live;
    };
    const std::vector<Case> cases = {
        {"statement_live", {"SELECT k, s FROM t WHERE x = 10"}, true},
        {"statement_canned_top", {"SELECT s, k FROM t WHERE k > 1 ORDER BY s TOP 2"}, false},
        {"statement_joined", {"SELECT t.k, u.k FROM t JOIN u ON u.x = t.x WHERE t.k < 5"}, false},
        {"statement_in_subselect", {"SELECT k FROM t WHERE x IN (SELECT x FROM u WHERE k < 3)"}, false},
        {"statement_transactions", {"START TRANSACTION WITH t, u", "ROLLBACK", "START TRANSACTION", "COMMIT"}, false},
        {"statement_merged",
         {"SELECT k FROM t WHERE k < 3 UNION SELECT x FROM u INTERSECT ALL SELECT x FROM t ORDER BY 1"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::string plans;
        for (const char *sql : c.Sql) {
            PrepareText(sql, c.Live);
            Execute({}, true);
            plans += FPlanText;
        }
        for (size_t at = plans.find(" rows affected in "); at != std::string::npos;
             at = plans.find(" rows affected in ", at + 1)) {
            const size_t start = at + std::string(" rows affected in ").size();
            plans.replace(start, plans.find(' ', start) - start, "0");
        }
        for (size_t at = plans.find("\r\n"); at != std::string::npos; at = plans.find("\r\n", at))
            plans.replace(at, 2, "\n");
        const std::string relative = "sql/plan/" + std::string(c.Name) + ".txt";
        if (std::getenv("QUORVEL_REGENERATE_REFERENCE") != nullptr) {
            std::ofstream(testsupport::TestDataPath(relative), std::ios::binary) << plans;
            continue;
        }
        EXPECT_EQ(plans, testsupport::ReadTestData(relative));
    }
}

// GROUP BY keys repeat in the primary index of an unordered grouped result,
// before RecordID: 127 fit there, 128 when an ORDER BY takes the primary.
TEST_F(Statements, GroupByKeysBeyondTheIndexAreRefused) {
    auto grouped = [](int Items) {
        std::string sql = "SELECT k, COUNT(*) FROM t GROUP BY k";
        for (int i = 1; i < Items; ++i)
            sql += ", k";
        return sql;
    };
    EXPECT_NO_THROW(PrepareText(grouped(127)));
    const RaisedError error = ErrorOf([&] { PrepareText(grouped(128)); });
    EXPECT_NE(error.Message.find("Maximum number of GROUP BY columns (127) exceeded"), std::string::npos)
        << error.Message;
    // The 127 repeated keys make one group per k.
    PrepareText(grouped(127));
    EXPECT_EQ(RowsOf(*Execute()).size(), 5u);
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// A memo column's text reaches a canned result whole, as a column and
// through an expression; a NULL memo stays NULL.
TEST_F(Statements, MemoValuesReachTheResultWhole) {
    const std::string longText(3000, 'm');
    MakeMemoTable("notes", {longText, ""});
    EXPECT_EQ(Select("SELECT k, m FROM notes"), (std::vector<TextRow>{{"1", longText}, {"2", "NULL"}}));
    PrepareText("SELECT k, m FROM notes", true);
    EXPECT_EQ(RowsOf(*Execute()), (std::vector<TextRow>{{"1", longText}, {"2", "NULL"}}));
}

TEST_F(Statements, DistinctWithGroupByIsPreparedAsGrouped) {
    PrepareText("SELECT DISTINCT x FROM t GROUP BY x");
    EXPECT_FALSE(FRun->DataQuery().FDistinctResult);
    EXPECT_TRUE(FRun->DataQuery().FGroupedResult);
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// On a server each database a statement reaches is looked up through the
// session, with the statement kind's right asked; transactions ask nothing.
TEST_F(Statements, OnAServerRightsAreAskedPerDatabase) {
    TempFolder archive;
    std::vector<std::string> looked;
    std::vector<uint8_t> checked;
    const std::string own = Database().Name();
    ActAsServer(
        [&](const std::string &Name) {
            looked.push_back(Name);
            return Name == "archive" ? archive.Path() : FFolder.Path();
        },
        [&](uint8_t Right) { checked.push_back(Right); });
    PrepareText("SELECT k INTO \"archive/kept\" FROM t WHERE k < 3");
    Execute();
    const std::vector<std::string> lookedSelect = looked;
    const std::vector<uint8_t> checkedSelect = checked;
    checked.clear();
    PrepareText("START TRANSACTION");
    Execute();
    PrepareText("ROLLBACK");
    Execute();
    Engine().SetIsServer(false);
    EXPECT_EQ(lookedSelect, (std::vector<std::string>{own, "archive"}));
    EXPECT_EQ(checkedSelect, (std::vector<uint8_t>{drRead, drRead}));
    EXPECT_TRUE(checked.empty());
    FRun.reset();
    EXPECT_TRUE(std::filesystem::exists(archive.Path() + "kept" + Engine().DataExtension()));
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// A live result's calculated columns stay calculated in its cached-updates
// copy, also where they read columns the result does not show: an edit of
// the copy shows in them at once, and the edit reaches the table. The
// second case runs on the table the first left.
TEST_F(Statements, ACachedCopyOfALiveResultCalculatesItsColumns) {
    struct Case {
        const char *Sql;
        std::vector<TextRow> Rows;
        const char *Edited; // set to 7 or "z" in the copy's first row
        std::vector<TextRow> RowsAfterEdit;
        const char *Check; // the table after the copy is applied
        std::vector<TextRow> Table;
    };
    const std::vector<Case> cases = {
        {"SELECT k, x, x * 2 AS d FROM t WHERE x = 10",
         {{"2", "10", "20"}, {"5", "10", "20"}},
         "x",
         {{"2", "7", "14"}, {"5", "10", "20"}},
         "SELECT k, x FROM t WHERE k IN (2, 5)",
         {{"2", "7"}, {"5", "10"}}},
        {"SELECT s, x + k AS d FROM t WHERE k < 3",
         {{"e", "31"}, {"d", "9"}},
         "s",
         {{"z", "31"}, {"d", "9"}},
         "SELECT k, x, s FROM t WHERE k < 3",
         {{"1", "30", "z"}, {"2", "7", "d"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        PrepareText(c.Sql, true);
        ASSERT_TRUE(FRun->IsLiveResult());
        TDataCursor *result = Execute();
        ASSERT_NE(result, nullptr);
        TDataCursor *copy = result->GetCachedUpdatesCursor();
        EXPECT_EQ(ColumnNames(*copy), ColumnNames(*result));
        EXPECT_TRUE(copy->GetFieldDefinitionByName("d")->ExpressionField);
        EXPECT_EQ(RowsOf(*copy), c.Rows);

        std::vector<uint8_t> record(static_cast<size_t>(copy->RecordSize()));
        copy->SetToBegin();
        ASSERT_EQ(copy->GetNextRecord(record.data()), 0);
        const uint16_t edited = copy->FieldNumberByName(c.Edited);
        const int32_t seven = 7;
        if (copy->GetFieldDefinition(edited)->DataType == dtString)
            copy->PutField(edited, record.data(), "z");
        else
            copy->PutField(edited, record.data(), &seven);
        copy->ModifyRecord(record.data(), true, true, false);
        EXPECT_EQ(RowsOf(*copy), c.RowsAfterEdit);

        copy->ApplyCachedUpdatesToCursor(*result, false);
        EXPECT_EQ(Select(c.Check), c.Table);
    }
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// A process that ran a statement and ends cleanly leaves nothing in its
// temporary folder: its result table, the private folder's lock file and
// the private folder itself are gone.
TEST_F(Statements, AProcessThatRanAStatementLeavesNoPrivateFolder) {
    const std::string folder = FFolder.Path();
    ChildProcess child(FComponent, [&](ChildProcess &) {
        // A session of the child's own: its private folder is the child's.
        TDataSession *session = StartDataSession(Engine());
        {
            TQueryStatement statement(*session->OpenDataDirectory("", folder, false));
            statement.PrepareStatement("SELECT k, s FROM t ORDER BY s");
            TDataCursor *result = nullptr;
            std::string plan;
            statement.ExecuteStatement(result, 0, PackParams({}), false, plan);
            if (result == nullptr || RowsOf(*result).size() != 5)
                return 2;
        }
        Engine().CloseDataSession(session);
        std::exit(0);
    });
    ASSERT_EQ(child.Join(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(child.TempPath()));
    // The folder of the tables keeps its lock file while this process uses it.
    EXPECT_TRUE(std::filesystem::exists(FFolder.File(Engine().LockFileName())));
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// A canned result is held in memory while it is small and on the disk once
// it is not: a result well past that bound (a wide table's rows, a memo
// table's BLOBs) comes back whole, a run with few rows after it and a large
// one after that again come back fresh, and freeing the statement leaves
// nothing in the private folder.
TEST_F(Statements, LargeAndSmallResultsInTurnComeBackWhole) {
    // 2200 rows of 500 characters, 700 memos of about 2000: either result
    // passes a megabyte.
    JoinTable wide{"wide", {{"s", dtString, 500}}, {}};
    std::vector<std::string> texts, memos;
    for (int32_t k = 1; k <= 2200; ++k) {
        texts.push_back(std::to_string(k) + std::string(490, static_cast<char>('a' + k % 26)));
        wide.Rows.push_back({texts.back()});
        if (k <= 700)
            memos.push_back(texts.back() + texts.back() + texts.back() + texts.back());
    }
    MakeTable(wide);
    MakeMemoTable("notes", memos);
    struct Case {
        const char *Text;
        const std::vector<std::string> &Values;
    };
    for (const Case &c :
         {Case{"SELECT k, s FROM wide WHERE k <= ?", texts}, Case{"SELECT k, m FROM notes WHERE k <= ?", memos}}) {
        SCOPED_TRACE(c.Text);
        const auto count = static_cast<int32_t>(c.Values.size());
        std::vector<TextRow> all;
        for (int32_t k = 1; k <= count; ++k)
            all.push_back({std::to_string(k), c.Values[static_cast<size_t>(k - 1)]});
        PrepareText(c.Text);
        for (const int32_t limit : {count, 2, count, 0}) {
            const std::vector<TextRow> expected(all.begin(), all.begin() + limit);
            EXPECT_EQ(RowsOf(*Execute({IntParam(limit)})), expected) << limit;
        }
        FRun.reset();
        EXPECT_TRUE(PrivateFiles().empty());
    }
}

TEST_F(Statements, AResultRefilledAfterALargerOneHoldsOnlyItsOwnRows) {
    // 1200 rows: a result of most of them fills several index pages, which the
    // next, smaller results of the same statement take up again.
    JoinTable many{"many", {{"x", dtInteger, 0, true}, {"s", dtString, 12}}, {}};
    for (int32_t k = 1; k <= 1200; ++k)
        many.Rows.push_back({k % 7, std::to_string(k * 7919 % 1201)});
    MakeTable(many);
    auto run = [&](TQueryStatement &Statement, int32_t Value) {
        TDataCursor *result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, 1, PackParams({IntParam(Value)}), false, plan);
        return RowsOf(*result);
    };
    struct Case {
        const char *Text;
        std::vector<int32_t> Values;
    };
    const std::vector<Case> cases = {
        {"SELECT k, s FROM many WHERE k > ?", {0, 1190, 1200, 600, 1199, 0}},
        {"SELECT s, k FROM many WHERE x <> ? ORDER BY s DESC", {9, 3, 0, 9, 6}},
        {"SELECT k FROM many WHERE k < ? ORDER BY k DESC", {2000, 4, 1, 800}},
    };
    TDataDirectory &other = Database(StartDataSession(Engine()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        TQueryStatement &kept = PrepareText(c.Text);
        for (const int32_t value : c.Values) {
            SCOPED_TRACE(value);
            TQueryStatement fresh(Database());
            fresh.PrepareStatement(c.Text);
            EXPECT_EQ(run(kept, value), run(fresh, value));
        }
        // A row another session adds shows in the next refilled result.
        const std::size_t before = run(kept, c.Values.front()).size();
        TQueryStatement insert(other);
        insert.PrepareStatement("INSERT INTO many (k, x, s) VALUES (?, 1, '~')");
        TDataCursor *none = nullptr;
        std::string plan;
        insert.ExecuteStatement(none, 1, PackParams({IntParam(1201 + int32_t(&c - cases.data()))}), false, plan);
        TQueryStatement fresh(Database());
        fresh.PrepareStatement(c.Text);
        const std::vector<TextRow> after = run(kept, c.Values.front());
        EXPECT_EQ(after.size(), before + 1);
        EXPECT_EQ(after, run(fresh, c.Values.front()));
    }
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// Every error a statement raises is the engine's, naming its place: long
// names are cut rather than refused, ORDER BY takes up to 1,024 items (its
// index keys the first 127), an IN sub-query of two columns is a parse
// error, and a floating-point failure of an expression (SQRT(-1)) ends the
// statement with the execution error.
TEST_F(Statements, OddStatementsAnswerOrFailWithTheEnginesError) {
    const std::string longName(300, 'n'), hugeName(10000, 'm');
    std::string order127 = "SELECT k, x FROM t ORDER BY x DESC", order1025 = "SELECT x FROM t ORDER BY x";
    for (int i = 1; i < 200; ++i)
        order127 += ", k";
    for (int i = 1; i < 1025; ++i)
        order1025 += ", x";
    EXPECT_EQ(Select("SELECT x AS " + longName + " FROM t WHERE k = 1"), (std::vector<TextRow>{{"30"}}));
    EXPECT_EQ(Select("SELECT " + hugeName + ".x FROM t " + hugeName + " WHERE " + hugeName + ".k = 4"),
              (std::vector<TextRow>{{"20"}}));
    EXPECT_EQ(Select(order127),
              (std::vector<TextRow>{{"1", "30"}, {"4", "20"}, {"2", "10"}, {"5", "10"}, {"3", "NULL"}}));
    struct Case {
        std::string Sql;
        unsigned Code;
        std::string Message;
        unsigned Line, Column;
    };
    const std::vector<Case> cases = {
        {order1025, DUVUZO_SQLPARSE, "Maximum number of ORDER BY columns (1024) exceeded in SELECT SQL statement", 1,
         unsigned(order1025.size())},
        {"SELECT k FROM t WHERE x IN (SELECT x, k FROM t)", DUVUZO_SQLPARSE,
         "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL statement", 1, 39},
        {"SELECT SQRT(x - 40) FROM t", DUVUZO_SQLEXEC, "Invalid floating-point operation at line 1, column 8", 0, 0},
        {"SELECT k FROM t WHERE x IS 5", DUVUZO_SQLPARSE,
         "Expected NULL or NOT but instead found 5 in SELECT SQL statement", 1, 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql.substr(0, 60));
        const RaisedError error = ErrorOf([&] {
            PrepareText(c.Sql);
            Execute();
        });
        ASSERT_TRUE(error.Raised);
        EXPECT_EQ(error.Code, c.Code);
        EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
        EXPECT_EQ(error.Line, c.Line);
        EXPECT_EQ(error.Column, c.Column);
    }
}

} // namespace
} // namespace engine::testing
