/*
 * Connects the generic dataset machinery to an engine cursor, FHandle. Opening gets the cursor,
 * derives field definitions and buffer offsets from it, and builds the filters before the first
 * fetch. Each row buffer then holds the engine record, a small info block and a bookmark, which
 * GetRecord fills and the navigation code uses to put the cursor back on a row. Code that moves
 * the cursor directly calls CursorPosChanged, and usually Resync, so that the buffered rows
 * follow. Edits work on the active buffer, with FOldRecordBuffer holding the earlier image, while
 * filters and locates run field access against a substituted record buffer.
 */
#include "engine/components/cursor_dataset.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/components/engine_component.h"
#include "engine/cursors/filter.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/md5.h"
#include "engine/storage/tables/index_header.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

// The record info behind the engine record and the calculated fields.
struct TDUVUZODataSet::RecordInfo {
    // GetRecNo reports this. It is 0 for a record being inserted and is also set when a fetch
    // stops at either end.
    std::int32_t RecordNumber;
    std::uint8_t BookmarkFlag;
    std::uint8_t Spare[3];
};
static_assert(sizeof(std::int32_t) + 4 == 8);

namespace {

// Four bytes of number, one of flag and three spare make 8. The bookmark offset is computed from
// this constant, so it must change together with RecordInfo.
constexpr int RecordInfoSize = 8;

// Without an engine component the answer is true, so counts then respect the filters.
bool FilterRecordCountsOn() {
    TDUVUZOEngine *engine = TDUVUZOEngine::Instance();
    return !engine || engine->FilterRecordCounts();
}

} // namespace

TDUVUZODataSet::TDUVUZODataSet(db::TComponent *AOwner) : TDUVUZOBaseDataSet(AOwner) {}

// Closing happens here because virtual calls made from a base destructor would no longer reach
// this class's overrides. An exception leaving a destructor would end the program, so it goes to
// the dataset's handler instead.
TDUVUZODataSet::~TDUVUZODataSet() {
    try {
        Close();
    } catch (...) {
        InternalHandleException();
    }
    SetUpdateObject(nullptr);
}

TDUVUZODataSet::RecordInfo &TDUVUZODataSet::InfoOf(db::TRecordBuffer Buffer) const {
    return *reinterpret_cast<RecordInfo *>(Buffer + FRecInfoOfs);
}

db::TRecordBuffer TDUVUZODataSet::ActiveRecord() const {
    db::TRecordBuffer rec = nullptr;
    GetActiveRecBuf(rec);
    return rec;
}

// In the three listed states there is no record to offer, and RecBuf is set to null as well as
// returning false. Callers such as ActiveRecord can therefore test the pointer alone.
bool TDUVUZODataSet::GetActiveRecBuf(db::TRecordBuffer &RecBuf) const {
    switch (State()) {
    case db::dsCurValue:
    case db::dsInternalCalc:
    case db::dsOpening:
        RecBuf = nullptr;
        return false;
    default:
        RecBuf = StateRecordBuffer();
        return RecBuf != nullptr;
    }
}

// ---- opening and closing ----

void TDUVUZODataSet::ComputeLayout() {
    // With a 100-byte record the info block starts at 100 and the bookmark at 108; the buffer then
    // ends after the larger of the bookmark size and KeyBufferSize. The offsets must be recomputed
    // whenever the record or bookmark size changes.
    FRecInfoOfs = FRecordSize;
    FBookmarkOfs = FRecInfoOfs + RecordInfoSize;
    // Room for the largest bookmark, so that switching the index keeps the buffers.
    FRecBufSize = FBookmarkOfs + std::max<int>(FBookmarkSize, static_cast<int>(KeyBufferSize));
    SetBookmarkSize(FBookmarkSize);
}

// FKeySize is 0 when the index has no fields, and SetFieldData skips its index-field check in that
// case.
void TDUVUZODataSet::GetIndexInfo() {
    const TIndexInfo info = ReadIndexInfo(false);
    FCaseInsIndex = info.CaseInsensitive;
    FIndexFieldCount = info.FieldCount;
    FIndexFieldMap = info.Fields;
    FKeySize = FIndexFieldCount > 0 ? FHandle->KeySize() : 0;
}

