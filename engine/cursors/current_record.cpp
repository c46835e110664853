// The record a cursor stands on: read again, verified against the view and
// moved off when it left it, found again after a change, and the searches
// that put a cursor on a key, a record number or a record slot.
#include <algorithm>
#include <cstring>

#include "engine/cursors/data_cursor.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/record.h"

namespace engine {

// A read that saw another process's change is made once more.
void TDataCursor::RefreshCurrentRecord(uint8_t Direction) {
    uint8_t *current = FCurrentRecord->Buffer();
    const int32_t number = GetPhysicalRecordNumber();
    FCurrentRecord->SetNumber(number);
    if (number == 0) {
        std::fill_n(current, FRecordSize, uint8_t{0});
        return;
    }
    // A record whose frame the cache holds is copied straight out of it,
    // as a fetch would hand it over: an active record's slot shows its
    // number, and stays clean.
    // A step may find it among the copies its walk's last miss read ahead;
    // an edit's own refresh (no direction) always goes to the frame, whose
    // slot it then writes.
    TDataFile &file = OpenTable().DataFile();
    uint8_t *cached = Direction != 0 ? file.SideCopyBytes(number) : nullptr;
    if (cached == nullptr)
        cached = file.CachedBlockBytes(number);
    if (cached != nullptr) {
        CopyRecordFromFrame(cached, number);
        return;
    }
    std::fill_n(current, FRecordSize, uint8_t{0});
    for (int attempt = 0; attempt < 2; ++attempt) {
        TRecord *record = nullptr;
        if (GetRecord(number, true, Direction, true, record)) {
            record->CopyToBuffer(current);
            PutRecord(record);
            break;
        }
    }
    CalculateExpressionFields(current);
}

void TDataCursor::CopyRecordFromFrame(uint8_t *Cached, int32_t Number) {
    uint8_t *current = FCurrentRecord->Buffer();
    if (Cached[RecordStatusOffset] != rsDeleted && !FCachedUpdates)
        PutRecordNo(Cached, Number);
    // Whatever the block does not cover starts as zeros.
    const int32_t copied = std::clamp(FRecordSize, 0, OpenTable().DataFile().IOBlockSize());
    std::memcpy(current, Cached, size_t(copied));
    if (copied < FRecordSize)
        std::fill(current + copied, current + FRecordSize, uint8_t{0});
    CalculateExpressionFields(current);
}

bool TDataCursor::CurrentRecordVisible() {
    const int32_t number = GetPhysicalRecordNumber();
    const uint8_t *current = FCurrentRecord->Buffer();
    if (number == 0 || GetRecordStatus(current) == rsDeleted || !RecordInFilter(number))
        return false;
    if (IsPhysicalNavigation())
        return true;
    TKeyBuffer built;
    const uint8_t *key = built.data();
    if (FPosition.IsSet()) {
        // A slot given to another record since the entry was read is not
        // the entry's record.
        if (!FKeyLayout.RecordHasKey(current, FPosition.Key(), built.data()))
            return false;
        // The record has the entry's key, which the step compared already.
        if (MarkedInRange())
            return true;
        // Equal to the record's own, it stands where that does to the bounds.
        key = FPosition.Key();
    } else {
        FKeyLayout.GetKeyValues(current, built.data());
    }
    if (BelowRange(key) || AboveRange(key))
        return false;
    MarkInRange();
    return true;
}

void TDataCursor::ForgetCurrentRecord(bool Forward) {
    if (!FFiltersInEffect)
        return;
    const int32_t number = GetPhysicalRecordNumber();
    if (number > 0 && FFilterBitmap.IsBitSet(number)) {
        FFilterBitmap.ClearBit(number);
        RecountVisible();
    }
    int32_t pos = 0;
    if (UsesFilterKeys() && FPosition.IsSet() && FindFilterKey(FPosition.Key(), pos)) {
        FFilterKeys.Erase(size_t(pos));
        // The list's next key now sits where this one was: a step on
        // reaches it from the one before.
        if (FFilterKeyPos > pos || (FFilterKeyPos == pos && Forward))
            --FFilterKeyPos;
    }
}

void TDataCursor::VerifyCurrentRecord(uint8_t Direction) {
    if (FBOF && FEOF)
        return;
    const bool forward = Direction != 2;
    const bool atEdge = forward ? FBOF : FEOF;
    while (!(forward ? FEOF : FBOF)) {
        if (CurrentRecordVisible()) {
            // The first visible record from BOF (EOF) is still the first.
            (forward ? FBOF : FEOF) |= atEdge;
            return;
        }
        ForgetCurrentRecord(forward);
        MoveBy(forward ? 1 : -1);
        RefreshCurrentRecord(forward ? 1 : 2);
    }
    // Nothing visible that way: the nearest one the other way, at the edge.
    for (;;) {
        if (FBOF && FEOF)
            return;
        if (CurrentRecordVisible()) {
            (forward ? FEOF : FBOF) = true;
            return;
        }
        ForgetCurrentRecord(!forward);
        if (forward ? FBOF : FEOF) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return;
        }
        MoveBy(forward ? -1 : 1);
        RefreshCurrentRecord(forward ? 2 : 1);
    }
}

