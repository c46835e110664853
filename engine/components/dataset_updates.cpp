// Cached updates of the cursor-backed dataset, and its update object. While
// caching, the dataset's cursor is the table cursor's private copy; the
// table's own cursor waits in FCachedHandle with its filters and range, and
// the dataset's filter and key state is parked until the caching ends.
#include "engine/components/dataset_updates.h"

#include <cstring>

#include "engine/components/cursor_dataset.h"
#include "engine/components/engine_events.h"
#include "engine/components/record_dataset.h"
#include "engine/components/table_component.h"
#include "engine/cursors/data_cursor.h"
#include "engine/sessions/data_directory.h"
#include "platform/db/database_error.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

// The update object -----------------------------------------------------------------------------------

TDUVUZODataSetUpdateObject::~TDUVUZODataSetUpdateObject() {
    if (FDataSet && FDataSet->FUpdateObject == this)
        FDataSet->FUpdateObject = nullptr;
}

void TDUVUZODataSetUpdateObject::SetDataSet(TDUVUZODataSet *Value) {
    if (Value == FDataSet)
        return;
    if (Value)
        Value->SetUpdateObject(this);
    else
        FDataSet->SetUpdateObject(nullptr);
}

void TDUVUZODataSet::SetUpdateObject(TDUVUZODataSetUpdateObject *Value) {
    if (Value == FUpdateObject)
        return;
    if (FUpdateObject && FUpdateObject->FDataSet == this)
        FUpdateObject->FDataSet = nullptr;
    FUpdateObject = Value;
    if (!Value)
        return;
    if (Value->FDataSet && Value->FDataSet != this)
        Value->FDataSet->SetUpdateObject(nullptr);
    Value->FDataSet = this;
}

// Cached updates --------------------------------------------------------------------------------------

namespace {

// The cursor's answer to a cached-update error: 0 raise, 1 abort, 2 retry,
// anything else skips the record.
uint8_t CursorResponse(db::TUpdateAction Action) {
    switch (Action) {
    case db::uaFail:
        return 0;
    case db::uaAbort:
        return 1;
    case db::uaRetry:
        return 2;
    default:
        return 3;
    }
}

} // namespace

void TDUVUZODataSet::BeginCachedUpdates() {
    if (FCachingUpdates)
        return;
    CheckBrowseMode();
    TDataCursor *table = FHandle;
    TDataCursor *copy = table->GetCachedUpdatesCursor();
    if (copy->RecordSize() > FRecordSize) {
        // The dataset's buffers are laid out for the table's records.
        table->CloseCachedUpdates();
        db::DatabaseError("The cached copy's records do not fit the dataset's buffers", this);
    }
    FCachedHandle = table;
    FHandle = copy;
    FCachingUpdates = true;
    SaveFilterState();
    CursorPosChanged();
    FHandle->SetToBegin();
    First();
}

void TDUVUZODataSet::CancelCachedUpdates() {
    if (!FCachingUpdates)
        return;
    Cancel();
    EndCachedUpdates();
}

void TDUVUZODataSet::ApplyCachedUpdates() {
    if (!FCachingUpdates)
        return;
    CheckBrowseMode();
    TDataCursor &table = *FCachedHandle;
    TDataCursor &copy = *FHandle;
    if (OnCachedUpdateError) {
        table.SetCacheErrorCallback(
            reinterpret_cast<TCallbackClientData>(this),
            [this, &table](TCallbackClientData, int32_t RecordNumber, uint16_t, const uint8_t *RecordBuffer,
                           const uint8_t *OldRecordBuffer, const std::exception &Error, uint8_t OperationType, bool,
                           uint8_t &Response) {
                // The handler corrects the values of the record the apply retries.
                auto *record = const_cast<uint8_t *>(RecordBuffer);
                TDUVUZORecord &current = CacheRecordWrapper(table);
                current.EndRecordEdit();
                if (table.GetBlobFieldCount() > 0)
                    table.CreateBlobCopies(record, true);
                current.BindRecord(&table, RecordNumber, true, record, const_cast<uint8_t *>(OldRecordBuffer));
                current.EditRecord();
                db::TUpdateAction action = db::uaFail;
                rtl::TAtExit endEdit([&] { current.EndRecordEdit(); });
                OnCachedUpdateError(*this, current, Error, static_cast<TUpdateType>(OperationType), action);
                Response = CursorResponse(action);
            });
    }
    rtl::TAtExit removeCallback([&] { table.SetCacheErrorCallback(0, nullptr); });
    // In a transaction of the table's own unless the program holds one, so
    // that a failure takes back what was applied and the copy still holds
    // every change to correct and apply again.
    TDataDirectory &database = table.DataDirectory();
    const bool ownTransaction = !database.InTransaction();
    if (ownTransaction)
        database.StartTransaction(false, {table.TableName()});
    try {
        copy.ApplyCachedUpdatesToCursor(table, false);
        if (ownTransaction)
            database.CommitTransaction(false, true);
    } catch (...) {
        if (!ownTransaction) {
            // The program's transaction decides what stays: the caching ends
            // as it would have after applying.
            EndCachedUpdates();
            throw;
        }
        try {
            if (database.InTransaction())
                database.RollbackTransaction();
        } catch (...) {
            // The apply's own failure is the one to report.
        }
        CursorPosChanged();
        Resync(false, false);
        throw;
    }
    EndCachedUpdates();
}

