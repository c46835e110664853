// A SELECT holds its source tables' read lock across its run, not per
// cursor call, from the first read that needs it: no read byte is left
// held once the statement returns (also when it fails or is aborted), none
// while the caller's progress callback runs, a writer in another process
// still gets through in the middle of a long run, a change another process
// made before the run is seen, and a look-up the caches answer takes no
// lock at all, nor does the read of a live look-up's rows that follows it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "change_fixture.h"
#include "engine/sessions/directory_locks.h"
#include "engine/storage/errors/engine_error.h"

namespace engine::testing {
namespace {

constexpr int32_t BigRows = 600;

int64_t MonotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

class SelectReadHolds : public ChangeTest {
protected:
    void SetUp() override {
        ChangeTest::SetUp();
        MakeBig(BigRows);
        FProbe = NewCursor("big");
        FProbe->OpenCursor();
    }
    void TearDown() override {
        if (FBlocker >= 0)
            ::close(FBlocker);
        FProbe.reset();
        ChangeTest::TearDown();
    }

    // The folder's lock file, and big's read range in it as a lock of Type.
    std::string LockFile() { return FFolder.Path() + "/duvuzo.lck"; }
    struct flock ReadRange(short Type) {
        const TDataTableLocks &locks = *FProbe->DataTable()->DataTableLocks();
        struct flock range {};
        range.l_type = Type;
        range.l_whence = SEEK_SET;
        range.l_start = Engine().ReadLockByte() - int64_t(locks.TableID()) * Engine().ReadLockRange();
        range.l_len = Engine().ReadLockRange();
        return range;
    }

    // Whether any byte of big's read range in the lock file is locked, by
    // any process, asked through a descriptor of the test's own.
    bool ReadRangeHeld() {
        const int fd = ::open(LockFile().c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        struct flock probe = ReadRange(F_WRLCK);
        EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0);
        ::close(fd);
        return probe.l_type != F_UNLCK;
    }

    // Holds (Lock) or lets go big's whole read range through a descriptor
    // of the test's own, as a writer of another process holds it.
    void BlockReaders(bool Lock) {
        if (FBlocker < 0)
            FBlocker = ::open(LockFile().c_str(), O_RDWR);
        ASSERT_GE(FBlocker, 0);
        struct flock range = ReadRange(Lock ? F_WRLCK : F_UNLCK);
        ASSERT_EQ(::fcntl(FBlocker, F_OFD_SETLK, &range), 0);
    }