void TDUVUZODataSet::InternalOpen() {
    // A handle that is already set is used as it is; CreateHandle runs only when there is none.
    if (!FHandle) {
        FHandle = CreateHandle();
        if (!FHandle)
            db::DatabaseError("Error creating table handle", this);
    }
    FRecordSize = FHandle->RecordSize();
    FBookmarkSize = FHandle->GetBookmarkSize();
    FCanModify = !FHandle->ReadOnly();
    FieldDefs().SetUpdated(false);
    InternalInitFieldDefs();
    FieldDefs().SetUpdated(true);
    // The order matters from here: the sizes read above feed ComputeLayout, and the buffers
    // allocated next need the FRecBufSize it sets.
    GetIndexInfo();
    ComputeLayout();
    FOldRecordBuffer.assign(static_cast<size_t>(FRecBufSize), 0);
    FLocateBuffer.assign(static_cast<size_t>(FRecBufSize), 0);
    for (auto &key : FKeyBuffers) {
        // Key buffers place the info block in front of the record, unlike row buffers, where it
        // follows; hence the offset of RecordInfoSize when clearing.
        key.assign(static_cast<size_t>(FRecordSize + RecordInfoSize), 0);
        FHandle->ClearRecord(key.data() + RecordInfoSize);
    }
    FHandle->SetRecordsToRead(FRemoteReadSize);
    InitCursorState();
    // Filters go in before the cursor is set to the beginning, so the first fetch already sees the
    // filtered set.
    if (Filtered())
        ActivateFilters();
    FHandle->SetToBegin();
}

void TDUVUZODataSet::FieldsBound() {
    SetDisplayLabels();
    SetFieldOrigins();
}

void TDUVUZODataSet::InternalClose() {
    DropCachedUpdates();
    // The cursor closes with its filters.
    FExprFilter = FFuncFilter = nullptr;
    FInternalFiltered = false;
    for (auto &key : FKeyBuffers)
        key.clear();
    FOldRecordBuffer.clear();
    FLocateBuffer.clear();
    ForgetModifiedBlobs();
    FIndexFieldCount = 0;
    FKeySize = 0;
    FCanModify = false;
    FCaseInsIndex = false;
    if (FHandle) {
        DestroyHandle();
        FHandle = nullptr;
    }
}

// A result-set cursor is left alone, neither closed nor deleted here. For others the unique_ptr
// takes ownership before CloseCursor runs, so the cursor is deleted even if closing raises, and
// FHandle is already null by then.
void TDUVUZODataSet::DestroyHandle() {
    if (!FHandle || FHandle->ResultSet())
        return;
    std::unique_ptr<TDataCursor> cursor(FHandle);
    FHandle = nullptr;
    if (cursor->IsOpen())
        cursor->CloseCursor(true);
}

void TDUVUZODataSet::InternalInitFieldDefs() {
    ClearFieldDefs();
    if (!FHandle)
        return;
    // Engine field numbers start at 1. Hidden fields get no definition, but the numbers of the
    // later ones do not shift.
    for (uint16_t number = 1; number <= FHandle->FieldCount(); ++number) {
        const TFieldDefinition *definition = FHandle->GetFieldDefinition(number);
        if (!definition->Hidden)
            AddFieldDesc(*definition);
    }
}

void TDUVUZODataSet::SetAutoDisplayLabels(bool Value) {
    if (Value == FAutoDisplayLabels)
        return;
    FAutoDisplayLabels = Value;
    SetDisplayLabels();
}

void TDUVUZODataSet::SetDisplayLabels() {
    if (!FAutoDisplayLabels || !FHandle)
        return;
    for (int i = 0; i < FieldCount(); ++i) {
        db::TField *field = Fields(i);
        // Fields numbered below 1 have no engine definition to look up. An empty description
        // leaves the present label in place.
        if (field->FieldNo() < 1)
            continue;
        const TFieldDefinition *definition = FHandle->GetFieldDefinition(static_cast<uint16_t>(field->FieldNo()));
        if (!definition->Description.empty())
            field->SetDisplayLabel(definition->Description);
    }
}

void TDUVUZODataSet::SetFieldOrigins() {
    if (!FHandle)
        return;
    for (int i = 0; i < FieldCount(); ++i) {
        db::TField *field = Fields(i);
        if (field->FieldNo() >= 1)
            field->SetOrigin(FHandle->GetFieldDefinition(static_cast<uint16_t>(field->FieldNo()))->FieldOrigin);
    }
}

void TDUVUZODataSet::SetRemoteReadSize(int Value) {
    // Values below 1 are ignored, so SetBlockReadSize(0) leaves the last read size in effect.
    if (Value < 1 || Value == FRemoteReadSize)
        return;
    if (Active() && !FHandle)
        return;
    FRemoteReadSize = Value;
    if (FHandle)
        FHandle->SetRecordsToRead(Value);
}