void TDUVUZODataSet::EndCachedUpdates() {
    ClearFilterState();
    TDataCursor *table = FCachedHandle;
    FHandle = table;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    table->CloseCachedUpdates();
    RestoreFilterState();
    table->Refresh();
    CursorPosChanged();
    table->SetToBegin();
    First();
}

void TDUVUZODataSet::RefreshCachedUpdates() {
    FCachedHandle->Refresh();
    FCachedHandle->PopulateCachedUpdates();
    FHandle->Refresh();
}

void TDUVUZODataSet::DropCachedUpdates() {
    if (!FCachingUpdates)
        return;
    // The copy's filters close with it; the table's come back to be closed
    // with the table's cursor.
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    FExprFilter = FSaveExprFilter;
    FFuncFilter = FSaveFuncFilter;
    FSaveExprFilter = FSaveFuncFilter = nullptr;
    FHandle->CloseCachedUpdates();
}

// The parked filter and key state ------------------------------------------------------------------------

void TDUVUZODataSet::SaveFilterState() {
    FSaveFiltered = Filtered();
    FSaveInternalFiltered = FInternalFiltered;
    FSaveFilterText = Filter();
    FSaveFilterOptions = FilterOptions();
    FSaveExprFilter = FExprFilter;
    FSaveFuncFilter = FFuncFilter;
    FSaveFilterExecutionTime = FFilterExecutionTime;
    // The handles stay active in the table's own cursor; the copy has none.
    FExprFilter = FFuncFilter = nullptr;
    FInternalFiltered = false;
    FFilterExecutionTime = 0;
    db::TDataSet::SetFiltered(false);
    db::TDataSet::SetFilterText("");
    db::TDataSet::SetFilterOptions({});
    // Six key buffers, parked in the six after them.
    for (size_t i = 0; i < 6; ++i) {
        FKeyBuffers[i + 6] = FKeyBuffers[i];
        std::vector<uint8_t> &key = FKeyBuffers[i];
        std::fill(key.begin(), key.end(), 0);
        if (key.size() >= static_cast<size_t>(FRecordSize))
            FHandle->ClearRecord(key.data() + (key.size() - static_cast<size_t>(FRecordSize)));
    }
}

void TDUVUZODataSet::ClearFilterState() {
    // What the copy was filtered by goes with the copy.
    db::TDataSet::SetFiltered(false);
    FInternalFiltered = false;
    db::TDataSet::SetFilterText("");
    db::TDataSet::SetFilterOptions({});
    FExprFilter = FFuncFilter = nullptr;
}

void TDUVUZODataSet::RestoreFilterState() {
    FExprFilter = FSaveExprFilter;
    FFuncFilter = FSaveFuncFilter;
    FSaveExprFilter = FSaveFuncFilter = nullptr;
    FInternalFiltered = FSaveInternalFiltered;
    FFilterExecutionTime = FSaveFilterExecutionTime;
    db::TDataSet::SetFilterText(FSaveFilterText);
    db::TDataSet::SetFilterOptions(FSaveFilterOptions);
    db::TDataSet::SetFiltered(FSaveFiltered);
    for (size_t i = 0; i < 6; ++i)
        FKeyBuffers[i] = FKeyBuffers[i + 6];
}

void TDUVUZOTable::SaveFilterState() {
    TDUVUZODataSet::SaveFilterState();
    FSaveMasterSource = MasterSource();
    FSaveMasterFields = MasterFields();
    SetMasterSource(nullptr);
}

void TDUVUZOTable::RestoreFilterState() {
    TDUVUZODataSet::RestoreFilterState();
    ApplyRangeQuietly();
    SetMasterFields(FSaveMasterFields);
    SetMasterSource(FSaveMasterSource);
    FSaveMasterSource = nullptr;
    FSaveMasterFields.clear();
}

} // namespace engine
