// The cursor's navigation entry points: each takes the change check first,
// which applies another process's changes to the view, and lets the read
// lock go however it ends.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/record.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

uint8_t DirectionOf(bool Forward) {
    return Forward ? 1 : 2;
}

} // namespace

void TDataCursor::SetToEdge(bool Begin) {
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    // On the first (last) visible record, then one step off it: the edge
    // flag set with that record current. On the key list's first (last)
    // key already, or once its record is read and found visible there,
    // the moves would stay on that key and read and check the same record
    // again.
    const auto onEdge = [&](bool Flagged) {
        if (FNoCursorChangeDetection || !OnFilterKeyEdge(Begin, Flagged))
            return false;
        FOnSuccessor = false;
        FBOF = Begin;
        FEOF = !Begin;
        return true;
    };
    if (onEdge(true))
        return;
    // An empty view (a look-up that found nothing): the move clears the
    // place, and the step back off the edge would clear it again.
    if (GetRecordCount() == 0) {
        MoveToEdge(Begin);
        RefreshCurrentRecord(DirectionOf(Begin));
        return;
    }
    MoveToEdge(Begin);
    const TCurrentRead before = CurrentReadMoment();
    RefreshCurrentRecord(DirectionOf(Begin));
    VerifyCurrentRecord(DirectionOf(Begin));
    if (onEdge(false)) {
        NoteCurrentRead(before);
        return;
    }
    MoveBy(Begin ? -1 : 1);
    RefreshCurrentRecord(DirectionOf(!Begin));
    VerifyCurrentRecord(DirectionOf(!Begin));
}

void TDataCursor::SetToBegin() {
    if (FRemote)
        return FRemote->SetToBegin();
    SetToEdge(true);
}

void TDataCursor::SetToEnd() {
    if (FRemote)
        return FRemote->SetToEnd();
    SetToEdge(false);
}

bool TDataCursor::SetToRecordNumber(int32_t Value) {
    if (FRemote)
        return FRemote->SetToRecordNumber(Value);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    SeekRecordNumber(Value);
    RefreshCurrentRecord(1);
    VerifyCurrentRecord(1);
    if (IsPhysicalNavigation()) {
        // Physical order numbers no records: the slot reached is the answer.
        int32_t wanted = 0;
        return !FBOF && !FEOF && FFilterBitmap.GetNextBitsSet(wanted, Value) && wanted == FCurRecordNumber;
    }
    return GetRecordNumber() == Value;
}

bool TDataCursor::StepBesideOwnEntry() {
    if (!FExclusive || FCachedUpdates || FFiltersInEffect || FRangeInEffect || FBOF || FEOF || FOnSuccessor ||
        IsPhysicalNavigation() || !FPosition.IsSet() || FCurrentRecord->Number() != FPosition.RecordNumber() ||
        FPosition.Ordinal() == std::numeric_limits<int32_t>::max())
        return false;
    // The moment is read before the copy is judged current, so that a
    // change after the judgement moves it.
    const TLeafMark now = LeafMoment();
    if (!LeafUnchangedSince(now) || !FPosition.MoveWithinLeaf(FPosition.Entry() + 1))
        return false;
    MarkLeafCurrent(now);
    return true;
}

bool TDataCursor::ReadOwnEntryRecord() {
    // As the record read copies a record whose frame the cache holds, less
    // what such a cursor has not (cached updates) or this copy leaves to the
    // full read (expression fields, a record longer than its block, a slot
    // not in use).
    TDataFile &file = OpenTable().DataFile();
    if (FHasExpressionFields || !LocalRecordsVisible() || FRecordSize > file.IOBlockSize())
        return false;
    const int32_t number = FPosition.RecordNumber();
    uint8_t *cached = file.CachedBlockBytes(number);
    if (cached == nullptr || cached[RecordStatusOffset] == rsDeleted)
        return false;
    FCurrentRecord->SetNumber(number);
    CopyRecordFromFrame(cached, number);
    return true;
}

uint16_t TDataCursor::StepRecord(bool Forward, uint8_t *RecordBuffer) {
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    rtl::TScopedValue stepping(FStepping, true);
    // An empty view, the cursor nowhere in it: the move to the edge ahead
    // finds nothing, as the one that left it there did.
    if (FBOF && FEOF && GetRecordCount() == 0) {
        MoveToEdge(Forward);
        RefreshCurrentRecord(DirectionOf(Forward));
        if (RecordBuffer != nullptr)
            std::fill_n(RecordBuffer, FRecordSize, uint8_t{0});
        return Forward ? DUVUZO_EOF : DUVUZO_BOF;
    }
    // Off the key list's last (first) key: the step stays on it, its record
    // current since the cursor came to it.
    if (!FNoCursorChangeDetection && !(Forward && FOnSuccessor) && OnFilterKeyEdge(!Forward, false)) {
        FOnSuccessor = false;
        (Forward ? FEOF : FBOF) = true;
        if (RecordBuffer != nullptr)
            std::fill_n(RecordBuffer, FRecordSize, uint8_t{0});
        return Forward ? DUVUZO_EOF : DUVUZO_BOF;
    }
    // From beyond the edge behind, the first record that way: where the
    // cursor stands already on the key list's first (last) key, only the
    // flag goes.
    bool beside = false;
    if (!(Forward ? FBOF : FEOF)) {
        beside = Forward && StepBesideOwnEntry();
        if (!beside)
            MoveBy(Forward ? 1 : -1);
    } else if (!FNoCursorChangeDetection && OnFilterKeyEdge(Forward, true)) {
        FOnSuccessor = false;
        FBOF = FEOF = false;
        // The record there as the cursor read and checked it when it came
        // to it (a one-key view's look-up), with nothing changed since: not
        // read and checked again.
        if (CurrentReadStands()) {
            if (RecordBuffer != nullptr)
                std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), size_t(FRecordSize));
            return 0;
        }
    } else {
        MoveToEdge(Forward);
    }
    // A step beside an entry of the cursor's own table wants only the
    // entry's record, in use; anything else is read and verified in full.
    if (beside && ReadOwnEntryRecord()) {
        MarkInRange();
    } else {
        RefreshCurrentRecord(DirectionOf(Forward));
        VerifyCurrentRecord(DirectionOf(Forward));
    }
    const bool beyond = Forward ? FEOF : FBOF;
    if (RecordBuffer != nullptr) {
        if (beyond)
            std::fill_n(RecordBuffer, FRecordSize, uint8_t{0});
        else
            std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), size_t(FRecordSize));
    }
    if (!beyond)
        return 0;
    return Forward ? DUVUZO_EOF : DUVUZO_BOF;
}

uint16_t TDataCursor::GetNextRecord(uint8_t *RecordBuffer) {
    if (FRemote)
        return FRemote->GetNextRecord(RecordBuffer);
    return StepRecord(true, RecordBuffer);
}

uint16_t TDataCursor::GetPriorRecord(uint8_t *RecordBuffer) {
    if (FRemote)
        return FRemote->GetPriorRecord(RecordBuffer);
    return StepRecord(false, RecordBuffer);
}

} // namespace engine
