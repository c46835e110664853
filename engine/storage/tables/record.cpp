/*
 * Keeps a record slot's header inside the cached bytes themselves, so each accessor decodes or
 * encodes at a fixed offset and no second copy can drift. Setters mark the buffer dirty, except
 * the one for the original number. The cached image is plain: reading deciphers it after loading,
 * and writing encodes only the outgoing copy.
 */
#include "engine/storage/tables/record.h"

#include <algorithm>

#include "engine/storage/tables/byte_image.h"
#include "engine/storage/tables/data_file.h"

namespace engine {

namespace {

TImageReader HeaderReader(const TBuffer &Record) {
    return TImageReader(Record.Buffer(), static_cast<size_t>(std::max(Record.Size(), 0)));
}

TImageWriter HeaderWriter(TBuffer &Record) {
    return TImageWriter(Record.Buffer(), static_cast<size_t>(std::max(Record.Size(), 0)));
}

} // namespace

TRecord::TRecord(TDataFile &Owner) : TBuffer(Owner), FDataFile(Owner) {}

void TRecord::Read(const void *ReadBuffer) {
    TBuffer::Read(ReadBuffer);
    // The base call must come first, since deciphering works in place on the bytes it loaded. The
    // length is the file's block size held within 0 and the buffer's size.
    if (FDataFile.Encrypted())
        FDataFile.Owner().Decrypt(Buffer(), static_cast<uint32_t>(std::clamp(FDataFile.IOBlockSize(), 0, Size())));
}

void TRecord::Write(void *WriteBuffer) {
    TBuffer::Write(WriteBuffer);
    FDataFile.EncodeBlock(static_cast<uint8_t *>(WriteBuffer));
}

uint8_t TRecord::Status() const {
    return HeaderReader(*this).U8(RecordStatusOffset);
}

void TRecord::SetStatus(uint8_t Value) {
    HeaderWriter(*this).U8(RecordStatusOffset, Value);
    SetIsDirty(true);
}

int32_t TRecord::NextFreeNumber() const {
    // Free link and original number share the same four bytes, so the status decides: status 0
    // with 7 stored there gives 0, not slot 7.
    return Status() == rsDeleted ? HeaderReader(*this).I32(RecordLinkOffset) : 0;
}

void TRecord::SetNextFreeNumber(int32_t Value) {
    HeaderWriter(*this).I32(RecordLinkOffset, Value);
    SetIsDirty(true);
}

int32_t TRecord::OriginalNumber() const {
    return HeaderReader(*this).I32(RecordLinkOffset);
}

void TRecord::SetOriginalNumber(int32_t Value) {
    HeaderWriter(*this).I32(RecordLinkOffset, Value);
}

int32_t TRecord::ID() const {
    return HeaderReader(*this).I32(RecordIDOffset);
}

void TRecord::SetID(int32_t Value) {
    HeaderWriter(*this).I32(RecordIDOffset, Value);
    SetIsDirty(true);
}

TMD5Digest TRecord::Hash() const {
    return HeaderReader(*this).Digest(RecordHashOffset);
}

void TRecord::SetHash(const TMD5Digest &Value) {
    HeaderWriter(*this).Digest(RecordHashOffset, Value);
    SetIsDirty(true);
}

} // namespace engine