// Raises the cursor's read size to at least BufferCount while a screenful is fetched: with 1 kept
// and 20 buffers, 20 are asked for. A larger setting is not reduced. The old value returns on exit
// even when the fetch raises, and the handle is tested again because it may be gone by then.
int TDUVUZODataSet::FillBuffers(bool Forward) {
    if (!FHandle)
        return 0;
    const int32_t kept = FHandle->RecordsToRead();
    rtl::TAtExit restore([&] {
        if (FHandle)
            FHandle->SetRecordsToRead(kept);
    });
    FHandle->SetRecordsToRead(std::max<int32_t>(kept, BufferCount()));
    return Forward ? db::TDataSet::GetNextRecords() : db::TDataSet::GetPriorRecords();
}

int TDUVUZODataSet::GetNextRecords() {
    return FillBuffers(true);
}

int TDUVUZODataSet::GetPriorRecords() {
    return FillBuffers(false);
}

void TDUVUZODataSet::SetBlockReadSize(int Value) {
    TDUVUZOBaseDataSet::SetBlockReadSize(Value);
    SetRemoteReadSize(Value);
}

// ---- record buffers and fetching ----

db::TRecordBuffer TDUVUZODataSet::AllocRecordBuffer() {
    auto *buffer = new char[static_cast<size_t>(FRecBufSize)];
    // Zeroed so that the info block and bookmark hold defined values before the first fetch fills
    // them.
    std::memset(buffer, 0, static_cast<size_t>(FRecBufSize));
    return buffer;
}

void TDUVUZODataSet::FreeRecordBuffer(db::TRecordBuffer &Buffer) {
    delete[] Buffer;
    Buffer = nullptr;
}

// Fetches one row and turns every outcome into a TGetResult. Engine exceptions are reduced to a
// code and message first, so returned codes and raised errors take the same path below. Reaching
// either end is a normal result, not an error; other failures raise through CheckError only when
// DoCheck is set.
db::TGetResult TDUVUZODataSet::GetRecord(db::TRecordBuffer Buffer, db::TGetMode GetMode, bool DoCheck) {
    if (!FHandle)
        return db::grError;
    std::uint16_t code = 0;
    std::string message;
    try {
        switch (GetMode) {
        case db::gmCurrent:
            code = FHandle->GetCurrentRecord(EngineRecord(Buffer), false);
            break;
        case db::gmNext:
            code = FHandle->GetNextRecord(EngineRecord(Buffer));
            break;
        case db::gmPrior:
            code = FHandle->GetPriorRecord(EngineRecord(Buffer));
            break;
        }
    } catch (const EDUVUZOEngineError &e) {
        code = e.ErrorCode();
        message = e.ErrorMessage();
    } catch (const std::exception &e) {
        code = TDataEngine::ConvertExceptionToCode(e);
        message = e.what();
    }
    RecordInfo &info = InfoOf(Buffer);
    switch (code) {
    case 0:
        info.RecordNumber = FHandle->GetRecordNumber();
        info.BookmarkFlag = db::bfCurrent;
        // The bookmark is taken while the cursor still stands on the row just read. At either end
        // no row was read, so the buffer's bookmark and flag are left as they were.
        FHandle->GetBookmark(std::span<uint8_t>(EngineRecord(Buffer) + FBookmarkOfs, size_t(FBookmarkSize)));
        return db::grOK;
    case DUVUZO_BOF:
        info.RecordNumber = FHandle->GetRecordNumber();
        return db::grBOF;
    case DUVUZO_EOF:
        info.RecordNumber = FHandle->GetRecordNumber();
        return db::grEOF;
    default:
        if (code == DUVUZO_NOCURRREC)
            info.RecordNumber = FHandle->GetRecordNumber();
        if (DoCheck)
            FHandle->CheckError(code, message);
        return db::grError;
    }
}

void TDUVUZODataSet::InternalFirst() {
    FHandle->SetToBegin();
}

void TDUVUZODataSet::InternalLast() {
    FHandle->SetToEnd();
}

void TDUVUZODataSet::InternalInitRecord(db::TRecordBuffer Buffer) {
    FHandle->InitRecord(EngineRecord(Buffer));
    // 0 marks a record that has no place in the table yet, and bfInserted tells the dataset that
    // its bookmark is not that of an existing row.
    InfoOf(Buffer).RecordNumber = 0;
    InfoOf(Buffer).BookmarkFlag = db::bfInserted;
}

// ---- counts, numbers and bookmarks ----

int TDUVUZODataSet::GetRecordCount() const {
    // With filter record counts on, the cursor's own count is given. With them off, a filtered
    // cursor, or a result set with a source table, reports the total instead: 1000 rows with 40
    // passing the filter would show 1000. GetFilterRecordCount skips this choice.
    if (!FHandle)
        return 0;
    if (FilterRecordCountsOn())
        return FHandle->GetRecordCount();
    if (FHandle->FiltersInEffect() || (FHandle->ResultSet() && FHandle->SourceTable()))
        return FHandle->TotalRecordCount();
    return FHandle->GetRecordCount();
}

