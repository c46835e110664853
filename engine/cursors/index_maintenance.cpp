// Switching the cursor's index by name or position, adding indexes to an
// open table and building them from its records, removing them, and the
// space their pages take.
#include <algorithm>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/sessions/table_undo_scope.h"

namespace engine {

namespace {

// Positions with a tree: the primary, the secondary and the full-text index.
bool DefinedIndexPos(TDataTable &Table, int32_t Pos) {
    return Pos == FullTextIndexPos || (Pos >= PrimaryIndexPos && Pos <= Table.IndexCount());
}

} // namespace

// Switching ---------------------------------------------------------------------------------

void TDataCursor::ReloadIndex(int32_t Pos) {
    // Stored before the layout is loaded, because LoadIndexLayout reads the position from the
    // field. A switch to NoIndexPos turns the filters' flag on; a switch to a tree leaves the flag
    // as it was, for the caller to settle.
    FIndexPos = static_cast<uint8_t>(Pos);
    LoadIndexLayout();
    if (FIndexPos == NoIndexPos)
        FFiltersInEffect = true;
}

void TDataCursor::RecomputeFilterState() {
    FFiltersInEffect = IsPhysicalNavigation();
}

void TDataCursor::SettleOnIndex(int32_t Pos) {
    ClearRange();
    // ReloadIndex rather than SelectIndex: the cursor may already stand on this position while the
    // definition behind it has changed, and SelectIndex would then keep the old layout.
    ReloadIndex(Pos);
    // An index added or deleted on an open cursor leaves its filters in
    // force: their bitmaps are built again over the indexes there are now.
    UpdateFiltersInEffect();
    RefreshRangeAndFilters();
    SetToBegin();
}

void TDataCursor::ClearRange() {
    ClearRangeKeys();
    // The whole table is the range from 1 to the record count; with no records it is 1 to 0, which
    // holds nothing.
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = OpenTable().RecordCount();
    FRangeInEffect = false;
    ForgetRangeMark();
}

int32_t TDataCursor::MatchIndexPos(std::string_view Name) {
    TDataTable &table = OpenTable();
    for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos)
        if (SameDefinitionName(table.GetIndexDefinition(pos).IndexName, Name))
            return pos;
    return -1;
}

int32_t TDataCursor::FindIndexPos(std::string_view Name) {
    const int32_t pos = MatchIndexPos(Name);
    if (pos < 0)
        Raise(DUVUZO_INVALIDINDEXNAME, {}, Name);
    return pos;
}

bool TDataCursor::IndexExists(std::string_view Name) {
    return MatchIndexPos(Name) >= 0;
}

void TDataCursor::SetIndexPos(int32_t Pos) {
    if (Pos == FIndexPos)
        return;
    // A position past the defined indexes would navigate an empty
    // definition's tree.
    if (Pos != NoIndexPos && !DefinedIndexPos(OpenTable(), Pos))
        Raise(DUVUZO_INDEXLIMIT);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    // The entry the cursor stands on is one of the old index: the new one
    // finds the record again by its slot or by its own key of the record.
    const int32_t number = GetPhysicalRecordNumber();
    // The record number has to be read before this, as clearing the position gives up the entry it
    // came from. The range goes as well, since its keys were made for the old index.
    FPosition.Clear();
    FCurRecordNumber = number;
    ClearRange();
    SelectIndex(Pos);
    // The filters set on the cursor stay in force in the new order.
    UpdateFiltersInEffect();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
}

void TDataCursor::SetIndexName(std::string_view Name) {
    if (FRemote)
        return FRemote->SetIndexName(Name);
    if (!IsPhysicalNavigation() && SameDefinitionName(Name, IndexName()))
        return;
    SetIndexPos(FindIndexPos(Name));
}

bool TDataCursor::GetAutoPrimaryIndex() {
    return OpenTable().AutoPrimaryIndex();
}

// Adding ---------------------------------------------------------------------------------------

