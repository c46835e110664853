/*
 * Carries BLOB values between the framework's fields and the engine cursor, and translates field
 * and index definitions. A read opens the BLOB, copies it and frees it again, whereas a write
 * leaves it open and records the field number in FModifiedBlobs, so later writes in the same edit
 * reuse the open value. OpenBlob and FreeBlob expect a bound cursor; the callers here that may run
 * without one test FHandle first.
 */
#include "engine/components/base_dataset.h"

#include <algorithm>

#include "engine/components/blob_stream.h"
#include "engine/components/field_type_map.h"
#include "engine/storage/tables/blob_buffer.h"
#include "engine/storage/tables/index_header.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

void TDUVUZOBaseDataSet::AddFieldDesc(const TFieldDefinition &Definition) {
    const TFieldTypeAndSize type =
        FieldTypeOfEngine(Definition.DataType, Definition.SubType, Definition.Length, Definition.Decimals);
    if (type.DataType == db::ftUnknown)
        return;
    db::TCollectionUpdate update(FieldDefs());
    db::TFieldDef *def = FieldDefs().Add(Definition.FieldName, type.DataType, type.Size,
                                         Definition.Required && type.DataType != db::ftAutoInc);
    // Keeps the engine's own number, as skipped types leave gaps: if field 2 of 3 has no framework
    // type, the two definitions are numbered 1 and 3. The BLOB calls pass this number to the
    // cursor.
    def->SetFieldNo(Definition.FieldNum);
}

void TDUVUZOBaseDataSet::OpenBlob(int FieldNo, db::TRecordBuffer Buffer, std::uint8_t Mode, std::int32_t &Size) {
    FHandle->OpenBlob(static_cast<uint16_t>(FieldNo), EngineRecord(Buffer), Mode, UsesPhysicalFields(), false, Size);
}

void TDUVUZOBaseDataSet::FreeBlob(int FieldNo, db::TRecordBuffer Buffer) {
    FHandle->FreeBlob(static_cast<uint16_t>(FieldNo), EngineRecord(Buffer), UsesPhysicalFields(), false);
}

bool TDUVUZOBaseDataSet::GetBlobData(const db::TField *Field, db::TRecordBuffer Buffer, db::TBytes &Data) const {
    // The number is tested before ReadBlob because the cast to uint16_t would turn -1 into 65535.
    return FHandle && Buffer && Field->FieldNo() >= 1 && ReadBlob(Field->FieldNo(), Buffer, Data);
}

bool TDUVUZOBaseDataSet::ReadBlob(int FieldNo, db::TRecordBuffer Buffer, db::TBytes &Data) const {
    auto *self = const_cast<TDUVUZOBaseDataSet *>(this);
    std::int32_t size = 0;
    self->OpenBlob(FieldNo, Buffer, bmReadOnly, size);
    // Set up only after the open succeeded, so a failed open frees nothing, while an exception
    // during the read still releases the BLOB.
    rtl::TAtExit release([&] { self->FreeBlob(FieldNo, Buffer); });
    Data.resize(static_cast<size_t>(size));
    std::int32_t actual = 0;
    if (size > 0)
        FHandle->GetBlob(static_cast<uint16_t>(FieldNo), EngineRecord(Buffer), 0, Data.data(), size, actual,
                         UsesPhysicalFields());
    // Cuts Data to what was really read: with a size of 10 and 8 bytes delivered, 8 remain. An
    // empty BLOB skips the read, leaves Data empty and returns false.
    Data.resize(static_cast<size_t>(actual));
    return actual > 0;
}

void TDUVUZOBaseDataSet::SetBlobData(db::TField *Field, db::TRecordBuffer Buffer, const db::TBytes *Data) {
    // The framework tells the change itself; the value stays open in the
    // buffer until the record is posted or cancelled.
    const int fieldNo = Field->FieldNo();
    const auto number = static_cast<uint16_t>(fieldNo);
    if (!BlobModified(fieldNo)) {
        std::int32_t size = 0;
        OpenBlob(fieldNo, Buffer, bmReadWrite, size);
        // Marked only after the open, so a failed open is tried again on the next write. A mark
        // surviving into another edit would skip the open that edit needs.
        FModifiedBlobs.insert(fieldNo);
    }
    // Without the truncation, a 10-byte value written over 100 bytes would keep the old tail. Null
    // or empty Data stops here, leaving a BLOB of length 0.
    FHandle->TruncateBlob(number, EngineRecord(Buffer), 0, UsesPhysicalFields());
    if (Data && !Data->empty())
        FHandle->PutBlob(number, EngineRecord(Buffer), 0, Data->data(), static_cast<int32_t>(Data->size()),
                         UsesPhysicalFields());
}

int TDUVUZOBaseDataSet::GetBlobFieldData(int FieldNo, db::TBytes &Buffer) {
    db::TRecordBuffer rec = nullptr;
    db::TBytes value;
    if (!FHandle || !GetActiveRecBuf(rec) || !rec || !ReadBlob(FieldNo, rec, value))
        return 0;
    if (Buffer.size() < value.size())
        Buffer.resize(value.size());
    // Buffer is never shrunk, so callers must go by the returned length: a 10-byte value in a
    // 64-byte buffer leaves 54 old bytes behind it.
    std::copy(value.begin(), value.end(), Buffer.begin());
    return static_cast<int>(value.size());
}

TDUVUZOBaseDataSet::TIndexInfo TDUVUZOBaseDataSet::ReadIndexInfo(bool PrimaryWhenPhysical) const {
    TIndexInfo info;
    if (!FHandle || FHandle->ResultSet() || (FHandle->IsPhysicalNavigation() && !PrimaryWhenPhysical))
        return info;
    const uint8_t pos = FHandle->IsPhysicalNavigation() ? uint8_t(PrimaryIndexPos) : FHandle->IndexPos();
    const TIndexDefinition &index = FHandle->GetIndexDefinition(pos);
    info.CaseInsensitive = index.KeyCaseInsensitive;
    info.FieldCount = index.KeyFieldCount;
    // Copies the whole KeyFields array, which must fit the 128 entries of Fields; only the first
    // FieldCount of them belong to the key.
    std::copy(index.KeyFields.begin(), index.KeyFields.end(), info.Fields.begin());
    info.KeySize = index.KeySize;
    return info;
}

std::unique_ptr<rtl::TStream> TDUVUZOBaseDataSet::CreateBlobStream(db::TField *Field, db::TBlobStreamMode Mode) {
    return std::make_unique<TDUVUZOBlobStream>(Field, Mode);
}

// Does nothing without a cursor or an active buffer, and leaves the field's modified mark as it
// was.
void TDUVUZOBaseDataSet::CloseBlob(db::TField *Field) {
    db::TRecordBuffer rec = nullptr;
    if (FHandle && GetActiveRecBuf(rec) && rec)
        FreeBlob(Field->FieldNo(), rec);
}

} // namespace engine