std::int32_t TDUVUZODataSet::GetFilterRecordCount() const {
    if (!Active())
        db::DatabaseError("Cannot perform this operation on a closed dataset", this);
    return FHandle ? FHandle->GetRecordCount() : 0;
}

bool TDUVUZODataSet::IsSequenced() const {
    // With filtered counts on, any open cursor is sequenced. With them off, the count may be a
    // total that record numbers do not match, so the same conditions that select the total in
    // GetRecordCount make this false.
    if (!FilterRecordCountsOn())
        return FHandle != nullptr;
    return FHandle && !FHandle->FiltersInEffect() && !(FHandle->ResultSet() && FHandle->SourceTable());
}

// Returns -1 when there is no record buffer, and 0 on a record being inserted.
int TDUVUZODataSet::GetRecNo() const {
    const db::TRecordBuffer rec = State() == db::dsCalcFields ? StateRecordBuffer() : ActiveRecord();
    if (!rec)
        return -1;
    return InfoOf(rec).RecordNumber;
}

void TDUVUZODataSet::DoSetRecNo(int Value) {
    if (!FHandle)
        return;
    // The cursor moves first; the buffered rows are then declared out of step and read again
    // around the new position.
    FHandle->SetToRecordNumber(Value);
    CursorPosChanged();
    Resync(true, true);
}

void TDUVUZODataSet::GetBookmarkData(db::TRecordBuffer Buffer, std::uint8_t *Data) const {
    std::memcpy(Data, Buffer + FBookmarkOfs, static_cast<size_t>(FBookmarkSize));
}

void TDUVUZODataSet::SetBookmarkData(db::TRecordBuffer Buffer, const std::uint8_t *Data) {
    std::memcpy(Buffer + FBookmarkOfs, Data, static_cast<size_t>(FBookmarkSize));
}

db::TBookmarkFlag TDUVUZODataSet::GetBookmarkFlag(db::TRecordBuffer Buffer) const {
    return static_cast<db::TBookmarkFlag>(InfoOf(Buffer).BookmarkFlag);
}

void TDUVUZODataSet::SetBookmarkFlag(db::TRecordBuffer Buffer, db::TBookmarkFlag Value) {
    InfoOf(Buffer).BookmarkFlag = Value;
}

void TDUVUZODataSet::InternalGotoBookmark(const std::uint8_t *Bookmark) {
    // Not NearSet: that keeps a cursor standing before the first record
    // there. A bookmark whose record is gone still lands next to it.
    FHandle->SetToBookmark(std::span<const uint8_t>(Bookmark, size_t(FBookmarkSize)), false);
}

// Relies on the bookmark GetRecord stored in this buffer, so it works for a row that was fetched,
// under the index in use at that time.
void TDUVUZODataSet::InternalSetToRecord(db::TRecordBuffer Buffer) {
    InternalGotoBookmark(EngineRecord(Buffer) + FBookmarkOfs);
}

bool TDUVUZODataSet::IsValidBookmark(const std::uint8_t *Bookmark) const {
    if (!FHandle)
        return false;
    // The test itself moves the cursor, so the dataset must be told that its position no longer
    // matches the active row. That is why a const method casts const away.
    const_cast<TDUVUZODataSet *>(this)->CursorPosChanged();
    return FHandle->SetToBookmark(std::span<const uint8_t>(Bookmark, size_t(FBookmarkSize)), false);
}

// A bookmark is usable only if its length equals the current bookmark size. Unusable ones sort
// last: an empty A against a good B gives 1 - 0 = 1, the reverse gives -1, and two unusable ones
// compare equal. Only two usable bookmarks reach the cursor's comparison.
int TDUVUZODataSet::CompareBookmarks(const db::TBookmark &A, const db::TBookmark &B) const {
    const auto size = static_cast<size_t>(BookmarkSize());
    const bool validA = size > 0 && A.size() == size, validB = size > 0 && B.size() == size;
    if (!validA || !validB)
        return static_cast<int>(validB) - static_cast<int>(validA);
    return TDUVUZOBaseDataSet::CompareBookmarks(A, B);
}

int TDUVUZODataSet::CompareBookmarkData(const std::uint8_t *A, const std::uint8_t *B) const {
    if (!FHandle)
        return 0;
    return FHandle->CompareBookmarks(std::span<const uint8_t>(A, size_t(FBookmarkSize)),
                                     std::span<const uint8_t>(B, size_t(FBookmarkSize)));
}

// ---- field data ----