void TDataCursor::AddPrimaryIndex(const TIndexDefinition &NewIndexDefinition, bool SuppressKeyViolation,
                                  bool SendProgress, bool SendDataLost) {
    AddIndex(true, NewIndexDefinition, SuppressKeyViolation, SendProgress, SendDataLost);
}

void TDataCursor::AddSecondaryIndex(const TIndexDefinition &NewIndexDefinition, bool SuppressKeyViolation,
                                    bool SendProgress, bool SendDataLost) {
    AddIndex(false, NewIndexDefinition, SuppressKeyViolation, SendProgress, SendDataLost);
}

// Backs the index file up, adds the definition, lets BuildIndexKeys key the records and then
// removes those it marked. An exception on the way restores the backup and is thrown on. The
// checks and the changes to a primary definition come before the remote branch, so they hold for a
// remote table too.
void TDataCursor::AddIndex(bool Primary, const TIndexDefinition &NewIndexDefinition, bool SuppressKeyViolation,
                           bool SendProgress, bool SendDataLost) {
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    TDataTable &table = OpenTable();
    TIndexDefinition definition = NewIndexDefinition;
    if (Primary) {
        definition.IndexName.clear();
        definition.KeyUnique = true;
    }
    // A primary index without key fields is refused too: every record's
    // empty key would collide with the first one's.
    CheckKeyFields(DefinitionNames(), definition, Primary ? PrimaryIndexShownName : definition.IndexName,
                   table.IndexPageSize(), PhysicalFieldDefinitions());
    if (FRemote)
        return FRemote->AddIndex(Primary, definition, SendProgress, SendDataLost);

    const std::string backupDirectory = FDataDirectory.Directory();
    // Building moves the cursor onto the new index, and both ways out bring it back here. A new
    // secondary index takes the last position, so this number still means the same index.
    const uint8_t saved = FIndexPos;
    table.InternalBackupIndex(backupDirectory);
    try {
        if (Primary) {
            // The automatic index's pages go back to the free chain rather
            // than staying allocated with nothing pointing at them.
            if (table.AutoPrimaryIndex()) {
                // The old pages are released before AddPrimaryIndex replaces the definition,
                // because IndexTree works by the layout loaded here from it.
                ReloadIndex(PrimaryIndexPos);
                IndexTree().ReleaseIndexPages();
            }
            table.AddPrimaryIndex(definition);
        } else {
            table.AddSecondaryIndex(definition);
        }
        const int32_t pos = Primary ? PrimaryIndexPos : table.IndexCount();
        bool dropping = false;
        bool wroteBlobs = false;
        if (table.RecordCount() > 0) {
            ReloadIndex(pos);
            // Records to drop go only after every other record has its key:
            // a build stopped before then leaves the data file untouched and
            // the restored index file matching it.
            TRecordsBitmap dropped;
            // One bit for each slot, not for each record: with 10 slots and 7 live records, the
            // record in slot 10 still needs its bit.
            dropped.SetNumOfBits(table.PhysicalRecordsUsed());
            BuildIndexKeys(SuppressKeyViolation, SendProgress, SendDataLost, dropped);
            dropping = dropped.GetTotalBitsSet() > 0;
            if (dropping) {
                TTableUndoScope undo(table);
                // The mask leaves out the new index, which has no key for these records: for
                // position 3 it is 1u << 3 = 8. DropRecord stands on the left of the || so that it
                // runs for each marked record even once wroteBlobs is true.
                for (int32_t number = 1; number <= dropped.NumOfBits(); ++number)
                    if (dropped.IsBitSet(number))
                        wroteBlobs = DropRecord(number, 1u << pos) || wroteBlobs;
                undo.Commit();
            }
        }
        // Still inside the try, so that a failed write leads to the restore as well.
        FlushBuffers(false, false, dropping, true, wroteBlobs);
    } catch (...) {
        FreeAllBlobs(false, true);
        table.InternalRestoreIndex(backupDirectory, false, true);
        table.FreeBuffers(false, true, true);
        SynchLastUpdateStamps();
        // Comes after the restore, as it loads the layout and builds the filters from the
        // definitions the table has by then.
        SettleOnIndex(saved);
        throw;
    }
    table.InternalRestoreIndex(backupDirectory, true, true);
    SettleOnIndex(saved);
}

