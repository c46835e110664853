#include <algorithm>
#include <cstring>
#include <functional>

#include "blob_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class BlobWriteBack : public BlobTest {
protected:
    int32_t Payload() const { return FBlockSize - static_cast<int32_t>(BlockHeaderSize); }
    // Patches a field of a block's header in the BLOB file, the table closed.
    void PatchBlock(int32_t Number, size_t FieldOffset, int32_t Value) {
        FCursors.clear();
        PatchFile(BlobPath(), BlockPosition(Number) + int64_t(FieldOffset), LeBytes32(Value));
    }
    // The chain of record Number as its blocks link it.
    std::vector<int32_t> Chain(TDataCursor &Cursor, int32_t Number) {
        std::vector<int32_t> chain;
        for (int32_t block = MemoReference(Cursor, Number).first; block != 0 && chain.size() < 100;
             block = BlockOf(Cursor, block).NextNumber)
            chain.push_back(block);
        return chain;
    }
    static constexpr size_t PrevOffset = 0;
    static constexpr size_t NextOffset = 4;
    static constexpr size_t LengthOffset = 8;
    static constexpr size_t TotalLengthOffset = 14;
};

// Values around the block payload, in both extreme block sizes, plain and
// compressed, come back from the file as written.
TEST_F(BlobWriteBack, ValuesRoundTripThroughTheFile) {
    for (int32_t blockSize : {64, 65536}) {
        for (uint8_t compression : {uint8_t(0), uint8_t(6)}) {
            SCOPED_TRACE("block size " + std::to_string(blockSize) + ", compression " + std::to_string(compression));
            const int32_t payload = blockSize - static_cast<int32_t>(BlockHeaderSize);
            const std::vector<int32_t> sizes = {0, 1, payload - 1, payload, payload + 1, 5 * payload + 3};
            std::vector<int32_t> codes;
            for (size_t i = 0; i < sizes.size(); ++i)
                codes.push_back(static_cast<int32_t>(i + 1));
            MakeNotes(codes, blockSize, compression);
            {
                TDataCursor &cursor = OpenNotes();
                for (size_t i = 0; i < sizes.size(); ++i)
                    ASSERT_EQ(WriteMemo(cursor, int32_t(i + 1), Noise(size_t(sizes[i]), uint32_t(i))), 0);
                if (compression == 0) {
                    // Each value takes exactly the blocks it needs.
                    int64_t blocks = 0;
                    for (int32_t size : sizes)
                        blocks += (size + payload - 1) / payload;
                    EXPECT_EQ(cursor.PhysicalBlocksUsed(), blocks);
                }
                FCursors.clear();
            }
            TDataCursor &cursor = OpenNotes();
            for (size_t i = 0; i < sizes.size(); ++i) {
                SCOPED_TRACE("size " + std::to_string(sizes[i]));
                EXPECT_EQ(ReadMemo(cursor, int32_t(i + 1)), Noise(size_t(sizes[i]), uint32_t(i)));
                bool blank = false;
                cursor.GetField(NotesField, SlotCopy(cursor, int32_t(i + 1)).data(), nullptr, blank);
                EXPECT_EQ(blank, sizes[i] == 0);
            }
            FCursors.clear();
        }
    }
}