void TDataCursor::RepositionCurrentRecord() {
    // An empty view (a look-up that found nothing) has no place to find
    // again: the cursor stands before its first record and after its last.
    if (!IsPhysicalNavigation() && GetRecordCount() == 0) {
        ClearPosition();
        RefreshCurrentRecord(0);
        FCurrentRead = {};
        return;
    }
    TKeyBuffer oldKey;
    bool hadKey = FPosition.IsSet();
    if (hadKey && FPosition.IndexPos() != FIndexPos) {
        // An entry read from another index (one selected straight under the
        // cursor) is no place in this one, nor is its key this index's: the
        // record it stood on is found again by this index's key of it, as
        // SetIndexPos has it found.
        const int32_t number = FPosition.RecordNumber();
        FPosition.Clear();
        FCurRecordNumber = number;
        hadKey = !IsPhysicalNavigation() && FCurrentRecord->Number() == number;
        if (hadKey)
            GetKeyValues(FCurrentRecord->Buffer(), oldKey.data());
    } else if (hadKey) {
        std::memcpy(oldKey.data(), FPosition.Key(), size_t(KeySize()));
    }
    const int32_t oldNumber = FCurRecordNumber;
    if (IsPhysicalNavigation()) {
        const bool bof = FBOF, eof = FEOF;
        FPosition.Clear();
        SeekPhysicalRecord(std::max(FCurRecordNumber, 1));
        if (!(FBOF && FEOF)) {
            FBOF = bof;
            FEOF = eof;
        }
    } else {
        RepositionByKey();
    }
    const TCurrentRead before = CurrentReadMoment();
    RefreshCurrentRecord(0);
    VerifyCurrentRecord(0);
    NoteCurrentRead(before);
    // Stood on a record that left: the next step forward is the record now
    // current.
    if (!FBOF && !FEOF) {
        if (IsPhysicalNavigation())
            FOnSuccessor = oldNumber > 0 && FCurRecordNumber > oldNumber;
        else
            FOnSuccessor = hadKey && FPosition.IsSet() && CompareKeys(FPosition.Key(), oldKey.data(), KeySize()) > 0;
    }
}

TDataCursor::TCurrentRead TDataCursor::CurrentReadMoment() const {
    TCurrentRead read;
    read.Moment = LeafMoment();
    if (read.Moment.Contents != 0) {
        read.DataStamp = FDataTable->LastDataUpdateStamp();
        read.IndexStamp = FDataTable->LastIndexUpdateStamp();
    }
    return read;
}

void TDataCursor::NoteCurrentRead(const TCurrentRead &Before) {
    FCurrentRead = {};
    // Both flags set: the verification checked nothing.
    if (Before.Moment.Contents == 0 || (FBOF && FEOF) || !FPosition.IsSet() ||
        FCurrentRecord->Number() != FPosition.RecordNumber())
        return;
    FCurrentRead = Before;
    FCurrentRead.Number = FPosition.RecordNumber();
    FCurrentRead.Moment.Stamp = FPosition.Leaf().Stamp();
    FCurrentRead.Entry = FPosition.Entry();
}

bool TDataCursor::CurrentReadStands() const {
    const TCurrentRead &read = FCurrentRead;
    if (read.Number == 0 || FExclusive || FMarkedReadOnly || FNoCursorChangeDetection || FCachedUpdates ||
        FHasExpressionFields || FOwnEvaluations > 0 || FDataTable == nullptr || FDataTable->InTransaction() ||
        FDataTable->BlobFieldCount() > 0 || !FPosition.IsSet() || FPosition.RecordNumber() != read.Number ||
        FCurrentRecord->Number() != read.Number || FPosition.Entry() != read.Entry)
        return false;
    // A place whose leaf was not read has no copy to compare: that nothing
    // at all changed since the read is what stands for it.
    const TLeafMark now = LeafMoment();
    const bool unchanged = FPosition.LeafUnread() ? now.Contents != 0 && now.Contents == read.Moment.Contents &&
                                                        now.Generation == read.Moment.Generation
                                                  : LeafStandsSince(read.Moment, now);
    return unchanged && FDataTable->LastDataUpdateStamp() == read.DataStamp &&
           FDataTable->LastIndexUpdateStamp() == read.IndexStamp;
}

