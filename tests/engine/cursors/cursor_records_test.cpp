/*
 * Tests how a cursor hands out and takes back record slots and blob blocks, both reused through a
 * free chain. The table keeps the number of the chain's head, each free slot links to the next,
 * and a link of 0 ends the chain. When the chain is empty, the number reported is one past the
 * last slot used. An allocation checks the head before using it, so a damaged chain is refused and
 * the head stays as it was. Whatever a test fetches or allocates goes back through PutRecord or
 * PutBlock.
 */
#include <cstring>
#include <functional>

#include "cursor_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class CursorRecords : public CursorTest {
protected:
    // A record's status and free link as the cache holds it.
    std::pair<uint8_t, int32_t> Slot(TDataCursor &Cursor, int32_t Number) {
        TRecord *record = nullptr;
        EXPECT_TRUE(Cursor.GetRecord(Number, false, 0, false, record));
        // Status and link are copied out while the record is still held; after PutRecord the
        // pointer must not be used.
        std::pair<uint8_t, int32_t> slot{record->Status(), record->NextFreeNumber()};
        Cursor.PutRecord(record);
        return slot;
    }
    void Release(TDataCursor &Cursor, int32_t Number) {
        TRecord *record = nullptr;
        // ASSERT works here because the function returns void; the helpers that return a value
        // have to use EXPECT.
        ASSERT_TRUE(Cursor.GetRecord(Number, false, 0, false, record));
        Cursor.ReleaseRecord(*record);
        Cursor.PutRecord(record);
    }
    // Plays the part of an insert: the new record must be dirty and have its own number as its
    // original number, and it is marked active before it goes back to the cache.
    int32_t Allocate(TDataCursor &Cursor) {
        TRecord *record = nullptr;
        EXPECT_TRUE(Cursor.AllocateRecord(record));
        const int32_t number = record->Number();
        EXPECT_EQ(record->OriginalNumber(), number);
        EXPECT_TRUE(record->IsDirty());
        record->SetStatus(rsActive);
        Cursor.PutRecord(record);
        return number;
    }
};

// Released slots are taken again last first; the chain and the slots'
// links survive a close.
TEST_F(CursorRecords, ReleasedSlotsAreReusedThroughTheFreeChain) {
    StockTable("estoque", {10, 20, 30, 40});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
    cursor->OpenCursor();
    // Four records and no free slot: the next number is 4 + 1.
    EXPECT_EQ(cursor->NextFreeRecordNumber(), 5);

    Release(*cursor, 2);
    // The first released slot ends the chain.
    EXPECT_EQ(Slot(*cursor, 2), (std::pair<uint8_t, int32_t>{rsDeleted, 0}));
    EXPECT_EQ(cursor->NextFreeRecordNumber(), 2);
    Release(*cursor, 4);
    EXPECT_EQ(Slot(*cursor, 4), (std::pair<uint8_t, int32_t>{rsDeleted, 2}));
    EXPECT_EQ(cursor->NextFreeRecordNumber(), 4);
    // The links lie in the records and the head in the table's header, so both are flushed; the
    // chain 4, 2 could not be followed after reopening with only one of them.
    cursor->FlushBuffers(true, false, true, false, false);
    cursor->CloseCursor(false);

    cursor->OpenCursor();
    EXPECT_EQ(cursor->NextFreeRecordNumber(), 4);
    EXPECT_EQ(Slot(*cursor, 4), (std::pair<uint8_t, int32_t>{rsDeleted, 2}));
    EXPECT_EQ(Allocate(*cursor), 4);
    EXPECT_EQ(cursor->NextFreeRecordNumber(), 2);
    EXPECT_EQ(Allocate(*cursor), 2);
    EXPECT_EQ(cursor->NextFreeRecordNumber(), 5) << "the chain is empty: a new slot comes next";
    EXPECT_EQ(Allocate(*cursor), 5);
    // Taking 4 and 2 again leaves the count at four; only the new slot 5 raises it.
    EXPECT_EQ(cursor->PhysicalRecordsUsed(), 5);
    EXPECT_EQ(cursor->NextFreeRecordNumber(), 6);
}

TEST_F(CursorRecords, ACachedUpdatesCopyMarksSlotsWithoutChainingThem) {
    StockTable("estoque", {10, 20});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
    cursor->SetCachedUpdates(true);
    cursor->OpenCursor();
    Release(*cursor, 1);
    EXPECT_EQ(Slot(*cursor, 1).first, rsDeleted);
    // The number stays 2 + 1. Had the released slot 1 been chained, it would be 1.
    EXPECT_EQ(cursor->NextFreeRecordNumber(), 3);
}

