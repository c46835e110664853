// Record blocks: reads of several records per call, and record changes that
// report each record's outcome in its buffer instead of raising. Each runs
// the single-record operations under one change check and one read hold,
// so a block equals the walk or the changes it stands for; it is not
// atomic: records of a change block that succeed stay changed when a later
// one fails.
#include <algorithm>
#include <cstring>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/field_params.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/storage/data_engine.h"

namespace engine {

namespace {

// A record's outcome: the status byte and, with it, the code in the bytes
// of its record number.
void MarkRecord(uint8_t *RecordBuffer, uint8_t Status, uint16_t Code) {
    TDataCursor::PutRecordStatus(RecordBuffer, Status);
    // The code takes the place of the record number, so a caller that still needs the number reads
    // it from the buffer before marking.
    TDataCursor::PutRecordNo(RecordBuffer, Code);
}

// The code a failure of one record is reported with.
uint16_t FailureCode(std::exception_ptr Failure) {
    // The exception is thrown again only to regain its type: a std::exception goes through the
    // engine's conversion, and anything else gets the one code for unknown errors.
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception &E) {
        return TDataEngine::ConvertExceptionToCode(E);
    } catch (...) {
        return DUVUZO_OSUNKNOWN;
    }
}

// Zeros over the slots From..Capacity - 1 of a block's records and bookmarks.
void ClearSlots(int32_t From, int32_t Capacity, size_t RecordSize, size_t BookmarkSize,
                std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer) {
    // A full block has nothing to clear. The test also keeps the subtraction below from going
    // negative and turning into a huge size_t. With From 3, Capacity 10 and records of 100 bytes,
    // bytes 300 to 999 are zeroed.
    if (From >= Capacity)
        return;
    const size_t count = size_t(Capacity - From);
    std::fill_n(RecordsBuffer.begin() + ptrdiff_t(size_t(From) * RecordSize), count * RecordSize, uint8_t{0});
    std::fill_n(BookmarksBuffer.begin() + ptrdiff_t(size_t(From) * BookmarkSize), count * BookmarkSize, uint8_t{0});
}

} // namespace

// Refuses a negative count and buffers too small for Count slots. It divides the buffer size
// instead of multiplying the count, so nothing can overflow, and the 1 as least divisor rules out
// a division by zero. With records of 120 bytes, a buffer of 1000 holds 8 (1000 / 120): a count of
// 8 passes, 9 raises. A count of 0 passes.
void TDataCursor::CheckBlockBuffers(int32_t Count, size_t RecordsSize, size_t BookmarksSize) {
    if (Count < 0 || RecordsSize / size_t(std::max(FRecordSize, 1)) < size_t(Count) ||
        BookmarksSize / size_t(std::max(GetBookmarkSize(), 1)) < size_t(Count))
        Raise(DUVUZO_RECTOOBIG);
}

// Reads ---------------------------------------------------------------------------------------

uint16_t TDataCursor::ReadForwardRecords(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                         std::span<uint8_t> BookmarksBuffer, bool TakeCurrent) {
    // NumRecords is the capacity on entry and the number of filled slots on return. Asked for 10
    // with 3 records left, the fill returns 3, zeros slots 3 to 9 and answers DUVUZO_EOF. A block
    // that fills up answers 0 even when it ends on the last record; only a read that finds nothing
    // more reports the end.
    const size_t recordSize = size_t(FRecordSize), bookmarkSize = size_t(GetBookmarkSize());
    const int32_t capacity = NumRecords;
    int32_t filled = 0;
    uint16_t result = 0;
    while (filled < capacity) {
        uint8_t *record = RecordsBuffer.data() + size_t(filled) * recordSize;
        // When the cursor was put on the wanted record, stepping first would skip it, so slot 0
        // takes the current record, without a lock. The later slots step on from there.
        const uint16_t read = TakeCurrent && filled == 0 ? GetCurrentRecord(record, false) : GetNextRecord(record);
        if (read != 0) {
            result = DUVUZO_EOF;
            break;
        }
        // Taken right after its read, while the cursor still stands on the record that went into
        // this slot.
        GetBookmark(BookmarksBuffer.subspan(size_t(filled) * bookmarkSize, bookmarkSize));
        ++filled;
    }
    ClearSlots(filled, capacity, recordSize, bookmarkSize, RecordsBuffer, BookmarksBuffer);
    NumRecords = filled;
    return result;
}

