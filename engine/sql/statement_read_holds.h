// The read locks of a statement's source tables, held across its run: the
// many cursor calls a run makes (a step of the driver, a look-up in each
// joined table, a read at each cache miss) then nest in one hold per table
// instead of each taking the lock, reading the data header again and
// letting the lock go. While the lock is held no other process can write
// the table, so nothing a change check would see can happen; writers still
// get through every so many rows (the engine's read lock pace), while the
// caller is called back, and when the run ends, however it ends.
//
// A table is held from the first call that needs its lock: a read its
// cache cannot serve, or a change check that finds the stamp in the file's
// mapping moved. A run the caches serve whole (a look-up by a key that
// misses) then costs no system call, and sees what a cursor's own calls
// would; once taken, the lock stays until the run ends.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"

namespace engine {

class TStatementReadHolds {
public:
    TStatementReadHolds() = default;
    ~TStatementReadHolds() { End(); }
    TStatementReadHolds(const TStatementReadHolds &) = delete;
    TStatementReadHolds &operator=(const TStatementReadHolds &) = delete;

    // Holds the table of every cursor given (a local, shared one; the
    // others take no read lock), a pacing point every max(MinPace, Rows /
    // MaxReadLockCount) rows stepped, at least MinPauseGap apart.
    // The fewest rows between two pacing points: asking whether a writer
    // waits costs a system call (letting the locks go and taking them
    // again, when one does, a few per table), more than most rows, while a
    // writer waits no longer than this many rows take.
    static constexpr int32_t MinPace = 64;
    // The least time between two pauses: a run whose rows cost little (a
    // join of small tables that paused all its tables every 64 result rows
    // spent 15 % of its time there) pauses no more often than this.
    static constexpr std::chrono::microseconds MinPauseGap{1000};

    // Now: the time the holds are taken at, read by the caller (a clock
    // reading it takes anyway) just before; a coarse reading a tick behind
    // lets the first pause come that much sooner.
    void Begin(const std::vector<TDataCursor *> &Cursors, int32_t Rows, std::chrono::steady_clock::time_point Now) {
        End();
        FCursors.clear();
        for (TDataCursor *cursor : Cursors)
            if (cursor != nullptr && !cursor->IsRemote() && !cursor->Exclusive() && !cursor->MarkedReadOnly())
                FCursors.push_back(cursor);
        if (FCursors.empty())
            return;
        // Room for a hold per table, made when the tables are first held:
        // each execution of a prepared statement holds them without an
        // allocation.
        if (FRoom < FCursors.size()) {
            FScopes = std::make_unique<std::optional<TReadUnlockScope>[]>(FCursors.size());
            FRoom = FCursors.size();
        }
        const int32_t most = std::max<int32_t>(FCursors.front()->DataEngine().MaxReadLockCount(), 1);
        FPace = std::max<int32_t>(MinPace, Rows / most);
        FStepped = 0;
        Take(Now);
    }

    // Lets every hold go (the run's end).
    void End() {
        for (TDataTable *table : FKept)
            table->StopKeepingReadHold();
        FKept.clear();
        // The last scope made is the innermost where two cursors share a
        // table: it goes first.
        while (FHeld > 0)
            FScopes[--FHeld].reset();
    }

    // One row of the run: at each pacing point the locks go and come back,
    // so that a writer waiting for them gets its turn. A change the lock
    // finds on its return drops the table's caches; each cursor's next
    // change check refreshes it.
    void Step() {
        if (FHeld == 0 || ++FStepped % FPace != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - FTaken < MinPauseGap)
            return;
        FTaken = now;
        // Mostly no writer waits for any of the tables: one look across
        // them all tells, instead of one per table.
        if (!TDataCursor::WriterMayWaitForAny(FCursors))
            return;
        for (TDataCursor *cursor : FCursors)
            cursor->PauseReadLock();
    }

    // Runs Call without the holds (a call back to the caller, which may
    // wait for as long as it likes) and takes them again after.
    template <class F> void Without(F &&Call) {
        if (FHeld == 0) {
            Call();
            return;
        }
        End();
        Call();
        Take(std::chrono::steady_clock::now());
    }

private:
    void Take(std::chrono::steady_clock::time_point Now) {
        FTaken = Now;
        for (TDataCursor *cursor : FCursors) {
            FScopes[FHeld++].emplace(*cursor);
            // A session that checks for changes at every call takes the
            // lock at once, as its cursors' calls do.
            if (cursor->DataTable() == nullptr || cursor->DataSession().StrictChangeDetection()) {
                cursor->ReadLockTableNoRefresh();
            } else {
                cursor->DataTable()->KeepReadHold();
                FKept.push_back(cursor->DataTable());
            }
        }
    }

    std::vector<TDataCursor *> FCursors;
    // The tables that keep the first hold a read takes, one entry a cursor.
    std::vector<TDataTable *> FKept;
    // The holds taken, FHeld of FRoom, in the order taken.
    std::unique_ptr<std::optional<TReadUnlockScope>[]> FScopes;
    std::size_t FRoom = 0;
    std::size_t FHeld = 0;
    int32_t FPace = 1;
    int32_t FStepped = 0;
    // When the holds were last taken or paused.
    std::chrono::steady_clock::time_point FTaken;
};

} // namespace engine