// Goes over the slots once in number order and gives the selected index a key for each live record
// it accepts. Where keys collide in a unique index, the record already keyed stays and the later
// one is marked in Dropped; nothing is removed here.
void TDataCursor::BuildIndexKeys(bool SuppressKeyViolation, bool SendProgress, bool SendDataLost,
                                 TRecordsBitmap &Dropped) {
    const int32_t slots = OpenTable().PhysicalRecordsUsed();
    const int64_t step = ProgressPercent();
    std::vector<uint8_t> key(KeySize());
    int64_t lastReported = 0;
    bool reported = false;
    bool stopAsking = false;
    for (int32_t number = 1; number <= slots; ++number) {
        try {
            const bool live = LiveSlotKey(number, key.data());
            if (live && KeyUnique() && IsDuplicateKey(key.data())) {
                // Unsuppressed, the violation is raised into the catch below, where DoDataLost may
                // still let the build go on. Suppressed, the record is marked without a report.
                if (!SuppressKeyViolation)
                    RaiseKeyViolation();
                Dropped.SetBit(number);
            } else if (live) {
                AddKey(key.data(), number);
            }
        } catch (const EDUVUZOEngineError &error) {
            // Without SendDataLost, goOn stays false and the first error ends the build. Once a
            // handler has set both goOn and stopAsking, later failing records are marked without
            // asking again.
            if (!stopAsking) {
                const bool violation = error.ErrorCode() == DUVUZO_KEYVIOL;
                std::string context = violation ? error.Message() : std::string();
                bool goOn = false;
                if (SendDataLost)
                    DoDataLost(violation ? dlKeyViolation : dlUnknown, context, goOn, stopAsking);
                if (!goOn)
                    throw;
            }
            Dropped.SetBit(number);
        }
        // Computed in 64 bits, as 30,000,000 slots times 100 is past the 32-bit range.
        const int64_t percent = int64_t(number) * 100 / slots;
        if (SendProgress && percent - lastReported >= step) {
            DoProgress(static_cast<uint16_t>(percent));
            lastReported = percent;
            reported = true;
        }
    }
    // Ends on 100 whatever the step: with a step of 30 over 100 slots the loop reports 30, 60 and
    // 90, and this adds 100. With no slots the loop does not run and this is the one report.
    if (SendProgress && (!reported || lastReported != 100))
        DoProgress(100);
}

bool TDataCursor::DropRecord(int32_t RecordNumber, uint32_t SkipIndexes) {
    std::vector<uint8_t> copy(static_cast<size_t>(FRecordSize));
    const bool wroteBlobs = RemoveSlot(RecordNumber, copy.data(), SkipIndexes);
    FreeAllBlobs(false, true);
    return wroteBlobs;
}

// Removing ----------------------------------------------------------------------------------

