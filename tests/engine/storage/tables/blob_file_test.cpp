/*
 * Checks TBlobFile, which stores BLOB values as chains of 512-byte blocks behind a 512-byte
 * header. The fixture creates a data file, which supplies the block size, and a BLOB file that
 * depends on it. Blocks are borrowed from the BLOB file's cache with GetBuffer, changed, and given
 * back with PutBuffer; they reach the disk when the buffers are flushed. The tests then read the
 * raw bytes at fixed offsets, or patch them and reopen the file, to check the layout, encryption,
 * refusal of damaged content and header repair.
 */
#include "engine/storage/tables/blob_file.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "engine_fixture.h"
#include "table_fixture.h"

namespace engine {
namespace {

using testing::Decipher;
using testing::ErrorOf;
using testing::Field;
using testing::FileBytes;
using testing::LaidOut;
using testing::Le16;
using testing::Le32;
using testing::LeBytes32;
using testing::LogCursor;
using testing::PatchFile;
using testing::TempFolder;
using testing::TestEngineComponent;
using testing::TestTable;

using Bytes = std::vector<uint8_t>;

constexpr int32_t BlockSize = 512;
// Each block starts with 18 bytes of its own: previous and next block number (4 each), data length
// (2), signature (4) and total length (4). That leaves 494 bytes for data.
constexpr int32_t Room = BlockSize - 18;

// Bytes depend on their position, so data that is shifted or put in the wrong block does not
// compare equal.
Bytes Pattern(size_t Count, uint8_t Seed) {
    Bytes bytes(Count);
    for (size_t i = 0; i < Count; ++i)
        bytes[i] = static_cast<uint8_t>(Seed + i * 13 + i / 7);
    return bytes;
}

// A table with one memo field: its data file and its BLOB file.
class BlobFile : public ::testing::Test {
protected:
    void SetUp() override { FComponent.Activate(); }

    // The data file must exist first, since the BLOB file is built on it. A password that is not
    // empty also turns on encryption.
    void Create(const std::string &Password = "", bool InMemory = false) {
        FTable = std::make_unique<TestTable>(FComponent.Engine(), Password);
        FData = testing::CreateDataFile(*FTable, Path("memo.dat", InMemory), InMemory,
                                        LaidOut({Field("Code", dtInteger), Field("Memo", dtBlob, 0, sdtMemo)}),
                                        {.BlobBlockSize = BlockSize, .Encrypted = !Password.empty()});
        FBlob = std::make_unique<TBlobFile>(*FTable, *FData);
        FBlob->SetFileName(Path("memo.blb", InMemory));
        FBlob->SetInMemory(InMemory);
        FBlob->CreateFile();
        FBlob->WriteHeader(true);
        FBlob->InitializeBuffers();
    }

    // Blocks asked for after this are read from the file again, so patches made on disk become
    // visible.
    void Reopen() {
        FBlob->CloseFile();
        FBlob->OpenFile();
    }

    std::string Path(const std::string &Name, bool InMemory = false) {
        return InMemory ? "memory/" + Name : FFolder.File(Name);
    }

    // Borrows a block from the cache; the caller gives it back with PutBuffer. A failed call is
    // reported as a test failure but does not stop the test.
    TBlock *Get(int32_t Number) {
        TBuffer *buffer = nullptr;
        EXPECT_TRUE(FBlob->GetBuffer(nullptr, 0, Number, false, 0, buffer));
        return static_cast<TBlock *>(buffer);
    }

    // Writes Value as a chain of new blocks with its signature; returns the
    // first block.
    int32_t WriteChain(const Bytes &Value, int32_t Signature) {
        int32_t first = FBlob->GetNextFreeBlockNumber();
        TBlock *block = Get(first);
        block->SetSignature(Signature);
        // Signature and total length belong to the first block only; the blocks that follow keep 0
        // in both.
        block->SetTotalLength(static_cast<int32_t>(Value.size()));
        size_t written = 0;
        while (true) {
            // A value of 1100 bytes is split into 494, 494 and 112.
            int32_t chunk = static_cast<int32_t>(std::min<size_t>(Room, Value.size() - written));
            block->PutBlockData(0, chunk, Value.data() + written);
            written += size_t(chunk);
            // Checked after writing, so an empty value still gets one block, and a value of
            // exactly 988 bytes ends with its second block instead of adding an empty third.
            if (written == Value.size())
                break;
            // The next block is fetched while the current one is still held, because each needs
            // the number of the other.
            TBlock *next = Get(FBlob->GetNextFreeBlockNumber());
            block->SetNextNumber(next->Number());
            next->SetPrevNumber(block->Number());
            FBlob->PutBuffer(block);
            block = next;
        }
        FBlob->PutBuffer(block);
        return first;
    }