// Rewriting uses the chain a value has: the file grows only by what a
// grown value needs beyond it, and a shrunk value keeps its blocks.
TEST_F(BlobWriteBack, ChainsAreUsedAgain) {
    MakeNotes({1, 2});
    TDataCursor &cursor = OpenNotes();
    const int32_t payload = Payload();
    ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(3 * payload), 1)), 0);
    ASSERT_EQ(WriteMemo(cursor, 2, "vizinha"), 0);
    EXPECT_EQ(Chain(cursor, 1), (std::vector<int32_t>{1, 2, 3}));
    const int64_t fileSize = FileBytes(BlobPath()).size();
    const int32_t signature = MemoReference(cursor, 1).second;

    ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(3 * payload), 2)), 0);
    EXPECT_EQ(int64_t(FileBytes(BlobPath()).size()), fileSize) << "the same size takes no new block";
    EXPECT_EQ(Chain(cursor, 1), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_NE(MemoReference(cursor, 1).second, signature) << "a rewritten value has a new signature";
    EXPECT_EQ(BlockOf(cursor, 1).Signature, MemoReference(cursor, 1).second);

    ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(4 * payload + 1), 3)), 0);
    EXPECT_EQ(Chain(cursor, 1), (std::vector<int32_t>{1, 2, 3, 5, 6}));
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), 6);
    for (int32_t block : {2, 3, 5, 6}) {
        EXPECT_EQ(BlockOf(cursor, block).Signature, 0);
        EXPECT_EQ(BlockOf(cursor, block).TotalLength, 0);
    }
    EXPECT_EQ(BlockOf(cursor, 5).PrevNumber, 3);

    ASSERT_EQ(WriteMemo(cursor, 1, "curta"), 0);
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), 6);
    EXPECT_EQ(BlockOf(cursor, 1).TotalLength, 5);
    EXPECT_EQ(Chain(cursor, 1), (std::vector<int32_t>{1, 2, 3, 5, 6})) << "the chain keeps its blocks";
    EXPECT_EQ(ReadMemo(cursor, 1), "curta");
    EXPECT_EQ(ReadMemo(cursor, 2), "vizinha");
}

// Truncated to nothing, a value keeps its chain; the stored length becomes
// 0 when it is written back.
TEST_F(BlobWriteBack, AnEmptiedValueKeepsItsChain) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(2 * Payload()), 4)), 0);
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    int32_t size = 0;
    cursor.OpenBlob(NotesField, record.data(), bmReadWrite, false, false, size);
    cursor.TruncateBlob(NotesField, record.data(), 0, false);
    EXPECT_EQ(BlockOf(cursor, 1).TotalLength, 2 * Payload()) << "nothing changes before the write-back";
    cursor.FreeAllBlobs(true);

    ASSERT_EQ(WriteMemo(cursor, 1, ""), 0);
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), 2);
    EXPECT_EQ(BlockOf(cursor, 1).TotalLength, 0);
    EXPECT_EQ(BlockOf(cursor, 1).Signature, MemoReference(cursor, 1).second);
    EXPECT_EQ(MemoReference(cursor, 1).first, 1);
    EXPECT_EQ(ReadMemo(cursor, 1), "");
    ASSERT_EQ(WriteMemo(cursor, 1, "de novo"), 0);
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), 2);
    EXPECT_EQ(ReadMemo(cursor, 1), "de novo");
}

// A deleted record's values are cut to nothing under new signatures; their
// chains stay with the slot.
TEST_F(BlobWriteBack, DeletingARecordEmptiesItsValues) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(2 * Payload()), 10)), 0);
    const std::pair<int32_t, int32_t> before = MemoReference(cursor, 1);
    DeleteByHand(cursor, 1);
    const std::pair<int32_t, int32_t> after = MemoReference(cursor, 1);
    EXPECT_EQ(after.first, before.first);
    EXPECT_NE(after.second, before.second);
    EXPECT_EQ(BlockOf(cursor, 1).Signature, after.second);
    EXPECT_EQ(BlockOf(cursor, 1).TotalLength, 0);
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), 2);
    EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
}

// A compressed value is stored compressed, and the buffer written keeps
// its plain bytes.
TEST_F(BlobWriteBack, CompressionIsOfTheStoredFormOnly) {
    MakeNotes({1}, 512, 9);
    TDataCursor &cursor = OpenNotes();
    const std::string text(5000, 'a');
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    int32_t size = 0;
    cursor.WriteLockTable();
    cursor.OpenBlob(NotesField, record.data(), bmReadWrite, false, false, size);
    cursor.PutBlob(NotesField, record.data(), 0, text.data(), int32_t(text.size()), false);
    cursor.UpdateBlobSignatures(record.data(), false);
    EXPECT_TRUE(cursor.WriteBlobBuffers());
    const TBlobBuffer &written = cursor.CheckBlobHandle(NotesField, record.data(), false);
    EXPECT_FALSE(written.IsDirty());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(written.Buffer()), size_t(written.Size())), text);
    EXPECT_LT(BlockOf(cursor, written.BlockNumber()).TotalLength, 100);
    cursor.UpdateBlobBlocks(record.data(), false, false);
    WriteSlot(cursor, record);
    cursor.FreeAllBlobs(true);
    cursor.FlushBuffers(true, false, true, false, true);
    cursor.WriteUnlockTable();
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), 1);
    EXPECT_EQ(ReadMemo(cursor, 1), text);
}