void TDataCursor::DeleteIndexByPos(int32_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions) {
    TDataTable &table = OpenTable();
    if (!DefinedIndexPos(table, CurIndexPos))
        Raise(DUVUZO_INDEXLIMIT);
    const uint8_t saved = FIndexPos;
    const bool userPrimary = CurIndexPos == PrimaryIndexPos && !table.AutoPrimaryIndex();
    if (CurIndexPos != PrimaryIndexPos || userPrimary) {
        try {
            // The pages are released while the definition and its layout are still there, before
            // table.DeleteIndex. A failure here puts the cursor's old layout back and leaves the
            // definition in place.
            ReloadIndex(CurIndexPos);
            IndexTree().ReleaseIndexPages();
        } catch (...) {
            ReloadIndex(saved);
            throw;
        }
    }
    table.DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
    // The cursor's index went, or moved down a place with the others.
    int32_t active = saved;
    // With AdjustIndexDefinitions, deleting 2 moves a cursor on 4 to 3; a cursor on 2 falls back
    // to the primary index. Positions past MaxSecondaryIndexes do not shift.
    if (active == CurIndexPos)
        active = PrimaryIndexPos;
    else if (AdjustIndexDefinitions && active > CurIndexPos && active <= MaxSecondaryIndexes)
        --active;
    // SelectIndex would not do here: after deleting 2 with the cursor on 3, FIndexPos and active
    // are both 2, yet another index now stands there and its layout has to be loaded.
    ReloadIndex(active);
    if (userPrimary && AddPrimaryIfNeeded)
        RebuildPrimaryIndex();
}

void TDataCursor::DeleteIndex(std::string_view DeleteIndexName) {
    CheckExclusive();
    CheckNotReadOnly();
    if (FRemote)
        return FRemote->DeleteIndex(DeleteIndexName);
    const int32_t pos = FindIndexPos(DeleteIndexName);
    ClearRange();
    DeleteIndexByPos(pos, true, true);
    SettleOnIndex(PrimaryIndexPos);
}

void TDataCursor::DeleteAllIndexes() {
    CheckExclusive();
    CheckNotReadOnly();
    if (FRemote)
        return FRemote->DeleteAllIndexes();
    ClearRange();
    // From the last position down, so that no deletion moves an index still to be visited: going
    // up, deleting 1 would bring 2 down to 1 and the loop would pass it by.
    for (int32_t pos = OpenTable().IndexCount(); pos >= PrimaryIndexPos; --pos)
        DeleteIndexByPos(pos, true, true);
    SettleOnIndex(PrimaryIndexPos);
}

// Space -------------------------------------------------------------------------------------

TIndexSpaceStats TDataCursor::IndexSpaceStats(int32_t Pos, bool FreeSpace) {
    if (!DefinedIndexPos(OpenTable(), Pos))
        Raise(DUVUZO_INDEXLIMIT);
    TReadUnlockScope unlock(*this);
    ReadLockTable();
    const uint8_t saved = FIndexPos;
    TIndexSpaceStats stats;
    try {
        SelectIndex(Pos);
        TIndexTree tree = IndexTree();
        // Each attempt starts from empty counts, because a walk that ended in trRestart may
        // already have counted part of the tree.
        UntilSettled(
            [&] {
                stats = {};
                return (FreeSpace ? tree.GetIndexFreeSpaceStats(stats) : tree.GetIndexSpaceStats(stats)) != trRestart;
            },
            8);
    } catch (...) {
        SelectIndex(saved);
        throw;
    }
    SelectIndex(saved);
    return stats;
}

void TDataCursor::GetIndexFreeSpaceStats(int32_t IndexPosToCheck, int64_t &InternalCount, int64_t &InternalSpace,
                                         int64_t &ExternalCount, int64_t &ExternalSpace) {
    const TIndexSpaceStats stats = IndexSpaceStats(IndexPosToCheck, true);
    InternalCount = stats.InternalCount;
    InternalSpace = stats.InternalSpace;
    ExternalCount = stats.ExternalCount;
    ExternalSpace = stats.ExternalSpace;
}

void TDataCursor::GetIndexSpaceStats(int32_t IndexPosToCheck, int64_t &InternalCount, int64_t &InternalSpace,
                                     int64_t &ExternalCount, int64_t &ExternalSpace, int64_t &KeyCount) {
    const TIndexSpaceStats stats = IndexSpaceStats(IndexPosToCheck, false);
    InternalCount = stats.InternalCount;
    InternalSpace = stats.InternalSpace;
    ExternalCount = stats.ExternalCount;
    ExternalSpace = stats.ExternalSpace;
    KeyCount = stats.KeyCount;
}

} // namespace engine
