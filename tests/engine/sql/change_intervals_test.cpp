// The transaction a multi-row change runs in: committed every interval of
// rows outside a caller's transaction, rolled back to the last commit on an
// error or an abort, and left to the caller inside the caller's own.
#include <gtest/gtest.h>

#include <memory>

#include "change_fixture.h"
#include "engine/sql/change_intervals.h"

namespace engine::testing {
namespace {

// The engine's code of a trigger before a record is deleted.
constexpr uint8_t BeforeDeleteTrigger = 4;

TEST(CommitIntervals, TheDefaultFollowsTheDataBuffers) {
    struct Case {
        int32_t BufferSize, BufferCount, RecordSize, Interval;
    };
    const std::vector<Case> cases = {
        {32768, 8192, 512, 128},                       // the engine's defaults
        {32768, 8192, 100, 655}, {32768, 100, 8, 100}, // capped by the buffers there are
        {32768, 8192, 65537, 1},                       // longer than two buffers: never 0
        {32768, 8192, 65536, 1}, {100, 8192, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.RecordSize);
        EXPECT_EQ(DefaultCommitInterval(c.BufferSize, c.BufferCount, c.RecordSize), c.Interval);
    }
}

class ChangeIntervals : public ChangeTest {
protected:
    void SetUp() override {
        ChangeTest::SetUp();
        MakeBig(1000);
    }

    // A trigger that refuses to delete the record whose k is Refused.
    void RefuseDeleting(int32_t Refused) {
        Engine().SetTriggerCallback(0, [Refused](TCallbackClientData, uint8_t Type, TDataSession *, TDataDirectory *,
                                                 TDataCursor *Cursor, int32_t, uint8_t *Record, uint8_t *) {
            if (Type != BeforeDeleteTrigger)
                return;
            int32_t k = 0;
            bool blank = false;
            Cursor->GetField(1, Record, &k, blank);
            if (k == Refused)
                RaiseEngineError(DUVUZO_KEYVIOL);
        });
    }
    // Aborts once the progress reaches Percent, after Finished runs of
    // progress (a sub-query's) reached 100.
    void AbortAt(uint16_t Percent, int Finished = 0) {
        auto finished = std::make_shared<int>(0);
        FRun->SetAbortProgressCallback(0, [=](TCallbackClientData, uint16_t Done, bool &Abort) {
            if (*finished >= Finished && Done >= Percent)
                Abort = true;
            if (Done == 100)
                ++*finished;
        });
    }
};

TEST_F(ChangeIntervals, AFailureKeepsTheCommittedIntervals) {
    RefuseDeleting(950);
    RaisedError error = RunFailing("DELETE FROM big COMMIT INTERVAL 100");
    EXPECT_EQ(error.Code, DUVUZO_KEYVIOL);
    EXPECT_EQ(FRun->RowsAffected(), 900);
    EXPECT_EQ(Count(), "100");
    EXPECT_EQ(Count(" WHERE k > 900"), "100");
    EXPECT_FALSE(Database().InTransaction());

    // A key violation in an UPDATE: row 950 takes the v that row 1000 still has.
    error = RunFailing("UPDATE big SET v = CASE WHEN k = 950 THEN 1000 ELSE k + 5000 END COMMIT INTERVAL 30");
    EXPECT_EQ(error.Code, DUVUZO_KEYVIOL);
    EXPECT_EQ(FRun->RowsAffected(), 30);
    EXPECT_EQ(Count(" WHERE v > 5000"), "30");
    EXPECT_EQ(Count(" WHERE v = k"), "70");
}

TEST_F(ChangeIntervals, InsideACallersTransactionNothingIsCommitted) {
    PrepareText("START TRANSACTION");
    Execute();
    RefuseDeleting(950);
    EXPECT_EQ(RunFailing("DELETE FROM big").Code, DUVUZO_KEYVIOL);
    EXPECT_EQ(FRun->RowsAffected(), 949);
    EXPECT_TRUE(Database().InTransaction());
    Run("ROLLBACK");
    EXPECT_EQ(Count(), "1000");

    // Whole, then rolled back.
    Engine().SetTriggerCallback(0, nullptr);
    Run("START TRANSACTION");
    Run("DELETE FROM big WHERE k > 10");
    EXPECT_EQ(FRun->RowsAffected(), 990);
    EXPECT_EQ(Count(), "10");
    Run("ROLLBACK");
    EXPECT_EQ(Count(), "1000");

    // A COMMIT INTERVAL given commits the caller's transaction at each interval.
    Run("START TRANSACTION");
    Run("DELETE FROM big WHERE k > 10 COMMIT INTERVAL 100");
    Run("ROLLBACK");
    EXPECT_EQ(Count(), "100");
}

TEST_F(ChangeIntervals, AnAbortKeepsTheCommittedIntervalsAndEndsNormally) {
    PrepareText("DELETE FROM big COMMIT INTERVAL 100");
    AbortAt(95);
    EXPECT_EQ(Execute(), nullptr);
    EXPECT_FALSE(FCompleted);
    EXPECT_EQ(FRun->RowsAffected(), 900);
    EXPECT_EQ(Count(), "100");
    EXPECT_FALSE(Database().InTransaction());

    // The sub-query's own rows reach 100 first.
    PrepareText("INSERT INTO big SELECT k + 1000, v + 1000, p FROM big COMMIT INTERVAL 30");
    AbortAt(50, 1);
    Execute();
    EXPECT_FALSE(FCompleted);
    EXPECT_EQ(FRun->RowsAffected(), 30);
    EXPECT_EQ(Count(), "130");
}

// COMMIT INTERVAL 0, and a default interval of 0 for a record longer than
// two data buffers, run as interval 1: an abort keeps every row before it.
TEST_F(ChangeIntervals, AnIntervalOfNothingRunsAsOne) {
    PrepareText("UPDATE big SET p = 'changed' COMMIT INTERVAL 0");
    AbortAt(50);
    Execute();
    EXPECT_EQ(FRun->RowsAffected(), 499);
    EXPECT_EQ(Count(" WHERE p = 'changed'"), "499");

    Engine().SetMaxDataBufferSize(64);
    PrepareText("DELETE FROM big");
    AbortAt(25);
    Execute();
    EXPECT_EQ(FRun->RowsAffected(), 249);
    EXPECT_EQ(Count(), "751");
}

// Every way a change fails leaves its transaction ended, and once the
// statement is gone no cursor is open and no table is left in the database.
TEST_F(ChangeIntervals, ErrorsLeaveNothingOpen) {
    RefuseDeleting(5);
    const std::vector<std::string> failing = {
        "DELETE FROM big",
        "DELETE FROM big WHERE k < 10 COMMIT INTERVAL 2",
        "UPDATE big SET v = 1 WHERE k > 3",
        "INSERT INTO big SELECT k + 1, v, p FROM big",
        "INSERT INTO big (k, v) VALUES (7, 8)",
    };
    for (const std::string &sql : failing) {
        SCOPED_TRACE(sql);
        EXPECT_TRUE(RunFailing(sql).Raised);
        EXPECT_FALSE(Database().InTransaction());
        FRun.reset();
        EXPECT_EQ(Database().DataCursorCount(), 0u);
        EXPECT_TRUE(Database().DataTableList().empty());
        EXPECT_TRUE(PrivateFiles().empty());
    }
}

} // namespace
} // namespace engine::testing
