// Statements end to end: preparation, parameters, transactions, live and
// canned results, and the rows a plain SELECT produces.
#include <gtest/gtest.h>

#include "statement_fixture.h"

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