    // The header carries an update stamp that rises with a write after changes: it is 2 after
    // creating the file and saving once.
    void Save() {
        FBlob->FlushBuffers(false);
        FBlob->WriteHeader(false);
    }

    // Members are destroyed in reverse order, so the BLOB file goes before the data file and table
    // it refers to, and the folder and engine go last.
    TestEngineComponent FComponent;
    TempFolder FFolder;
    std::unique_ptr<TestTable> FTable;
    std::unique_ptr<TDataFile> FData;
    std::unique_ptr<TBlobFile> FBlob;
};

TEST_F(BlobFile, BlockDataStaysInsideTheBlock) {
    Create("", true);
    TBlock *block = Get(1);
    // Cleared so that the later check can only pass if PutBlockData itself marks the block as
    // changed.
    block->SetIsDirty(false);
    Bytes data = Pattern(Room + 1, 3);

    EXPECT_EQ(ErrorOf([&] { block->PutBlockData(0, Room + 1, data.data()); }), DUVUZO_INVALIDBLOBLEN);
    // Writing 50 bytes at offset 100 into an empty block makes its length 150, and the 100 bytes
    // before them must read as zeros.
    EXPECT_EQ(block->PutBlockData(100, 50, data.data()), 50);
    EXPECT_EQ(block->Length(), 150);
    EXPECT_EQ(block->Size(), 150);
    EXPECT_TRUE(block->IsDirty());

    Bytes out(Room, 0xEE);
    // Asking for all 494 bytes is allowed, but only the 150 that the block holds are returned.
    EXPECT_EQ(block->GetBlockData(0, Room, out.data()), 150);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), Bytes(100, 0));
    EXPECT_EQ(Bytes(out.begin() + 100, out.begin() + 150), Bytes(data.begin(), data.begin() + 50));
    EXPECT_EQ(ErrorOf([&] { block->GetBlockData(0, Room + 1, out.data()); }), DUVUZO_INVALIDBLOBLEN);

    // Data that would end past the block is refused before anything changes.
    for (auto [offset, length] : {std::pair{450, 50}, {Room, 1}, {-1, 10}, {0, -1}}) {
        // 450 + 50 ends at 500 and 494 + 1 at 495, both past the 494 bytes of room. The length of
        // 150 shows that the refused write left the block alone.
        EXPECT_EQ(ErrorOf([&] { block->PutBlockData(offset, length, data.data()); }), DUVUZO_INVALIDBLOBLEN)
            << offset << "+" << length;
        EXPECT_EQ(block->Length(), 150);
    }
    // The limit applies to the range asked for, not to what is stored: 484 + 150 ends at 634 and
    // is refused.
    EXPECT_EQ(ErrorOf([&] { block->GetBlockData(Room - 10, 150, out.data()); }), DUVUZO_INVALIDBLOBLEN);

    EXPECT_EQ(block->PutBlockData(0, Room, data.data()), Room) << "a whole block";
    block->TruncateBlockData(0);
    EXPECT_EQ(block->Length(), 0);
    EXPECT_EQ(block->GetBlockData(0, Room, out.data()), 0);
    // Writing only the last byte makes the length 494 again, which exposes the 493 bytes before
    // it.
    block->PutBlockData(Room - 1, 1, data.data());
    EXPECT_EQ(block->GetBlockData(0, Room, out.data()), Room);
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), Bytes(Room - 1, 0)) << "truncation zeroed the data";
    // A cut at 494 is refused even though the block is full and would lose nothing.
    EXPECT_EQ(ErrorOf([&] { block->TruncateBlockData(Room); }), DUVUZO_INVALIDBLOBLEN);
    EXPECT_EQ(ErrorOf([&] { block->TruncateBlockData(-1); }), DUVUZO_INVALIDBLOBLEN);

    block->SetIsDirty(false);
    // All four fields are already 0 in this block, so these calls must not mark it as changed.
    block->SetNextNumber(0);
    block->SetPrevNumber(0);
    block->SetSignature(0);
    block->SetTotalLength(0);
    EXPECT_FALSE(block->IsDirty()) << "setting a value it already has changes nothing";
    block->SetNextNumber(4);
    EXPECT_TRUE(block->IsDirty());
    FBlob->PutBuffer(block);
}