// Write-back acts on the fields that name its values: a value open for
// another record leaves this one alone.
TEST_F(BlobWriteBack, OnlyTheRecordsOwnValuesAreWrittenIntoIt) {
    MakeNotes({1, 2});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "da primeira"), 0);
    std::vector<uint8_t> first = SlotCopy(cursor, 1);
    int32_t size = 0;
    cursor.OpenBlob(NotesField, first.data(), bmReadOnly, false, false, size);

    std::vector<uint8_t> second = SlotCopy(cursor, 2);
    const std::vector<uint8_t> untouched = second;
    cursor.UpdateBlobBlocks(second.data(), false, false);
    cursor.UpdateBlobBlocks(second.data(), true, false);
    cursor.UpdateBlobSignatures(second.data(), false);
    EXPECT_EQ(second, untouched);

    // Block numbers and signatures copy over with the presence byte left.
    std::vector<uint8_t> copy = second;
    cursor.CopyBlobBlocks(first.data(), copy.data(), false);
    bool blank = false;
    cursor.GetField(NotesField, copy.data(), nullptr, blank);
    EXPECT_TRUE(blank);
    EXPECT_EQ(cursor.GetBlobSignature(NotesField, copy.data(), false),
              cursor.GetBlobSignature(NotesField, first.data(), false));
    EXPECT_EQ(cursor.CheckBlobHandle(NotesField, copy.data(), false).Size(), 11);
}

// With ReuseBlockNumbers a changed value without a chain writes over the
// chain its field holds rather than leaving it behind.
TEST_F(BlobWriteBack, AChainlessValueTakesTheChainItsFieldHolds) {
    MakeNotes({1, 2});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(2 * Payload()), 5)), 0);
    const std::vector<uint8_t> slot = SlotCopy(cursor, 1);

    // A new value, opened on an empty record, posted into record 1's slot.
    std::vector<uint8_t> fresh = SlotCopy(cursor, 2);
    int32_t size = 0;
    cursor.WriteLockTable();
    cursor.OpenBlob(NotesField, fresh.data(), bmReadWrite, false, false, size);
    cursor.PutBlob(NotesField, fresh.data(), 0, "nova", 4, false);
    std::vector<uint8_t> target = slot;
    cursor.UpdateBlobBlocks(target.data(), true, false);
    EXPECT_EQ(cursor.CheckBlobHandle(NotesField, fresh.data(), false).BlockNumber(), 1);
    cursor.CopyBlobBlocks(fresh.data(), target.data(), false);
    cursor.UpdateBlobSignatures(target.data(), false);
    EXPECT_TRUE(cursor.WriteBlobBuffers());
    cursor.UpdateBlobBlocks(target.data(), false, false);
    WriteSlot(cursor, target);
    cursor.FreeAllBlobs(true);
    cursor.FlushBuffers(true, false, true, false, true);
    cursor.WriteUnlockTable();
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), 2);
    EXPECT_EQ(MemoReference(cursor, 1).first, 1);
    EXPECT_EQ(ReadMemo(cursor, 1), "nova");
}

