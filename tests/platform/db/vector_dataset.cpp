/*
 * Implements a dataset over the vector Rows by overriding the record, bookmark and field hooks of
 * TDataSet. InternalOpen computes the layout that the buffer methods rely on: field bytes first,
 * then a trailer with the row's identity. Reading moves FCursor over Rows and copies a row into a
 * buffer with Fill, while posting copies the active buffer back into a row. Rows are found again
 * by id, not by index, so bookmarks survive inserts and deletes of other rows. The BLOB bytes sit
 * outside the buffer, in a map keyed by its address.
 */
#include "vector_dataset.h"

#include <algorithm>
#include <cstring>

namespace db::testing {

namespace {
// Counting starts at 1, while a newly allocated buffer holds serial 0.
std::uint32_t nextSerial = 1;
}

// Sits behind the field bytes of each record buffer. It has plain members only, so a byte copy of
// the buffer carries it along.
struct TVectorDataSet::Trailer {
    std::uint32_t Serial;
    std::uint32_t Id;
    TBookmarkFlag Flag;
    bool BlobNull;
};

TVectorDataSet::TVectorDataSet(TComponent *AOwner) : TDataSet(AOwner), FSerial(nextSerial++) {
    // Four bytes of serial and four of row id, as GetBookmarkData writes them.
    SetBookmarkSize(8);
}

TVectorDataSet::~TVectorDataSet() {
    Destroying();
    // Closing must happen here: once the base destructor runs, virtual calls no longer reach this
    // class's overrides.
    Close();
}

void TVectorDataSet::InternalOpen() {
    FOffsets.clear();
    FDataSize = 0;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        TFieldDef *def = FieldDefs().Items(i);
        def->SetFieldNo(i + 1);
        // A field starts where the previous ones end. Each takes one null byte and its stored
        // bytes, so after a field of 4 bytes the next offset is 5.
        FOffsets.push_back(FDataSize);
        // The probe field exists just to tell how many bytes its type and size need.
        TField *probe = CreateFieldOfType(def->DataType(), nullptr);
        // String and bytes fields get their size even when it is 0; other types keep their own
        // unless the definition gives one.
        if (def->Size() > 0 || dynamic_cast<TStringField *>(probe) || dynamic_cast<TBytesField *>(probe))
            probe->SetSize(def->Size());
        FDataSize += 1 + probe->DataSize();
        delete probe;
    }
    // Rounds up to a multiple of 8, so 5 becomes 8 and 9 becomes 16; TrailerOf's cast then lands
    // on an aligned address.
    FTrailerOffset = (FDataSize + 7) / 8 * 8; // the trailer holds a pointer
    FRecordSize = FTrailerOffset + static_cast<int>(sizeof(Trailer));
    for (Row &row : Rows) {
        // Rows may be filled in before opening. Missing bytes are added as zeros, which read as
        // null fields, and Fill can then copy FDataSize bytes from each row.
        row.Data.resize(static_cast<std::size_t>(FDataSize));
        if (row.Id == 0)
            row.Id = FNextId++;
        // Ends above the highest id present, so a later post gets a new one.
        FNextId = std::max(FNextId, row.Id + 1);
    }
    FCursor = -1;
    FOpen = true;
}

TRecordBuffer TVectorDataSet::AllocRecordBuffer() {
    // The parentheses zero the memory: all fields start as null and the id as 0.
    auto *buffer = new char[static_cast<std::size_t>(FRecordSize)]();
    // Creates an empty entry, which GetBlobData needs because at() throws on a missing key.
    FBlobs[buffer];
    return buffer;
}

void TVectorDataSet::FreeRecordBuffer(TRecordBuffer &Buffer) {
    // The entry must go with the buffer, since a later allocation may get the same address.
    FBlobs.erase(Buffer);
    delete[] Buffer;
    Buffer = nullptr;
}

TVectorDataSet::Trailer &TVectorDataSet::TrailerOf(TRecordBuffer Buffer) const {
    return *reinterpret_cast<Trailer *>(Buffer + FTrailerOffset);
}

int TVectorDataSet::IndexOfId(std::uint32_t Id) const {
    for (std::size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].Id == Id)
            return static_cast<int>(i);
    return -1;
}

void TVectorDataSet::Fill(int Index, TRecordBuffer Buffer) const {
    const Row &row = Rows[static_cast<std::size_t>(Index)];
    std::memcpy(Buffer, row.Data.data(), static_cast<std::size_t>(FDataSize));
    Trailer &t = TrailerOf(Buffer);
    t.Serial = FSerial;
    t.Id = row.Id;
    t.Flag = bfCurrent;
    t.BlobNull = row.BlobNull;
    FBlobs[Buffer] = row.Blob;
}