// Chains the engine writes, read by the format's tables alone, in clear and
// enciphered.
TEST_F(BlobFile, WrittenChainsReadBackByTheFormat) {
    for (std::string password : {"", "blob-key"}) {
        SCOPED_TRACE(password.empty() ? "clear" : "enciphered");
        Create(password);
        Bytes value = Pattern(1100, 9);
        EXPECT_EQ(WriteChain(value, 77), 1);
        // The first chain takes blocks 1 to 3, so the second one starts at 4.
        EXPECT_EQ(WriteChain(Pattern(10, 1), 78), 4);
        FBlob->SetNextFreeBlockNumber(4);
        Save();
        Bytes file = FileBytes(Path("memo.blb"));
        ASSERT_EQ(file.size(), 512u + 4 * BlockSize);

        // The header and each block are deciphered as separate runs, so one block can be read
        // without the others.
        auto run = [&](size_t Start, size_t Count) {
            Bytes bytes(file.begin() + long(Start), file.begin() + long(Start + Count));
            return password.empty() ? bytes : Decipher(password, bytes);
        };
        Bytes header = run(0, 512);
        unsigned char signature[16];
        // The header holds the MD5 digest of the signature text in the 16 bytes from offset 9,
        // which puts the next field at 25.
        MD5(reinterpret_cast<const unsigned char *>("WLMCOU_XWT"), 10, signature);
        EXPECT_EQ(Le32(header, 0), 2) << "created, then saved";
        EXPECT_EQ(header[8], 6);
        EXPECT_EQ(0, std::memcmp(header.data() + 9, signature, 16));
        EXPECT_EQ(Le32(header, 25), 4) << "next free block";
        // One past the last of the four blocks.
        EXPECT_EQ(Le32(header, 29), 5) << "next ending block";
        EXPECT_EQ(header[33], 1);
        EXPECT_EQ(Bytes(header.begin() + 34, header.end()), Bytes(478, 0));

        struct Stored {
            int32_t Prev, Next;
            uint16_t Length;
            int32_t Signature, Total;
        };
        // Expected links and lengths for the 1100 bytes: two full blocks and a third with 1100 -
        // 988 = 112. A 0 in Prev or Next marks the end of the chain on that side.
        const Stored blocks[] = {{0, 2, Room, 77, 1100}, {1, 3, Room, 0, 0}, {2, 0, 1100 - 2 * Room, 0, 0}};
        Bytes read;
        for (int n = 1; n <= 3; ++n) {
            Bytes block = run(512 + size_t(n - 1) * BlockSize, BlockSize);
            const Stored &s = blocks[n - 1];
            EXPECT_EQ(Le32(block, 0), s.Prev) << n;
            EXPECT_EQ(Le32(block, 4), s.Next) << n;
            EXPECT_EQ(Le16(block, 8), s.Length) << n;
            EXPECT_EQ(Le32(block, 10), s.Signature) << n;
            EXPECT_EQ(Le32(block, 14), s.Total) << n;
            // Only the stored length is taken from each block, so unused room at the end does not
            // get into the joined value.
            read.insert(read.end(), block.begin() + 18, block.begin() + 18 + Le16(block, 8));
        }
        EXPECT_EQ(read, value);
        if (!password.empty()) {
            std::string text(file.begin(), file.end());
            // A run of 40 plain bytes must not appear anywhere in the enciphered file.
            EXPECT_EQ(text.find(std::string(value.begin(), value.begin() + 40)), std::string::npos);
        }

        // And the engine reads its own blocks back.
        Reopen();
        TBlock *last = Get(3);
        Bytes tail(Room);
        EXPECT_EQ(last->GetBlockData(0, Room, tail.data()), 1100 - 2 * Room);
        EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 112), Bytes(value.end() - 112, value.end()));
        EXPECT_EQ(last->PrevNumber(), 2);
        FBlob->PutBuffer(last);
        // Create replaces the table first, so the objects that still refer to the old one have to
        // go before the next round, the BLOB file ahead of its data file.
        FBlob.reset();
        FData.reset();
    }
}

