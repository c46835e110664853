/*
 * Commits a multi-row change in intervals. The constructor decides whether the change owns its
 * transaction, RowChanged commits as rows add up, and Finish must be called for the rest;
 * otherwise the destructor rolls them back through Abandon.
 */
#include "engine/sql/change_intervals.h"

#include <algorithm>

#include "engine/cursors/data_cursor.h"
#include "engine/sessions/data_directory.h"

namespace engine {

std::int32_t DefaultCommitInterval(std::int32_t MaxDataBufferSize, std::int32_t MaxDataBufferCount,
                                   std::int32_t RecordSize) {
    // Computed in 64 bits, since doubling a large buffer size could overflow 32.
    const std::int64_t rows = RecordSize > 0 ? 2 * std::int64_t(MaxDataBufferSize) / RecordSize : 1;
    // A record longer than two buffers would give 0, and 0 rows never end
    // an interval.
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(rows, MaxDataBufferCount)));
}

TChangeTransaction::TChangeTransaction(TDataDirectory &Database, TDataCursor &Target, const std::string &TableName,
                                       std::int32_t Interval, bool IntervalGiven, bool Flush)
    : FDatabase(Database), FTarget(Target), FInterval(std::max<std::int32_t>(1, Interval)), FFlush(Flush) {
    if (FDatabase.InTransaction()) {
        // FOpen stays false here, so Finish and Abandon leave the caller's transaction alone even
        // when intervals are committed.
        FCommitting = IntervalGiven;
        return;
    }
    FDatabase.StartTransaction(false, {TableName});
    FImplicit = FDatabase.InTransaction();
    FCommitting = FImplicit;
    FOpen = FImplicit;
}

TChangeTransaction::~TChangeTransaction() {
    Abandon();
}

void TChangeTransaction::Commit(bool ReleaseLocks) {
    FDatabase.CommitTransaction(FFlush, ReleaseLocks);
    FTarget.SynchLastUpdateStamps();
    // Reached only if the commit did not raise, so FCommitted never counts rows of a failed
    // interval.
    FCommitted = FChanged;
}

void TChangeTransaction::RowChanged() {
    ++FChanged;
    if (FCommitting && FChanged % FInterval == 0)
        Commit(false);
}

void TChangeTransaction::Finish() {
    if (!FOpen)
        return;
    // If this raises, FOpen is still true and the destructor rolls back.
    Commit(true);
    FOpen = false;
}

void TChangeTransaction::Abandon() noexcept {
    if (!FOpen)
        return;
    // Cleared first, so that the destructor does not try a second rollback.
    FOpen = false;
    try {
        if (FDatabase.InTransaction())
            FDatabase.RollbackTransaction();
    } catch (...) {
        // The change's own error, or its abort, is what the caller hears of;
        // the database drops what is left when it closes.
    }
}

std::int32_t TChangeTransaction::RowsAffected() const {
    return FImplicit ? FCommitted : FChanged;
}

} // namespace engine
