/*
 * Gives stream access to one BLOB field of the dataset's active record buffer. The constructor
 * opens the BLOB through the cursor unless the dataset already marks it modified, and sets
 * FOpened, without which the other calls do nothing or report zero. Reads and writes start at
 * FPosition, and changes set FModified. The destructor uses that flag to decide whether the BLOB
 * stays open in the buffer or is freed.
 */
#include "engine/components/blob_stream.h"

#include <limits>

#include "engine/storage/tables/blob_buffer.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {

// dynamic_cast yields null for any other dataset class, which ends in a database error naming the
// field rather than a bad pointer in the stream.
TDUVUZOBaseDataSet &EngineDataSetOf(db::TField *Field) {
    auto *dataSet = dynamic_cast<TDUVUZOBaseDataSet *>(Field->DataSet());
    if (!dataSet)
        db::DatabaseErrorFmt("Field '%s' is not a field of an engine dataset", {Field->DisplayLabel()});
    return *dataSet;
}

// The engine addresses BLOB bytes with 32-bit offsets and lengths.
int32_t EngineLength(int64_t Value) {
    // 2147483647 passes; 2147483648 or -1 raises instead of being cut to a wrong 32-bit offset.
    if (Value < 0 || Value > std::numeric_limits<int32_t>::max())
        throw rtl::EStreamError("Invalid stream size");
    return static_cast<int32_t>(Value);
}

} // namespace

TDUVUZOBlobStream::TDUVUZOBlobStream(db::TField *Field, db::TBlobStreamMode Mode)
    : FField(Field), FDataSet(&EngineDataSetOf(Field)), FFieldNo(Field->FieldNo()) {
    if (!FDataSet->GetActiveRecBuf(FBuffer) || !FBuffer || !FDataSet->Handle())
        return;
    // A BLOB already marked modified is still open in the record buffer, so opening it again is
    // skipped and its pending content is used.
    if (InFilterOrOldValue() || !FDataSet->BlobModified(FFieldNo)) {
        uint8_t openMode = bmReadOnly;
        if (Mode != db::bmRead) {
            if (Field->ReadOnly())
                db::DatabaseErrorFmt("Field '%s' cannot be modified", {Field->DisplayLabel()}, FDataSet);
            const db::TDataSetState state = FDataSet->State();
            if (state != db::dsEdit && state != db::dsInsert && state != db::dsSetKey) {
                if (!FDataSet->ReadOnlyStreamsOutsideEdit())
                    db::DatabaseError("Table is not in edit or insert mode", FDataSet);
                // Falling back to bmRead also keeps the bmWrite test below from emptying the BLOB.
                Mode = db::bmRead;
            } else {
                openMode = bmReadWrite;
            }
        }
        int32_t size = 0;
        FDataSet->OpenBlob(FFieldNo, FBuffer, openMode, size);
    }
    FOpened = true;
    if (Mode == db::bmWrite) {
        FDataSet->Handle()->TruncateBlob(Number(), EngineRecord(FBuffer), 0, Physical());
        FModified = true;
    }
}

TDUVUZOBlobStream::~TDUVUZOBlobStream() {
    if (!FOpened)
        return;
    try {
        // The mark must come before the next test: it is what keeps a changed BLOB from being
        // freed here. The field event follows last, when the BLOB's state is settled.
        if (FModified)
            FDataSet->SetBlobModified(FFieldNo);
        if (InFilterOrOldValue() || !FDataSet->BlobModified(FFieldNo))
            FDataSet->FreeBlob(FFieldNo, FBuffer);
        if (FModified)
            FDataSet->DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(FField));
    } catch (...) {
        FDataSet->HandleStreamException();
    }
}

bool TDUVUZOBlobStream::InFilterOrOldValue() const {
    return FDataSet->State() == db::dsFilter || FDataSet->State() == db::dsOldValue;
}

int64_t TDUVUZOBlobStream::Read(void *Buffer, int64_t Count) {
    if (!FOpened || Count <= 0 || FPosition >= Size())
        return 0;
    int32_t actual = 0;
    FDataSet->Handle()->GetBlob(Number(), EngineRecord(FBuffer), EngineLength(FPosition), Buffer, EngineLength(Count),
                                actual, Physical());
    // Advances by what the cursor delivered, which may be less than Count.
    FPosition += actual;
    return actual;
}

int64_t TDUVUZOBlobStream::Write(const void *Buffer, int64_t Count) {
    if (!FOpened || Count <= 0)
        return 0;
    FDataSet->Handle()->PutBlob(Number(), EngineRecord(FBuffer), EngineLength(FPosition), Buffer, EngineLength(Count),
                                Physical());
    FPosition += Count;
    FModified = true;
    return Count;
}

// With a size of 10, soEnd and -4 give 6. A failed seek leaves FPosition as it was.
int64_t TDUVUZOBlobStream::Seek(int64_t Offset, rtl::TSeekOrigin Origin) {
    int64_t position = Offset;
    if (Origin == rtl::TSeekOrigin::soCurrent)
        position = FPosition + Offset;
    else if (Origin == rtl::TSeekOrigin::soEnd)
        position = Size() + Offset;
    if (position < 0)
        throw rtl::EStreamError("Invalid stream seek");
    FPosition = position;
    return FPosition;
}

int64_t TDUVUZOBlobStream::Size() {
    if (!FOpened || !FDataSet->Handle())
        return 0;
    int32_t size = 0;
    FDataSet->Handle()->GetBlobSize(Number(), EngineRecord(FBuffer), size, Physical());
    return size;
}

// FPosition is not moved, so after a cut below it Read returns 0. An equal size leaves FModified
// untouched.
void TDUVUZOBlobStream::SetSize(int64_t NewSize) {
    if (!FOpened)
        return;
    const int64_t old = Size();
    if (NewSize == old)
        return;
    // A larger size grows from the old end with zero bytes (the cursor fills
    // the gap); a smaller one cuts.
    FDataSet->Handle()->TruncateBlob(Number(), EngineRecord(FBuffer), EngineLength(NewSize), Physical());
    FModified = true;
}

void TDUVUZOBlobStream::Truncate() {
    if (!FOpened)
        return;
    FDataSet->Handle()->TruncateBlob(Number(), EngineRecord(FBuffer), EngineLength(FPosition), Physical());
    FModified = true;
}

} // namespace engine
