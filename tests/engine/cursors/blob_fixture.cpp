/*
 * Test helpers that change and read memo values through a cursor's low-level calls. A change
 * starts from a copy of the record's slot, works on the value through handles opened on that copy,
 * writes the value's blocks, and copies the record back into the cached slot last. ChangeTable
 * gives each such change its lock, undo scope and flush, and reports failure as an error code. The
 * BlobTest methods build the table and read back block headers and memo references, so tests can
 * compare what a record names with what its blocks hold.
 */
#include "blob_fixture.h"

#include <cstring>
#include <random>

#include "engine/sessions/table_undo_scope.h"

namespace engine::testing {

std::vector<uint8_t> SlotCopy(TDataCursor &Cursor, int32_t Number) {
    TRecord *record = nullptr;
    EXPECT_TRUE(Cursor.GetRecord(Number, false, 0, false, record));
    // Copied before PutRecord hands the record back, so callers edit their own bytes and the
    // cached slot stays as it is until WriteSlot.
    std::vector<uint8_t> copy(record->Buffer(), record->Buffer() + Cursor.RecordSize());
    Cursor.PutRecord(record);
    // A fetch that missed the cache took the read lock, as the cursor's
    // operations do; they let it go when they end.
    Cursor.ReadUnlockTable();
    return copy;
}

void WriteSlot(TDataCursor &Cursor, const std::vector<uint8_t> &Record) {
    TRecord *record = nullptr;
    ASSERT_TRUE(Cursor.GetRecord(TDataCursor::GetRecordNo(Record.data()), false, 0, false, record));
    std::memcpy(record->Buffer(), Record.data(), static_cast<size_t>(Cursor.GetPhysicalRecordSize()));
    record->SetIsDirty(true);
    Cursor.PutRecord(record);
}

uint16_t ChangeTable(TDataCursor &Cursor, const std::function<bool()> &Body) {
    Cursor.WriteLockTable();
    // An exception from Body leaves the inner scope before Commit and skips the flush; ErrorOf
    // turns it into the returned code, so the cleanup below still runs.
    const uint16_t error = ErrorOf([&] {
        bool wroteBlobs = false;
        {
            TTableUndoScope undo(*Cursor.DataTable());
            wroteBlobs = Body();
            undo.Commit();
        }
        Cursor.FlushBuffers(true, false, true, false, wroteBlobs);
    });
    Cursor.FreeAllBlobs(true);
    Cursor.WriteUnlockTable();
    return error;
}

uint16_t WriteMemo(TDataCursor &Cursor, int32_t Number, const std::string &Value, uint16_t Field) {
    return ChangeTable(Cursor, [&] {
        std::vector<uint8_t> record = SlotCopy(Cursor, Number);
        int32_t size = 0;
        Cursor.OpenBlob(Field, record.data(), bmReadWrite, false, false, size);
        // Cutting to 0 first drops the old tail: "curta" written over a longer value ends up 5
        // bytes long, and an empty Value leaves length 0.
        Cursor.TruncateBlob(Field, record.data(), 0, false);
        Cursor.PutBlob(Field, record.data(), 0, Value.data(), static_cast<int32_t>(Value.size()), false);
        // Signatures change before the blocks are written, so that the first block's header and
        // the record carry the same one.
        Cursor.UpdateBlobSignatures(record.data(), false);
        const bool wrote = Cursor.WriteBlobBuffers();
        // A value without a chain gets its first block during the write above, so the record can
        // take the number only now, before it goes into the slot.
        Cursor.UpdateBlobBlocks(record.data(), false, false);
        WriteSlot(Cursor, record);
        return wrote;
    });
}

std::string ReadMemo(TDataCursor &Cursor, int32_t Number, uint16_t Field) {
    std::vector<uint8_t> record = SlotCopy(Cursor, Number);
    int32_t size = 0;
    Cursor.OpenBlob(Field, record.data(), bmReadOnly, false, false, size);
    std::string value(static_cast<size_t>(size), '\0');
    int32_t actual = 0;
    Cursor.GetBlob(Field, record.data(), 0, value.data(), size, actual, false);
    Cursor.FreeBlob(Field, record.data(), false, false);
    EXPECT_EQ(actual, size);
    return value;
}

void DeleteByHand(TDataCursor &Cursor, int32_t Number) {
    ASSERT_EQ(ChangeTable(Cursor,
                          [&] {
                              std::vector<uint8_t> record = SlotCopy(Cursor, Number);
                              Cursor.DeleteAllBlobs(record.data());
                              Cursor.UpdateBlobSignatures(record.data(), true);
                              const bool wrote = Cursor.WriteBlobBuffers();
                              Cursor.UpdateBlobBlocks(record.data(), false, true);
                              // Must come before ReleaseRecord: the copy was taken while the
                              // record was live, and would overwrite what the release changes in
                              // the slot.
                              WriteSlot(Cursor, record);
                              TRecord *slot = nullptr;
                              EXPECT_TRUE(Cursor.GetRecord(Number, false, 0, false, slot));
                              Cursor.ReleaseRecord(*slot);
                              Cursor.PutRecord(slot);
                              Cursor.DataTable()->DecRecordCount();
                              return wrote;
                          }),
              0);
}

std::string Noise(size_t Size, uint32_t Seed) {
    // The same Size and Seed give the same bytes, so a test can rebuild the expected value instead
    // of keeping it.
    std::mt19937 random(Seed);
    std::string bytes(Size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

void BlobTest::MakeNotes(const std::vector<int32_t> &Codes, int32_t BlobBlockSize, uint8_t Compression) {
    TableDescription description = StockDescription(true);
    description.BlobBlockSize = BlobBlockSize;
    // Field numbers start at 1 and the vector at 0, so field 3 is Fields[2].
    description.Fields[NotesField - 1].Compression = Compression;
    Create("notas", description, true);
    std::unique_ptr<TDataCursor> cursor = NewCursor("notas", true);
    cursor->OpenCursor();
    for (int32_t code : Codes)
        Append(*cursor->DataTable(), code, "nota " + std::to_string(code));
    cursor->FlushBuffers(true, false, true, false, false);
    // BlockPosition depends on this: with 64-byte blocks, block 3 lies at 512 + 2 * 64 = 640.
    FBlockSize = BlobBlockSize;
}

TBlockHeader BlobTest::BlockOf(TDataCursor &Cursor, int32_t Number) {
    TBlock *block = nullptr;
    EXPECT_TRUE(Cursor.GetBlock(Number, 1, block));
    TBlockHeader header = block->Header();
    Cursor.PutBlock(block);
    Cursor.ReadUnlockTable();
    return header;
}

std::pair<int32_t, int32_t> BlobTest::MemoReference(TDataCursor &Cursor, int32_t Number) {
    std::vector<uint8_t> record = SlotCopy(Cursor, Number);
    int32_t block = 0;
    bool blank = false;
    Cursor.GetField(NotesField, record.data(), &block, blank);
    return {block, Cursor.GetBlobSignature(NotesField, record.data(), false)};
}

} // namespace engine::testing
