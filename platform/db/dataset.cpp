/*
 * Keeps a window of buffered rows over a record cursor that descendants supply, and runs moving,
 * editing, searching, filtering and notification on top of it. The first FRecordCount entries of
 * FSlots hold rows; the next one is the spare that a fetch for the window reads into.
 * FCurrentRecord is the row the cursor rests on, or -1, and FActiveRecord the row the fields
 * normally show. RefForState picks the buffer that fields read by FState. Changes reach the data
 * sources through DataEvent. Moves start with CheckBrowseMode, so that a pending edit is posted or
 * cancelled first.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/db/blob_stream.h"
#include "platform/db/data_links.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/assert.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/stored_dates.h"

namespace db {

// One buffered row: the descendant's record buffer and the values of the
// calculated and lookup fields (a null byte and the data of each).
struct TDataSet::Slot {
    // Comes from AllocRecordBuffer. Slot has no destructor that gives it back, so code that drops
    // a slot must call FreeRecordBuffer first, as FreeBuffers and CloseCursor do.
    TRecordBuffer Rec = nullptr;
    // The leading byte of each value is 0 for null and 1 when data follows. BindFields lays the
    // values out one after the other: fields of 4 and 8 bytes start at offsets 0 and 5 and take 14
    // bytes in all.
    std::vector<char> Calc;
};

// Shows a buffer to the fields (state dsFilter) and, on the way out, puts
// back what they showed before and, for reads for display, the cursor.
class TDataSet::FilterBufferScope {
public:
    // The former buffers are remembered here, so scopes can nest: a filter test inside a scan puts
    // the scan's scratch record back when it ends.
    explicit FilterBufferScope(TDataSet &d, bool restoreCursor = false)
        : FData(d), FBuffer(d.FFilterBuffer), FCalc(d.FFilterCalc), FRestoreCursor(restoreCursor) {}
    ~FilterBufferScope() {
        FData.FFilterBuffer = FBuffer;
        FData.FFilterCalc = FCalc;
        if (!FRestoreCursor)
            return;
        // An exception leaving this destructor would end the program, so a failed reposition is
        // swallowed and the cursor is only marked as out of place.
        try {
            FData.RestoreCursorAfterScan();
        } catch (...) {
            FData.CursorPosChanged(); // the next move puts the cursor back
        }
    }
    FilterBufferScope(const FilterBufferScope &) = delete;
    FilterBufferScope &operator=(const FilterBufferScope &) = delete;

    template <typename Visit> auto Show(TRecordBuffer rec, std::vector<char> *calc, Visit &&visit) {
        FData.FFilterBuffer = rec;
        FData.FFilterCalc = calc;
        TTempState temp(FData, dsFilter);
        return visit();
    }

private:
    TDataSet &FData;
    TRecordBuffer FBuffer;
    std::vector<char> *FCalc;
    bool FRestoreCursor;
};

namespace {

std::vector<std::string> SplitNames(const std::string &names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Blank parts are skipped, so "A;;B;" gives A and B. When no separator is left, end is the
    // length of the text and start becomes one more than that, which ends the loop.
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string name(rtl::TrimControls(std::string_view(names).substr(start, end - start)));
        if (!name.empty())
            out.push_back(name);
        start = end + 1;
    }
    return out;
}

} // namespace

// Follows a looked-up dataset: when it opens, closes, is refiltered, refreshed
// or changes a record, the rows of the dataset that looks up are recomputed.
// Scrolling changes no looked-up value and is ignored.
class LookupFollower : public TDataLink {
public:
    explicit LookupFollower(std::function<void()> changed) : FChanged(std::move(changed)) {}

protected:
    void ActiveChanged() override { FChanged(); }
    void DataSetChanged() override { FChanged(); }
    void DataSetScrolled(int) override {}
    void RecordChanged(TField *) override { FChanged(); }

private:
    std::function<void()> FChanged;
};

TDataSet::TDataSet(TComponent *AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet() {
    Destroying();
    // Sources forget this dataset; the fields it owns are freed by TComponent.
    for (TDataSource *source : std::vector<TDataSource *>(FDataSources))
        source->SetDataSet(nullptr);
    // A descendant closes in its own destructor: its buffers are its own.
    QV_ASSERT(!Active());
    DetachBlobStreams();
    FState = dsInactive;
    for (TField *f : std::vector<TField *>(FFields))
        f->FDataSet = nullptr;
    FFields.clear();
}

// ---- fields ----

TField *TDataSet::Fields(int Index) const {
    if (Index < 0 || Index >= FieldCount())
        DatabaseErrorFmt("List index out of bounds (%s)", {std::to_string(Index)});
    return FFields[static_cast<std::size_t>(Index)];
}

TField *TDataSet::FindField(const std::string &FieldName) const {
    const std::string key = rtl::UpperAscii(FieldName);
    for (TField *f : FFields)
        if (rtl::UpperAscii(f->FieldName()) == key)
            return f;
    return nullptr;
}

TField *TDataSet::FieldByName(const std::string &FieldName) const {
    TField *f = FindField(FieldName);
    if (!f)
        DatabaseErrorFmt("Field '%s' not found", {FieldName}, this);
    return f;
}

TField *TDataSet::FieldByNumber(int FieldNo) const {
    for (TField *f : FFields)
        if (f->FieldNo() == FieldNo)
            return f;
    return nullptr;
}

// Keeps the order in which the names are given, which MatchesKeys needs to pair field i with key
// value i. The first unknown name throws.
std::vector<TField *> TDataSet::GetFieldList(const std::string &FieldNames) const {
    std::vector<TField *> out;
    for (const std::string &name : SplitNames(FieldNames))
        out.push_back(FieldByName(name));
    return out;
}

void TDataSet::AddField(TField *Field) {
    if (FindField(Field->FieldName()))
        DatabaseErrorFmt("Duplicate field name '%s'", {Field->FieldName()}, this);
    FFields.push_back(Field);
    Field->FDataSet = this;
}

void TDataSet::RemoveField(TField *Field) {
    FFields.erase(std::remove(FFields.begin(), FFields.end(), Field), FFields.end());
    Field->FDataSet = nullptr;
}

// Builds a field per definition with the function that GetFieldClass returns for its type. A field
// that fails halfway is deleted here; those already joined to the dataset are removed by
// CloseCursor on the failure path of OpenCursor, which relies on FDefaultFields having been set
// beforehand.
void TDataSet::CreateFields() {
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        TFieldDef *def = FFieldDefs.Items(i);
        const TFieldClass fieldClass = GetFieldClass(def->DataType());
        TField *f = fieldClass ? fieldClass(this, def->DataType()) : nullptr;
        if (!f)
            DatabaseErrorFmt("Field '%s' is of an unknown type", {def->Name()}, this);
        try {
            if (def->Size() > 0 || dynamic_cast<TStringField *>(f) || dynamic_cast<TBytesField *>(f))
                f->SetSize(def->Size());
            f->SetFieldName(def->Name());
            f->SetRequired(def->Required());
            f->SetReadOnly(def->Attributes().Contains(faReadonly));
            if (auto *s = dynamic_cast<TStringField *>(f); s && def->Attributes().Contains(faFixed))
                s->SetFixedChar(true);
            f->SetDataSet(this);
        } catch (...) {
            delete f;
            throw;
        }
    }
}

// Ties each field to its storage. A data field gets the number of the definition with its name, or
// the definition's index plus one when that carries none: the third such definition gives 3.
// Fields of other kinds get number -1 and an offset into the calculated part of a slot. Unbinding
// sets the data fields' numbers to 0.
void TDataSet::BindFields(bool Binding) {
    FCalcFieldsSize = 0;
    for (TField *f : FFields) {
        if (!Binding) {
            if (f->FieldKind() == TFieldKind::fkData)
                f->SetFieldNo(0);
            continue;
        }
        if (f->FieldKind() == TFieldKind::fkData) {
            TFieldDef *def = static_cast<TFieldDef *>(FFieldDefs.TDefCollection::Find(f->FieldName()));
            if (!def)
                DatabaseErrorFmt("Field '%s' not found", {f->FieldName()}, this);
            if (def->DataType() != f->DataType() && !(def->DataType() == ftFixedChar && f->DataType() == ftString) &&
                !(def->DataType() == ftString && f->DataType() == ftFixedChar))
                DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s",
                                 {f->FieldName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType())}, this);
            f->SetFieldNo(def->FieldNo() > 0 ? def->FieldNo() : def->Index() + 1);
        } else {
            if (f->IsBlob())
                DatabaseErrorFmt("Field '%s' cannot be calculated", {f->FieldName()}, this);
            f->SetFieldNo(-1);
            f->SetOffset(FCalcFieldsSize);
            FCalcFieldsSize += f->DataSize() + 1;
        }
    }
}

// ---- opening ----

void TDataSet::SetActive(bool Value) {
    if (IsLoading()) {
        FStreamedActive = Value;
        return;
    }
    if (Value == Active())
        return;
    if (Value) {
        if (BeforeOpen)
            BeforeOpen(*this);
        OpenCursor();
        SetState(dsBrowse);
        First();
        if (AfterOpen)
            AfterOpen(*this);
    } else {
        if (BeforeClose)
            BeforeClose(*this);
        // Closing drops an unposted edit, unlike moving, where CheckBrowseMode posts a changed
        // row. A BeforeClose handler has just run and was the last chance to post it.
        if (FState == dsEdit || FState == dsInsert || FState == dsSetKey)
            Cancel();
        CloseCursor();
        SetState(dsInactive);
        if (AfterClose)
            AfterClose(*this);
    }
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (FStreamedActive)
        SetActive(true);
}

void TDataSet::OpenCursor() {
    ++FContentVersion;
    // FState is set directly, not through SetState, so that links hear nothing until SetActive
    // announces dsBrowse. A failed open resets it in the same quiet way.
    FState = dsOpening;
    try {
        InternalOpen();
        if (!FFieldDefs.Updated()) {
            InternalInitFieldDefs();
            FFieldDefs.SetUpdated(true);
        }
        // Fields made here are deleted at close, while fields added beforehand are kept. The flag
        // is set before CreateFields so that CloseCursor also removes a half-built set.
        FDefaultFields = FFields.empty();
        if (FDefaultFields)
            CreateFields();
        BindFields(true);
        FieldsBound();
        // Lookup fields follow their looked-up datasets.
        FLookupSources.clear();
        for (TField *f : FFields) {
            if (!f->Lookup())
                continue;
            if (!f->LookupDataSet() || f->KeyFields.empty() || f->LookupKeyFields.empty() ||
                f->LookupResultField.empty())
                DatabaseErrorFmt("Lookup information for field '%s' is incomplete", {f->FieldName()}, this);
            if (f->LookupDataSet() == this)
                DatabaseError("Circular datalinks are not allowed", this);
            bool followed = false;
            for (auto &source : FLookupSources)
                followed = followed || source->DataSet() == f->LookupDataSet();
            if (followed)
                continue;
            auto source = std::make_unique<TDataSource>();
            source->SetDataSet(f->LookupDataSet());
            auto *follower = new LookupFollower([this] { LookupSourceChanged(); });
            follower->SetDataSource(source.get());
            FLookupSources.push_back(std::move(source));
        }
        FCalcSlot = std::make_unique<Slot>();
        FOldSlot = std::make_unique<Slot>();
        FScratchSlot = std::make_unique<Slot>();
        for (Slot *s : {FCalcSlot.get(), FOldSlot.get(), FScratchSlot.get()}) {
            s->Rec = AllocRecordBuffer();
            s->Calc.assign(static_cast<std::size_t>(FCalcFieldsSize), '\0');
        }
        FBufferCount = 0;
        UpdateBufferCount();
        if (FBufferCount == 0)
            AllocateBuffers(1);
    } catch (...) {
        // Cleanup goes through CloseCursor, which copes with whatever was built so far. A second
        // exception from it is dropped, so that the caller sees the one that made the open fail.
        FState = dsInactive;
        try {
            CloseCursor();
        } catch (...) {
        }
        throw;
    }
}

// Undoes OpenCursor in an order that matters: streams and buffers go while the descendant's cursor
// is still open, the fields are unbound before the default ones are deleted, and InternalClose
// follows only if the cursor did open. It also runs after a failed open, so slots that may be
// absent are tested before they are freed.
void TDataSet::CloseCursor() {
    ++FContentVersion;
    DetachBlobStreams();
    FreeBuffers();
    for (Slot *s : {FCalcSlot.get(), FOldSlot.get(), FScratchSlot.get()})
        if (s && s->Rec)
            FreeRecordBuffer(s->Rec);
    FCalcSlot.reset();
    FOldSlot.reset();
    FScratchSlot.reset();
    // The followers' sources close before the links they own go.
    for (auto &source : FLookupSources) {
        std::vector<TDataLink *> links = source->FDataLinks;
        for (TDataLink *link : links)
            delete link;
    }
    FLookupSources.clear();
    BindFields(false);
    if (FDefaultFields) {
        for (TField *f : std::vector<TField *>(FFields))
            delete f;
        FDefaultFields = false;
    }
    if (IsCursorOpen())
        InternalClose();
    FFieldDefs.SetUpdated(false);
    FBOF = FEOF = true;
}

// Sizes the ring to Count rows plus one spare. If the active row would fall outside, the leading
// rows are rotated away: with ten rows, the active one at index 7 and Count 5, the shift is 3, so
// rows 3 to 7 land at 0 to 4, the active index becomes 4 and the row count drops to 7, then to 5.
// The remembered cursor index is stale after that, hence CursorPosChanged.
void TDataSet::AllocateBuffers(int Count) {
    Count = std::max(1, Count);
    if (Count == FBufferCount && !FSlots.empty())
        return;
    // Keep the rows already read where they fit.
    const int wanted = Count + 1;
    while (static_cast<int>(FSlots.size()) < wanted) {
        auto s = std::make_unique<Slot>();
        s->Rec = AllocRecordBuffer();
        s->Calc.assign(static_cast<std::size_t>(FCalcFieldsSize), '\0');
        FSlots.push_back(std::move(s));
    }
    if (FActiveRecord >= Count) {
        // Drop rows ahead of the active one so that it stays buffered.
        const int shift = FActiveRecord - Count + 1;
        std::rotate(FSlots.begin(), FSlots.begin() + shift, FSlots.end());
        FActiveRecord -= shift;
        FRecordCount -= shift;
        CursorPosChanged();
    }
    while (static_cast<int>(FSlots.size()) > wanted) {
        FreeRecordBuffer(FSlots.back()->Rec);
        FSlots.pop_back();
    }
    FBufferCount = Count;
    if (FRecordCount > FBufferCount) {
        FRecordCount = FBufferCount;
        CursorPosChanged();
    }
}

void TDataSet::FreeBuffers() {
    for (auto &s : FSlots)
        if (s->Rec)
            FreeRecordBuffer(s->Rec);
    FSlots.clear();
    FBufferCount = 0;
    ClearBuffers();
}

// The ring is as large as the neediest link wants, and at least one row. During opening this does
// nothing until FCalcSlot exists, because the size of the calculated part is not settled before
// BindFields.
void TDataSet::UpdateBufferCount() {
    if (FState == dsInactive || !FCalcSlot)
        return;
    int wanted = 1;
    for (TDataSource *source : FDataSources)
        for (TDataLink *link : source->FDataLinks)
            wanted = std::max(wanted, link->BufferCount());
    if (wanted == FBufferCount)
        return;
    const bool hadRows = FRecordCount > 0;
    AllocateBuffers(wanted);
    if (hadRows && FState == dsBrowse) {
        // More room: read the rows that now fit.
        GetNextRecords();
        GetPriorRecords();
    }
}

void TDataSet::ClearBuffers() {
    // Only the counters are reset; the slots and their memory stay for the next reads.
    // FCurrentRecord -1 means that the cursor rests on no buffered row.
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = FEOF = false;
}

// ---- the ring ----

TGetResult TDataSet::Fetch(Slot &slot, TGetMode mode) {
    const TGetResult result = GetRecord(slot.Rec, mode, true);
    if (result == grOK)
        GetCalcFields({slot.Rec, &slot.Calc});
    return result;
}

void TDataSet::SetCurrentRecord(int Index) {
    // FCurrentRecord remembers the cursor's place, which spares a reposition when it is right
    // already. Code that moves the cursor by other means must call CursorPosChanged, or this test
    // would wrongly skip the move.
    if (FCurrentRecord == Index)
        return;
    TRecordBuffer rec = FSlots[static_cast<std::size_t>(Index)]->Rec;
    if (GetBookmarkFlag(rec) == bfEOF)
        InternalLast();
    else
        InternalSetToRecord(rec);
    FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0)
        SetCurrentRecord(FActiveRecord);
}

// Reads the row after the last buffered one into the spare at index FRecordCount. With room left,
// counting it in is enough. In a full ring the slots rotate by one: rows 5, 6, 7 become 6, 7, 8,
// the slot of row 5 turns into the spare, and an active row at index 2 is followed to index 1.
// Slots are held by pointer, so record buffers keep their addresses and only their order changes.
bool TDataSet::GetNextRecord() {
    if (FRecordCount > 0 && FCurrentRecord != FRecordCount - 1)
        SetCurrentRecord(FRecordCount - 1);
    if (Fetch(*FSlots[static_cast<std::size_t>(FRecordCount)], gmNext) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (FRecordCount < FBufferCount) {
        ++FRecordCount;
    } else {
        // Full: the first row leaves, the fetched one (in the spare) joins last.
        std::rotate(FSlots.begin(), FSlots.begin() + 1, FSlots.end());
        if (FActiveRecord > 0)
            --FActiveRecord;
    }
    FCurrentRecord = FRecordCount - 1;
    return true;
}

bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0 && FCurrentRecord != 0)
        SetCurrentRecord(0);
    if (Fetch(*FSlots[static_cast<std::size_t>(FRecordCount)], gmPrior) != grOK) {
        CursorPosChanged();
        return false;
    }
    // The fetched row moves to the front; when full the last row leaves.
    std::rotate(FSlots.begin(), FSlots.begin() + FRecordCount, FSlots.begin() + FRecordCount + 1);
    if (FRecordCount < FBufferCount) {
        if (FRecordCount > 0)
            ++FActiveRecord;
        ++FRecordCount;
    } else {
        // Rows 5, 6, 7 become 4, 5, 6, and the active index moves up with its row. If row 7 was
        // active it has left the ring, and the index stays on the last row, now 6.
        FActiveRecord = std::min(FActiveRecord + 1, FRecordCount - 1);
    }
    FCurrentRecord = 0;
    return true;
}

int TDataSet::GetNextRecords() {
    int read = 0;
    while (FRecordCount < FBufferCount && GetNextRecord())
        ++read;
    return read;
}

int TDataSet::GetPriorRecords() {
    int read = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord())
        ++read;
    return read;
}

// Rebuilds the ring around the cursor's record after the cursor has jumped or the data has
// changed. Exact throws when that record cannot be read. Center puts it in the middle of the
// window; otherwise it keeps the place the active row had.
void TDataSet::Resync(bool Exact, bool Center) {
    // Read the cursor's record into the spare first, so that a failure
    // leaves the ring as it was. Unless Exact, a cursor without a current
    // record (an empty view) is no error: the rows next to it are read.
    Slot &spare = *FSlots[static_cast<std::size_t>(FRecordCount)];
    TGetResult result = GetRecord(spare.Rec, gmCurrent, Exact);
    if (result == grOK)
        GetCalcFields({spare.Rec, &spare.Calc});
    if (result != grOK) {
        if (Exact) {
            CursorPosChanged();
            DatabaseError("Record not found", this);
        }
        result = Fetch(spare, gmNext);
        if (result != grOK)
            result = Fetch(spare, gmPrior);
    }
    const int oldActive = FActiveRecord;
    std::swap(FSlots[0], FSlots[static_cast<std::size_t>(FRecordCount)]);
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    if (result != grOK) {
        FBOF = FEOF = true;
        DataEvent(deDataSetChange);
        return;
    }
    FRecordCount = 1;
    FCurrentRecord = 0;
    // With ten buffers, centring asks for (10 - 1) / 2 = 4 rows above; otherwise an old active
    // index of 7 asks for 7. Each row read there raises FActiveRecord, so the record ends up at
    // that index unless the data begins sooner. The rest is filled downwards, then upwards again
    // if the data ended before the ring was full.
    const int before = Center ? (FBufferCount - 1) / 2 : std::min(oldActive, FBufferCount - 1);
    for (int i = 0; i < before && GetPriorRecord(); ++i) {
    }
    GetNextRecords();
    GetPriorRecords();
    FBOF = FEOF = false;
    DataEvent(deDataSetChange);
}

TRecordBuffer TDataSet::ActiveBuffer() const {
    if (FSlots.empty() || FRecordCount == 0)
        return nullptr;
    return FSlots[static_cast<std::size_t>(FActiveRecord)]->Rec;
}

void TDataSet::SetActiveRecordIndex(int Index) {
    if (Index >= 0 && Index < FRecordCount)
        FActiveRecord = Index;
}

// ---- navigation ----

void TDataSet::CheckActive() const {
    if (!Active())
        DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::DoBeforeScroll() {
    if (BeforeScroll && !FScrollEventsOff && FState != dsBlockRead)
        BeforeScroll(*this);
}

void TDataSet::DoAfterScroll() {
    if (AfterScroll && !FScrollEventsOff && FState != dsBlockRead)
        AfterScroll(*this);
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    // The buffers hold what was read, whether or not the read failed.
    auto settle = [this] {
        FBOF = true;
        FEOF = FRecordCount == 0;
        DataEvent(deDataSetChange);
    };
    try {
        InternalFirst();
        GetNextRecords();
    } catch (...) {
        settle();
        throw;
    }
    settle();
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    auto settle = [this] {
        FActiveRecord = std::max(0, FRecordCount - 1);
        FEOF = true;
        FBOF = FRecordCount == 0;
        DataEvent(deDataSetChange);
    };
    try {
        InternalLast();
        GetPriorRecords();
    } catch (...) {
        settle();
        throw;
    }
    settle();
    DoAfterScroll();
}

// Moves the active row and returns the signed number of rows moved, which may fall short: from row
// 8 of 10, a Distance of 5 moves 2, sets FEOF and returns 2. Here FEOF is set by a failed read
// past the end, not by arriving on the last row, so a loop that tests it still handles that row.
int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    if (FRecordCount == 0) {
        FBOF = FEOF = true;
        return 0;
    }
    if (Distance == 0 || (Distance > 0 && FEOF && FActiveRecord == FRecordCount - 1) ||
        (Distance < 0 && FBOF && FActiveRecord == 0))
        return 0;
    DoBeforeScroll();
    FBOF = FEOF = false;
    int moved = 0;
    while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
            ++FActiveRecord;
        } else if (GetNextRecord()) {
            FActiveRecord = FRecordCount - 1; // the row just read, last in the ring
        } else {
            FEOF = true;
            break;
        }
        --Distance;
        ++moved;
    }
    while (Distance < 0) {
        if (FActiveRecord > 0) {
            --FActiveRecord;
        } else if (GetPriorRecord()) {
            FActiveRecord = 0;
        } else {
            FBOF = true;
            break;
        }
        ++Distance;
        --moved;
    }
    if (moved != 0) {
        DataEvent(deDataSetScroll, moved);
        DoAfterScroll();
    }
    return moved;
}

bool TDataSet::IsEmpty() const {
    return FRecordCount == 0 && FState != dsInsert;
}

int TDataSet::RecordCount() const {
    CheckActive();
    return GetRecordCount();
}

int TDataSet::GetRecordCount() const {
    return -1;
}

int TDataSet::RecNo() const {
    if (!Active() || FState == dsInsert)
        return -1;
    return GetRecNo();
}

void TDataSet::SetRecNo(int Value) {
    CheckBrowseMode();
    if (Value == RecNo())
        return;
    DoBeforeScroll();
    DoSetRecNo(Value);
    DoAfterScroll();
}

// ---- bookmarks ----

TBookmark TDataSet::GetBookmark() const {
    // An empty bookmark is the answer when the dataset is closed or being edited, has no rows or
    // no bookmarks, or when the row is not flagged bfCurrent. Callers have to test for it.
    if (!Active() || (FState != dsBrowse && FState != dsBlockRead) || FRecordCount == 0 || FBookmarkSize <= 0)
        return {};
    TRecordBuffer rec = ActiveBuffer();
    if (GetBookmarkFlag(rec) != bfCurrent)
        return {};
    TBookmark bm(static_cast<std::size_t>(FBookmarkSize));
    GetBookmarkData(rec, bm.data());
    return bm;
}

bool TDataSet::BookmarkValid(const TBookmark &Bookmark) const {
    if (!Active() || FBookmarkSize <= 0 || Bookmark.size() != static_cast<std::size_t>(FBookmarkSize))
        return false;
    return IsValidBookmark(Bookmark.data());
}

int TDataSet::CompareBookmarks(const TBookmark &A, const TBookmark &B) const {
    const bool validA = A.size() == static_cast<std::size_t>(FBookmarkSize) && FBookmarkSize > 0;
    const bool validB = B.size() == static_cast<std::size_t>(FBookmarkSize) && FBookmarkSize > 0;
    // A bookmark of the wrong size sorts before one of the right size, and two such are equal: an
    // empty one against a full one gives 0 - 1 = -1.
    if (!validA || !validB)
        return static_cast<int>(validA) - static_cast<int>(validB);
    const int c = CompareBookmarkData(A.data(), B.data());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TDataSet::GotoBookmark(const TBookmark &Bookmark) {
    CheckBrowseMode();
    if (!BookmarkValid(Bookmark))
        DatabaseError("Record not found", this);
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark.data());
    CursorPosChanged();
    Resync(true, true);
    DoAfterScroll();
}

// ---- changes ----

void TDataSet::CheckCanModify() const {
    if (!CanModify())
        DatabaseError("Cannot modify a read-only dataset", this);
}

// Repeats Operation until it succeeds or is given up. Without a handler the action stays daFail
// and the error goes to the caller; daAbort turns it into EAbort, which HandleException passes
// over in silence by default; any other action tries again. Only EDatabaseError is treated this
// way, and other exceptions pass straight through.
void TDataSet::RunWithErrorEvent(const TDataSetErrorEvent &Handler, const std::function<void()> &Operation) {
    for (;;) {
        try {
            Operation();
            return;
        } catch (EDatabaseError &e) {
            TDataAction action = daFail;
            if (Handler)
                Handler(*this, e, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                throw rtl::EAbort();
        }
    }
}

void TDataSet::Edit() {
    if (FState == dsEdit || FState == dsInsert)
        return;
    CheckActive();
    CheckCanModify();
    if (FRecordCount == 0) {
        Append();
        return;
    }
    CheckBrowseMode();
    if (BeforeEdit)
        BeforeEdit(*this);
    UpdateCursorPos();
    RunWithErrorEvent(OnEditError, [this] { InternalEdit(); });
    // The old row is kept for dsOldValue once InternalEdit has succeeded and before an edit can
    // change it. FOldValues is set ahead of SetState, which resets it only for states other than
    // dsEdit and dsInsert.
    std::memcpy(FOldSlot->Rec, ActiveBuffer(), static_cast<std::size_t>(GetRecordSize()));
    FOldSlot->Calc = FSlots[static_cast<std::size_t>(FActiveRecord)]->Calc;
    FOldValues = OldValues::Copied;
    FModified = false;
    SetState(dsEdit);
    DataEvent(deRecordChange);
    if (AfterEdit)
        AfterEdit(*this);
}

// Whatever can refuse the new row, such as a failing post, a read-only dataset or a BeforeInsert
// handler that throws, comes here, before the ring is changed.
void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    InsertAppendStarting();
    if (BeforeInsert)
        BeforeInsert(*this);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    ++FContentVersion;
    FModified = false;
    FOldValues = OldValues::None;
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        Cancel(); // a failed new-record handler leaves no half-made row
        throw;
    }
    // Values set by OnNewRecord do not count as changes, so CheckBrowseMode cancels a new row that
    // was left untouched instead of posting it.
    FModified = false;
    DataEvent(deDataSetChange);
    if (AfterInsert)
        AfterInsert(*this);
    DoAfterScroll();
}

void TDataSet::DoOnNewRecord() {
    if (OnNewRecord)
        OnNewRecord(*this);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    if (FRecordCount == 0) {
        // Nothing to insert before: the row is appended at the end.
        ClearBuffers();
        InternalLast();
        FRecordCount = 1;
        FCurrentRecord = -1;
        TRecordBuffer rec = FSlots[0]->Rec;
        InternalInitRecord(rec);
        SetBookmarkFlag(rec, bfEOF);
    } else {
        UpdateCursorPos(); // the cursor rests on the row that will follow
        // The spare slides in at the active index and the rows from there on move down. With three
        // buffers holding A, B, C and B active, the ring becomes A, new, B with C in the spare,
        // and the cursor's row B is at index 2. Had C been active, the ring would be A, B, new;
        // the cursor's row is then not in the window and FCurrentRecord becomes -1.
        std::rotate(FSlots.begin() + FActiveRecord, FSlots.begin() + FRecordCount, FSlots.begin() + FRecordCount + 1);
        // A full ring drops its last row into the spare; a cancel takes it back.
        FInsertDropped = FRecordCount == FBufferCount;
        if (!FInsertDropped)
            ++FRecordCount;
        FCurrentRecord = FActiveRecord + 1 < FRecordCount ? FActiveRecord + 1 : -1;
        TRecordBuffer rec = FSlots[static_cast<std::size_t>(FActiveRecord)]->Rec;
        InternalInitRecord(rec);
        SetBookmarkFlag(rec, bfInserted);
    }
    std::fill(FSlots[static_cast<std::size_t>(FActiveRecord)]->Calc.begin(),
              FSlots[static_cast<std::size_t>(FActiveRecord)]->Calc.end(), '\0');
    FBOF = FEOF = false;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    Slot &slot = *FSlots[0];
    InternalInitRecord(slot.Rec);
    std::fill(slot.Calc.begin(), slot.Calc.end(), '\0');
    SetBookmarkFlag(slot.Rec, bfEOF);
    FRecordCount = 1;
    InternalLast();
    FCurrentRecord = 0; // the cursor sits past the last row, where the new one is
    // Fills the rest of the ring with the last stored rows: with four buffers and ten rows it ends
    // as 8, 9, 10 and the new one. FCurrentRecord 0 lets the first GetPriorRecord read from the
    // end without another move.
    GetPriorRecords();
    FActiveRecord = FRecordCount - 1;
    FBOF = false;
    FEOF = true;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::UpdateRecord() {
    if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
        DatabaseError(NotEditingText(), this);
    // Open blob streams and then the links hand over what they still hold, so that both are in the
    // record before Post stores it or CheckBrowseMode looks for changes.
    FlushBlobStreams();
    DataEvent(deUpdateRecord);
}

void TDataSet::CheckRequiredFields() {
    for (TField *f : FFields)
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == TFieldKind::fkData && f->IsNull())
            DatabaseErrorFmt("Field '%s' must have a value", {f->DisplayLabel()}, this);
}

void TDataSet::Post() {
    UpdateRecord();
    if (FState == dsSetKey) {
        EndKeyEdit(true);
        return;
    }
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode);
    if (BeforePost)
        BeforePost(*this);
    // Checked after BeforePost, so that the handler can still fill in required fields.
    CheckRequiredFields();
    if (FState == dsEdit)
        UpdateCursorPos();
    // If this throws, the state is still dsEdit or dsInsert, so the row can be corrected and
    // posted again.
    RunWithErrorEvent(OnPostError, [this] { InternalPost(); });
    ++FContentVersion;
    SetState(dsBrowse);
    CursorPosChanged();
    // The posted row may no longer pass the filter; without Exact, a neighbouring row is then
    // shown instead of an error.
    Resync(false, false);
    if (AfterPost)
        AfterPost(*this);
}

void TDataSet::Cancel() {
    if (FState == dsSetKey) {
        EndKeyEdit(false);
        return;
    }
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode);
    if (BeforeCancel)
        BeforeCancel(*this);
    const bool wasInsert = FState == dsInsert;
    if (wasInsert)
        ++FContentVersion;
    const bool wasAppend = wasInsert && GetBookmarkFlag(ActiveBuffer()) == bfEOF;
    if (!wasInsert)
        UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    if (wasInsert) {
        // The new row leaves the ring; the row it pushed down comes back.
        std::rotate(FSlots.begin() + FActiveRecord, FSlots.begin() + FActiveRecord + 1,
                    FSlots.begin() + FRecordCount + 1);
        // A, new, B with C in the spare has turned back into A, B, C with the new row as the
        // spare, and the count stays. If nothing was dropped, the new row was an extra one and the
        // count goes down by one.
        if (!FInsertDropped || wasAppend)
            --FRecordCount;
        FInsertDropped = false;
        FCurrentRecord = -1;
        if (FRecordCount == 0 || wasAppend) {
            ClearBuffers();
            InternalLast();
            GetPriorRecords();
            FActiveRecord = std::max(0, FRecordCount - 1);
            FEOF = true;
            FBOF = FRecordCount == 0;
            DataEvent(deDataSetChange);
        } else {
            FActiveRecord = std::min(FActiveRecord, FRecordCount - 1);
            UpdateCursorPos();
            Resync(false, false);
        }
    } else {
        CursorPosChanged();
        UpdateCursorPos();
        Resync(false, false);
    }
    FModified = false;
    if (AfterCancel)
        AfterCancel(*this);
}

void TDataSet::Delete() {
    CheckActive();
    // A new row was never stored, so deleting it is the same as cancelling. An edit in progress is
    // not posted first: its row is deleted, and SetState below ends the edit.
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    if (FRecordCount == 0)
        DatabaseError("Cannot perform this operation on an empty dataset", this);
    DataEvent(deCheckBrowseMode);
    if (BeforeDelete)
        BeforeDelete(*this);
    DoBeforeScroll();
    UpdateCursorPos();
    RunWithErrorEvent(OnDeleteError, [this] { InternalDelete(); });
    ++FContentVersion;
    SetState(dsBrowse);
    CursorPosChanged();
    // After a delete the cursor rests on the row that followed.
    Resync(false, false);
    if (AfterDelete)
        AfterDelete(*this);
    DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode);
    if (FState == dsEdit || FState == dsInsert) {
        // Links may still hold typed values. UpdateRecord brings them in, and writing them to data
        // fields sets FModified through deFieldChange, so testing FModified any earlier could
        // cancel such a change.
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
    } else if (FState == dsSetKey) {
        Post();
    }
}

void TDataSet::BeginKeyEdit(bool KeyModified) {
    CheckBrowseMode();
    SetState(dsSetKey);
    FModified = KeyModified;
    DataEvent(deDataSetChange);
}

void TDataSet::EndKeyEdit(bool) {
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    if (BeforeRefresh)
        BeforeRefresh(*this);
    UpdateCursorPos();
    InternalRefresh();
    ++FContentVersion;
    CursorPosChanged();
    Resync(false, false);
    if (AfterRefresh)
        AfterRefresh(*this);
}

void TDataSet::SetState(TDataSetState Value) {
    if (FState == Value)
        return;
    // Any other state ends block reading; the size goes with it.
    if (FState == dsBlockRead)
        FBlockReadSize = 0;
    FState = Value;
    FModified = false;
    // Outside editing there is no separate old row, so old values come from the row itself again,
    // and streams opened on the edited row are cut off before its buffer is used for another.
    if (Value != dsEdit && Value != dsInsert) {
        FOldValues = OldValues::Row;
        DetachBlobStreams();
    }
    DataEvent(deUpdateState);
}

// ---- field data ----

TDataSet::BufferRef TDataSet::RefForState() const {
    auto active = [this]() -> BufferRef {
        if (FSlots.empty() || FRecordCount == 0)
            return {};
        Slot &s = *FSlots[static_cast<std::size_t>(FActiveRecord)];
        return {s.Rec, &s.Calc};
    };
    switch (FState) {
    case dsCalcFields:
    case dsInternalCalc:
        return FCalcRef;
    case dsFilter:
        return {FFilterBuffer, FFilterCalc};
    case dsOldValue:
    case dsCurValue:
        // In edit mode the row as it was read, in insert mode none, else the row.
        if (FOldValues == OldValues::Copied && FOldSlot)
            return {FOldSlot->Rec, &FOldSlot->Calc};
        return FOldValues == OldValues::None ? BufferRef{} : active();
    case dsSetKey:
        return {KeyBuffer(), nullptr};
    case dsInactive:
    case dsOpening:
        return {};
    default:
        return active();
    }
}

bool TDataSet::GetFieldDataOf(const TField *Field, void *Buffer) const {
    const BufferRef ref = RefForState();
    if (!ref.Rec)
        return false;
    if (Field->FieldKind() == TFieldKind::fkCalculated || Field->FieldKind() == TFieldKind::fkLookup) {
        if (!ref.Calc) // a key buffer holds data fields only
            return false;
        const char *p = ref.Calc->data() + Field->Offset();
        if (!*p)
            return false;
        std::memcpy(Buffer, p + 1, static_cast<std::size_t>(Field->DataSize()));
        return true;
    }
    return GetFieldData(Field, ref.Rec, Buffer);
}

// A null Buffer clears the field. Lookup fields can be written only during a calculation, since
// GetCalcFields fills them and would overwrite anything else.
void TDataSet::SetFieldDataOf(TField *Field, const void *Buffer) {
    const bool calculating = FState == dsCalcFields || FState == dsInternalCalc;
    if (!calculating && FState != dsEdit && FState != dsInsert && FState != dsSetKey && FState != dsFilter &&
        FState != dsNewValue)
        DatabaseError(NotEditingText(), this);
    const bool computed = Field->FieldKind() == TFieldKind::fkCalculated || Field->FieldKind() == TFieldKind::fkLookup;
    // Search values (a key, a record to locate) go into read-only fields too.
    const bool searching = FState == dsFilter || FState == dsSetKey;
    if (!calculating && ((Field->ReadOnly() && !searching) || Field->FieldKind() == TFieldKind::fkLookup))
        DatabaseErrorFmt("Field '%s' cannot be modified", {Field->DisplayLabel()}, this);
    const BufferRef ref = RefForState();
    if (!ref.Rec)
        DatabaseError(NotEditingText(), this);
    if (computed && !ref.Calc) // a key buffer holds data fields only
        DatabaseErrorFmt("Field '%s' cannot be modified", {Field->DisplayLabel()}, this);
    if (computed) {
        char *p = ref.Calc->data() + Field->Offset();
        *p = Buffer ? 1 : 0;
        if (Buffer)
            std::memcpy(p + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
        else
            std::memset(p + 1, 0, static_cast<std::size_t>(Field->DataSize()));
    } else {
        SetFieldData(Field, ref.Rec, Buffer);
    }
    // No notice goes out while calculating: for a data field, deFieldChange makes DataEvent call
    // GetCalcFields, which would start the calculation again from inside itself. In dsFilter the
    // buffer is not the active row, so links have nothing to update.
    if (!calculating && FState != dsFilter)
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

bool TDataSet::GetBlobDataOf(const TField *Field, TBytes &Data) const {
    const BufferRef ref = RefForState();
    return ref.Rec && GetBlobData(Field, ref.Rec, Data);
}

void TDataSet::SetBlobDataOf(TField *Field, const TBytes *Data) {
    if (FState != dsEdit && FState != dsInsert)
        DatabaseError(NotEditingText(), this);
    if (Field->ReadOnly())
        DatabaseErrorFmt("Field '%s' cannot be modified", {Field->DisplayLabel()}, this);
    SetBlobData(Field, ActiveBuffer(), Data);
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

// Converts between the form in which a record keeps a value and the one programs use; ToNative
// means towards the stored form. A date is stored as a 32-bit day number, a time as 32-bit
// milliseconds, and both together as a double holding the day times StoredMSecsPerDay plus the
// milliseconds. Types other than these and ftBCD are copied byte for byte.
void TDataSet::DataConvert(const TField *Field, const void *Source, void *Dest, bool ToNative) {
    const TFieldType type = Field->DataType();
    if (type == ftBCD) {
        if (!ToNative) {
            *static_cast<rtl::Currency *>(Dest) = rtl::BCDToCurrency(*static_cast<const rtl::BcdValue *>(Source));
            return;
        }
        rtl::BcdValue bcd{};
        rtl::CurrencyToBCD(static_cast<std::uint8_t>(std::clamp(Field->Size(), 0, 4)), bcd,
                           *static_cast<const rtl::Currency *>(Source));
        std::memcpy(Dest, &bcd, sizeof bcd);
        return;
    }
    if (type != ftDate && type != ftTime && type != ftDateTime) {
        std::memcpy(Dest, Source, static_cast<std::size_t>(Field->DataSize()));
        return;
    }
    if (!ToNative) {
        rtl::TDateTime v;
        if (type == ftDateTime) {
            double stamp;
            std::memcpy(&stamp, Source, sizeof stamp);
            v = rtl::TimestampToDateTime(stamp);
        } else {
            std::int32_t n;
            std::memcpy(&n, Source, sizeof n);
            v = type == ftDate ? rtl::DayNumberToDateTime(n) : rtl::TimeMSecsToDateTime(n);
        }
        std::memcpy(Dest, &v, sizeof v);
        return;
    }
    rtl::TDateTime v;
    std::memcpy(&v, Source, sizeof v);
    auto outOfRange = [&] {
        Field->RangeError(std::isfinite(v) ? rtl::FloatToStr(v) : std::string("NaN"), "0001-01-01", "9999-12-31");
    };
    if (!std::isfinite(v))
        outOfRange();
    const rtl::DayAndTime split = rtl::SplitDateTime(v);
    if (type == ftTime) {
        std::memcpy(Dest, &split.MSecs, sizeof split.MSecs);
        return;
    }
    if (split.Day < rtl::MinDayNumber || split.Day > rtl::MaxDayNumber)
        outOfRange();
    if (type == ftDate) {
        std::memcpy(Dest, &split.Day, sizeof split.Day);
        return;
    }
    const double stamp = static_cast<double>(split.Day) * rtl::StoredMSecsPerDay + split.MSecs;
    std::memcpy(Dest, &stamp, sizeof stamp);
}

std::unique_ptr<rtl::TStream> TDataSet::CreateBlobStream(TField *Field, TBlobStreamMode Mode) {
    if (Field->DataSet() != this)
        DatabaseErrorFmt("Field '%s' is not a field of this dataset", {Field->DisplayLabel()}, this);
    return std::make_unique<TBlobStream>(Field, Mode);
}

void TDataSet::FlushBlobStreams() {
    // Walks a copy, so that a Flush that changes the list of streams cannot upset the loop.
    // DetachBlobStreams walks the list itself, so Detach must not change it.
    for (TBlobStream *stream : std::vector<TBlobStream *>(FBlobStreams))
        stream->Flush();
}

void TDataSet::DetachBlobStreams() {
    for (TBlobStream *stream : FBlobStreams)
        stream->Detach();
    FBlobStreams.clear();
}

bool TDataSet::GetBlobData(const TField *, TRecordBuffer, TBytes &) const {
    return false;
}

void TDataSet::SetBlobData(TField *Field, TRecordBuffer, const TBytes *) {
    DatabaseErrorFmt("Field '%s' cannot be modified", {Field->DisplayLabel()}, this);
}

// Computes a row's calculated part from scratch: all its values become null, the lookup fields are
// filled in, and then OnCalcFields runs, so the handler can use looked-up values. FCalcRef points
// the fields at this row, wherever it is kept. The former reference is saved because calculations
// can nest, for instance when a handler makes the dataset read another row.
void TDataSet::GetCalcFields(BufferRef ref) {
    if (FCalcFieldsSize == 0 && !OnCalcFields)
        return;
    const BufferRef saved = FCalcRef;
    FCalcRef = ref;
    struct Restore {
        TDataSet *d;
        BufferRef r;
        ~Restore() { d->FCalcRef = r; }
    } restore{this, saved};
    TTempState temp(*this, dsCalcFields);
    std::fill(ref.Calc->begin(), ref.Calc->end(), '\0');
    for (TField *f : FFields) {
        if (!f->Lookup())
            continue;
        TDataSet *looked = f->LookupDataSet();
        // A closed looked-up dataset is no error; the field stays null until the follower reports
        // that the other dataset has opened.
        if (!looked || !looked->Active())
            continue;
        Variant keys;
        const std::vector<TField *> keyFields = GetFieldList(f->KeyFields);
        if (keyFields.size() == 1) {
            keys = keyFields[0]->Value();
        } else {
            TVariantArray values;
            for (TField *k : keyFields)
                values.push_back(k->Value());
            keys = Variant(values);
        }
        // Lookup scans the other dataset from its first record, once for each row and lookup
        // field, so it weighs heavily on the cost of filling the ring. The other dataset's active
        // row stays as it is.
        const Variant value = looked->Lookup(f->LookupKeyFields, keys, f->LookupResultField);
        if (!value.IsClear())
            f->SetValue(value);
    }
    if (AutoCalcFields && OnCalcFields)
        OnCalcFields(*this);
}

void TDataSet::RecalcBuffers() {
    for (int i = 0; i < FRecordCount; ++i) {
        Slot &s = *FSlots[static_cast<std::size_t>(i)];
        if (FState == dsInsert && i == FActiveRecord)
            continue;
        GetCalcFields({s.Rec, &s.Calc});
    }
}

void TDataSet::LookupSourceChanged() {
    if (!Active() || FRecordCount == 0)
        return;
    ++FContentVersion;
    RecalcBuffers();
    DataEvent(deDataSetChange);
}

// ---- filters, finding and locating ----

bool TDataSet::WithFilterRecord(TRecordBuffer Buffer, const std::function<bool()> &Body) {
    FilterBufferScope scope(*this);
    std::vector<char> calc(static_cast<std::size_t>(FCalcFieldsSize), '\0');
    GetCalcFields({Buffer, &calc});
    return scope.Show(Buffer, &calc, Body);
}

bool TDataSet::FilterAccepts(TRecordBuffer Buffer) {
    return WithFilterRecord(Buffer, [&] {
        bool accept = true;
        if (FOnFilterRecord)
            FOnFilterRecord(*this, accept);
        return accept && RecordMatchesFilterText(Buffer);
    });
}

void TDataSet::ApplyFilterChange(bool Refilter, const std::function<void()> &Change) {
    // While the filter is in force, the change shows from the first record.
    if (!Refilter) {
        Change();
        return;
    }
    // A pending edit is posted or cancelled before the change, while the old filter still holds.
    CheckBrowseMode();
    Change();
    ++FContentVersion;
    First();
}

void TDataSet::SetFiltered(bool Value) {
    if (Value != FFiltered)
        ApplyFilterChange(Active(), [&] { FFiltered = Value; });
}

void TDataSet::SetFilterText(const std::string &Value) {
    if (Value != FFilterText)
        ApplyFilterChange(Active() && FFiltered, [&] { FFilterText = Value; });
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
    if (Value != FFilterOptions)
        ApplyFilterChange(Active() && FFiltered, [&] { FFilterOptions = Value; });
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
    ApplyFilterChange(Active() && FFiltered, [&] { FOnFilterRecord = std::move(Value); });
}

// Looks for a record without touching the ring: each one is fetched into the scratch slot and
// shown to the fields while Match runs. Without FromStart, the search begins with the active row's
// neighbour, not with the row itself. The cursor stays where the scan ended, so the caller must
// settle on the record in FScratchSlot or call RestoreCursorAfterScan. There is one scratch slot,
// so Match must not start another scan of this dataset.
bool TDataSet::ScanRecords(bool FromStart, bool Forward, const std::function<bool()> &Match) {
    Slot &scratch = *FScratchSlot;
    FilterBufferScope scope(*this);
    if (FromStart) {
        if (Forward)
            InternalFirst();
        else
            InternalLast();
    } else {
        UpdateCursorPos();
    }
    CursorPosChanged();
    for (;;) {
        if (Fetch(scratch, Forward ? gmNext : gmPrior) != grOK)
            return false;
        if (scope.Show(scratch.Rec, &scratch.Calc, Match))
            return true;
    }
}

void TDataSet::RestoreCursorAfterScan() {
    // The ring still holds the rows; the cursor goes back under the active one.
    CursorPosChanged();
    if (FRecordCount == 0)
        return;
    // While a row is being inserted, the cursor belongs on the stored row that follows it, where
    // Insert put it, or at the end after an append; the new row itself has no stored record to go
    // to.
    if (FState == dsInsert) {
        const int next = FActiveRecord + 1;
        if (GetBookmarkFlag(ActiveBuffer()) == bfEOF || next >= FRecordCount)
            InternalLast();
        else
            SetCurrentRecord(next);
    } else {
        UpdateCursorPos();
    }
}

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    FFound = false;
    bool found;
    {
        const bool wasFiltered = FFiltered;
        FFiltered = false; // the scan itself applies the filter once
        struct Restore {
            TDataSet *d;
            bool f;
            ~Restore() { d->FFiltered = f; }
        } restore{this, wasFiltered};
        found = ScanRecords(Restart, GoForward, [this] { return FilterAccepts(FFilterBuffer); });
        if (found && !wasFiltered) {
            // The found row must be visible: keep the filter off while reading it.
        }
        if (!found) {
            RestoreCursorAfterScan();
            return false;
        }
        DoBeforeScroll();
        InternalSetToRecord(FScratchSlot->Rec);
        CursorPosChanged();
        Resync(true, true);
    }
    FFound = true;
    DoAfterScroll();
    return true;
}

bool TDataSet::MatchesKeys(const std::vector<TField *> &Fields, const Variant &KeyValues,
                           TLocateOptions Options) const {
    const bool caseInsensitive = Options.Contains(loCaseInsensitive);
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        const Variant &key = Fields.size() == 1 && !KeyValues.IsArray() ? KeyValues : KeyValues.AsArray().at(i);
        const Variant value = Fields[i]->Value();
        // Null matches null and nothing else.
        if (key.IsClear() || value.IsClear()) {
            if (key.IsClear() != value.IsClear())
                return false;
            continue;
        }
        // Partial matching applies to string keys and compares the start of the value: the key Sm
        // finds Smith but not S, which is shorter than the key.
        if (Options.Contains(loPartialKey) && key.VarType() == TVarType::varString) {
            std::string text = value.AsString(), prefix = key.AsString();
            if (caseInsensitive) {
                text = rtl::UpperAscii(text);
                prefix = rtl::UpperAscii(prefix);
            }
            if (text.compare(0, prefix.size(), prefix) != 0)
                return false;
            continue;
        }
        try {
            if (Variant::Compare(value, key, caseInsensitive) != 0)
                return false;
        } catch (const rtl::Exception &) {
            return false; // a key of another kind matches nothing
        }
    }
    return true;
}

bool TDataSet::Locate(const std::string &KeyFields, const Variant &KeyValues, TLocateOptions Options) {
    CheckBrowseMode();
    const std::vector<TField *> fields = GetFieldList(KeyFields);
    if (fields.size() > 1 && (!KeyValues.IsArray() || KeyValues.AsArray().size() != fields.size()))
        DatabaseError("Locate needs one key value per key field", this);
    const bool found = ScanRecords(true, true, [&] { return MatchesKeys(fields, KeyValues, Options); });
    // A failed search leaves the active row and the ring as they were and raises no scroll events;
    // only the cursor has to go back.
    if (!found) {
        RestoreCursorAfterScan();
        return false;
    }
    DoBeforeScroll();
    InternalSetToRecord(FScratchSlot->Rec);
    CursorPosChanged();
    Resync(true, true);
    DoAfterScroll();
    return true;
}

// Unlike Locate, this leaves the active row alone, posts no edit and raises no scroll events, so
// lookup fields can use it while the dataset is being edited. A closed dataset or a wrong number
// of key values gives null instead of an error, but an unknown field name in an open one still
// throws.
Variant TDataSet::Lookup(const std::string &KeyFields, const Variant &KeyValues, const std::string &ResultFields) {
    if (!Active())
        return Variant::Null();
    const std::vector<TField *> fields = GetFieldList(KeyFields);
    const std::vector<TField *> results = GetFieldList(ResultFields);
    if (fields.size() > 1 && (!KeyValues.IsArray() || KeyValues.AsArray().size() != fields.size()))
        return Variant::Null();
    Variant value = Variant::Null();
    const bool found = ScanRecords(true, true, [&] {
        if (!MatchesKeys(fields, KeyValues, {}))
            return false;
        if (results.size() == 1) {
            // The values are copied inside the match, because the fields show the scratch record
            // only while it runs.
            value = results[0]->Value();
        } else {
            TVariantArray values;
            for (TField *f : results)
                values.push_back(f->Value());
            value = Variant(values);
        }
        return true;
    });
    (void)found;
    RestoreCursorAfterScan();
    return value;
}

// ---- reading for display ----

std::vector<TBookmark> TDataSet::ReadAhead(const TBookmark &After, int Count, const std::function<void()> &Visit) {
    std::vector<TBookmark> marks;
    if (!Active() || Count <= 0 || FBookmarkSize <= 0)
        return marks;
    if (!After.empty() && !BookmarkValid(After))
        return marks;
    Slot &scratch = *FScratchSlot;
    FilterBufferScope scope(*this, true);
    CursorPosChanged();
    if (After.empty())
        InternalFirst();
    else
        InternalGotoBookmark(After.data());
    while (static_cast<int>(marks.size()) < Count && Fetch(scratch, gmNext) == grOK) {
        TBookmark mark(static_cast<std::size_t>(FBookmarkSize));
        GetBookmarkData(scratch.Rec, mark.data());
        marks.push_back(std::move(mark));
        if (Visit)
            scope.Show(scratch.Rec, &scratch.Calc, Visit);
    }
    return marks;
}

bool TDataSet::ReadRecord(const TBookmark &Bookmark, const std::function<void()> &Visit) {
    if (!BookmarkValid(Bookmark))
        return false;
    Slot &scratch = *FScratchSlot;
    FilterBufferScope scope(*this, true);
    CursorPosChanged();
    InternalGotoBookmark(Bookmark.data());
    if (Fetch(scratch, gmCurrent) != grOK)
        return false;
    scope.Show(scratch.Rec, &scratch.Calc, Visit);
    return true;
}

// ---- links ----

void TDataSet::DisableControls() {
    // Calls nest. Only the outermost one clears the pending mark, and only the matching
    // EnableControls sends a notice, a single one however many changes were held back.
    if (FDisableCount++ == 0)
        FPendingChange = false;
}

void TDataSet::EnableControls() {
    if (FDisableCount == 0)
        return;
    if (--FDisableCount == 0 && FPendingChange) {
        FPendingChange = false;
        DataEvent(deDataSetChange);
    }
}

void TDataSet::SetBlockReadSize(int Value) {
    if (Value > 0) {
        // A closed dataset only keeps the size; reading in blocks is a way of
        // moving through an open one.
        if (!Active()) {
            FBlockReadSize = Value;
            return;
        }
        CheckBrowseMode();
        SetState(dsBlockRead);
        FBlockReadSize = Value;
        return;
    }
    FBlockReadSize = 0;
    if (FState == dsBlockRead) {
        SetState(dsBrowse);
        // Controls skipped every move; one notice brings them to the record.
        DataEvent(deDataSetChange);
    }
}

bool TDataSet::IsLinkedTo(const TDataSource *ADataSource) const {
    // A chain longer than any sane one counts as a loop.
    const TDataSet *d = this;
    for (int steps = 0; d && steps < 1000; ++steps) {
        const TDataSource *source = d->DataSource();
        if (!source)
            return false;
        if (source == ADataSource)
            return true;
        d = source->DataSet();
    }
    // Reaching the step limit leaves d set, so a chain that loops counts as linked.
    return d != nullptr;
}

bool TDataSet::DependsOn(const TDataSet *Other) const {
    const TDataSet *d = this;
    for (int steps = 0; d && steps < 1000; ++steps) {
        if (d == Other)
            return true;
        const TDataSource *source = d->DataSource();
        d = source ? source->DataSet() : nullptr;
    }
    return d != nullptr;
}

void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
    // This part comes before the tests for block reading and disabled controls, because FModified
    // and the calculated fields must be right even when no link is told of the change.
    if (Event == deFieldChange) {
        auto *field = reinterpret_cast<TField *>(Info);
        if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
            FModified = true;
        if (FState != dsSetKey && FRecordCount > 0 && field->FieldKind() == TFieldKind::fkData) {
            Slot &s = *FSlots[static_cast<std::size_t>(FActiveRecord)];
            GetCalcFields({s.Rec, &s.Calc});
        }
        field->Change();
    }
    // Block reading moves without telling links (controls, details, lookups);
    // only its own start is told.
    if (FState == dsBlockRead && Event != deUpdateState)
        return;
    if (FDisableCount > 0) {
        // State changes and requests to finish or hand over an edit still go out while controls
        // are disabled, since links would otherwise keep typed values or a wrong state. Other
        // events are held back and remembered for EnableControls, apart from deFocusControl, which
        // is dropped.
        if (Event != deUpdateState && Event != deCheckBrowseMode && Event != deUpdateRecord && Event != deFocusControl)
            FPendingChange = true;
        if (Event != deUpdateState && Event != deCheckBrowseMode && Event != deUpdateRecord)
            return;
    }
    for (TDataSource *source : std::vector<TDataSource *>(FDataSources))
        source->DataEvent(Event, Info);
}

void TDataSet::Notification(TComponent *AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    for (TField *f : FFields)
        if (f->LookupDataSet() == AComponent && Active())
            Close();
}

} // namespace db
