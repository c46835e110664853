/*
 * Edits a BLOB value in a memory buffer and copies it back whole. The constructor loads the bytes
 * and lists the stream in the dataset's FBlobStreams; writes and resizes set FModified, which
 * Flush needs to store anything. A null FDataSet marks a detached stream, whose later calls leave
 * the record alone.
 */
#include "platform/db/blob_stream.h"

#include <algorithm>

namespace db {

TBlobStream::TBlobStream(TField *Field, TBlobStreamMode Mode) : FField(Field), FDataSet(Field->DataSet()), FMode(Mode) {
    if (!FDataSet)
        DatabaseErrorFmt("Field '%s' has no dataset", {Field->FieldName()});
    if (!FDataSet->Active())
        DatabaseError("Cannot perform this operation on a closed dataset", FDataSet);
    if (!Field->IsBlob())
        DatabaseErrorFmt("Field '%s' is not a BLOB field", {Field->DisplayLabel()}, FDataSet);
    if (Mode != bmRead) {
        if (Field->ReadOnly())
            DatabaseErrorFmt("Field '%s' cannot be modified", {Field->DisplayLabel()}, FDataSet);
        if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert)
            DatabaseError(FDataSet->NotEditingText(), FDataSet);
    }
    if (Mode == bmWrite) {
        // Counts as a change at once, so freeing the stream without a write still stores an empty
        // value.
        FModified = true;
    } else {
        TBytes data;
        // The base Write is named because the override would raise for bmRead and set FModified.
        if (FDataSet->GetBlobDataOf(Field, data) && !data.empty())
            TMemoryStream::Write(data.data(), static_cast<int64_t>(data.size()));
        Seek(0, rtl::TSeekOrigin::soBeginning);
    }
    // Comes last, so a failed check leaves no dangling pointer in the list.
    FDataSet->FBlobStreams.push_back(this);
}

TBlobStream::~TBlobStream() {
    if (!FDataSet)
        return;
    try {
        Flush();
    } catch (...) {
        // An exception must not leave a destructor, and the stream must still be unlisted below.
        FDataSet->InternalHandleException();
    }
    auto &streams = FDataSet->FBlobStreams;
    streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
}

bool TBlobStream::CanWrite() {
    if (FDataSet && FMode == bmRead)
        DatabaseErrorFmt("Field '%s' was opened for reading", {FField->DisplayLabel()}, FDataSet);
    return FDataSet != nullptr;
}

int64_t TBlobStream::Write(const void *buffer, int64_t count) {
    if (!CanWrite())
        return 0;
    FModified = true;
    return TMemoryStream::Write(buffer, count);
}

void TBlobStream::SetSize(int64_t size) {
    // CanWrite runs first, so a reading stream raises even when the size is unchanged.
    if (!CanWrite() || size == Size())
        return;
    FModified = true;
    TMemoryStream::SetSize(size);
}

void TBlobStream::Flush() {
    if (!FModified || !FDataSet)
        return;
    const TBytes data(Memory(), Memory() + Size());
    FDataSet->SetBlobDataOf(FField, &data);
    // Reached only if the store did not raise; otherwise the change stays pending.
    FModified = false;
}

} // namespace db