bool TDUVUZODataSet::GetFieldData(const db::TField *Field, db::TRecordBuffer Buffer, void *Data) const {
    if (!FHandle || !Buffer || Field->FieldNo() < 1)
        return false;
    bool blank = true;
    // For a BLOB just the blank flag is asked for; its content is read through a BLOB stream. The
    // result is false for a null value, not merely for a failure.
    FHandle->GetField(Field->FieldNo(), EngineRecord(Buffer), Field->IsBlob() ? nullptr : Data, blank);
    return !blank;
}

void TDUVUZODataSet::SetFieldData(db::TField *Field, db::TRecordBuffer Buffer, const void *Data) {
    if (State() == db::dsCalcFields)
        db::DatabaseError("Table is not in edit or insert mode", this);
    // While a key is being set, only fields of the current index may be assigned. With map entries
    // 3 and 1 and a count of 2, field 2 is refused. Entries beyond the count are not searched, and
    // an index with no fields skips the search.
    if (State() == db::dsSetKey &&
        (Field->FieldNo() < 0 ||
         (FIndexFieldCount > 0 && std::find(FIndexFieldMap.begin(), FIndexFieldMap.begin() + FIndexFieldCount,
                                            Field->FieldNo()) == FIndexFieldMap.begin() + FIndexFieldCount)))
        db::DatabaseErrorFmt("Field '%s' is not in the current index", {Field->DisplayLabel()}, this);
    if (Field->FieldKind() == db::TFieldKind::fkInternalCalc)
        return;
    FHandle->PutField(Field->FieldNo(), EngineRecord(Buffer), Data);
}

std::int32_t TDUVUZODataSet::RecordID() const {
    const db::TRecordBuffer rec = State() == db::dsCalcFields ? StateRecordBuffer() : ActiveRecord();
    return rec ? TDataCursor::GetRecordID(EngineRecord(rec)) : 0;
}

std::string TDUVUZODataSet::RecordHash() const {
    const db::TRecordBuffer rec = State() == db::dsCalcFields ? StateRecordBuffer() : ActiveRecord();
    return rec ? MD5DigestToHexString(TDataCursor::GetRecordHash(EngineRecord(rec))) : std::string();
}

TFilterOptimizeLevel TDUVUZODataSet::FilterOptimizeLevel() const {
    if (!Active())
        db::DatabaseError("Cannot perform this operation on a closed dataset", this);
    if (!FHandle)
        return foNone;
    switch (FHandle->GetFilterOptimizeLevel()) {
    case olPartial:
        return foPartial;
    case olFull:
        return foFull;
    default:
        return foNone;
    }
}

void TDUVUZODataSet::FlushBuffers() {
    if (!Active())
        db::DatabaseError("Cannot perform this operation on a closed dataset", this);
    // The cursor's own buffers are flushed just for an exclusive table outside a transaction; the
    // operating system flush is requested in either case.
    if (FHandle->Exclusive() && !FHandle->InTransaction())
        FHandle->FlushBuffers(true, false, true, true, true);
    FHandle->FlushOSBuffers();
}

// A range belongs to the old index's key order, so it is dropped first. UpdateCursorPos then puts
// the cursor on the active row, so that the switch starts from the row the user sees.
void TDUVUZODataSet::SwitchToIndex(const std::string &Name) {
    CheckBrowseMode();
    if (FHandle->RangeInEffect())
        FHandle->ResetRange();
    UpdateCursorPos();
    FHandle->SetIndexName(Name);
    FollowCursorIndex();
}

// Brings the dataset in line after the cursor's index has changed. Bookmark size and offsets must
// be right before Resync, because the fetches it causes write bookmarks at FBookmarkOfs.
void TDUVUZODataSet::FollowCursorIndex() {
    FBookmarkSize = FHandle->GetBookmarkSize();
    FRecordSize = FHandle->RecordSize();
    ComputeLayout();
    GetIndexInfo();
    // Every buffered row is read again, with the new index's bookmark.
    CursorPosChanged();
    Resync(false, true);
}

// ---- changes ----

void TDUVUZODataSet::InternalEdit() {
    db::TRecordBuffer rec = ActiveRecord();
    // Reads the row again into the active buffer, so editing starts from its present content. Only
    // after that succeeds is the old image copied; an error code raises before the copy.
    const std::uint16_t code = FHandle->GetCurrentRecord(EngineRecord(rec), true);
    if (code != 0)
        FHandle->CheckError(code);
    std::memcpy(FOldRecordBuffer.data(), rec, static_cast<size_t>(FRecordSize));
}

// Any state other than dsEdit appends. The modified-BLOB marks are cleared after the cursor call,
// so a post that raises keeps them and the BLOBs remain open for another try or a cancel.
void TDUVUZODataSet::InternalPost() {
    db::TRecordBuffer rec = ActiveRecord();
    if (State() == db::dsEdit)
        FHandle->ModifyRecord(EngineRecord(rec), true, true, false);
    else
        FHandle->AppendRecord(EngineRecord(rec), true, true, false, false, false);
    ForgetModifiedBlobs();
}