// The filter reads its fields from the buffer, so the row is copied in first. The buffer is
// overwritten even when the row is refused.
bool TVectorDataSet::Visible(int Index, TRecordBuffer Buffer) {
    Fill(Index, Buffer);
    return !Filtered() || FilterAccepts(Buffer);
}

// FCursor runs from -1, before the first row, to the row count, after the last. Rows the filter
// refuses are skipped, and a failed move parks the cursor at the end it ran into, so the opposite
// move starts from there.
TGetResult TVectorDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
    ++GetRecordCalls;
    const int n = static_cast<int>(Rows.size());
    switch (GetMode) {
    case gmCurrent:
        // A current row that the filter now hides gives grEOF, and the cursor stays.
        if (FCursor >= 0 && FCursor < n && Visible(FCursor, Buffer))
            return grOK;
        return FCursor < 0 ? grBOF : grEOF;
    case gmNext:
        for (int i = std::max(FCursor, -1) + 1; i < n; ++i)
            if (Visible(i, Buffer)) {
                FCursor = i;
                return grOK;
            }
        FCursor = n;
        return grEOF;
    case gmPrior:
        // From past the end this starts at the last row; from -1 the loop does not run.
        for (int i = std::min(FCursor, n) - 1; i >= 0; --i)
            if (Visible(i, Buffer)) {
                FCursor = i;
                return grOK;
            }
        FCursor = -1;
        return grBOF;
    }
    return grError;
}

void TVectorDataSet::InternalInitRecord(TRecordBuffer Buffer) {
    std::memset(Buffer, 0, static_cast<std::size_t>(FDataSize));
    Trailer &t = TrailerOf(Buffer);
    t.Serial = FSerial;
    t.Id = 0;
    t.BlobNull = true;
    FBlobs[Buffer].clear();
}

// Keeps the id of the row to insert before, not its index, which could shift before the post. Id 0
// means append.
void TVectorDataSet::InternalInsert() {
    const bool atEnd =
        GetBookmarkFlag(ActiveBuffer()) == bfEOF || FCursor < 0 || FCursor >= static_cast<int>(Rows.size());
    FInsertBefore = atEnd ? 0 : Rows[static_cast<std::size_t>(FCursor)].Id;
}

void TVectorDataSet::InternalPost() {
    // Raised before anything changes, so a failed post leaves Rows and the cursor as they were.
    if (!FailPostWith.empty())
        DatabaseError(FailPostWith, this);
    TRecordBuffer buffer = ActiveBuffer();
    Row row;
    row.Data.assign(buffer, buffer + FDataSize);
    row.BlobNull = TrailerOf(buffer).BlobNull;
    row.Blob = FBlobs[buffer];
    if (State() == dsEdit) {
        // The edited row keeps its id, so existing bookmarks still find it.
        row.Id = Rows[static_cast<std::size_t>(FCursor)].Id;
        Rows[static_cast<std::size_t>(FCursor)] = std::move(row);
        return;
    }
    row.Id = FNextId++;
    // If the row to insert before has gone meanwhile, the new one is appended.
    const int before = FInsertBefore == 0 ? -1 : IndexOfId(FInsertBefore);
    if (before < 0) {
        Rows.push_back(std::move(row));
        FCursor = static_cast<int>(Rows.size()) - 1;
    } else {
        Rows.insert(Rows.begin() + before, std::move(row));
        FCursor = before;
    }
}

void TVectorDataSet::InternalDelete() {
    if (!FailDeleteWith.empty())
        DatabaseError(FailDeleteWith, this);
    // After deleting the last row the cursor equals the row count, which GetRecord treats as the
    // end.
    Rows.erase(Rows.begin() + FCursor); // the cursor now names the next row
}

void TVectorDataSet::InternalGotoBookmark(const std::uint8_t *Bookmark) {
    std::uint32_t id;
    std::memcpy(&id, Bookmark + 4, 4);
    // An unknown id gives -1, which puts the cursor before the first row; InternalSetToRecord
    // leaves it in place instead.
    FCursor = IndexOfId(id);
}

void TVectorDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
    const int i = IndexOfId(TrailerOf(Buffer).Id);
    if (i >= 0)
        FCursor = i;
}

void TVectorDataSet::GetBookmarkData(TRecordBuffer Buffer, std::uint8_t *Data) const {
    std::memcpy(Data, &TrailerOf(Buffer).Serial, 4);
    std::memcpy(Data + 4, &TrailerOf(Buffer).Id, 4);
}

void TVectorDataSet::SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t *Data) {
    std::memcpy(&TrailerOf(Buffer).Serial, Data, 4);
    std::memcpy(&TrailerOf(Buffer).Id, Data + 4, 4);
}

TBookmarkFlag TVectorDataSet::GetBookmarkFlag(TRecordBuffer Buffer) const {
    return TrailerOf(Buffer).Flag;
}

void TVectorDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    TrailerOf(Buffer).Flag = Value;
}

// A bookmark is valid if it has this dataset's serial, its row still exists and the filter accepts
// that row.
bool TVectorDataSet::IsValidBookmark(const std::uint8_t *Bookmark) const {
    std::uint32_t serial, id;
    std::memcpy(&serial, Bookmark, 4);
    std::memcpy(&id, Bookmark + 4, 4);
    if (serial != FSerial)
        return false;
    const int i = IndexOfId(id);
    if (i < 0)
        return false;
    auto *self = const_cast<TVectorDataSet *>(this);
    // A scratch buffer, so the check does not overwrite a record in use.
    TRecordBuffer buffer = self->AllocRecordBuffer();
    const bool visible = self->Visible(i, buffer);
    self->FreeRecordBuffer(buffer);
    return visible;
}

// Orders by position in Rows, not by id: a row inserted in front has a higher id but compares
// lower. A missing row counts as position -1.
int TVectorDataSet::CompareBookmarkData(const std::uint8_t *A, const std::uint8_t *B) const {
    std::uint32_t a, b;
    std::memcpy(&a, A + 4, 4);
    std::memcpy(&b, B + 4, 4);
    return IndexOfId(a) - IndexOfId(b);
}

bool TVectorDataSet::GetFieldData(const TField *Field, TRecordBuffer Buffer, void *Data) const {
    // Field numbers start at 1 and offsets at 0. The first byte at the offset is 0 for null.
    const char *p = Buffer + FOffsets[static_cast<std::size_t>(Field->FieldNo() - 1)];
    if (!*p)
        return false;
    std::memcpy(Data, p + 1, static_cast<std::size_t>(Field->DataSize()));
    return true;
}

void TVectorDataSet::SetFieldData(TField *Field, TRecordBuffer Buffer, const void *Data) {
    char *p = Buffer + FOffsets[static_cast<std::size_t>(Field->FieldNo() - 1)];
    *p = Data ? 1 : 0;
    if (Data)
        std::memcpy(p + 1, Data, static_cast<std::size_t>(Field->DataSize()));
    else
        std::memset(p + 1, 0, static_cast<std::size_t>(Field->DataSize()));
}

bool TVectorDataSet::GetBlobData(const TField *, TRecordBuffer Buffer, TBytes &Data) const {
    if (TrailerOf(Buffer).BlobNull)
        return false;
    Data = FBlobs.at(Buffer);
    return true;
}

void TVectorDataSet::SetBlobData(TField *, TRecordBuffer Buffer, const TBytes *Data) {
    // A null pointer stores a null BLOB; an empty TBytes stores one that is empty but not null.
    TrailerOf(Buffer).BlobNull = Data == nullptr;
    FBlobs[Buffer] = Data ? *Data : TBytes();
}

int TVectorDataSet::GetRecordCount() const {
    if (!Filtered())
        return static_cast<int>(Rows.size());
    auto *self = const_cast<TVectorDataSet *>(this);
    TRecordBuffer buffer = self->AllocRecordBuffer();
    int count = 0;
    for (int i = 0; i < static_cast<int>(Rows.size()); ++i)
        count += self->Visible(i, buffer) ? 1 : 0;
    self->FreeRecordBuffer(buffer);
    return count;
}

// Counts the visible rows up to the active one, starting at 1: with the second of three rows
// hidden, the third is number 2. A record not yet posted has id 0, matches no row and gives -1.
int TVectorDataSet::GetRecNo() const {
    TRecordBuffer active = ActiveBuffer();
    if (!active)
        return -1;
    const int index = IndexOfId(TrailerOf(active).Id);
    if (index < 0)
        return -1;
    auto *self = const_cast<TVectorDataSet *>(this);
    TRecordBuffer buffer = self->AllocRecordBuffer();
    int number = 0;
    for (int i = 0; i <= index; ++i)
        number += self->Visible(i, buffer) ? 1 : 0;
    self->FreeRecordBuffer(buffer);
    return number;
}

void TVectorDataSet::DoSetRecNo(int Value) {
    TRecordBuffer buffer = AllocRecordBuffer();
    int number = 0, target = -1;
    // The counter rises just for visible rows, because && stops before it otherwise.
    for (int i = 0; i < static_cast<int>(Rows.size()) && target < 0; ++i)
        if (Visible(i, buffer) && ++number == Value)
            target = i;
    FreeRecordBuffer(buffer);
    if (target < 0)
        DatabaseError("Record not found", this);
    // The order matters: the cursor is placed, the base is told that it moved, and then the
    // buffers are refilled around it.
    FCursor = target;
    CursorPosChanged();
    Resync(true, true);
}

} // namespace db::testing
