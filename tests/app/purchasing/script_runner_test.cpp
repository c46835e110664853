// Scripts of the desk: named by the clock, written line by line in "temp",
// run whole under one transaction and deleted; a failing statement leaves
// every table file as it was and the next transaction free to start; a
// script whose building failed stays unrun in "temp".
#include "app/purchasing/script_runner.h"

#include <filesystem>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/transaction_guard.h"
#include "engine/storage/errors/engine_error.h"
#include "file_bytes.h"
#include "platform/rtl/clock.h"
#include "temp_folder.h"

namespace app {
namespace {

using Files = std::map<std::string, std::string>;

using testing::FileBytes;

// Every table file of the folder with its bytes (not the folder's lock file).
Files TableFiles(const std::string &folder) {
    // A map sorted by name, so two snapshots compare equal whatever order the folder is listed in.
    // A file added, removed or changed by a single byte makes them differ.
    Files files;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != testing::EngineLockFile)
            files[name] = FileBytes(entry.path());
    }
    return files;
}

// Gives each test a work folder with its "temp", a separate data folder, a fixed clock and two
// small tables: stock of 10 and 20 for codes 1 and 2, and a counter at 7. The script under test
// goes through FQuery, while Run and Rows use queries of their own, so checking a result does not
// disturb it.
class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripts are written under a relative "temp", so the process has to stand in the work
        // folder. The former folder is kept for TearDown.
        FBefore = std::filesystem::current_path();
        std::filesystem::current_path(FWork.Path());
        std::filesystem::create_directory("temp");
        // 2024-03-05 18:30:15.250 local time, three hours west of UTC.
        FClock.Set(rtl::DateTimeToUnixMs(rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(21, 30, 15, 250)));
        // The offset is in minutes: 21:30:15.250 less 180 minutes is the 18:30:15.250 expected in
        // the file names.
        FClock.SetOffset(-180);
        rtl::SetCurrentClock(&FClock);
        FDatabase = std::make_unique<engine::TDUVUZODatabase>(nullptr);
        FDatabase->SetDatabaseName("dados");
        FDatabase->SetDirectory(FData.Path());
        FDatabase->Open();
        FQuery.SetDatabaseName("dados");
        Run("create table estoque (codigo integer, qtde float);"
            "create table sistema (compra integer);"
            "insert into estoque (codigo,qtde) values (1,10);"
            "insert into estoque (codigo,qtde) values (2,20);"
            "insert into sistema (compra) values (7)");
    }
    void TearDown() override {
        // The query lets go of its statement before the database is destroyed. The clock is then
        // unset because the process holds a pointer to a member of this fixture, and the former
        // folder is restored before the work folder, a member too, is destroyed.
        FQuery.Close();
        FQuery.UnPrepare();
        FDatabase.reset();
        rtl::SetCurrentClock(nullptr);
        std::filesystem::current_path(FBefore);
    }

    void Run(const std::string &Sql) {
        engine::TDUVUZOQuery query;
        query.SetDatabaseName("dados");
        query.SetSQL(Sql);
        query.ExecSQL();
    }

    // Gives the first column alone, each value ended by ";". A second column in the select is
    // there for the ordering.
    std::string Rows(const std::string &Sql) {
        engine::TDUVUZOQuery query;
        query.SetDatabaseName("dados");
        query.SetSQL(Sql);
        query.Open();
        std::string rows;
        for (query.First(); !query.Eof(); query.Next())
            rows += query.Fields(0)->AsString() + ";";
        return rows;
    }

    std::filesystem::path FBefore;
    // Two folders, so that the script files in "temp" never show up among the table files that are
    // compared.
    testsupport::TempFolder FWork, FData;
    rtl::FixedClock FClock;
    engine::TComponentsRuntime FRuntime;
    std::unique_ptr<engine::TDUVUZODatabase> FDatabase;
    engine::TDUVUZOQuery FQuery;
};

TEST_F(ScriptRunnerTest, FileNamesCarryTheLocalTime) {
    // The name is the prefix, the number, an underscore and the local time down to the
    // milliseconds.
    EXPECT_EQ(ScriptFileName("baixa_compra_", "12"), "baixa_compra_12_2024-03-05-18-30-15-250.txt");
    EXPECT_EQ(ScriptTimeStamp("yyyymmddhhnnsszzz"), "20240305183015250");
}