void TDataCursor::LeaveCurrentRecord() {
    ClearPosition();
    RefreshCurrentRecord(0);
}

void TDataCursor::RepositionByKey(const uint8_t *Key) {
    if (GetRecordCount() == 0) {
        ClearPosition();
        return;
    }
    TKeyBuffer key;
    if (Key != nullptr)
        std::memcpy(key.data(), Key, KeySize());
    else if (FPosition.IsSet())
        std::memcpy(key.data(), FPosition.Key(), KeySize());
    else if (FCurrentRecord->Number() == 0)
        return; // Nothing to find again: BOF or EOF stands.
    else
        GetKeyValues(FCurrentRecord->Buffer(), key.data());
    SearchIndex(key.data(), true, true);
}

void TDataCursor::SetCurrentRecord(int32_t RecNumber) {
    // A number the file has no slot for, or (in an index's order) a slot
    // without an entry, is refused with the cursor left where it was: a
    // position kept silently would hand the caller's next change to another
    // record.
    if (RecNumber < 1 || RecNumber > OpenTable().PhysicalRecordsUsed())
        Raise(DUVUZO_RECNOTFOUND);
    if (IsPhysicalNavigation()) {
        FPosition.Clear();
    } else {
        // The slot's own entry in the active index, whether the view shows
        // it or not.
        TKeyBuffer key;
        TTreePosition reached = SparePosition();
        TTreeRead read = trRestart;
        TIndexTree tree = IndexTree();
        UntilSettled([&] {
            TRecord *record = nullptr;
            if (!GetRecord(RecNumber, false, 0, false, record))
                return false;
            const bool live = record->Status() != rsDeleted;
            if (live)
                GetKeyValues(record->Buffer(), key.data());
            PutRecord(record);
            if (!live) {
                read = trNotFound;
                return true;
            }
            reached.Clear();
            read = tree.SeekKey(key.data(), reached);
            return read != trRestart;
        });
        if (read != trFound || reached.RecordNumber() != RecNumber) {
            FSparePosition = std::move(reached);
            Raise(DUVUZO_KEYORRECDELETED);
        }
        KeepPosition(reached);
        int32_t pos = 0;
        // A step forward from here takes the first listed key above it.
        if (UsesFilterKeys() && !FindFilterKey(key.data(), pos))
            --pos;
        FFilterKeyPos = pos;
    }
    FOnSuccessor = false;
    FCurRecordNumber = RecNumber;
    FBOF = false;
    FEOF = false;
    RefreshCurrentRecord(0);
}

bool TDataCursor::SearchFilterKeys(const uint8_t *Key, bool IsSoftSeek) {
    int32_t pos = 0;
    const bool present = FindFilterKey(Key, pos);
    if (!present && !IsSoftSeek)
        return false;
    const int32_t last = static_cast<int32_t>(FFilterKeys.size()) - 1;
    TakeFilterKey(std::min(pos, last));
    if (pos > last && FPosition.IsSet())
        FEOF = true;
    return present && FPosition.IsSet();
}

bool TDataCursor::SearchIndex(const uint8_t *Key, bool IsSoftSeek, bool PreserveBounds) {
    if (GetRecordCount() == 0) {
        ClearPosition();
        return false;
    }
    const bool wasBOF = FBOF, wasEOF = FEOF;
    FOnSuccessor = false;
    bool found = false;
    if (UsesFilterKeys()) {
        found = SearchFilterKeys(Key, IsSoftSeek);
    } else if (IsSoftSeek && (BelowRange(Key) || AboveRange(Key))) {
        // Past the range's end the cursor is on its last record, at EOF as
        // past the last key of the index.
        const bool above = AboveRange(Key);
        MoveToEdge(!above);
        if (above && !FBOF)
            FEOF = true;
    } else {
        TIndexTree tree = IndexTree();
        TTreePosition reached = SparePosition();
        bool moved = false, none = false, edge = false;
        UntilSettled([&] {
            reached.Clear();
            moved = none = edge = found = false;
            TTreeRead read = tree.Descend(Key, IsSoftSeek ? lsSoft : lsFloor, reached);
            if (read != trFound)
                return read != trRestart;
            found = CompareKeys(reached.Key(), Key, KeySize()) == 0 && EntryVisible(reached);
            if (!found && !IsSoftSeek)
                return true;
            if (!found && CompareKeys(reached.Key(), Key, KeySize()) < 0)
                read = StepInView(tree, reached, true);
            if (read == trFound) {
                read = SettleInView(tree, reached, true, edge);
            } else if (read == trNotFound) {
                // Nothing at or after the key: the last visible entry, at EOF.
                edge = true;
                read = EntryVisible(reached) ? trFound : StepInView(tree, reached, false);
            }
            if (read == trRestart)
                return false;
            none = read != trFound;
            moved = !none;
            return true;
        });
        if (none) {
            ClearPosition();
        } else if (moved) {
            KeepPosition(reached);
            FBOF = false;
            FEOF = edge;
        }
    }
    if (PreserveBounds && !(FBOF && FEOF)) {
        // A cursor that sat before the first (after the last) record stays
        // there, whatever came in front of (after) the record it left.
        FBOF = FBOF || wasBOF;
        FEOF = FEOF || wasEOF;
    }
    return found;
}

