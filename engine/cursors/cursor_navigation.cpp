// The cursor's navigation entry points: each takes the change check first,
// which applies another process's changes to the view, and lets the read
// lock go however it ends.
#include <algorithm>
#include <cstring>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"

namespace engine {

void TDataCursor::SetToBegin() {
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    MoveToFirst();
    RefreshCurrentRecord(1);
    VerifyCurrentRecord(1);
    MoveBy(-1);
    RefreshCurrentRecord(2);
    VerifyCurrentRecord(2);
}

void TDataCursor::SetToEnd() {
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    MoveToLast();
    RefreshCurrentRecord(2);
    VerifyCurrentRecord(2);
    MoveBy(1);
    RefreshCurrentRecord(1);
    VerifyCurrentRecord(1);
}

bool TDataCursor::SetToRecordNumber(int32_t Value) {
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    SeekRecordNumber(Value);
    RefreshCurrentRecord(1);
    VerifyCurrentRecord(1);
    if (IsPhysicalNavigation()) {
        // Physical order numbers no records: the slot reached is the answer.
        int32_t wanted = 0;
        return !FBOF && !FEOF && FFilterBitmap.GetNextBitsSet(wanted, Value) && wanted == FCurRecordNumber;
    }
    return GetRecordNumber() == Value;
}

uint16_t TDataCursor::GetNextRecord(uint8_t *RecordBuffer) {
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    if (FBOF)
        MoveToFirst();
    else
        MoveBy(1);
    RefreshCurrentRecord(1);
    VerifyCurrentRecord(1);
    if (FEOF) {
        if (RecordBuffer != nullptr)
            std::fill_n(RecordBuffer, FRecordSize, uint8_t{0});
        return DUVUZO_EOF;
    }
    if (RecordBuffer != nullptr)
        std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), size_t(FRecordSize));
    return 0;
}

uint16_t TDataCursor::GetPriorRecord(uint8_t *RecordBuffer) {
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    if (FEOF)
        MoveToLast();
    else
        MoveBy(-1);
    RefreshCurrentRecord(2);
    VerifyCurrentRecord(2);
    if (FBOF) {
        if (RecordBuffer != nullptr)
            std::fill_n(RecordBuffer, FRecordSize, uint8_t{0});
        return DUVUZO_BOF;
    }
    if (RecordBuffer != nullptr)
        std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), size_t(FRecordSize));
    return 0;
}

} // namespace engine