void TDUVUZODataSet::InternalCancel() {
    if (State() == db::dsEdit)
        FHandle->CancelRecord();
    // BLOBs opened in the buffer are cancelled in every state, since an insert can hold them too.
    // The marks go last, and later streams then open those BLOBs afresh.
    if (db::TRecordBuffer rec = ActiveRecord())
        FHandle->CancelAllBlobs(EngineRecord(rec));
    ForgetModifiedBlobs();
}

void TDUVUZODataSet::InternalDelete() {
    db::TRecordBuffer rec = ActiveRecord();
    // The image is saved before InternalCancel works on the same buffer, so it shows the row as it
    // stood when the delete began.
    std::memcpy(FOldRecordBuffer.data(), rec, static_cast<size_t>(FRecordSize));
    InternalCancel();
    FHandle->DeleteRecord(EngineRecord(rec), true);
}

void TDUVUZODataSet::InternalRefresh() {
    if (FCachingUpdates)
        return RefreshCachedUpdates();
    FHandle->Refresh();
}

void TDUVUZODataSet::InsertAppendStarting() {
    // The source row's bookmark has to be taken before the insert makes the new record the active
    // one. An empty bookmark means there is nothing to copy.
    FCopySource = FCopyOnAppend ? GetBookmark() : db::TBookmark();
}

// Fills a new record from the row noted in FCopySource, or leaves it blank with a cleared old
// image. If cloning returns an error code, the record is initialised again so that no half-copied
// values remain. The inherited call runs last, so anything it sets is applied on top of the copy.
void TDUVUZODataSet::DoOnNewRecord() {
    db::TRecordBuffer rec = ActiveRecord();
    if (FCopyOnAppend && rec && !FCopySource.empty()) {
        // The new record starts from the one the user was on.
        CursorPosChanged();
        FHandle->SetToBookmark(FCopySource, false);
        const std::uint16_t code = FHandle->CloneCurrentRecord(EngineRecord(rec));
        if (code == 0) {
            std::memcpy(FOldRecordBuffer.data(), rec, static_cast<size_t>(FRecordSize));
            // Each BLOB the copy opened belongs to this edit.
            for (int i = 0; i < FieldCount(); ++i)
                if (Fields(i)->IsBlob() && Fields(i)->FieldNo() > 0)
                    SetBlobModified(Fields(i)->FieldNo());
        } else {
            FHandle->InitRecord(EngineRecord(rec));
            FHandle->ClearRecord(FOldRecordBuffer.data());
        }
    } else {
        FHandle->ClearRecord(FOldRecordBuffer.data());
    }
    TDUVUZOBaseDataSet::DoOnNewRecord();
}

// ---- filters ----

bool TDUVUZODataSet::FilterRecord(const std::uint8_t *Record) {
    // A row is accepted unless the event says otherwise. An exception from the event is passed to
    // the dataset's handler here and so does not travel through the cursor that is evaluating the
    // filter.
    bool accept = true;
    auto *rec = reinterpret_cast<db::TRecordBuffer>(const_cast<std::uint8_t *>(Record));
    WithFilterRecord(rec, [&] {
        try {
            if (OnFilterRecord())
                OnFilterRecord()(*this, accept);
        } catch (...) {
            InternalHandleException();
        }
        return accept;
    });
    return accept;
}

TFilter *TDUVUZODataSet::NewExpressionFilter(const std::string &Text, db::TFilterOptions Options) {
    if (Text.empty())
        return nullptr;
    TFilter *handle = nullptr;
    FHandle->AddFilter(0, Text.c_str(), nullptr, false, nullptr, true, true, Options.Contains(db::foCaseInsensitive),
                       Options.Contains(db::foNoPartialCompare), handle);
    return handle;
}

// The cursor keeps a callback holding this dataset's pointer, so the filter must not outlive the
// dataset; closing takes care of that. With no event assigned the result is null and no filter is
// added.
TFilter *TDUVUZODataSet::NewCallbackFilter() {
    if (!OnFilterRecord())
        return nullptr;
    TFilter *handle = nullptr;
    FHandle->AddFilter(
        reinterpret_cast<TCallbackClientData>(this), nullptr, nullptr, false,
        [this](TCallbackClientData, std::int32_t, const std::uint8_t *Record, std::int32_t) {
            return FilterRecord(Record);
        },
        true, true, false, false, handle);
    return handle;
}