// A head that is not a free slot is refused before anything is written over
// a live record.
TEST_F(CursorRecords, ACorruptChainHeadIsRefused) {
    struct HeadCase {
        const char *Name;
        std::function<void(TDataCursor &)> Corrupt;
    };
    // Marks the record deleted, as a free slot should be, and makes it the head, so that the link
    // is the only thing wrong.
    auto setLink = [](TDataCursor &Cursor, int32_t Number, int32_t Link) {
        TRecord *record = nullptr;
        ASSERT_TRUE(Cursor.GetRecord(Number, false, 0, false, record));
        record->SetStatus(rsDeleted);
        record->SetNextFreeNumber(Link);
        Cursor.PutRecord(record);
        Cursor.SetNextFreeRecordNumber(Number);
    };
    const HeadCase cases[] = {
        {"a live record", [](TDataCursor &Cursor) { Cursor.SetNextFreeRecordNumber(2); }},
        {"a link past the file", [&](TDataCursor &Cursor) { setLink(Cursor, 2, 9); }},
        {"a link to itself", [&](TDataCursor &Cursor) { setLink(Cursor, 2, 2); }},
        {"a negative link", [&](TDataCursor &Cursor) { setLink(Cursor, 2, -1); }},
        {"a head past the file", [](TDataCursor &Cursor) { Cursor.SetNextFreeRecordNumber(7); }},
    };
    // One table serves all the cases, since each does its damage only in the buffers of its own
    // cursor. With three records, link 9 and head 7 lie past the file, while a head of 4 would be
    // the normal empty chain.
    StockTable("estoque", {10, 20, 30});
    for (const HeadCase &c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
        cursor->OpenCursor();
        c.Corrupt(*cursor);
        const int32_t head = cursor->NextFreeRecordNumber();
        TRecord *record = nullptr;
        EXPECT_EQ(ErrorOf([&] { cursor->AllocateRecord(record); }), DUVUZO_FILECORRUPT);
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(cursor->NextFreeRecordNumber(), head);
        // Record 2 still reads 20 even where the case marked it deleted: the refusal comes before
        // the slot is cleared.
        EXPECT_EQ(CodeOf(*cursor->DataTable(), 2), 20);
        EXPECT_EQ(cursor->PhysicalRecordsUsed(), 3);
        // Dropped unwritten.
        cursor->FreeBuffers(false, true, false);
    }
}