TEST_F(ScriptRunnerTest, ScriptRunsWholeAndCommitted) {
    ScriptRunner script(ScriptFileName("baixa_compra_", "12"));
    script.Add("update estoque set qtde=qtde+5 where codigo=1;");
    script.Add("insert into estoque (codigo,qtde) values (3,1.5);");
    script.Add("update sistema set compra=compra+1");
    // Read before Run, so every added line must already be on disk, ended by a carriage return and
    // line feed. The last statement has no ";" and still runs.
    EXPECT_EQ(FileBytes(script.Path()), "update estoque set qtde=qtde+5 where codigo=1;\r\n"
                                        "insert into estoque (codigo,qtde) values (3,1.5);\r\n"
                                        "update sistema set compra=compra+1\r\n");

    EXPECT_TRUE(script.Run(*FDatabase, FQuery));
    EXPECT_FALSE(std::filesystem::exists(script.Path())) << "deleted once loaded";
    EXPECT_FALSE(FDatabase->InTransaction());
    // The shared query is left without the script's text, ready for its next user.
    EXPECT_EQ(FQuery.SQL(), "");
    // 10 plus 5 is 15, code 2 keeps 20, and the inserted 1.5 is shown with a decimal comma.
    EXPECT_EQ(Rows("select qtde,codigo from estoque order by codigo"), "15;20;1,5;");
    EXPECT_EQ(Rows("select compra from sistema"), "8;");
}

TEST_F(ScriptRunnerTest, FailingThirdStatementLeavesEveryTableAsItWas) {
    const Files before = TableFiles(FData.Path());
    ASSERT_FALSE(before.empty());
    ScriptRunner script("compra_000000012_20240305183015250.txt");
    // Without a condition this changes both rows, to 7 and 17. The 10 and 20 found later therefore
    // prove that work already done was undone.
    script.Add("update estoque set qtde=qtde-3;");
    script.Add("insert into estoque (codigo,qtde) values (9,9);");
    script.Add("insert into naoexiste (codigo) values (1);");
    script.Add("update sistema set compra=compra+1;");
    EXPECT_THROW(script.Run(*FDatabase, FQuery), engine::EDUVUZOEngineError);

    EXPECT_FALSE(FDatabase->InTransaction());
    EXPECT_EQ(TableFiles(FData.Path()), before) << "every table file as it was";
    EXPECT_EQ(Rows("select qtde,codigo from estoque order by codigo"), "10;20;");
    {
        // A transaction left open by the failed script would stop this one from starting. The
        // counter goes from 7 to 8, so the script's own increment is not in it.
        engine::TTransactionGuard next(*FDatabase);
        Run("update sistema set compra=compra+1");
        next.Commit();
    }
    EXPECT_EQ(Rows("select compra from sistema"), "8;");
}

TEST_F(ScriptRunnerTest, ScriptWhoseBuildingFailedStaysUnrun) {
    std::string path;
    try {
        ScriptRunner script(ScriptFileName("compra_", "000000013"));
        // Copied out because the runner is destroyed when the exception leaves the block, and the
        // file is looked for after that.
        path = script.Path();
        script.Add("update sistema set compra=compra+1;");
        throw std::runtime_error("a look-up failed while the script was built");
    } catch (const std::runtime_error &) {
    }
    // Destroying a runner that was never run neither executes its script nor deletes the file.
    EXPECT_EQ(FileBytes(path), "update sistema set compra=compra+1;\r\n");
    EXPECT_EQ(Rows("select compra from sistema"), "7;");
}

TEST_F(ScriptRunnerTest, StaleFileOfTheSameNameIsDeletedFirst) {
    // If the leftover were kept and the new line appended to it, running the script would empty
    // the stock table.
    testing::WriteBytes("temp/prod_000000004_x.txt", "delete from estoque;\r\n");
    ScriptRunner script("prod_000000004_x.txt");
    // An empty script reports false, and the same runner can still take statements and run
    // afterwards.
    EXPECT_FALSE(script.Run(*FDatabase, FQuery)) << "no statement, nothing to run";
    script.Add("update sistema set compra=compra+1");
    EXPECT_TRUE(script.Run(*FDatabase, FQuery));
    EXPECT_EQ(Rows("select codigo from estoque order by codigo"), "1;2;");
    EXPECT_EQ(Rows("select compra from sistema"), "8;");
}

TEST_F(ScriptRunnerTest, AChangeThatNoLongerHoldsRunsNothing) {
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds);
        ScriptRunner script(ScriptFileName("baixa_compra_", "12"));
        script.Add("update estoque set qtde=qtde+1 where codigo=1;");
        bool checkedInside = false;
        const bool ran = script.Run(*FDatabase, FQuery, [&] {
            // Records that the check is called with the transaction already open, so what it reads
            // and what the script then changes belong to the same transaction.
            checkedInside = FDatabase->InTransaction();
            return holds;
        });
        EXPECT_EQ(ran, holds);
        EXPECT_TRUE(checkedInside);
        EXPECT_FALSE(FDatabase->InTransaction());
        // The file goes in both cases, even when the check refused the script.
        EXPECT_FALSE(std::filesystem::exists(script.Path()));
    }
    // Two rounds but one increment, 10 to 11: the refused round changed nothing.
    EXPECT_EQ(Rows("select qtde from estoque where codigo=1"), "11;");
}

} // namespace
} // namespace app