// A block whose stored length is larger than the block is refused, and the
// cache stays sound for every other block.
TEST_F(BlobFile, CorruptBlockIsRefused) {
    Create();
    WriteChain(Pattern(1100, 5), 1);
    Save();
    // Block 2 starts at 512 + 512 = 1024, and its length field is 8 bytes in. The patch stores
    // 495, one more than fits, with the low byte first.
    PatchFile(Path("memo.blb"), 512 + BlockSize + 8, {uint8_t((Room + 1) & 0xFF), uint8_t((Room + 1) >> 8)});
    Reopen();
    // The second round shows that the failed read did not leave block 2 in the cache, where it
    // would be handed out without being checked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        TBuffer *buffer = nullptr;
        EXPECT_EQ(ErrorOf([&] { FBlob->GetBuffer(nullptr, 0, 2, false, 0, buffer); }), DUVUZO_MEMOCORRUPT);
        EXPECT_EQ(buffer, nullptr);
        for (int32_t n : {1, 3}) {
            TBlock *block = Get(n);
            EXPECT_EQ(block->Number(), n);
            FBlob->PutBuffer(block);
        }
    }
    // Just blocks 1 and 3 are cached.
    EXPECT_EQ(FBlob->BufferCount(), 2u);
}

// Value overwrites the header bytes from Offset on. An Error of 0 means that the file must open.
struct OpenCase {
    const char *Name;
    size_t Offset;
    Bytes Value;
    uint16_t Error;
};

TEST_F(BlobFile, OpenChecksVersionSignatureAndBlockSize) {
    Create();
    Save();
    FBlob->CloseFile();
    Bytes good = FileBytes(Path("memo.blb"));
    // Version 6 at offset 8 is the one accepted. Offset 20 lies inside the digest, which spans 9
    // to 24, so a single changed byte there is enough to refuse the file.
    const OpenCase cases[] = {
        {"an older version", 8, {5}, DUVUZO_OLDVERSION},
        {"a version from the future", 8, {7}, DUVUZO_BADSIGNATURE},
        {"a foreign signature", 20, {0x01}, DUVUZO_BADSIGNATURE},
        {"a sound header", 0, {}, 0},
    };
    for (const OpenCase &c : cases) {
        Bytes bytes = good;
        std::copy(c.Value.begin(), c.Value.end(), bytes.begin() + long(c.Offset));
        testing::WriteFile(Path("case.blb"), bytes);
        TBlobFile blob(*FTable, *FData);
        blob.SetFileName(Path("case.blb"));
        EXPECT_EQ(ErrorOf([&] { blob.OpenFile(); }), c.Error) << c.Name;
        EXPECT_EQ(blob.IsOpen(), c.Error == 0) << c.Name;
    }

    // A data header that gives no usable block size leaves the file closed.
    FData->UpdateHeader(0, 0, 0, false, {}, "", 1024, 0, 0);
    TBlobFile blob(*FTable, *FData);
    blob.SetFileName(Path("memo.blb"));
    EXPECT_EQ(ErrorOf([&] { blob.OpenFile(); }), DUVUZO_HEADERCORRUPT);
    EXPECT_FALSE(blob.IsOpen());
    blob.SetFileName(Path("missing.blb"));
    // The data header is still the unusable one from above, so the absent file must be noticed
    // before the block size is.
    EXPECT_EQ(ErrorOf([&] { blob.OpenFile(); }), DUVUZO_OSENOENT);
}

TEST_F(BlobFile, CheckHeaderWantsAFreeBlockOfTheFile) {
    Create();
    EXPECT_EQ(ErrorOf([&] { FBlob->CheckHeader(); }), 0);
    FBlob->SetNextFreeBlockNumber(1);
    EXPECT_EQ(ErrorOf([&] { FBlob->CheckHeader(); }), DUVUZO_HEADERCORRUPT) << "no blocks yet";
    FBlob->SetNextFreeBlockNumber(0);
    // 600 bytes take two blocks, 494 + 106. The free block pointer may then be 0, for none, or 1
    // or 2, while 3 lies past the end.
    WriteChain(Pattern(600, 1), 1);
    for (auto [free, error] :
         {std::pair{0, 0}, {1, 0}, {2, 0}, {3, DUVUZO_HEADERCORRUPT}, {-1, DUVUZO_HEADERCORRUPT}}) {
        FBlob->SetNextFreeBlockNumber(free);
        EXPECT_EQ(ErrorOf([&] { FBlob->CheckHeader(); }), error) << free;
    }
}

// Blocks may have a fraction, which leaves a part block at the end of the file. Verify and Fix
// list the messages expected when only reporting and when repairing.
struct RepairCase {
    const char *Name;
    double Blocks;
    int32_t NextEnding, NextFree;
    std::vector<std::string> Verify, Fix;
};

