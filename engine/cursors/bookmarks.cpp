// Positions kept as bookmarks, a copy of the current record for a new
// insert, and a cursor put on the record another cursor of the same table
// stands on.
#include <algorithm>
#include <cstring>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"

namespace engine {

namespace {

// The span must hold at least four bytes. They are copied out because a bookmark need not be
// aligned for an integer.
int32_t LoadNumber(std::span<const uint8_t> Bookmark) {
    int32_t number = 0;
    std::memcpy(&number, Bookmark.data(), sizeof number);
    return number;
}

} // namespace

// A bookmark is a record number under physical navigation and a key otherwise, so its size and
// meaning follow the way the cursor navigates at the moment.
int32_t TDataCursor::GetBookmarkSize() const {
    return IsPhysicalNavigation() ? int32_t(sizeof(int32_t)) : KeySize();
}

void TDataCursor::GetBookmark(std::span<uint8_t> Bookmark) const {
    if (FRemote)
        return FRemote->GetBookmark(Bookmark);
    // Built at full size first, so that a shorter span from the caller is not written past. The
    // caller's span then gets what fits, with zeros after it.
    std::vector<uint8_t> own(size_t(GetBookmarkSize()), 0);
    if (IsPhysicalNavigation())
        std::memcpy(own.data(), &FCurRecordNumber, sizeof FCurRecordNumber);
    else
        GetCurrentKey(own.data());
    std::fill(Bookmark.begin(), Bookmark.end(), uint8_t{0});
    std::copy_n(own.begin(), std::min(own.size(), Bookmark.size()), Bookmark.begin());
}

void TDataCursor::ClearBookmark(std::span<uint8_t> Bookmark) const {
    std::fill_n(Bookmark.begin(), std::min(Bookmark.size(), size_t(GetBookmarkSize())), uint8_t{0});
}

// A bookmark of the right size sorts after one of any other size, and two of wrong size are
// compared byte by byte. With a size of 4, a 4-byte bookmark against a 6-byte one gives 1.
int TDataCursor::CompareBookmarks(std::span<const uint8_t> First, std::span<const uint8_t> Second) const {
    const size_t size = size_t(GetBookmarkSize());
    const bool firstRight = First.size() == size, secondRight = Second.size() == size;
    if (!firstRight || !secondRight) {
        if (firstRight != secondRight)
            return firstRight ? 1 : -1;
        const auto order =
            std::lexicographical_compare_three_way(First.begin(), First.end(), Second.begin(), Second.end());
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    // Compared as numbers, because the bytes of a stored integer need not sort in the order of its
    // values.
    if (IsPhysicalNavigation()) {
        const int32_t a = LoadNumber(First), b = LoadNumber(Second);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    return CompareKeys(First.data(), Second.data(), KeySize());
}

bool TDataCursor::SetToBookmark(std::span<const uint8_t> Bookmark, bool NearSet, bool SuppressChangeDetection) {
    if (FRemote)
        return FRemote->SetToBookmark(Bookmark, NearSet, SuppressChangeDetection);
    TReadUnlockScope unlock(*this);
    if (!SuppressChangeDetection)
        CheckForChanges();
    const size_t size = size_t(GetBookmarkSize());
    // A bookmark of another length names nothing this cursor has: the
    // nearest record to what it holds, when that is wanted.
    if (Bookmark.size() != size && !NearSet)
        return false;
    // Padded with zeros to at least a full key buffer: a short bookmark then still gives the
    // search a whole key, and LoadNumber its four bytes.
    std::vector<uint8_t> wanted(std::max(size, size_t(KeyBufferSize)), 0);
    std::copy_n(Bookmark.begin(), std::min(Bookmark.size(), size), wanted.begin());
    if (IsPhysicalNavigation())
        SeekPhysicalRecord(LoadNumber(std::span<const uint8_t>(wanted.data(), sizeof(int32_t))));
    else
        SearchIndex(wanted.data(), true, NearSet);
    RefreshCurrentRecord(1);
    VerifyCurrentRecord(1);
    // With NearSet the answer is true wherever the cursor came to stand, so a caller that needs
    // the exact record must compare for itself.
    if (NearSet)
        return true;
    std::vector<uint8_t> reached(size);
    GetBookmark(reached);
    // Both flags set mean that there is no record to stand on. Otherwise the place reached must
    // give back the very bookmark asked for.
    return !(FBOF && FEOF) && CompareBookmarks(reached, Bookmark) == 0;
}

void TDataCursor::VerifyBookmarkPosition(std::span<const uint8_t> Bookmark, bool WasBOF, bool WasEOF) {
    if (!FServerSynched) {
        FBOF = WasBOF;
        FEOF = WasEOF;
    }
    std::vector<uint8_t> own(static_cast<size_t>(GetBookmarkSize()));
    GetBookmark(own);
    // No seek is made when the cursor already stands there. The nearest record is accepted, since
    // the one marked may be gone.
    if (CompareBookmarks(own, Bookmark) != 0)
        SetToBookmark(Bookmark, true);
    FServerSynched = true;
}

// Copies a value of the current record into RecordBuffer as a value of its own. The source's use
// is given back on both paths, while the copy stays open and dirty under its handle, to be stored
// when the new record is posted.
void TDataCursor::CloneBlob(uint16_t FieldNum, uint8_t *RecordBuffer) {
    uint8_t *source = FCurrentRecord->Buffer();
    int32_t size = 0;
    OpenBlobValue(FieldNum, source, bmReadOnly, false, false, size);
    try {
        std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
        int32_t actual = 0;
        GetBlob(FieldNum, source, 0, bytes.data(), size, actual, false);
        int32_t copySize = 0;
        OpenBlobValue(FieldNum, RecordBuffer, bmReadWrite, false, false, copySize);
        PutBlob(FieldNum, RecordBuffer, 0, bytes.data(), actual, false);
    } catch (...) {
        FreeBlob(FieldNum, source, false, false);
        throw;
    }
    FreeBlob(FieldNum, source, false, false);
}

uint16_t TDataCursor::CloneCurrentRecord(uint8_t *RecordBuffer) {
    if (FRemote)
        return FRemote->CloneCurrentRecord(RecordBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    RefreshCurrentRecord(1);
    VerifyCurrentRecord(1);
    if (FBOF && FEOF)
        return DUVUZO_NOCURRREC;
    // Without a buffer the call just tells whether there is a current record.
    if (RecordBuffer == nullptr)
        return 0;
    ClearRecord(RecordBuffer);
    const uint8_t *current = FCurrentRecord->Buffer();
    for (uint16_t field = 1; field <= FieldCount(); ++field) {
        const TFieldDefinition &definition = *GetFieldDefinition(field);
        // These fields stay as ClearRecord left them: the first kind is computed, the second
        // numbered automatically.
        if (definition.ExpressionField || (definition.DataType == dtInteger && definition.SubType == sdtAutoInc))
            continue;
        std::vector<uint8_t> value(size_t(definition.DataSize) + 8, 0);
        bool blank = true;
        GetField(field, current, value.data(), blank);
        if (blank)
            continue;
        // Storing the field's own bytes would make the new record name the source's chain of
        // blocks.
        if (definition.DataType == dtBlob)
            CloneBlob(field, RecordBuffer);
        else
            PutField(field, RecordBuffer, value.data());
    }
    return 0;
}

void TDataCursor::SetToDataCursor(TDataCursor &Source) {
    if (FRemote)
        return FRemote->SetToDataCursor(Source);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    // The source's record is read by this cursor's layout: it must be a
    // record of this very table.
    if (!Source.IsOpen() || Source.DataTable() != FDataTable || FDataTable == nullptr || (Source.FBOF && Source.FEOF))
        Raise(DUVUZO_RECNOTFOUND);
    std::vector<uint8_t> key(KeyBufferSize, 0);
    bool found = false;
    if (IsPhysicalNavigation()) {
        // The seek may come to rest on another record, so the number reached is compared with the
        // one wanted.
        SeekPhysicalRecord(Source.GetPhysicalRecordNumber());
        found = FCurRecordNumber == Source.GetPhysicalRecordNumber();
    } else {
        // The key is built from the source's record by this cursor's index, so the two cursors may
        // be in different orders.
        GetKeyValues(Source.FCurrentRecord->Buffer(), key.data());
        found = SearchIndex(key.data(), false, false);
    }
    RefreshCurrentRecord(1);
    VerifyCurrentRecord(1);
    // Tested again after the refresh and the verification, which may have moved the cursor off the
    // record that was found.
    if (!found || (FBOF && FEOF) || (!IsPhysicalNavigation() && !CompareCurrentRecordToKey(key.data(), KeySize())))
        Raise(DUVUZO_RECNOTFOUND);
}

} // namespace engine