// Puts NewHandle in the slot and drops the filter it replaces; a null NewHandle just removes the
// old one. The new filter is built by the caller beforehand, so a failure there leaves the old one
// working. It is made active only while filtering is in force, either by Filtered or by
// FInternalFiltered.
void TDUVUZODataSet::ReplaceFilter(TFilter *&Slot, TFilter *NewHandle) {
    const bool inForce = Filtered() || FInternalFiltered;
    if (inForce)
        CursorPosChanged();
    TFilter *old = Slot;
    Slot = NewHandle;
    if (old)
        FHandle->DropFilter(old);
    if (NewHandle) {
        if (inForce) {
            FHandle->ActivateFilter(NewHandle);
            // Added rather than assigned, so the expression and callback filters together make up
            // one total. Callers that rebuild the expression set it to 0 first.
            FFilterExecutionTime += FHandle->FilterExecutionTime();
        } else {
            FHandle->DeactivateFilter(NewHandle);
        }
    }
}

void TDUVUZODataSet::ActivateFilters() {
    FFilterExecutionTime = 0;
    if (!FHandle)
        return;
    // A text that does not parse raises here, before the slot changes.
    ReplaceFilter(FExprFilter, NewExpressionFilter(Filter(), FilterOptions()));
    ReplaceFilter(FFuncFilter, NewCallbackFilter());
}

// The handles stay in their slots, inactive. The next ActivateFilters builds new ones and drops
// these.
void TDUVUZODataSet::DeactivateFilters() {
    if (!FHandle)
        return;
    if (FFuncFilter)
        FHandle->DeactivateFilter(FFuncFilter);
    if (FExprFilter)
        FHandle->DeactivateFilter(FExprFilter);
}

void TDUVUZODataSet::SetFiltered(bool Value) {
    if (Value == Filtered())
        return;
    if (Active()) {
        CheckBrowseMode();
        CursorPosChanged();
        if (Value) {
            // Filtered reads True while the filters are built.
            FInternalFiltered = true;
            rtl::TAtExit restore([this] { FInternalFiltered = false; });
            ActivateFilters();
        } else {
            DeactivateFilters();
        }
    }
    TDUVUZOBaseDataSet::SetFiltered(Value);
}

void TDUVUZODataSet::SetFilterText(const std::string &Value) {
    if (Active() && Filtered() && Value != Filter()) {
        CheckBrowseMode();
        FFilterExecutionTime = 0;
        // The new text is passed in directly because Filter() still returns the old one. If it
        // does not parse, the inherited setter is not reached and the old text and filter both
        // stay.
        ReplaceFilter(FExprFilter, NewExpressionFilter(Value, FilterOptions()));
    }
    TDUVUZOBaseDataSet::SetFilterText(Value);
}

void TDUVUZODataSet::SetFilterOptions(db::TFilterOptions Value) {
    if (Active() && Filtered() && Value != FilterOptions()) {
        CheckBrowseMode();
        FFilterExecutionTime = 0;
        ReplaceFilter(FExprFilter, NewExpressionFilter(Filter(), Value));
    }
    TDUVUZOBaseDataSet::SetFilterOptions(Value);
}

void TDUVUZODataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
    // Stored first, the reverse of SetFilterText, because NewCallbackFilter reads the event from
    // the property. The dataset then returns to the first row, since the set of accepted rows may
    // have changed.
    TDUVUZOBaseDataSet::SetOnFilterRecord(std::move(Value));
    if (Active() && Filtered()) {
        ReplaceFilter(FFuncFilter, NewCallbackFilter());
        CursorPosChanged();
        First();
    }
}

// Switches the filters on or off without touching the Filtered property. FindRecord uses it when
// Filtered is false, to search by the filter while the dataset goes on showing all rows.
void TDUVUZODataSet::SetInternalFiltered(bool Value) {
    if (!Active())
        return;
    CheckBrowseMode();
    if (Value == FInternalFiltered)
        return;
    FInternalFiltered = Value;
    if (Value)
        ActivateFilters();
    else
        DeactivateFilters();
}

// Reads the buffers again around the cursor's new position. False means just that the row is no
// longer there; any other engine error goes on to the caller.
bool TDUVUZODataSet::ResyncOnCursor() {
    try {
        CursorPosChanged();
        Resync(true, true);
        return true;
    } catch (const EDUVUZOEngineError &e) {
        if (e.ErrorCode() != DUVUZO_NOCURRREC)
            throw;
        return false;
    }
}

