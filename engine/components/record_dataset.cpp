/*
 * Presents a single engine-held record as a dataset, so field access reads and writes the engine's
 * memory instead of a copy. BindRecord stores the cursor and buffer pointers, then opens or
 * refreshes the dataset; opening builds the field definitions from the cursor. Field calls then
 * pick the current or the old buffer by dataset state and hand it to the cursor, by physical or
 * ordinary field number as bound. An edit started on the record is finished with EndRecordEdit.
 */
#include "engine/components/record_dataset.h"

#include <cstring>

#include "engine/storage/md5.h"

namespace engine {

// ---- TDUVUZORecordDataSet ----

TDUVUZORecordDataSet::~TDUVUZORecordDataSet() {
    // Closing here, while the object is still a TDUVUZORecordDataSet, lets Close reach this
    // class's overrides. An exception leaving a destructor would end the program, so it goes to
    // the handler instead.
    try {
        Close();
    } catch (...) {
        InternalHandleException();
    }
}

bool TDUVUZORecordDataSet::GetActiveRecBuf(db::TRecordBuffer &RecBuf) const {
    // The old buffer may be null, and the result is still true, so callers have to test the
    // pointer as well.
    std::uint8_t *rec = State() == db::dsOldValue ? FOldRecordBuffer : FRecordBuffer;
    RecBuf = reinterpret_cast<db::TRecordBuffer>(rec);
    return true;
}

// Only pointers are stored, so the cursor and both buffers must stay alive while fields are used.
// It has to come before opening, since InternalOpen does nothing without a cursor.
void TDUVUZORecordDataSet::Bind(TDataCursor *Cursor, std::int32_t RecordNumber, bool PhysicalFields,
                                std::uint8_t *RecordBuffer, std::uint8_t *OldRecordBuffer) {
    FHandle = Cursor;
    FRecordNumber = RecordNumber;
    FPhysicalFields = PhysicalFields;
    FRecordBuffer = RecordBuffer;
    FOldRecordBuffer = OldRecordBuffer;
}

// Reads the current buffer directly, not through GetActiveRecBuf, so the old-value state does not
// change the answer. An unbound record gives 0.
std::int32_t TDUVUZORecordDataSet::RecordID() const {
    return FRecordBuffer ? TDataCursor::GetRecordID(FRecordBuffer) : 0;
}

std::string TDUVUZORecordDataSet::RecordHash() const {
    return FRecordBuffer ? MD5DigestToHexString(TDataCursor::GetRecordHash(FRecordBuffer)) : std::string();
}

db::TRecordBuffer TDUVUZORecordDataSet::AllocRecordBuffer() {
    const auto size = static_cast<size_t>(GetRecordSize());
    auto *buffer = new char[size];
    std::memset(buffer, 0, size);
    return buffer;
}

void TDUVUZORecordDataSet::FreeRecordBuffer(db::TRecordBuffer &Buffer) {
    delete[] Buffer;
    Buffer = nullptr;
}

int TDUVUZORecordDataSet::GetRecordSize() const {
    // Without a cursor there is no layout to measure; 1 keeps the allocation from being empty.
    if (!FHandle)
        return 1;
    return FPhysicalFields ? FHandle->GetPhysicalRecordSize() : FHandle->RecordSize();
}

db::TGetResult TDUVUZORecordDataSet::GetRecord(db::TRecordBuffer, db::TGetMode GetMode, bool) {
    if (!FHandle)
        return db::grError;
    // After opening, FPosition is 0: gmNext moves it to 1 and returns grOK, and a second gmNext
    // moves it to 2 and returns grEOF. gmPrior from 2 returns to 1 with grOK, then reaches 0 with
    // grBOF.
    switch (GetMode) {
    case db::gmCurrent:
        return FPosition == 1 ? db::grOK : FPosition > 1 ? db::grEOF : db::grBOF;
    case db::gmNext:
        ++FPosition;
        return FPosition < 2 ? db::grOK : db::grEOF;
    case db::gmPrior:
        --FPosition;
        return FPosition < 1 ? db::grBOF : db::grOK;
    }
    return db::grError;
}

void TDUVUZORecordDataSet::GetIndexInfo() {
    const TIndexInfo info = ReadIndexInfo(true);
    FCaseInsIndex = info.CaseInsensitive;
    FIndexFieldCount = info.FieldCount;
    FIndexFieldMap = info.Fields;
    FKeySize = info.KeySize;
}

void TDUVUZORecordDataSet::InternalOpen() {
    if (!FHandle)
        return;
    FieldDefs().SetUpdated(false);
    InternalInitFieldDefs();
    FieldDefs().SetUpdated(true);
    GetIndexInfo();
    FPosition = 0;
}

// Drops what was derived at opening; the cursor and buffers from Bind stay set.
void TDUVUZORecordDataSet::InternalClose() {
    ForgetModifiedBlobs();
    FIndexFieldCount = 0;
    FKeySize = 0;
    FCaseInsIndex = false;
}

void TDUVUZORecordDataSet::InternalInitFieldDefs() {
    ClearFieldDefs();
    if (!FHandle)
        return;
    const uint16_t count = FPhysicalFields ? FHandle->GetPhysicalFieldCount() : FHandle->FieldCount();
    for (uint16_t number = 1; number <= count; ++number) {
        const TFieldDefinition *definition =
            FPhysicalFields ? FHandle->GetPhysicalFieldDefinition(number) : FHandle->GetFieldDefinition(number);
        if (!definition->Hidden)
            AddFieldDesc(*definition);
    }
}

bool TDUVUZORecordDataSet::GetFieldData(const db::TField *Field, db::TRecordBuffer, void *Data) const {
    db::TRecordBuffer rec = nullptr;
    if (!FHandle || !GetActiveRecBuf(rec) || !rec || Field->FieldNo() < 1)
        return false;
    bool blank = true;
    // A blob's content is not copied into Data; the call then serves only to learn whether the
    // field is blank.
    void *into = Field->IsBlob() ? nullptr : Data;
    if (FPhysicalFields)
        FHandle->GetPhysicalField(Field->FieldNo(), EngineRecord(rec), into, blank);
    else
        FHandle->GetField(Field->FieldNo(), EngineRecord(rec), into, blank);
    return !blank;
}

void TDUVUZORecordDataSet::SetFieldData(db::TField *Field, db::TRecordBuffer, const void *Data) {
    const db::TDataSetState state = State();
    // Writes in other states are dropped silently. As the old-value state is among those, the
    // buffer written below is the current record, not the old copy.
    if (state != db::dsEdit && state != db::dsInsert && state != db::dsSetKey)
        return;
    db::TRecordBuffer rec = nullptr;
    if (!FHandle || !GetActiveRecBuf(rec) || !rec || Field->FieldNo() < 1)
        return;
    if (FPhysicalFields)
        FHandle->PutPhysicalField(Field->FieldNo(), EngineRecord(rec), Data);
    else
        FHandle->PutField(Field->FieldNo(), EngineRecord(rec), Data);
}

bool TDUVUZORecordDataSet::GetBlobData(const db::TField *Field, db::TRecordBuffer, db::TBytes &Data) const {
    db::TRecordBuffer rec = nullptr;
    return GetActiveRecBuf(rec) && TDUVUZOBaseDataSet::GetBlobData(Field, rec, Data);
}

void TDUVUZORecordDataSet::SetBlobData(db::TField *Field, db::TRecordBuffer, const db::TBytes *Data) {
    db::TRecordBuffer rec = nullptr;
    if (GetActiveRecBuf(rec) && rec)
        TDUVUZOBaseDataSet::SetBlobData(Field, rec, Data);
}

// ---- TDUVUZORecord ----

TDUVUZORecord::TDUVUZORecord() : FRecordDataSet(std::make_unique<TDUVUZORecordDataSet>()) {}

TDUVUZORecord::~TDUVUZORecord() = default;

std::vector<std::string> TDUVUZORecord::GetFieldNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < FRecordDataSet->FieldCount(); ++i)
        names.push_back(FRecordDataSet->Fields(i)->FieldName());
    return names;
}

void TDUVUZORecord::BindRecord(TDataCursor *Cursor, std::int32_t RecordNumber, bool PhysicalFields,
                               std::uint8_t *RecordBuffer, std::uint8_t *OldRecordBuffer) {
    // Binding comes first because both Refresh and Open work through the new cursor and buffers.
    FRecordDataSet->Bind(Cursor, RecordNumber, PhysicalFields, RecordBuffer, OldRecordBuffer);
    if (FRecordDataSet->Active())
        FRecordDataSet->Refresh();
    else
        FRecordDataSet->Open();
}

void TDUVUZORecord::EndRecordEdit() {
    // Calling this with no edit under way is harmless.
    if (FRecordDataSet->State() != db::dsEdit)
        return;
    if (FRecordDataSet->Modified())
        FRecordDataSet->Post();
    else
        FRecordDataSet->Cancel();
}

} // namespace engine