uint16_t TDataCursor::ReadBackwardRecords(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                          std::span<uint8_t> BookmarksBuffer) {
    // The walk runs backward, so the slots are filled from the last one down and the records end
    // up in ascending order. Asked for 10 with 3 records before the cursor, slots 9, 8 and 7 are
    // filled, slot stops at 7 and read is 3.
    const size_t recordSize = size_t(FRecordSize), bookmarkSize = size_t(GetBookmarkSize());
    const int32_t capacity = NumRecords;
    int32_t slot = capacity;
    uint16_t result = 0;
    while (slot > 0) {
        uint8_t *record = RecordsBuffer.data() + size_t(slot - 1) * recordSize;
        if (GetPriorRecord(record) != 0) {
            result = DUVUZO_BOF;
            break;
        }
        GetBookmark(BookmarksBuffer.subspan(size_t(slot - 1) * bookmarkSize, bookmarkSize));
        --slot;
    }
    const int32_t read = capacity - slot;
    if (slot > 0) {
        // Fewer than asked: the records move to the front, so that they
        // always stand in ascending order from slot 1.
        std::memmove(RecordsBuffer.data(), RecordsBuffer.data() + size_t(slot) * recordSize, size_t(read) * recordSize);
        // Source and target overlap once more than half the slots are filled, hence memmove: with
        // 7 of 10, slots 3 to 9 move to 0 to 6.
        std::memmove(BookmarksBuffer.data(), BookmarksBuffer.data() + size_t(slot) * bookmarkSize,
                     size_t(read) * bookmarkSize);
        // After the move the slots from read on still hold old copies of moved records, so they
        // are cleared last.
        ClearSlots(read, capacity, recordSize, bookmarkSize, RecordsBuffer, BookmarksBuffer);
    }
    NumRecords = read;
    return result;
}

uint16_t TDataCursor::ReadFirstRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                           std::span<uint8_t> BookmarksBuffer) {
    CheckBlockBuffers(NumRecords, RecordsBuffer.size(), BookmarksBuffer.size());
    if (FRemote)
        return FRemote->ReadFirstRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
    // Entered before the change check, so that the hold the check may take ends with this call.
    // The scopes of the single-record reads inside nest in this one and leave its hold in place.
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    SetToBegin();
    return ReadForwardRecords(NumRecords, RecordsBuffer, BookmarksBuffer, false);
}

// Sets no position: the block begins after the record the cursor stands on, so repeated calls
// continue the walk where the last block ended.
uint16_t TDataCursor::ReadNextRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                          std::span<uint8_t> BookmarksBuffer) {
    CheckBlockBuffers(NumRecords, RecordsBuffer.size(), BookmarksBuffer.size());
    if (FRemote)
        return FRemote->ReadNextRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    return ReadForwardRecords(NumRecords, RecordsBuffer, BookmarksBuffer, false);
}