TEST_F(BlobFile, RepairHeaderReportsAndFixes) {
    // The ending number must be one more than the count of whole blocks. In the last case 1.5
    // blocks leave one whole block, so the ending number should be 2, not 9, and free block 2 lies
    // past the end.
    const RepairCase cases[] = {
        {"a sound header", 2, 3, 0, {}, {}},
        {"two and a half blocks",
         2.5,
         3,
         0,
         {"BLOB blocks not aligned on even block size boundaries"},
         {"BLOB blocks not aligned on even block size boundaries, error fixed"}},
        {"blocks miscounted",
         2,
         7,
         0,
         {"Physical BLOB block count not correct"},
         {"Physical BLOB block count not correct, error fixed"}},
        {"a free block past the file",
         2,
         3,
         3,
         {"Invalid free BLOB block pointer in header"},
         {"Invalid free BLOB block pointer in header, error fixed"}},
        {"a negative free block",
         2,
         3,
         -4,
         {"Invalid free BLOB block pointer in header"},
         {"Invalid free BLOB block pointer in header, error fixed"}},
        {"everything at once",
         1.5,
         9,
         2,
         {"BLOB blocks not aligned on even block size boundaries", "Physical BLOB block count not correct",
          "Invalid free BLOB block pointer in header"},
         {"BLOB blocks not aligned on even block size boundaries, error fixed",
          "Physical BLOB block count not correct, error fixed",
          "Invalid free BLOB block pointer in header, error fixed"}},
    };
    Create();
    Save();
    FBlob->CloseFile();
    Bytes header = FileBytes(Path("memo.blb"));
    for (const RepairCase &c : cases) {
        SCOPED_TRACE(c.Name);
        for (bool verify : {true, false}) {
            Bytes bytes = header;
            // 2.5 blocks give a file of 512 + 1280 = 1792 bytes; the repair brings it down to
            // 1536.
            bytes.resize(512 + size_t(c.Blocks * BlockSize), 0);
            std::copy_n(LeBytes32(c.NextFree).begin(), 4, bytes.begin() + 25);
            std::copy_n(LeBytes32(c.NextEnding).begin(), 4, bytes.begin() + 29);
            bytes[8] = 6;
            testing::WriteFile(Path("repair.blb"), bytes);
            TBlobFile blob(*FTable, *FData);
            blob.SetFileName(Path("repair.blb"));
            blob.OpenFile();
            LogCursor log;
            // The result tells whether the header was sound when the call began, so it is false
            // for a faulty header even when the faults are repaired.
            EXPECT_EQ(blob.RepairHeader(&log, verify), c.Verify.empty());
            EXPECT_EQ(log.Messages, verify ? c.Verify : c.Fix);
            if (verify)
                continue;
            size_t whole = size_t(c.Blocks);
            // A part block is cut off at the write-back.
            EXPECT_EQ(blob.CutPending(), double(whole) != c.Blocks);
            blob.MakePendingCut();
            EXPECT_EQ(FileBytes(Path("repair.blb")).size(), 512 + whole * BlockSize);
            EXPECT_EQ(blob.Header().NextEndingBlock, int32_t(whole) + 1);
            EXPECT_EQ(ErrorOf([&] { blob.CheckHeader(); }), 0);
            // This holds for the sound header too, which the repair pass also leaves marked as
            // changed.
            EXPECT_TRUE(blob.IsDirty());
        }
    }
}

TEST_F(BlobFile, ClearHeaderAndStamps) {
    Create();
    WriteChain(Pattern(1100, 2), 3);
    Save();
    int32_t stamp = FBlob->GetLastUpdateStamp();
    // Nothing changed since Save, so the header is not written and the stamp on disk stays the
    // same.
    EXPECT_FALSE(FBlob->WriteHeader(false));
    EXPECT_EQ(Le32(FileBytes(Path("memo.blb")), 0), stamp);
    // A stamp on disk that differs from the one in memory is how changes made by another user of
    // the file are noticed.
    PatchFile(Path("memo.blb"), 0, LeBytes32(stamp + 5));
    EXPECT_TRUE(FBlob->CheckForChanges());
    FBlob->ClearHeader();
    EXPECT_TRUE(FBlob->CutPending()) << "the blocks go at the write-back";
    EXPECT_TRUE(FBlob->MakePendingCut());
    EXPECT_EQ(FileBytes(Path("memo.blb")).size(), 512u);
    EXPECT_EQ(FBlob->Header().UpdateStamp, 0);
    EXPECT_EQ(FBlob->Header().NextEndingBlock, 1);
    // Numbering starts over at 1, as in a new file.
    EXPECT_EQ(FBlob->GetNextFreeBlockNumber(), 1);
    EXPECT_TRUE(FBlob->IsDirty());
}

} // namespace
} // namespace engine