// Moves to the next or prior row that passes the filter, from the active row or, with Restart,
// from one end. Filters that were off are put in force for the search and taken out before
// ResyncOnCursor, so the rows loaded around the match are unfiltered.
bool TDUVUZODataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    CursorPosChanged();
    UpdateCursorPos();
    const bool searching = !Filtered();
    std::uint16_t code;
    {
        if (searching)
            SetInternalFiltered(true);
        rtl::TAtExit endSearch([&] {
            if (searching)
                SetInternalFiltered(false);
        });
        if (GoForward) {
            if (Restart)
                FHandle->SetToBegin();
            // The null buffer means only the move and its code are wanted; ResyncOnCursor loads
            // the row.
            code = FHandle->GetNextRecord(nullptr);
        } else {
            if (Restart)
                FHandle->SetToEnd();
            code = FHandle->GetPriorRecord(nullptr);
        }
    }
    const bool found = code == 0 && ResyncOnCursor();
    SetFound(found);
    if (found)
        DoAfterScroll();
    return found;
}

// ---- locate and lookup ----

bool TDUVUZODataSet::LocateRecord(const std::string &KeyFields, const db::Variant &KeyValues,
                                  db::TLocateOptions Options, db::TRecordBuffer Into) {
    CheckBrowseMode();
    CursorPosChanged();
    const std::vector<db::TField *> fields = GetFieldList(KeyFields);
    if (fields.size() > MaxKeyFields)
        db::DatabaseError("Too many fields for locate", this);
    if (fields.empty())
        db::DatabaseError("No fields specified for locate", this);
    // Value i goes to field i: an array must hold one value per field.
    if (KeyValues.IsArray() && KeyValues.AsArray().size() != fields.size())
        db::DatabaseErrorFmt("%s key values given for %s key fields",
                             {std::to_string(KeyValues.AsArray().size()), std::to_string(fields.size())}, this);
    FHandle->ClearRecord(EngineRecord(Into));
    std::int32_t partial = 0;
    WithFilterRecord(Into, [&] {
        for (size_t i = 0; i < fields.size(); ++i) {
            db::TField *field = fields[i];
            if (field->IsBlob())
                db::DatabaseErrorFmt("Blob field '%s' not allowed in locate or lookup", {field->FieldName()}, this);
            // A single value belongs to the first field. Any further fields stay cleared in the
            // key record, though their numbers are still passed to the search.
            if (i > 0 && !KeyValues.IsArray())
                break;
            const db::Variant &value = KeyValues.IsArray() ? KeyValues.AsArray()[i] : KeyValues;
            if (value.IsClear())
                field->Clear();
            else if (field->DataType() == db::ftLargeint)
                field->SetAsLargeInt(value.AsInt64());
            else if (field->DataType() == db::ftString)
                field->SetAsString(value.AsString());
            else
                field->SetValue(value);
        }
        if (Options.Contains(db::loPartialKey) && fields.back()->DataType() == db::ftString)
            partial = static_cast<std::int32_t>(fields.back()->AsString().size());
        return true;
    });
    std::vector<std::uint16_t> numbers;
    for (db::TField *field : fields) {
        // The search takes physical field numbers, which are found by name instead of using the
        // field's own FieldNo.
        const TFieldDefinition *definition = FHandle->GetPhysicalFieldDefinitionForFieldName(field->FieldName());
        if (!definition)
            db::DatabaseErrorFmt("Field '%s' not found", {field->FieldName()}, this);
        numbers.push_back(definition->FieldNum);
    }
    return FHandle->Locate(static_cast<std::int32_t>(numbers.size()), numbers, EngineRecord(Into),
                           Options.Contains(db::loCaseInsensitive), partial, EngineRecord(Into));
}

bool TDUVUZODataSet::Locate(const std::string &KeyFields, const db::Variant &KeyValues, db::TLocateOptions Options) {
    CheckBrowseMode();
    DoBeforeScroll();
    if (!LocateRecord(KeyFields, KeyValues, Options, FLocateBuffer.data()))
        return false;
    // The row can vanish between the search and the reload; that counts as not found, and no
    // after-scroll event is sent.
    if (!ResyncOnCursor())
        return false;
    DoAfterScroll();
    return true;
}

// Returns Null when the dataset is closed or nothing matches. One result field gives its plain
// value, and several give an array in the order of ResultFields. Values are read from
// FLocateBuffer, so no resync takes place and the visible row stays the same.
db::Variant TDUVUZODataSet::Lookup(const std::string &KeyFields, const db::Variant &KeyValues,
                                   const std::string &ResultFields) {
    db::Variant result = db::Variant::Null();
    if (!Active())
        return result;
    if (!LocateRecord(KeyFields, KeyValues, {}, FLocateBuffer.data()))
        return result;
    const std::vector<db::TField *> results = GetFieldList(ResultFields);
    WithFilterRecord(FLocateBuffer.data(), [&] {
        if (results.size() == 1) {
            result = results[0]->Value();
        } else {
            db::TVariantArray values;
            for (db::TField *field : results)
                values.push_back(field->Value());
            result = db::Variant(values);
        }
        return true;
    });
    return result;
}

} // namespace engine