    std::unique_ptr<TDataCursor> FProbe;
    int FBlocker = -1;
};

struct Statement {
    const char *Name;
    const char *Sql;
    std::vector<TextRow> Expected;
};

void PrintTo(const Statement &Case, std::ostream *Out) {
    *Out << Case.Name;
}

class HeldStatements : public SelectReadHolds, public ::testing::WithParamInterface<Statement> {};

// The same table twice (two cursors of one shared table, one hold each),
// a grouped result and a plain canned scan.
TEST_P(HeldStatements, NothingIsHeldDuringTheCallbackOrAfterTheRun) {
    int32_t calls = 0;
    int32_t heldInCallback = 0;
    PrepareText(GetParam().Sql);
    FRun->SetAbortProgressCallback(0, [&](TCallbackClientData, uint16_t, bool &) {
        ++calls;
        heldInCallback += ReadRangeHeld() ? 1 : 0;
    });
    TDataCursor *result = Execute();
    ASSERT_NE(result, nullptr);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(heldInCallback, 0);
    EXPECT_FALSE(ReadRangeHeld());
    EXPECT_EQ(RowsOf(*result), GetParam().Expected);
    EXPECT_FALSE(ReadRangeHeld());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldStatements,
                         ::testing::Values(Statement{"SelfJoin",
                                                     "SELECT COUNT(*), SUM(b.k) FROM big a JOIN big b ON b.v = a.k + 1",
                                                     {{"599", "180299"}}},
                                           Statement{
                                               "Grouped", "SELECT p, COUNT(*) FROM big GROUP BY p", {{"pad", "600"}}},
                                           Statement{"Scan", "SELECT k FROM big WHERE k > 598", {{"599"}, {"600"}}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A run that ends early, aborted by its caller or stopped by an error,
// leaves nothing held either.
TEST_F(SelectReadHolds, AnAbortedOrFailedRunLeavesNothingHeld) {
    PrepareText("SELECT a.k FROM big a JOIN big b ON b.v = a.k");
    FRun->SetAbortProgressCallback(0, [&](TCallbackClientData, uint16_t Done, bool &Abort) { Abort = Done >= 20; });
    Execute();
    EXPECT_FALSE(FCompleted);
    EXPECT_FALSE(ReadRangeHeld());
    PrepareText("SELECT a.k FROM big a JOIN big b ON b.v = a.k");
    FRun->SetAbortProgressCallback(0, [&](TCallbackClientData, uint16_t Done, bool &) {
        if (Done >= 20)
            throw std::runtime_error("stopped by the caller");
    });
    EXPECT_THROW(Execute(), std::runtime_error);
    EXPECT_FALSE(ReadRangeHeld());
    EXPECT_EQ(Count(), "600");
}

// A writer in another process starts once the run holds the lock; it gets
// through at one of the run's pacing points, long before the run ends
// (without them it would wait for the whole run). The run then ends with
// nothing held, and the next statement sees the writer's rows.
TEST_F(SelectReadHolds, AWriterGetsThroughInTheMiddleOfALongRun) {
    const std::string doneAt = FFolder.Path() + "/written_at";
    ChildProcess writer(FComponent, [&](ChildProcess &Child) {
        Engine().SetWriteLockRetries(20000);
        TDataDirectory &db = Database(StartDataSession(Engine()));
        if (Child.WaitForParent() != 'g')
            return 2;
        for (int waited = 0; !ReadRangeHeld(); ++waited) {
            if (waited == 50000)
                return 3;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        TQueryStatement insert(db);
        insert.PrepareStatement("INSERT INTO big (k, v, p) VALUES (1001, 1001, 'late')");
        TDataCursor *none = nullptr;
        std::string plan;
        insert.ExecuteStatement(none, 0, {}, false, plan);
        std::ofstream(doneAt) << MonotonicMicroseconds();
        return 0;
    });
    // Pacing points all along the run's 180,300 rows; taking the lock again
    // after one waits for the writer to finish. The run is long (a range
    // join of every row with those after it) so that a writer slowed by a
    // busy machine still finds it holding and gets through well before its
    // end.
    Engine().SetMaxReadLockCount(20);
    Engine().SetReadLockRetries(20000);
    PrepareText("SELECT COUNT(*) FROM big a JOIN big b ON b.v >= a.k");
    writer.Tell('g');
    Execute();
    const int64_t ranUntil = MonotonicMicroseconds();
    Engine().SetMaxReadLockCount(100);
    EXPECT_EQ(writer.Join(), 0);
    int64_t written = 0;
    std::ifstream(doneAt) >> written;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, ranUntil);
    EXPECT_FALSE(ReadRangeHeld());
    EXPECT_EQ(Count(), "601");
}

// A prepared look-up whose index pages and record the caches hold takes
// no read lock: it answers while another process holds every read byte,
// where asking for the lock would fail. One the caches cannot answer asks
// for it, and fails cleanly; with the range free again it answers, and
// leaves nothing held.
TEST_F(SelectReadHolds, ALookUpTheCachesAnswerTakesNoLock) {
    PrepareText("SELECT k, p FROM big WHERE v = ?");
    ASSERT_EQ(RowsOf(*Execute({IntParam(7)})), (std::vector<TextRow>{{"7", "pad"}}));
    Engine().SetReadLockRetries(1);
    BlockReaders(true);
    EXPECT_EQ(RowsOf(*Execute({IntParam(8)})), (std::vector<TextRow>{{"8", "pad"}}));
    EXPECT_EQ(RowsOf(*Execute({IntParam(0)})), std::vector<TextRow>{});
    FProbe->DataTable()->FreeBuffers(false, false, false);
    EXPECT_THROW(Execute({IntParam(9)}), EDUVUZOEngineError);
    BlockReaders(false);
    Engine().SetReadLockRetries(32768);
    EXPECT_EQ(RowsOf(*Execute({IntParam(9)})), (std::vector<TextRow>{{"9", "pad"}}));
    EXPECT_FALSE(ReadRangeHeld());
}

// A live look-up by another index than the result's order fetches its
// first row's entry in the result's own index within the hold the records
// were read in: the caller's read of the rows that follows is served from
// the caches, and takes no lock of its own.
TEST_F(SelectReadHolds, ALiveLookUpsRowsAreReadWithoutALockOfTheirOwn) {
    PrepareText("SELECT k, p FROM big WHERE v = ?", true);
    ASSERT_EQ(RowsOf(*Execute({IntParam(7)})), (std::vector<TextRow>{{"7", "pad"}}));
    // A value none holds leaves the result on no entry.
    ASSERT_EQ(RowsOf(*Execute({IntParam(0)})), std::vector<TextRow>{});
    Engine().SetReadLockRetries(1);
    FProbe->DataTable()->FreeBuffers(false, false, false);
    TDataCursor *result = Execute({IntParam(300)});
    ASSERT_NE(result, nullptr);
    BlockReaders(true);
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"300", "pad"}}));
    BlockReaders(false);
    Engine().SetReadLockRetries(32768);
    EXPECT_FALSE(ReadRangeHeld());
}

} // namespace
} // namespace engine::testing
