// The transaction a multi-row change (INSERT ... SELECT, UPDATE, DELETE) runs
// in. Outside a caller's transaction the change starts its own, restricted to
// its target table, and commits it every interval of rows, so that a large
// change neither holds everything in the buffers nor is lost whole: a failure
// or an abort rolls back only the unfinished interval. Inside a caller's
// transaction nothing is committed unless the statement named an interval.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class TDataCursor;
class TDataDirectory;

// The rows an implicit transaction commits at once when the statement names
// no interval: twice a data buffer's worth of records, at most as many as
// there are buffers. Never fewer than one, however long the record.
std::int32_t DefaultCommitInterval(std::int32_t MaxDataBufferSize, std::int32_t MaxDataBufferCount,
                                   std::int32_t RecordSize);

class TChangeTransaction {
public:
    // Interval 0 counts as 1. Starts the implicit transaction over TableName
    // when Database is in none.
    TChangeTransaction(TDataDirectory &Database, TDataCursor &Target, const std::string &TableName,
                       std::int32_t Interval, bool IntervalGiven, bool Flush);
    // An implicit transaction still open is rolled back.
    ~TChangeTransaction();
    TChangeTransaction(const TChangeTransaction &) = delete;
    TChangeTransaction &operator=(const TChangeTransaction &) = delete;

    // After each changed row: at the end of an interval its rows are
    // committed, the locks kept.
    void RowChanged();
    // The normal end: the last rows committed and the locks released.
    void Finish();
    // An error or an abort: the unfinished interval of an implicit
    // transaction rolled back; a caller's transaction is left to the caller.
    void Abandon() noexcept;

    bool Implicit() const { return FImplicit; }
    std::int32_t Interval() const { return FInterval; }
    // In an implicit transaction the rows committed so far (all of them
    // after Finish); in a caller's, every row changed.
    std::int32_t RowsAffected() const;

private:
    void Commit(bool ReleaseLocks);

    TDataDirectory &FDatabase;
    TDataCursor &FTarget;
    std::int32_t FInterval;
    bool FFlush;
    bool FImplicit = false;
    // Commits at the end of each interval.
    bool FCommitting = false;
    bool FOpen = false;
    std::int32_t FChanged = 0;
    std::int32_t FCommitted = 0;
};

} // namespace engine