// The block ends just before the record the cursor stands on, not before the last block read.
// After a full forward block of records 11 to 20 the cursor is on 20, and a prior block of 10
// brings 10 to 19.
uint16_t TDataCursor::ReadPriorRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                           std::span<uint8_t> BookmarksBuffer) {
    CheckBlockBuffers(NumRecords, RecordsBuffer.size(), BookmarksBuffer.size());
    if (FRemote)
        return FRemote->ReadPriorRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    return ReadBackwardRecords(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TDataCursor::ReadLastRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                          std::span<uint8_t> BookmarksBuffer) {
    CheckBlockBuffers(NumRecords, RecordsBuffer.size(), BookmarksBuffer.size());
    if (FRemote)
        return FRemote->ReadLastRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    SetToEnd();
    return ReadBackwardRecords(NumRecords, RecordsBuffer, BookmarksBuffer);
}

// Offsets count from 1; 0 and negative ones start at the beginning just as 1 does.
uint16_t TDataCursor::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                              std::span<uint8_t> BookmarksBuffer) {
    CheckBlockBuffers(NumRecords, RecordsBuffer.size(), BookmarksBuffer.size());
    if (FRemote)
        return FRemote->ReadAbsoluteRecordBlock(ReadOffset, NumRecords, RecordsBuffer, BookmarksBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    // Every kind of cursor starts with record ReadOffset itself: the cursor
    // is put on it and the fill takes it first. Short of the view (an
    // ordinal under filters below the first visible one) the fill starts
    // with the first record; past it, there is none.
    if (ReadOffset > 1)
        SetToRecordNumber(ReadOffset);
    else
        SetToBegin();
    // With either end flag set the cursor is not on a record to take, and the fill steps forward
    // from that end instead.
    return ReadForwardRecords(NumRecords, RecordsBuffer, BookmarksBuffer, !FBOF && !FEOF);
}

uint16_t TDataCursor::FillFromBookmark(int32_t ReadOffset, std::span<const uint8_t> BookmarkBuffer, int32_t &NumRecords,
                                       std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer) {
    // A bookmark whose record is not found gives an empty block: every slot zeroed, a count of 0
    // and DUVUZO_EOF.
    if (!SetToBookmark(BookmarkBuffer, false, true)) {
        ClearSlots(0, NumRecords, size_t(FRecordSize), size_t(GetBookmarkSize()), RecordsBuffer, BookmarksBuffer);
        NumRecords = 0;
        return DUVUZO_EOF;
    }
    // ReadOffset counts from the bookmark's record, and the fill begins one past the position. So
    // 1 needs no move and starts with the record after the bookmark, 0 moves by -1 and starts with
    // the bookmark's own, and -4 moves by -5 and starts four before it.
    if (ReadOffset != 1) {
        // Direction 2 is backward; offset 0 belongs there, as it moves by -1.
        const uint8_t direction = ReadOffset > 1 ? 1 : 2;
        MoveBy(ReadOffset - 1);
        RefreshCurrentRecord(direction);
        VerifyCurrentRecord(direction);
    }
    // Run past the last record, the cursor stands on it: the fill finds
    // nothing after it.
    if (!FBOF)
        FEOF = false;
    return ReadForwardRecords(NumRecords, RecordsBuffer, BookmarksBuffer, false);
}

uint16_t TDataCursor::ReadBookmarkRecordBlock(int32_t ReadOffset, std::span<const uint8_t> BookmarkBuffer,
                                              bool ResetPosition, int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                              std::span<uint8_t> BookmarksBuffer) {
    CheckBlockBuffers(NumRecords, RecordsBuffer.size(), BookmarksBuffer.size());
    if (FRemote)
        return FRemote->ReadBookmarkRecordBlock(ReadOffset, BookmarkBuffer, ResetPosition, NumRecords, RecordsBuffer,
                                                BookmarksBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    // Back on the bookmark's record (or the nearest one), not left at the
    // end the fill ran into: a search that starts at an end keeps it.
    auto reset = [&] {
        FBOF = FEOF = false;
        SetToBookmark(BookmarkBuffer, true, true);
    };
    uint16_t result = 0;
    try {
        result = FillFromBookmark(ReadOffset, BookmarkBuffer, NumRecords, RecordsBuffer, BookmarksBuffer);
    } catch (...) {
        if (ResetPosition) {
            try {
                reset();
            } catch (...) {
                // The fill's own error is the one reported.
            }
        }
        // The inner handler is finished by now, so this raises the fill's error again, not one
        // from the reset.
        throw;
    }
    // Here, unlike after a failed fill, an error of the reset reaches the caller.
    if (ResetPosition)
        reset();
    return result;
}

// Changes -------------------------------------------------------------------------------------

void TDataCursor::ReadStoredRecord(int32_t Number, uint8_t *RecordBuffer, std::span<uint8_t> Bookmark) {
    TKeyBuffer key;
    // The lambda answers false when the record could not be had, and true once its copy is in the
    // buffer. The slot is put back at once, as only the copy is used afterwards.
    UntilSettled([&] {
        TRecord *record = nullptr;
        if (!GetRecord(Number, false, 0, false, record))
            return false;
        record->CopyToBuffer(RecordBuffer);
        PutRecord(record);
        return true;
    });
    // The stored image does not carry the record's own number in this place (an append stores 0
    // there, a change keeps the slot's link), so the number is written after the copy.
    PutRecordNo(RecordBuffer, Number);
    // The bookmark is built from the number and the stored image, not from the cursor, which the
    // change may have moved elsewhere. It is zeroed first because the number or key may be shorter
    // than the bookmark. In physical order it is the record number, otherwise the active index's
    // key.
    std::fill(Bookmark.begin(), Bookmark.end(), uint8_t{0});
    if (IsPhysicalNavigation()) {
        std::memcpy(Bookmark.data(), &Number, sizeof Number);
        return;
    }
    GetKeyValues(RecordBuffer, key.data());
    std::copy_n(key.data(), std::min(Bookmark.size(), size_t(KeySize())), Bookmark.begin());
}

// The parameters hold one entry per field, in field order, and pos runs through them. The BLOBs
// opened here stay open on RecordBuffer; the caller releases them, also when this raises halfway.
void TDataCursor::ApplyFieldParams(std::span<const uint8_t> ParamRecordBuffer, uint8_t *RecordBuffer) {
    size_t pos = 0;
    for (uint16_t number = 1; number <= FieldCount(); ++number) {
        const TFieldDefinition &field = *GetFieldDefinition(number);
        TFieldParam param;
        // A BLOB entry that fails with at least BlobParamEntrySize bytes left is reported as a bad
        // length, any other failure as out of range. The min keeps the subtraction from wrapping
        // when pos is past the end: with 100 bytes and pos 104 it gives 0.
        if (!ReadFieldParam(ParamRecordBuffer, pos, field, param))
            Raise(field.DataType == dtBlob &&
                          ParamRecordBuffer.size() - std::min(pos, ParamRecordBuffer.size()) >= BlobParamEntrySize
                      ? DUVUZO_INVALIDBLOBLEN
                      : DUVUZO_OUTOFRANGE,
                  field.FieldName);
        // An expression field's entry is read and dropped; skipping it before the read would put
        // every later field out of step.
        if (field.ExpressionField)
            continue;
        if (field.DataType != dtBlob) {
            PutField(number, RecordBuffer, param.IsNull ? nullptr : param.Bytes.data());
            continue;
        }
        int32_t size = 0;
        OpenBlob(number, RecordBuffer, bmReadWrite, false, true, size);
        // Emptied first, or a new value of 10 bytes written over one of 50 would keep the old
        // tail. With no bytes given the value stays empty.
        TruncateBlob(number, RecordBuffer, 0, false);
        if (!param.Bytes.empty())
            PutBlob(number, RecordBuffer, 0, param.Bytes.data(), int32_t(param.Bytes.size()), false);
    }
}

void TDataCursor::RefreshRecordBlock(int32_t NumRecords, std::span<uint8_t> RecordsBuffer,
                                     std::span<uint8_t> BookmarksBuffer) {
    CheckBlockBuffers(NumRecords, RecordsBuffer.size(), BookmarksBuffer.size());
    if (FRemote)
        return FRemote->RefreshRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    if (!DataSession().StrictChangeDetection())
        Refresh();
    const size_t recordSize = size_t(FRecordSize), bookmarkSize = size_t(GetBookmarkSize());
    for (int32_t slot = 0; slot < NumRecords; ++slot) {
        uint8_t *record = RecordsBuffer.data() + size_t(slot) * recordSize;
        const std::span<uint8_t> bookmark = BookmarksBuffer.subspan(size_t(slot) * bookmarkSize, bookmarkSize);
        // Each slot has its own handler, so one record's failure does not keep the rest from being
        // refreshed.
        try {
            if (!SetToBookmark(bookmark, false) || GetCurrentRecord(record, false) != 0) {
                // Cleared before the marking, which would otherwise be wiped out with the data.
                std::fill_n(record, recordSize, uint8_t{0});
                MarkRecord(record, BlockRecordGone, DUVUZO_KEYORRECDELETED);
                continue;
            }
            PutRecordStatus(record, BlockRecordHandled);
            GetBookmark(bookmark);
        } catch (...) {
            MarkRecord(record, BlockRecordFailed, FailureCode(std::current_exception()));
        }
    }
}

// Adds a single record, whatever the name says. A failed append does not raise: the call returns
// with RecordsAdded at 0 and the reason in the record's status and code. Only errors outside the
// handler, such as a buffer too small, are thrown.
void TDataCursor::AddRecordBlock(int32_t &RecordsAdded, std::span<const uint8_t> ParamRecordBuffer,
                                 std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer) {
    CheckBlockBuffers(1, RecordBuffer.size(), BookmarkBuffer.size());
    if (FRemote)
        return FRemote->AddRecordBlock(RecordsAdded, ParamRecordBuffer, RecordBuffer, BookmarkBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    RecordsAdded = 0;
    uint8_t *record = RecordBuffer.data();
    try {
        ApplyFieldParams(ParamRecordBuffer, record);
        // Key checks and autoincrement values stay on, the record hash is set, and the view is
        // brought up to date with the filters.
        AppendRecord(record, true, true, false, false, false);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        CancelRecord();
        ReleaseRecordBlobs(record, false);
        MarkRecord(record, BlockRecordFailed, FailureCode(failure));
        return;
    }
    // AppendRecord has put the new number into the buffer; it is taken out before the buffer is
    // overwritten.
    const int32_t number = GetRecordNo(record);
    ReleaseRecordBlobs(record, false);
    // The append works on a scratch copy, so the values it assigned (autoincrement, record ID,
    // hash) are not in the caller's buffer until the record is read back.
    ReadStoredRecord(number, record, BookmarkBuffer.first(size_t(GetBookmarkSize())));
    // Set after the read, whose copy replaces the whole record.
    PutRecordStatus(record, BlockRecordHandled);
    RecordsAdded = 1;
}

// On entry RecordBuffer must hold the record as the caller read it and BookmarkBuffer its
// bookmark. On success both are replaced by the stored state, since the change may have given the
// record a new key.
void TDataCursor::UpdateRecordBlock(int32_t &RecordsUpdated, std::span<const uint8_t> ParamRecordBuffer,
                                    std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer) {
    CheckBlockBuffers(1, RecordBuffer.size(), BookmarkBuffer.size());
    if (FRemote)
        return FRemote->UpdateRecordBlock(RecordsUpdated, ParamRecordBuffer, RecordBuffer, BookmarkBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    RecordsUpdated = 0;
    uint8_t *record = RecordBuffer.data();
    const std::span<uint8_t> bookmark = BookmarkBuffer.first(size_t(GetBookmarkSize()));
    int32_t number = 0;
    try {
        if (!SetToBookmark(bookmark, false)) {
            MarkRecord(record, BlockRecordGone, DUVUZO_KEYORRECDELETED);
            return;
        }
        // Kept from before the change, because ModifyRecord may leave the cursor on another
        // record.
        number = GetPhysicalRecordNumber();
        // The edit begins against the caller's copy: a change by another
        // user since it was read fails here (8708).
        if (GetCurrentRecord(record, true) != 0)
            Raise(DUVUZO_KEYORRECDELETED);
        // Applied only after the locking read, which fills the whole buffer with the current
        // record and would overwrite the new values.
        ApplyFieldParams(ParamRecordBuffer, record);
        ModifyRecord(record, true, true, false);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // No edit outlives a failed record: its lock would hold the record
        // from everyone until the cursor closed.
        CancelRecord();
        ReleaseRecordBlobs(record, false);
        MarkRecord(record, BlockRecordFailed, FailureCode(failure));
        return;
    }
    ReleaseRecordBlobs(record, false);
    ReadStoredRecord(number, record, bookmark);
    PutRecordStatus(record, BlockRecordHandled);
    RecordsUpdated = 1;
}

// Each slot needs its bookmark and the record as it was read: unless the table is open
// exclusively, DeleteRecord compares the buffer's hash with the stored one and fails if another
// user changed the record.
void TDataCursor::DeleteRecordBlock(int32_t NumRecords, int32_t &RecordsDeleted, std::span<uint8_t> RecordsBuffer,
                                    std::span<uint8_t> BookmarksBuffer) {
    CheckBlockBuffers(NumRecords, RecordsBuffer.size(), BookmarksBuffer.size());
    if (FRemote)
        return FRemote->DeleteRecordBlock(NumRecords, RecordsDeleted, RecordsBuffer, BookmarksBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    RecordsDeleted = 0;
    const size_t recordSize = size_t(FRecordSize), bookmarkSize = size_t(GetBookmarkSize());
    for (int32_t slot = 0; slot < NumRecords; ++slot) {
        uint8_t *record = RecordsBuffer.data() + size_t(slot) * recordSize;
        const std::span<uint8_t> bookmark = BookmarksBuffer.subspan(size_t(slot) * bookmarkSize, bookmarkSize);
        try {
            if (!SetToBookmark(bookmark, false)) {
                MarkRecord(record, BlockRecordGone, DUVUZO_KEYORRECDELETED);
                continue;
            }
            DeleteRecord(record, true);
        } catch (...) {
            MarkRecord(record, BlockRecordFailed, FailureCode(std::current_exception()));
            continue;
        }
        // Code 0 tells a record deleted by this call from one that was already gone, which has the
        // same status but DUVUZO_KEYORRECDELETED.
        MarkRecord(record, BlockRecordGone, 0);
        ++RecordsDeleted;
        // Steps back from the deleted record's place. No buffer is passed as the record is not
        // wanted, and the result is ignored: having nothing before it is no failure.
        GetPriorRecord(nullptr);
    }
}

} // namespace engine
