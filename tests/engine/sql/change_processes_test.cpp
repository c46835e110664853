// A multi-row change among other processes: its implicit transaction holds
// only its target, a record another process holds stops it after the lock
// retries with the interval rolled back, and a writer killed in the middle
// leaves a valid table holding whole committed intervals.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "change_fixture.h"

namespace engine::testing {
namespace {

// The engine's code of a trigger before a record is updated.
constexpr uint8_t BeforeUpdateTrigger = 2;

class ChangeProcesses : public ChangeTest {
protected:
    // A statement of Database run whole; the code of its error, 0 without.
    static int RunIn(TDataDirectory &Database, std::string_view Sql,
                     const std::function<void(TQueryStatement &)> &Setup = {}) {
        TQueryStatement statement(Database);
        if (Setup)
            Setup(statement);
        statement.PrepareStatement(Sql);
        TDataCursor *result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, 0, {}, false, plan);
        return 0;
    }
    // The child's own session on the fixture's folder.
    TDataDirectory &ChildDatabase() {
        TDataSession *session = StartDataSession(Engine());
        session->SetPrivateDirectory(FPrivate.Path());
        return Database(session);
    }
};

// While the change runs, another process writes another table.
TEST_F(ChangeProcesses, TheImplicitTransactionHoldsOnlyItsTarget) {
    MakeBig(1000);
    ChildProcess child(FComponent, [this](ChildProcess &Child) {
        TDataDirectory &database = ChildDatabase();
        if (Child.WaitForParent() != 'g')
            return 1;
        RunIn(database, "INSERT INTO other (k) VALUES (7)");
        Child.Signal('d');
        return 0;
    });
    MakeTable({"other", {{"x", dtInteger}}, {}});
    char answer = 0;
    PrepareText("UPDATE big SET p = 'changed' COMMIT INTERVAL 100");
    FRun->SetAbortProgressCallback(0, [&](TCallbackClientData, uint16_t Done, bool &) {
        if (Done < 50 || answer != 0)
            return;
        // In the middle of an interval, its locks held.
        child.Tell('g');
        answer = child.WaitForChild();
    });
    Execute();
    EXPECT_EQ(answer, 'd');
    EXPECT_EQ(child.Join(), 0);
    EXPECT_EQ(FRun->RowsAffected(), 1000);
    EXPECT_EQ(Select("SELECT k FROM other"), (std::vector<TextRow>{{"7"}}));
}

// A record another process holds: 10258 after the retries, and only the
// interval it stood in is rolled back.
TEST_F(ChangeProcesses, ARecordHeldElsewhereStopsTheChange) {
    MakeBig(1000);
    ChildProcess child(FComponent, [this](ChildProcess &Child) {
        TDataDirectory &database = ChildDatabase();
        TDataCursor cursor(database);
        cursor.SetTableName("big");
        cursor.OpenCursor();
        std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
        cursor.SetToBegin();
        int32_t k = 0;
        while (k != 550 && cursor.GetNextRecord(record.data()) == 0) {
            bool blank = false;
            cursor.GetField(1, record.data(), &k, blank);
        }
        // Held as an edit holds it, until the parent has tried.
        if (cursor.GetCurrentRecord(record.data(), true) != 0)
            return 1;
        Child.Signal('l');
        Child.WaitForParent();
        cursor.CancelRecord();
        return 0;
    });
    ASSERT_EQ(child.WaitForChild(), 'l');
    const RaisedError error = RunFailing("UPDATE big SET p = 'changed' COMMIT INTERVAL 100");
    child.Tell('x');
    EXPECT_EQ(child.Join(), 0);
    EXPECT_EQ(error.Code, DUVUZO_RECLOCKFAILED) << error.Message;
    EXPECT_EQ(FRun->RowsAffected(), 500);
    EXPECT_EQ(Count(" WHERE p = 'changed'"), "500");
    EXPECT_EQ(Count(" WHERE p = 'changed' AND k > 500"), "0");
    EXPECT_FALSE(Database().InTransaction());
}

// A writer killed at a row: the table opens, passes the index verifier and
// holds whole committed intervals, each row as before or as after.
TEST_F(ChangeProcesses, AKilledWriterLeavesWholeIntervals) {
    MakeBig(10000);
    const int32_t killAt = 1250;
    ChildProcess child(FComponent, [this, killAt](ChildProcess &) {
        TDataDirectory &database = ChildDatabase();
        auto updated = std::make_shared<int32_t>(0);
        Engine().SetTriggerCallback(0,
                                    [updated, killAt](TCallbackClientData, uint8_t Type, TDataSession *,
                                                      TDataDirectory *, TDataCursor *, int32_t, uint8_t *, uint8_t *) {
                                        if (Type == BeforeUpdateTrigger && ++*updated == killAt)
                                            kill(getpid(), SIGKILL);
                                    });
        RunIn(database, "UPDATE big SET v = v + 100000, p = 'after' COMMIT INTERVAL 100");
        return 0;
    });
    EXPECT_EQ(child.Join(), -1);
    // The killed child's locks can outlive it for a moment.
    WaitOutKilledWriters(Engine());

    std::unique_ptr<TDataCursor> check = NewCursor("big", true);
    EXPECT_TRUE(check->RepairTable(true, false, false, false, false, false));
    check.reset();
    EXPECT_EQ(Count(), "10000");
    const std::string after = Count(" WHERE v = k + 100000 AND p = 'after'");
    const std::string before = Count(" WHERE v = k AND p = 'pad'");
    EXPECT_EQ(std::stoi(after) + std::stoi(before), 10000);
    EXPECT_EQ(std::stoi(after) % 100, 0);
    // Rows go in physical order, which is k's here: the intervals before the kill.
    EXPECT_EQ(after, "1200");
    EXPECT_EQ(Count(" WHERE v = k + 100000 AND k > 1200"), "0");
}

} // namespace
} // namespace engine::testing