// Changed values of different records, or two of one chain, are refused
// before anything is written.
TEST_F(BlobWriteBack, ChangedValuesMustBelongTogether) {
    MakeNotes({1, 2});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "um"), 0);
    ASSERT_EQ(WriteMemo(cursor, 2, "dois"), 0);
    const int32_t blocks = cursor.PhysicalBlocksUsed();
    struct PairCase {
        const char *Name;
        int32_t Other;
    };
    for (const PairCase &c : {PairCase{"two records", 2}, PairCase{"one chain twice", 1}}) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> first = SlotCopy(cursor, 1);
        std::vector<uint8_t> second = SlotCopy(cursor, c.Other);
        int32_t size = 0;
        for (std::vector<uint8_t> *record : {&first, &second}) {
            cursor.OpenBlob(NotesField, record->data(), bmReadWrite, false, false, size);
            cursor.PutBlob(NotesField, record->data(), 0, "XYZXYZ", 6, false);
        }
        EXPECT_EQ(ErrorOf([&] { cursor.WriteBlobBuffers(); }), DUVUZO_MEMOCORRUPT);
        EXPECT_TRUE(cursor.CheckBlobHandle(NotesField, first.data(), false).IsDirty());
        EXPECT_EQ(BlockOf(cursor, 1).TotalLength, 2);
        EXPECT_EQ(cursor.PhysicalBlocksUsed(), blocks);
        cursor.FreeAllBlobs(true);
    }
    EXPECT_EQ(ReadMemo(cursor, 1), "um");
    EXPECT_EQ(ReadMemo(cursor, 2), "dois");
}

// A stored length the file cannot hold is refused before the value is
// sized by it.
TEST_F(BlobWriteBack, AStoredLengthPastTheFileIsRefused) {
    MakeNotes({1});
    {
        TDataCursor &cursor = OpenNotes();
        ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(3 * Payload()), 6)), 0);
    }
    for (int32_t total : {3 * Payload() + 1, INT32_MAX, -1, INT32_MIN}) {
        SCOPED_TRACE(total);
        PatchBlock(1, TotalLengthOffset, total);
        TDataCursor &cursor = OpenNotes();
        std::vector<uint8_t> record = SlotCopy(cursor, 1);
        const std::vector<uint8_t> before = record;
        int32_t size = 0;
        EXPECT_EQ(ErrorOf([&] { cursor.OpenBlob(NotesField, record.data(), bmReadOnly, false, false, size); }),
                  DUVUZO_MEMOCORRUPT);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(record, before);
        EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
    }
}

// A record naming a block past the file's end is refused, for reading and
// for writing over, rather than given a new block.
TEST_F(BlobWriteBack, AFirstBlockOutsideTheFileIsRefused) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(Payload() + 1), 9)), 0);
    for (int32_t block : {3, 1000}) {
        SCOPED_TRACE(block);
        std::vector<uint8_t> record = SlotCopy(cursor, 1);
        std::memcpy(record.data() + cursor.GetFieldDefinition(NotesField)->Offset + 1, &block, 4);
        int32_t size = 0;
        EXPECT_EQ(ErrorOf([&] { cursor.OpenBlob(NotesField, record.data(), bmReadOnly, false, false, size); }),
                  DUVUZO_MEMOCORRUPT);
        const uint16_t error = ChangeTable(cursor, [&] {
            std::vector<uint8_t> fresh = SlotCopy(cursor, 1);
            std::memset(fresh.data() + cursor.GetFieldDefinition(NotesField)->Offset + 1, 0, 4);
            cursor.OpenBlob(NotesField, fresh.data(), bmReadWrite, false, true, size);
            cursor.PutBlob(NotesField, fresh.data(), 0, "x", 1, false);
            cursor.UpdateBlobBlocks(record.data(), true, false);
            cursor.UpdateBlobSignatures(record.data(), false);
            return cursor.WriteBlobBuffers();
        });
        EXPECT_EQ(error, DUVUZO_MEMOCORRUPT);
        EXPECT_EQ(cursor.PhysicalBlocksUsed(), 2);
    }
}