class CursorBlocks : public CursorTest {
protected:
    void SetUp() override {
        CursorTest::SetUp();
        StockTable("notas", {1}, true);
        FCursor = NewCursor("notas", true);
        FCursor->OpenCursor();
    }
    void TearDown() override {
        // The cursor goes before the base class ends the session that it works in.
        FCursor.reset();
        CursorTest::TearDown();
    }
    // A block with Bytes of data, released.
    int32_t Filled(const std::string &Bytes) {
        TBlock *block = nullptr;
        EXPECT_TRUE(FCursor->AllocateBlock(block));
        block->PutBlockData(0, static_cast<int32_t>(Bytes.size()), Bytes.data());
        // The length is set apart from the data. It matters to the chain as well, since a block
        // whose total length is not 0 is refused as a free one.
        block->SetTotalLength(static_cast<int32_t>(Bytes.size()));
        const int32_t number = block->Number();
        FCursor->PutBlock(block);
        return number;
    }
    std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(CursorBlocks, BlocksComeOffTheFreeChainEmpty) {
    const int32_t first = Filled("um");
    const int32_t second = Filled("dois");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(FCursor->PhysicalBlocksUsed(), 2);

    // Block 3 is free, chained before the free block 4 (as a repair leaves
    // them): each is taken in turn, emptied.
    const int32_t third = Filled("");
    const int32_t fourth = Filled("");
    TBlock *block = nullptr;
    ASSERT_TRUE(FCursor->GetBlock(third, 1, block));
    block->SetNextNumber(fourth);
    // A leftover back link, planted so that the allocation can be seen to clear both links.
    block->SetPrevNumber(2);
    FCursor->PutBlock(block);
    FCursor->SetNextFreeBlockNumber(third);
    ASSERT_TRUE(FCursor->AllocateBlock(block));
    EXPECT_EQ(block->Number(), third);
    EXPECT_EQ(block->NextNumber(), 0);
    EXPECT_EQ(block->PrevNumber(), 0);
    FCursor->PutBlock(block);
    // The head moves on to block 4 although block 3 now has a next number of 0, so the link is
    // read before the block is emptied.
    EXPECT_EQ(FCursor->GetNextFreeBlockNumber(), fourth);
    ASSERT_TRUE(FCursor->AllocateBlock(block));
    EXPECT_EQ(block->Number(), fourth);
    FCursor->PutBlock(block);
    // The chain has run out with four blocks used, so the next number is 4 + 1.
    EXPECT_EQ(FCursor->GetNextFreeBlockNumber(), 5);
}

TEST_F(CursorBlocks, ACorruptChainHeadIsRefused) {
    const int32_t used = Filled("dados");
    const int32_t looping = Filled("");
    TBlock *block = nullptr;
    ASSERT_TRUE(FCursor->GetBlock(looping, 1, block));
    block->SetNextNumber(looping);
    FCursor->PutBlock(block);
    const int32_t beyond = Filled("");
    ASSERT_TRUE(FCursor->GetBlock(beyond, 1, block));
    block->SetNextNumber(40);
    FCursor->PutBlock(block);
    const int32_t counted = Filled("");
    ASSERT_TRUE(FCursor->GetBlock(counted, 1, block));
    block->SetTotalLength(12);
    FCursor->PutBlock(block);
    // Block 1 holds data, block 2 links to itself, block 3 links to 40, block 4 has a length of
    // 12, and 9 lies past the four blocks in use.
    for (int32_t head : {used, looping, beyond, counted, 9}) {
        FCursor->SetNextFreeBlockNumber(head);
        EXPECT_EQ(ErrorOf([&] { FCursor->AllocateBlock(block); }), DUVUZO_MEMOCORRUPT) << head;
        EXPECT_EQ(FCursor->GetNextFreeBlockNumber(), head);
    }
    // Block 1 was offered as a head, so its text shows that the refusal left its data alone.
    ASSERT_TRUE(FCursor->GetBlock(used, 1, block));
    char text[5] = {};
    block->GetBlockData(0, 5, text);
    FCursor->PutBlock(block);
    EXPECT_EQ(std::string(text, 5), "dados");
}

// The data room of a block is the block less its 18-byte header: a whole
// room fits one block, one byte more does not.
TEST_F(CursorBlocks, TheBufferSizeIsWhatABlockHolds) {
    EXPECT_EQ(FCursor->BlobBlockSize(), 512);
    EXPECT_EQ(FCursor->BlobBlockBufferSize(), 494);
    EXPECT_EQ(FCursor->BlobBlockBufferSize(), FCursor->DataTable()->BlobBlockBufferSize());
    TBlock *block = nullptr;
    ASSERT_TRUE(FCursor->AllocateBlock(block));
    // One byte longer than the room, so that the oversized write below has 495 real bytes behind
    // it.
    const std::string room(static_cast<size_t>(FCursor->BlobBlockBufferSize()) + 1, 'x');
    EXPECT_EQ(block->PutBlockData(0, FCursor->BlobBlockBufferSize(), room.data()), FCursor->BlobBlockBufferSize());
    // Too much data is refused with an error, not cut to fit.
    EXPECT_EQ(ErrorOf([&] { block->PutBlockData(0, FCursor->BlobBlockBufferSize() + 1, room.data()); }),
              DUVUZO_INVALIDBLOBLEN);
    FCursor->PutBlock(block);
    // An index page of 1024 bytes keeps 13 for itself and leaves 1011.
    EXPECT_EQ(FCursor->IndexPageBufferSize(), 1024 - 13);
}

TEST_F(CursorBlocks, AFetchKeepsItsReadAheadForTheCache) {
    TBlock *block = nullptr;
    ASSERT_TRUE(FCursor->AllocateBlock(block));
    FCursor->PutBlock(block);
    ASSERT_TRUE(FCursor->GetBlock(1, 3, block));
    FCursor->PutBlock(block);
    // The cursor remembers the 3 given to GetBlock and answers with the smaller of that and the
    // count asked for: 3 for 8, and 2 for 2.
    EXPECT_EQ(FCursor->GetBlobReadAheadCount(8), 3);
    EXPECT_EQ(FCursor->GetBlobReadAheadCount(2), 2);
}

TEST_F(CursorRecords, ATableWithoutBlobFieldsHasNoBlocks) {
    // The stock table leaves out its memo field unless asked for it, so there is no blob field
    // here.
    StockTable("estoque", {10});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
    cursor->OpenCursor();
    TBlock *block = nullptr;
    EXPECT_EQ(ErrorOf([&] { cursor->AllocateBlock(block); }), DUVUZO_NOTABLOB);
    EXPECT_EQ(ErrorOf([&] { cursor->GetBlock(1, 1, block); }), DUVUZO_NOTABLOB);
}

TEST_F(CursorRecords, CountersAreTheOpenTables) {
    StockTable("estoque", {10});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
    cursor->OpenCursor();
    const int32_t last = cursor->LastRecordID();
    // Taking the next number also advances the counter, as the following line shows.
    EXPECT_EQ(cursor->NextRecordID(), last + 1);
    EXPECT_EQ(cursor->LastRecordID(), last + 1);
    // The largest 32-bit value: the counter starts again at 1 instead of overflowing, and passes
    // over 0 and the negative numbers.
    cursor->SetLastRecordID(2147483647);
    EXPECT_EQ(cursor->NextRecordID(), 1);
    cursor->SetLastBlobSignature(8);
    EXPECT_EQ(cursor->NextBlobSignature(), 9);
    cursor->SetLastAutoIncID(55);
    cursor->FlushBuffers(true, false, true, false, false);
    cursor->CloseCursor(false);
    // The closed cursor reads the 55 from the file's header, where the flush put it.
    EXPECT_EQ(cursor->LastAutoIncID(), 55);
    // Advancing a counter needs an open table, so on a closed one it throws.
    EXPECT_EQ(ErrorOf([&] { cursor->NextRecordID(); }), DUVUZO_OSENOENT);
}

} // namespace
} // namespace engine