void TDataCursor::SeekRecordNumber(int32_t Value) {
    FOnSuccessor = false;
    if (IsPhysicalNavigation()) {
        int32_t number = 0;
        if (Value < 1) {
            MoveToFirst();
            if (!FEOF)
                FBOF = true;
        } else if (FFilterBitmap.GetNextBitsSet(number, Value)) {
            FPosition.Clear();
            FCurRecordNumber = number;
            FBOF = FEOF = false;
        } else {
            MoveToLast();
            FEOF = true;
        }
        return;
    }
    if (UsesFilterKeys()) {
        // The first key whose ordinal is not below Value.
        TIndexTree tree = IndexTree();
        int32_t lo = 0, hi = static_cast<int32_t>(FFilterKeys.size());
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            TTreePosition probe;
            TTreeRead read = trRestart;
            UntilSettled([&] {
                read = tree.SeekKey(FFilterKeys[size_t(mid)].data(), probe);
                return read != trRestart;
            });
            if (read == trFound && probe.Ordinal() < Value)
                lo = mid + 1;
            else
                hi = mid;
        }
        TakeFilterKey(lo);
        return;
    }
    MoveToFirst();
    if (FBOF && FEOF)
        return;
    if (Value < GetRecordNumber()) {
        FBOF = true;
        return;
    }
    MoveToLast();
    if (Value > GetRecordNumber()) {
        FEOF = true;
        return;
    }
    const int32_t ordinal = Value + FBeginSequenceNumber - 1;
    TIndexTree tree = IndexTree();
    TTreePosition reached;
    TTreeRead read = trRestart;
    bool edge = false;
    UntilSettled([&] {
        read = tree.GoToOrdinal(ordinal, reached);
        if (read == trFound)
            read = SettleInView(tree, reached, true, edge);
        return read != trRestart;
    });
    if (read == trFound) {
        FPosition = std::move(reached);
        FBOF = false;
        FEOF = edge;
        return;
    }
    // No counts to go by (an index without key statistics): walked to.
    MoveToFirst();
    MoveBy(Value - 1);
}

void TDataCursor::SeekPhysicalRecord(int32_t RecordNumber) {
    if (RecordNumber == 0)
        return;
    const int32_t used = OpenTable().PhysicalRecordsUsed();
    if (used <= 0) {
        ClearPosition();
        return;
    }
    RecordNumber = std::clamp(RecordNumber, 1, used);
    FOnSuccessor = false;
    FPosition.Clear();
    FBOF = FEOF = false;
    int32_t number = RecordNumber - 1;
    if (FFilterBitmap.GetNextBitsSet(number, 1) ||
        (number = RecordNumber + 1, FFilterBitmap.GetPreviousBitsSet(number, 1))) {
        FCurRecordNumber = number;
        return;
    }
    ClearPosition();
}

bool TDataCursor::CompareCurrentRecordToKey(const uint8_t *KeyBuffer, int32_t CompareLength) {
    if (FBOF && FEOF)
        return false;
    TKeyBuffer key;
    GetKeyValues(FCurrentRecord->Buffer(), key.data());
    return CompareKeys(key.data(), KeyBuffer, std::min<int32_t>(CompareLength, KeySize())) == 0;
}

void TDataCursor::GetCurrentKey(uint8_t *Key) const {
    if (FPosition.IsSet())
        std::memcpy(Key, FPosition.Key(), KeySize());
    else
        std::fill_n(Key, KeySize(), uint8_t{0});
}

} // namespace engine