// Chains whose links loop, leave the file or run into another value are
// refused when read and when written over; a write that is refused leaves
// the file as it was.
TEST_F(BlobWriteBack, BrokenChainsAreRefused) {
    struct Patch {
        int32_t Block;
        size_t Offset;
        int32_t Value;
    };
    struct ChainCase {
        const char *Name;
        std::vector<Patch> Patches;
        uint16_t ReadError;
        uint16_t WriteError;
    };
    // Record 1's chain is blocks 1-3, record 2's blocks 4-5.
    const ChainCase cases[] = {
        {"loops back to its first block", {{2, NextOffset, 1}}, DUVUZO_MEMOCORRUPT, DUVUZO_MEMOCORRUPT},
        {"loops back to a first block that links back",
         {{2, NextOffset, 1}, {1, PrevOffset, 2}},
         DUVUZO_MEMOCORRUPT,
         DUVUZO_MEMOCORRUPT},
        {"loops onto itself", {{2, NextOffset, 2}}, DUVUZO_MEMOCORRUPT, DUVUZO_MEMOCORRUPT},
        {"loops onto itself linking back",
         {{2, NextOffset, 2}, {2, PrevOffset, 2}},
         DUVUZO_MEMOCORRUPT,
         DUVUZO_MEMOCORRUPT},
        {"leaves the file", {{2, NextOffset, 6}}, DUVUZO_MEMOCORRUPT, DUVUZO_MEMOCORRUPT},
        {"links a negative block", {{2, NextOffset, -3}}, DUVUZO_MEMOCORRUPT, DUVUZO_MEMOCORRUPT},
        {"runs into another chain", {{2, NextOffset, 5}}, DUVUZO_MEMOCORRUPT, DUVUZO_MEMOCORRUPT},
        {"ends early", {{2, NextOffset, 0}}, DUVUZO_ENDOFBLOB, 0},
        {"holds fewer bytes", {{3, LengthOffset, 3}}, DUVUZO_ENDOFBLOB, 0},
    };
    for (const ChainCase &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeNotes({1, 2});
        const std::string value = Noise(size_t(3 * Payload()), 7);
        {
            TDataCursor &cursor = OpenNotes();
            ASSERT_EQ(WriteMemo(cursor, 1, value), 0);
            ASSERT_EQ(WriteMemo(cursor, 2, Noise(size_t(2 * Payload()), 8)), 0);
        }
        for (const Patch &patch : c.Patches)
            PatchBlock(patch.Block, patch.Offset, patch.Value);
        const std::vector<uint8_t> patched = FileBytes(BlobPath());

        TDataCursor &cursor = OpenNotes();
        std::vector<uint8_t> record = SlotCopy(cursor, 1);
        int32_t size = 0;
        EXPECT_EQ(ErrorOf([&] { cursor.OpenBlob(NotesField, record.data(), bmReadOnly, false, false, size); }),
                  c.ReadError);
        EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);

        // Writing over the chain: a new value takes the chain its record's
        // field holds, as a change posting into the slot does.
        const uint16_t error = ChangeTable(cursor, [&] {
            std::vector<uint8_t> slot = SlotCopy(cursor, 1);
            std::vector<uint8_t> fresh = slot;
            std::memset(fresh.data() + cursor.GetFieldDefinition(NotesField)->Offset + 1, 0, 4);
            int32_t opened = 0;
            cursor.OpenBlob(NotesField, fresh.data(), bmReadWrite, false, true, opened);
            cursor.PutBlob(NotesField, fresh.data(), 0, value.data(), int32_t(value.size()), false);
            cursor.UpdateBlobBlocks(slot.data(), true, false);
            cursor.UpdateBlobSignatures(slot.data(), false);
            return cursor.WriteBlobBuffers();
        });
        EXPECT_EQ(error, c.WriteError);
        if (error != 0) {
            // Taken back whole: even flushed, the blocks are as they were.
            cursor.FlushBuffers(true, false, false, false, false);
            const std::vector<uint8_t> after = FileBytes(BlobPath());
            ASSERT_EQ(after.size(), patched.size());
            EXPECT_TRUE(std::equal(after.begin() + 512, after.end(), patched.begin() + 512));
        }
        FCursors.clear();
    }
}

} // namespace
} // namespace engine
