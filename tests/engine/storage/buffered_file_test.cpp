#include "engine/storage/buffered_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_layer.h"
#include "engine_fixture.h"
#include "faulty_file.h"

namespace engine {
namespace {

using testing::ErrorOf;
using testing::FaultyMemoryFile;
using testing::TempFolder;
using testing::TestEngineComponent;

class TestTable : public TCacheTable {
public:
    explicit TestTable(TDataEngine &Engine) : FEngine(Engine) {}
    TDataEngine &DataEngine() override { return FEngine; }
    std::string TableName() override { return "blocks"; }
    std::string ProperDataDirectoryName() override { return "testdb"; }
    bool StrictChangeDetection() override { return Strict; }
    bool ForceBufferFlush() override { return false; }
    bool InTransaction() override { return Transaction; }
    bool WrittenTo() override { return Written; }
    void SetWrittenTo(bool Value) override { Written = Value; }

    bool Strict = false;
    bool Transaction = false;
    bool Written = false;

private:
    TDataEngine &FEngine;
};

class FakeCursor : public TCacheCursor {
public:
    bool ReadLockTableNoRefresh() override {
        ++LockCalls;
        return ReportChange;
    }
    int32_t GetReadAheadCount(int32_t ReadAheadBuffers, uint8_t) override {
        return std::min(ReadAhead, ReadAheadBuffers);
    }
    int32_t GetBlobReadAheadCount(int32_t ReadAheadBuffers) override { return std::min(ReadAhead, ReadAheadBuffers); }
    void DoLog(const std::string &) override {}

    bool ReportChange = false;
    int32_t ReadAhead = 1;
    int LockCalls = 0;
};

// A small file kind: a 512-byte header that starts with a signature and
// keeps the next ending block number, then blocks of BlockSize bytes.
class TestBlockFile : public TBufferedFile {
public:
    static constexpr int32_t BlockSize = 64;
    static constexpr char Signature[8] = {'Q', 'V', 'B', 'L', 'O', 'C', 'K', 'S'};

    TestBlockFile(TestTable &Table, int32_t Buffers) : TBufferedFile(Table), FMaxBuffers(Buffers) {}
    ~TestBlockFile() override { CloseFile(); }

    std::unique_ptr<TBuffer> CreateBuffer() override { return std::make_unique<TBuffer>(*this); }
    [[noreturn]] void RaiseCorruptError() override { RaiseFileError(DUVUZO_FILECORRUPT); }
    void CheckFileLimits() override {
        if (GetIOBlocksUsed() >= MaxBlocks)
            RaiseFileError(DUVUZO_TABLEFULL);
    }
    void IncIOBlocksUsed() override {
        ++FNextEndingBlock;
        FHeaderDirty = true;
    }
    int32_t GetMaxBuffers() override { return FMaxBuffers; }
    int32_t GetDefaultReadAheadBuffers() override { return std::max(FMaxBuffers / 2, 1); }
    int32_t GetIOBlockSize() override { return BlockSize; }
    int32_t GetBufferSize() override { return BlockSize; }
    int64_t GetHeaderSize() override { return 512; }
    int32_t GetIOBlocksUsed() override { return FNextEndingBlock - 1; }
    // As every kind does: the header counts no block, the cut follows it.
    void ClearHeader() override {
        TBufferedFile::ClearHeader();
        FNextEndingBlock = 1;
        FHeaderDirty = true;
    }
    int32_t GetLastUpdateStamp() override { return FUpdateStamp; }
    int32_t GetMRUBuffers() override { return 4; }
    int32_t GetBufferExpand() override { return 64; }
    int32_t GetBlocksPerFrame() override { return Packing; }
    void GetScatteredReadAhead(TCacheCursor *, int32_t Count, uint8_t, std::vector<int32_t> &Numbers) override {
        for (int32_t number : Scattered)
            if (static_cast<int32_t>(Numbers.size()) < Count)
                Numbers.push_back(number);
    }
    int32_t GetReadAheadCount(TCacheCursor *DataCursor, uint8_t Direction) override {
        return DataCursor != nullptr ? DataCursor->GetReadAheadCount(ReadAheadBuffers(), Direction) : 1;
    }
    void ReadHeader() override {
        uint8_t header[512];
        TFileSectionGuard section(*this);
        Seek(0, 0);
        Read(header, 512, false);
        std::memcpy(&FNextEndingBlock, header + 8, 4);
        std::memcpy(&FUpdateStamp, header + 12, 4);
        FHeaderDirty = false;
    }
    bool WriteHeader(bool ForceHeader) override {
        if (!ForceHeader && !FHeaderDirty)
            return false;
        uint8_t header[512] = {};
        ++FUpdateStamp;
        std::memcpy(header, Signature, 8);
        std::memcpy(header + 8, &FNextEndingBlock, 4);
        std::memcpy(header + 12, &FUpdateStamp, 4);
        TFileSectionGuard section(*this);
        Seek(0, 0);
        Write(header, 512);
        FHeaderDirty = false;
        return true;
    }
    void UpdateHeaderStamp() override { ++FUpdateStamp; }
    void CheckHeader() override {
        char signature[8];
        TFileSectionGuard section(*this);
        Seek(0, 0);
        Read(signature, 8, false);
        if (std::memcmp(signature, Signature, 8) != 0)
            RaiseFileError(DUVUZO_HEADERCORRUPT);
    }
    bool RepairHeader(TCacheCursor *, bool) override { return true; }
    bool CheckForChanges() override {
        int32_t stamp = FUpdateStamp;
        ReadHeader();
        return stamp != FUpdateStamp;
    }

    void SetMaxBuffers(int32_t Value) { FMaxBuffers = Value; }
    int32_t MaxBlocks = 1 << 20;
    // Blocks the cache packs to a frame.
    int32_t Packing = 1;
    // What a miss of a walk reads ahead past the cache.
    std::vector<int32_t> Scattered;

private:
    int32_t FMaxBuffers;
    int32_t FNextEndingBlock = 1;
    int32_t FUpdateStamp = 0;
    bool FHeaderDirty = false;
};

uint8_t BlockByte(int32_t Number, int Generation, int Offset) {
    return static_cast<uint8_t>(Number * 31 + Generation * 7 + Offset);
}

class BufferedFile : public ::testing::Test {
protected:
    // A new file of Name with Blocks written blocks, opened through a cache
    // of Buffers buffers.
    std::unique_ptr<TestBlockFile> MakeFile(const std::string &Name, bool Memory, int32_t Blocks, int32_t Buffers,
                                            int32_t Packing = 1) {
        auto file = std::make_unique<TestBlockFile>(FTable, Buffers);
        file->Packing = Packing;
        file->SetFileName(Name);
        file->SetInMemory(Memory);
        file->CreateFile();
        file->InitializeBuffers();
        for (int32_t n = 1; n <= Blocks; ++n) {
            TBuffer *buffer = nullptr;
            file->GetBuffer(nullptr, 0, n, false, 0, buffer);
            for (int i = 0; i < TestBlockFile::BlockSize; ++i)
                buffer->Buffer()[i] = BlockByte(n, 0, i);
            buffer->SetIsDirty(true);
            file->PutBuffer(buffer);
        }
        file->FlushBuffers(false);
        file->WriteHeader(true);
        return file;
    }
    // The stored bytes of block Number, read past the cache.
    std::vector<uint8_t> OnDisk(TestBlockFile &File, int32_t Number) {
        std::vector<uint8_t> bytes(TestBlockFile::BlockSize);
        File.Seek(512 + int64_t(Number - 1) * TestBlockFile::BlockSize, 0);
        File.Read(bytes.data(), TestBlockFile::BlockSize, false);
        return bytes;
    }
    void Overwrite(TestBlockFile &File, int32_t Number, int Generation) {
        std::vector<uint8_t> bytes(TestBlockFile::BlockSize);
        for (int i = 0; i < TestBlockFile::BlockSize; ++i)
            bytes[static_cast<size_t>(i)] = BlockByte(Number, Generation, i);
        File.Seek(512 + int64_t(Number - 1) * TestBlockFile::BlockSize, 0);
        File.Write(bytes.data(), TestBlockFile::BlockSize);
    }
    TBuffer *Get(TestBlockFile &File, int32_t Number, uint8_t Direction = 0, TCacheCursor *Cursor = nullptr) {
        TBuffer *buffer = nullptr;
        EXPECT_TRUE(File.GetBuffer(Cursor, 0, Number, Direction != 0, Direction, buffer));
        return buffer;
    }
    std::vector<int32_t> Cached(TestBlockFile &File) {
        std::vector<int32_t> numbers;
        for (TBuffer *b = File.FirstBuffer(); b != nullptr; b = b->NextBuffer())
            numbers.push_back(b->Number());
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    TestEngineComponent FComponent;
    TestTable FTable{FComponent.Engine()};
    TempFolder FFolder;
};

// Thousands of random fetches, changes, appends and flushes over a cache of a
// few buffers, checked against a plain copy of every block kept aside.
TEST_F(BufferedFile, RandomUseAgreesWithAPlainModel) {
    for (auto [memory, packing] : {std::pair{true, 1}, {false, 1}, {true, 4}, {false, 3}}) {
        SCOPED_TRACE(std::string(memory ? "memory" : "physical") + ", packing " + std::to_string(packing));
        std::string name = (memory ? "memory/random" : FFolder.File("random")) + std::to_string(packing) + ".blk";
        // Held exclusively, as a table with blocks appended in the cache
        // that its read-ahead may pass over before they are written.
        auto file = MakeFile(name, memory, 0, 5 * packing, packing);
        file->SetExclusive(true);
        FTable.Written = true;
        std::vector<std::vector<uint8_t>> model;
        std::mt19937 random(memory ? 11 : 12);
        FakeCursor cursor;
        for (int step = 0; step < 4000; ++step) {
            int action = static_cast<int>(random() % 10);
            int32_t used = file->IOBlocksUsed();
            if (action == 0 || used == 0) {
                TBuffer *buffer = Get(*file, used + 1);
                ASSERT_NE(buffer, nullptr);
                std::vector<uint8_t> bytes(TestBlockFile::BlockSize);
                for (auto &b : bytes)
                    b = static_cast<uint8_t>(random());
                buffer->CopyBuffer(bytes.data());
                model.push_back(bytes);
                file->PutBuffer(buffer);
            } else if (action == 1) {
                file->FlushBuffers(false);
            } else {
                int32_t number = static_cast<int32_t>(random() % static_cast<unsigned>(used)) + 1;
                cursor.ReadAhead = static_cast<int32_t>(random() % 6) + 1;
                uint8_t direction = static_cast<uint8_t>(random() % 3);
                TBuffer *buffer = Get(*file, number, direction, &cursor);
                ASSERT_NE(buffer, nullptr);
                auto &expect = model[static_cast<size_t>(number - 1)];
                ASSERT_EQ(0, std::memcmp(buffer->Buffer(), expect.data(), expect.size())) << "block " << number;
                if (action >= 6) {
                    size_t at = random() % expect.size();
                    expect[at] = static_cast<uint8_t>(random());
                    buffer->Buffer()[at] = expect[at];
                    buffer->SetIsDirty(true);
                }
                file->PutBuffer(buffer);
            }
            ASSERT_LE(file->BufferCount(), static_cast<size_t>(file->BufferCapacity()));
        }
        file->FlushBuffers(false);
        file->WriteHeader(true);
        EXPECT_GT(file->CacheMisses(), 100);
        for (size_t n = 1; n <= model.size(); ++n)
            ASSERT_EQ(OnDisk(*file, static_cast<int32_t>(n)), model[n - 1]) << "block " << n;
        EXPECT_EQ(file->GetSize(), 512 + int64_t(model.size()) * TestBlockFile::BlockSize);
    }
}

TEST_F(BufferedFile, AFailedFlushKeepsTheBlocksDirtyAndARetryWritesThem) {
    for (auto [fault, packing] : {std::pair{FaultyMemoryFile::Fault::ShortWrite, 1},
                                  {FaultyMemoryFile::Fault::NoSpace, 1},
                                  {FaultyMemoryFile::Fault::ShortWrite, 4}}) {
        SCOPED_TRACE("packing " + std::to_string(packing));
        auto base = testing::InstallFaultyFile(FComponent.Engine(), "memory/faulty.blk");
        auto file = MakeFile("memory/faulty.blk", true, 6, 16, packing);
        for (int32_t n : {2, 3, 4, 6}) {
            TBuffer *buffer = Get(*file, n);
            buffer->Buffer()[0] = 0xEE;
            buffer->SetIsDirty(true);
            file->PutBuffer(buffer);
        }
        base->FailWrites(fault, 1);
        EDUVUZOEngineError error(0);
        try {
            file->FlushBuffers(false);
        } catch (const EDUVUZOEngineError &e) {
            error = e;
        }
        EXPECT_EQ(error.ErrorCode(), DUVUZO_WRITEERR);
        EXPECT_EQ(error.ErrorTableName(), "blocks");
        EXPECT_EQ(error.ErrorDatabaseName(), "testdb");
        // The failed run (2 to 4) is still dirty, and so is the run not yet tried.
        for (int32_t n : {2, 3, 4, 6}) {
            TBuffer *buffer = Get(*file, n);
            EXPECT_TRUE(buffer->IsDirty()) << n;
            file->PutBuffer(buffer);
        }
        EXPECT_TRUE(file->FlushBuffers(false));
        for (int32_t n : {2, 3, 4, 6})
            EXPECT_EQ(OnDisk(*file, n)[0], 0xEE) << n;
        EXPECT_EQ(OnDisk(*file, 5)[0], BlockByte(5, 0, 0));
        EXPECT_FALSE(file->FlushBuffers(false));
        file->CloseFile();
        DeleteFile(FComponent.Engine(), "memory/faulty.blk", true);
    }
}

// Packed blocks are read a frame at a time but written one by one: a clean
// block whose cached bytes differ from the file's (as a record's original
// number does) is never written because its neighbour is dirty.
TEST_F(BufferedFile, PackedBlocksWriteOnlyWhatIsDirty) {
    auto file = MakeFile(FFolder.File("packed.blk"), false, 8, 16, 4);
    file->FreeBuffers();
    const int32_t reads = file->Reads();
    TBuffer *second = Get(*file, 2);
    second->Buffer()[0] = 0x11;
    TBuffer *third = Get(*file, 3);
    EXPECT_EQ(file->Reads(), reads + 1) << "the frame came in one read";
    EXPECT_EQ(third->Buffer()[5], BlockByte(3, 0, 5));
    third->Buffer()[0] = 0x33;
    third->SetIsDirty(true);
    EXPECT_FALSE(second->IsDirty());
    file->PutBuffer(second);
    file->PutBuffer(third);
    EXPECT_EQ(file->DirtyBlockNumbers(), std::vector<int32_t>{3});
    EXPECT_TRUE(file->FlushBuffers(false));
    EXPECT_EQ(OnDisk(*file, 2)[0], BlockByte(2, 0, 0));
    EXPECT_EQ(OnDisk(*file, 3)[0], 0x33);
    EXPECT_EQ(OnDisk(*file, 4)[0], BlockByte(4, 0, 0));
    EXPECT_TRUE(file->DirtyBlockNumbers().empty());
    // A block held twice is one view, released by its last holder.
    TBuffer *a = Get(*file, 6);
    TBuffer *b = Get(*file, 6);
    EXPECT_EQ(a, b);
    file->PutBuffer(a);
    b->Buffer()[1] = 0x66;
    b->SetIsDirty(true);
    file->PutBuffer(b);
    EXPECT_TRUE(file->FlushBuffers(false));
    EXPECT_EQ(OnDisk(*file, 6)[1], 0x66);
}

TEST_F(BufferedFile, NewBlocksAtTheEndLiveInTheCacheFirst) {
    auto file = MakeFile("memory/new.blk", true, 3, 8);
    int32_t hits = file->CacheHits();
    TBuffer *fourth = Get(*file, 4);
    EXPECT_EQ(fourth->Number(), 4);
    EXPECT_TRUE(std::all_of(fourth->Buffer(), fourth->Buffer() + fourth->Size(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(file->IOBlocksUsed(), 4);
    EXPECT_EQ(file->CacheHits(), hits + 1);
    EXPECT_EQ(file->GetFileSize(), 512 + 4 * 64);
    EXPECT_EQ(file->GetSize(), 512 + 3 * 64); // not written yet
    TBuffer *fifth = Get(*file, 5);
    EXPECT_EQ(fifth->Number(), 5);
    file->PutBuffer(fourth);
    file->PutBuffer(fifth);

    file->MaxBlocks = 5;
    EXPECT_EQ(ErrorOf([&] { Get(*file, 6); }), DUVUZO_TABLEFULL);
    EXPECT_EQ(file->IOBlocksUsed(), 5);
    for (int32_t bad : {0, -1, 7})
        EXPECT_EQ(ErrorOf([&] {
                      TBuffer *b = nullptr;
                      file->GetBuffer(nullptr, 0, bad, false, 0, b);
                  }),
                  DUVUZO_FILECORRUPT);
}

TEST_F(BufferedFile, ReadAheadStaysInsideTheBlocks) {
    auto file = MakeFile("memory/ahead.blk", true, 10, 8);
    FakeCursor cursor;
    cursor.ReadAhead = 4;
    struct Case {
        int32_t Number;
        uint8_t Direction;
        std::vector<int32_t> Cached;
    };
    const Case cases[] = {
        {8, 1, {8, 9, 10}},                                         // forward near the end
        {3, 1, {3, 4, 5, 6}}, {6, 2, {3, 4, 5, 6}}, {2, 2, {1, 2}}, // backward near the start: never into the header
        {1, 2, {1}},          {5, 0, {5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Number) + "/" + std::to_string(c.Direction));
        file->FreeBuffers();
        int32_t reads = file->Reads();
        int64_t bytes = file->TotalReads();
        TBuffer *buffer = Get(*file, c.Number, c.Direction, &cursor);
        file->PutBuffer(buffer);
        EXPECT_EQ(file->Reads(), reads + 1);
        EXPECT_EQ(file->TotalReads() - bytes, int64_t(c.Cached.size()) * 64);
        EXPECT_EQ(Cached(*file), c.Cached);
        EXPECT_EQ(file->FirstBuffer(), buffer);
        for (TBuffer *b = file->FirstBuffer(); b != nullptr; b = b->NextBuffer())
            EXPECT_EQ(b->Buffer()[5], BlockByte(b->Number(), 0, 5)) << b->Number();
    }
}

TEST_F(BufferedFile, ReadAheadRefreshesOnlyCleanUnusedBlocks) {
    auto file = MakeFile("memory/refresh.blk", true, 6, 8);
    file->FreeBuffers();
    TBuffer *dirty = Get(*file, 3);
    dirty->Buffer()[0] = 0xAA;
    dirty->SetIsDirty(true);
    file->PutBuffer(dirty);
    TBuffer *held = Get(*file, 4);
    file->PutBuffer(Get(*file, 5));
    for (int32_t n : {3, 4, 5})
        Overwrite(*file, n, 1); // another writer changed them

    FakeCursor cursor;
    cursor.ReadAhead = 4;
    file->PutBuffer(Get(*file, 2, 1, &cursor));
    EXPECT_EQ(Get(*file, 3)->Buffer()[0], 0xAA);
    EXPECT_EQ(held->Buffer()[0], BlockByte(4, 0, 0));
    EXPECT_EQ(Get(*file, 5)->Buffer()[0], BlockByte(5, 1, 0));
}

// A reader that kept a copy of a block trusts it while the block's content
// stamp is the one it copied at: every way the block's bytes can change must
// give it a new stamp, and a plain fetch must not.
TEST_F(BufferedFile, AContentStampChangesWithEveryChangeOfTheBytes) {
    auto file = MakeFile("memory/stamps.blk", true, 6, 4);
    file->FreeBuffers();
    auto stampOf = [&](int32_t Number) {
        TBuffer *buffer = Get(*file, Number);
        const uint64_t stamp = buffer->ContentStamp();
        file->PutBuffer(buffer);
        return stamp;
    };
    std::vector<uint64_t> seen;
    auto expectNew = [&](uint64_t Stamp) {
        EXPECT_NE(Stamp, 0u);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), Stamp), 0);
        seen.push_back(Stamp);
    };
    expectNew(stampOf(2));
    // Fetched again, unchanged.
    EXPECT_EQ(stampOf(2), seen.back());

    // Marked dirty after a write through its bytes.
    TBuffer *buffer = Get(*file, 2);
    buffer->Buffer()[0] = 0x11;
    buffer->SetIsDirty(true);
    file->PutBuffer(buffer);
    expectNew(stampOf(2));
    // Already dirty, written through its bytes alone: the release says so.
    buffer = Get(*file, 2);
    buffer->Buffer()[1] = 0x22;
    file->PutBuffer(buffer);
    expectNew(stampOf(2));
    // Still dirty, read and put back as unchanged: the stamp stands, and
    // the next holder that may have written gives a new one.
    buffer = Get(*file, 2);
    const uint64_t read = buffer->ContentStamp();
    file->PutUnchangedBuffer(buffer);
    buffer = Get(*file, 2);
    EXPECT_EQ(buffer->ContentStamp(), read);
    file->PutBuffer(buffer);
    expectNew(stampOf(2));
    // Written back: the file's image and the block may differ in form.
    file->FlushBuffers(false);
    expectNew(stampOf(2));

    // Changed in an undo scope that is rolled back.
    file->StartUndo();
    buffer = Get(*file, 2);
    buffer->Buffer()[2] = 0x33;
    buffer->SetIsDirty(true);
    file->PutBuffer(buffer);
    expectNew(stampOf(2));
    file->RollbackUndo();
    expectNew(stampOf(2));
    buffer = Get(*file, 2);
    EXPECT_EQ(buffer->Buffer()[2], BlockByte(2, 0, 2));
    file->PutBuffer(buffer);
    file->FlushBuffers(false);
    expectNew(stampOf(2));

    // Refreshed by a read-ahead after another writer changed the file.
    Overwrite(*file, 2, 1);
    FakeCursor cursor;
    cursor.ReadAhead = 3;
    file->PutBuffer(Get(*file, 1, 1, &cursor));
    expectNew(stampOf(2));

    // Pushed out by other blocks and read again; the cache dropped whole.
    for (int32_t n : {3, 4, 5, 6})
        file->PutBuffer(Get(*file, n));
    expectNew(stampOf(2));
    file->FreeBuffers();
    expectNew(stampOf(2));
}

TEST_F(BufferedFile, AChangeOfAnotherProcessRestartsTheFetch) {
    auto file = MakeFile("memory/change.blk", true, 4, 8);
    file->FreeBuffers();
    FakeCursor cursor;
    cursor.ReportChange = true;
    TBuffer *buffer = reinterpret_cast<TBuffer *>(1);
    EXPECT_FALSE(file->GetBuffer(&cursor, 0, 2, false, 0, buffer));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(cursor.LockCalls, 1);
    // Under strict change detection the cursor checked before: no lock asked.
    FTable.Strict = true;
    EXPECT_TRUE(file->GetBuffer(&cursor, 0, 2, false, 0, buffer));
    EXPECT_EQ(cursor.LockCalls, 1);
    file->PutBuffer(buffer);
    // A hit asks nothing.
    FTable.Strict = false;
    EXPECT_TRUE(file->GetBuffer(&cursor, 0, 2, false, 0, buffer));
    EXPECT_EQ(cursor.LockCalls, 1);
    file->PutBuffer(buffer);
}

TEST_F(BufferedFile, WriteBackCoalescesRuns) {
    auto file = MakeFile("memory/runs.blk", true, 10, 16);
    int32_t writes = file->Writes();
    EXPECT_FALSE(file->FlushBuffers(false));
    EXPECT_EQ(file->Writes(), writes);
    for (int32_t n : {9, 3, 5, 4}) {
        TBuffer *buffer = Get(*file, n);
        buffer->Buffer()[1] = 0x77;
        buffer->SetIsDirty(true);
        file->PutBuffer(buffer);
    }
    EXPECT_TRUE(file->FlushBuffers(false));
    EXPECT_EQ(file->Writes(), writes + 2);
    for (int32_t n : {3, 4, 5, 9})
        EXPECT_EQ(OnDisk(*file, n)[1], 0x77);
    EXPECT_EQ(OnDisk(*file, 6)[1], BlockByte(6, 0, 1));

    TBuffer *held = Get(*file, 7);
    held->SetIsDirty(true);
    EXPECT_FALSE(file->FlushBuffers(true)); // an internal flush passes it over
    EXPECT_EQ(ErrorOf([&] { file->FlushBuffers(false); }), DUVUZO_FILECORRUPT);
    file->PutBuffer(held);
}

// A file kind of large blocks, for runs longer than one write may carry.
class LargeBlockFile : public TestBlockFile {
public:
    static constexpr int32_t LargeBlockSize = 65536;
    using TestBlockFile::TestBlockFile;
    int32_t GetIOBlockSize() override { return LargeBlockSize; }
    int32_t GetBufferSize() override { return LargeBlockSize; }
};

// A run of dirty blocks longer than a single transfer can take (a large
// transaction's commit) is written in pieces, every block at its place.
TEST_F(BufferedFile, LongRunsAreWrittenWhole) {
    LargeBlockFile file(FTable, 4);
    file.SetFileName("memory/long.blk");
    file.SetInMemory(true);
    file.CreateFile();
    file.InitializeBuffers();
    FTable.Transaction = true;  // every block stays cached until the flush
    const int32_t blocks = 300; // 19,660,800 bytes in one run
    for (int32_t n = 1; n <= blocks; ++n) {
        TBuffer *b = nullptr;
        ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, 0, b));
        std::memset(b->Buffer(), n & 0xFF, LargeBlockFile::LargeBlockSize);
        b->Buffer()[LargeBlockFile::LargeBlockSize - 1] = static_cast<uint8_t>(n >> 8);
        b->SetIsDirty(true);
        file.PutBuffer(b);
    }
    FTable.Transaction = false;
    ASSERT_TRUE(file.FlushBuffers(false));
    EXPECT_GT(file.Writes(), 1);
    EXPECT_EQ(file.GetSize(), 512 + int64_t(blocks) * LargeBlockFile::LargeBlockSize);
    std::vector<uint8_t> block(LargeBlockFile::LargeBlockSize);
    for (int32_t n = 1; n <= blocks; ++n) {
        file.Seek(512 + int64_t(n - 1) * LargeBlockFile::LargeBlockSize, 0);
        file.Read(block.data(), LargeBlockFile::LargeBlockSize, false);
        ASSERT_EQ(block[0], n & 0xFF) << n;
        ASSERT_EQ(block[LargeBlockFile::LargeBlockSize - 2], n & 0xFF) << n;
        ASSERT_EQ(block[LargeBlockFile::LargeBlockSize - 1], n >> 8) << n;
    }
    for (TBuffer *b = file.FirstBuffer(); b != nullptr; b = b->NextBuffer())
        EXPECT_FALSE(b->IsDirty());
}

// The data writes made to files on disk while it lives, in order.
class WriteLog : public TOsChangeRecorder {
public:
    WriteLog() { SetOsChangeRecorder(this); }
    ~WriteLog() override { SetOsChangeRecorder(nullptr); }
    void Writing(TOsFileHandle, int64_t Offset, int64_t Count) override {
        if (Count > 0)
            Writes.emplace_back(Offset, Offset + Count);
    }
    void Creating(const std::string &) override {}
    void Deleting(const std::string &) override {}
    void Renaming(const std::string &, const std::string &) override {}
    void Synced(TOsFileHandle) override {}
    void FolderSynced(const std::string &) override {}

    std::vector<std::pair<int64_t, int64_t>> Writes; // from, to
};

int ChangesToFailAt = 0;
int ChangesAsked = 0;
bool FailTheChosenChange() {
    return ++ChangesAsked == ChangesToFailAt;
}

// A long run of blocks goes out in writes of at most 4 MiB, and two writes
// meet only at a multiple of 2 MiB of the file: each whole 2 MiB of the run
// is filled by one write, which the page cache can keep as one large page.
// The cut falls inside a block (the blocks start 512 bytes after a 2 MiB
// offset), which both writes carry a part of; when the second write fails,
// that block stays dirty with the others it carried, and the retry writes
// it whole. A later flush of blocks with gaps keeps to the same cuts.
TEST_F(BufferedFile, LongRunsAreCutAtTwoMebibyteOffsets) {
    constexpr int64_t cut = int64_t(2) << 20;
    constexpr int32_t size = LargeBlockFile::LargeBlockSize;
    const int32_t blocks = 120; // 7,864,320 bytes after the header
    for (auto [packing, failAt] : {std::pair{1, 0}, {4, 0}, {1, 2}, {4, 2}}) {
        SCOPED_TRACE("packing " + std::to_string(packing) + ", failing write " + std::to_string(failAt));
        const std::string name = FFolder.File("cut" + std::to_string(packing) + std::to_string(failAt) + ".blk");
        LargeBlockFile file(FTable, 4);
        file.Packing = packing;
        file.SetFileName(name);
        file.CreateFile();
        file.InitializeBuffers();
        std::vector<int> generation(static_cast<size_t>(blocks) + 1, 0);
        // A block's bytes, its tail (where the cuts fall) told apart.
        const auto image = [&](int32_t Number, int Generation) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size), BlockByte(Number, Generation, 0));
            std::fill(bytes.end() - 1024, bytes.end(), BlockByte(Number, Generation, 1));
            return bytes;
        };
        const auto change = [&](int32_t Number, int Generation) {
            TBuffer *b = nullptr;
            ASSERT_TRUE(file.GetBuffer(nullptr, 0, Number, false, 0, b));
            std::memcpy(b->Buffer(), image(Number, Generation).data(), static_cast<size_t>(size));
            b->SetIsDirty(true);
            file.PutBuffer(b);
            generation[static_cast<size_t>(Number)] = Generation;
        };
        const auto flushAndCheck = [&](const std::vector<std::pair<int64_t, int64_t>> &Dirty) {
            WriteLog log;
            ChangesAsked = 0;
            ChangesToFailAt = failAt;
            SetOsFaultHook(FailTheChosenChange);
            const uint16_t error = ErrorOf([&] { file.FlushBuffers(false); });
            SetOsFaultHook(nullptr);
            if (failAt > 0) {
                EXPECT_EQ(error, DUVUZO_WRITEERR);
                EXPECT_TRUE(file.FlushBuffers(false));
            }
            for (size_t k = 0; k < log.Writes.size(); ++k) {
                const auto [from, to] = log.Writes[k];
                EXPECT_LE(to - from, int64_t(4) << 20) << from;
                if (k + 1 < log.Writes.size() && log.Writes[k + 1].first == to) {
                    EXPECT_EQ(to % cut, 0) << to;
                }
            }
            // Together (the retry writes again what the failed write carried) they cover the dirty bytes.
            std::sort(log.Writes.begin(), log.Writes.end());
            std::vector<std::pair<int64_t, int64_t>> covered;
            for (const auto &[from, to] : log.Writes)
                if (!covered.empty() && from <= covered.back().second)
                    covered.back().second = std::max(covered.back().second, to);
                else
                    covered.emplace_back(from, to);
            EXPECT_EQ(covered, Dirty);
        };
        FTable.Transaction = true; // every block stays cached until the flush
        for (int32_t n = 1; n <= blocks; ++n)
            change(n, 1);
        FTable.Transaction = false;
        flushAndCheck({{512, 512 + int64_t(blocks) * size}});

        FTable.Transaction = true;
        for (int32_t n = 1; n <= blocks; ++n)
            if (n != 40 && n != 97 && n != 98)
                change(n, 2);
        FTable.Transaction = false;
        const auto at = [&](int32_t Number) { return 512 + int64_t(Number - 1) * size; };
        flushAndCheck({{at(1), at(40)}, {at(41), at(97)}, {at(99), at(blocks + 1)}});

        file.CloseFile();
        std::ifstream in(name, std::ios::binary | std::ios::ate);
        ASSERT_EQ(static_cast<int64_t>(in.tellg()), at(blocks + 1));
        std::vector<uint8_t> bytes(static_cast<size_t>(at(blocks + 1)));
        in.seekg(0);
        in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        for (int32_t n = 1; n <= blocks; ++n)
            ASSERT_TRUE(std::equal(bytes.begin() + at(n), bytes.begin() + at(n + 1),
                                   image(n, generation[static_cast<size_t>(n)]).begin()))
                << "block " << n;
    }
}

TEST_F(BufferedFile, RecyclingAndGrowth) {
    auto file = MakeFile("memory/grow.blk", true, 6, 2);
    file->FreeBuffers();
    for (int32_t n : {1, 2, 3})
        file->PutBuffer(Get(*file, n));
    EXPECT_EQ(Cached(*file), (std::vector<int32_t>{2, 3})); // the least recently used went

    // Dirty blocks are written to make room outside a transaction ...
    TBuffer *b = Get(*file, 2);
    b->Buffer()[0] = 0x11;
    b->SetIsDirty(true);
    file->PutBuffer(b);
    b = Get(*file, 3);
    b->SetIsDirty(true);
    file->PutBuffer(b);
    file->PutBuffer(Get(*file, 4));
    EXPECT_EQ(file->BufferCapacity(), 2);
    EXPECT_EQ(OnDisk(*file, 2)[0], 0x11);

    // ... and never inside one, where the cache grows by its step instead.
    FTable.Transaction = true;
    int32_t writes = file->Writes();
    for (int32_t n = 7; n <= 12; ++n) {
        b = Get(*file, n);
        b->SetIsDirty(true);
        file->PutBuffer(b);
    }
    EXPECT_EQ(file->Writes(), writes);
    EXPECT_EQ(file->BufferCapacity(), 2 + 64);
    FTable.Transaction = false;

    file->FlushBuffers(false);
    file->AdjustBuffers();
    EXPECT_EQ(file->BufferCount(), 2u);
    EXPECT_EQ(file->BufferCapacity(), 2);
}

// Shrinking the cache inside a transaction must not write its changes: a
// rollback throws the dirty blocks away and the file must not hold them.
TEST_F(BufferedFile, ShrinkingInsideATransactionWritesNothing) {
    auto file = MakeFile("memory/shrink.blk", true, 8, 2);
    FTable.Transaction = true;
    for (int32_t n = 1; n <= 6; ++n) {
        TBuffer *b = Get(*file, n);
        b->Buffer()[0] = 0x5A;
        b->SetIsDirty(true);
        file->PutBuffer(b);
    }
    int32_t writes = file->Writes();
    file->AdjustBuffers();
    EXPECT_EQ(file->Writes(), writes);
    EXPECT_EQ(file->BufferCount(), 6u);
    EXPECT_EQ(file->BufferCapacity(), 6);
    for (int32_t n = 1; n <= 6; ++n)
        EXPECT_EQ(OnDisk(*file, n)[0], BlockByte(n, 0, 0)) << n;

    // The rollback drops them; the file still holds what was committed.
    file->FreeBuffers();
    FTable.Transaction = false;
    for (int32_t n = 1; n <= 6; ++n) {
        TBuffer *b = Get(*file, n);
        EXPECT_EQ(b->Buffer()[0], BlockByte(n, 0, 0)) << n;
        file->PutBuffer(b);
    }
}

// A transaction that changes blocks all over a file much larger than its
// cache sets the dirty blocks of the frames that leave aside: every read in
// the transaction sees its changes, the write-back writes them all, and a
// rollback (the cache dropped) leaves the file as it was.
TEST_F(BufferedFile, ATransactionSetsDirtyBlocksAsideAndTakesThemBack) {
    constexpr int32_t Blocks = 400;
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        // Frames of 4 blocks, a budget of 2 frames.
        auto file = MakeFile(commit ? "memory/aside-commit.blk" : "memory/aside-rollback.blk", true, Blocks, 8, 4);
        file->FreeBuffers();
        FTable.Transaction = true;
        std::vector<int> generation(Blocks + 1, 0);
        const auto sees = [&](int32_t Number, int Generation) {
            TBuffer *b = Get(*file, Number);
            bool same = true;
            for (int i = 0; i < TestBlockFile::BlockSize; ++i)
                same = same && b->Buffer()[i] == BlockByte(Number, Generation, i);
            file->PutBuffer(b);
            return same;
        };
        std::mt19937 random(11);
        size_t mostAside = 0;
        for (int step = 1; step <= 600; ++step) {
            const int32_t n = 1 + static_cast<int32_t>(random() % Blocks);
            file->StartUndo();
            TBuffer *b = Get(*file, n);
            for (int i = 0; i < TestBlockFile::BlockSize; ++i)
                b->Buffer()[i] = BlockByte(n, step, i);
            b->SetIsDirty(true);
            file->PutBuffer(b);
            file->CommitUndo();
            generation[static_cast<size_t>(n)] = step;
            mostAside = std::max(mostAside, file->SetAsideCount());
            // Each change ends with the cache back at its budget.
            ASSERT_LE(file->BufferCount(), 2u) << step;
            if (step % 7 == 0) {
                const int32_t m = 1 + static_cast<int32_t>(random() % Blocks);
                ASSERT_TRUE(sees(m, generation[static_cast<size_t>(m)])) << m;
            }
        }
        EXPECT_GT(mostAside, 100u);
        std::vector<int32_t> changed;
        for (int32_t n = 1; n <= Blocks; ++n)
            if (generation[static_cast<size_t>(n)] != 0)
                changed.push_back(n);
        std::vector<int32_t> dirty = file->DirtyBlockNumbers();
        std::sort(dirty.begin(), dirty.end());
        EXPECT_EQ(dirty, changed);
        for (int32_t n = 1; n <= Blocks; ++n)
            ASSERT_EQ(OnDisk(*file, n)[0], BlockByte(n, 0, 0)) << n;

        if (commit) {
            file->FlushBuffers(false);
        } else {
            file->FreeBuffers();
            std::fill(generation.begin(), generation.end(), 0);
        }
        FTable.Transaction = false;
        EXPECT_EQ(file->SetAsideCount(), 0u);
        EXPECT_TRUE(file->DirtyBlockNumbers().empty());
        for (int32_t n = 1; n <= Blocks; ++n) {
            const std::vector<uint8_t> disk = OnDisk(*file, n);
            for (int i = 0; i < TestBlockFile::BlockSize; ++i)
                ASSERT_EQ(disk[static_cast<size_t>(i)], BlockByte(n, generation[static_cast<size_t>(n)], i)) << n;
            ASSERT_TRUE(sees(n, generation[static_cast<size_t>(n)])) << n;
        }
    }
}

// A change that fails inside the transaction puts its block back as the
// transaction had it, though the block was set aside when the change
// began; and a walk's copies past the cache never stand for a block set
// aside, whose bytes in the file are older.
TEST_F(BufferedFile, SetAsideBlocksSurviveAFailedChangeAndAreNeverCopiedPastTheCache) {
    auto file = MakeFile("memory/aside-undo.blk", true, 64, 8, 4);
    file->FreeBuffers();
    file->SetReadAheadBuffers(8);
    FTable.Transaction = true;
    const auto change = [&](int32_t Number, int Generation, bool Keep) {
        file->StartUndo();
        TBuffer *b = Get(*file, Number);
        for (int i = 0; i < TestBlockFile::BlockSize; ++i)
            b->Buffer()[i] = BlockByte(Number, Generation, i);
        b->SetIsDirty(true);
        file->PutBuffer(b);
        if (Keep)
            file->CommitUndo();
        else
            file->RollbackUndo();
    };
    const auto pushOut = [&] {
        for (int32_t n : {21, 33, 45, 57})
            change(n, 1, true);
    };
    const auto firstByte = [&](int32_t Number) {
        TBuffer *b = Get(*file, Number);
        const uint8_t byte = b->Buffer()[0];
        file->PutBuffer(b);
        return byte;
    };
    change(5, 1, true);
    pushOut();
    ASSERT_EQ(file->CachedBlockBytes(5), nullptr);
    ASSERT_GT(file->SetAsideCount(), 0u);

    change(5, 2, false);
    EXPECT_EQ(firstByte(5), BlockByte(5, 1, 0));

    pushOut();
    ASSERT_EQ(file->CachedBlockBytes(5), nullptr);
    file->Scattered = {5, 6, 40};
    FakeCursor walk;
    file->PutBuffer(Get(*file, 61, 1, &walk));
    EXPECT_EQ(file->SideCopyBytes(5), nullptr);
    const uint8_t *copy = file->SideCopyBytes(40);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], BlockByte(40, 0, 0));
    EXPECT_EQ(firstByte(5), BlockByte(5, 1, 0));

    file->FlushBuffers(false);
    FTable.Transaction = false;
    EXPECT_EQ(OnDisk(*file, 5)[0], BlockByte(5, 1, 0));
    EXPECT_EQ(OnDisk(*file, 6)[0], BlockByte(6, 0, 0));
}

// A release without its fetch would let the block be recycled under the
// holder that still uses it: the sanitizer build stops there.
TEST_F(BufferedFile, AReleaseWithoutItsFetchIsCaught) {
    auto file = MakeFile(FFolder.File("twice.dat"), false, 2, 4);
    TBuffer *buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, buffer));
    file->PutBuffer(buffer);
#if defined(QUORVEL_ASSERTS)
    EXPECT_DEATH(file->PutBuffer(buffer), "QV_ASSERT");
#else
    file->PutBuffer(buffer);
    EXPECT_EQ(buffer->UseCount(), 0);
#endif
}

TEST_F(BufferedFile, ClearHeaderCutsEveryBlock) {
    auto file = MakeFile(FFolder.File("clear.blk"), false, 5, 8);
    file->ClearHeader();
    EXPECT_EQ(file->GetSize(), 832) << "the blocks go at the write-back";
    EXPECT_TRUE(file->MakePendingCut());
    EXPECT_EQ(file->GetSize(), 512);
    EXPECT_TRUE(FTable.Written);
    EXPECT_NO_THROW(file->CheckHeader());
}

TEST_F(BufferedFile, AShortReadOfASharedFileIsAnError) {
    auto file = MakeFile(FFolder.File("short.blk"), false, 5, 8);
    file->FreeBuffers();
    file->Seek(512 + 3 * 64, 0);
    file->Write(nullptr, 0); // another writer cut blocks 4 and 5 off
    EXPECT_EQ(ErrorOf([&] { Get(*file, 4); }), DUVUZO_READERR);
}

TEST_F(BufferedFile, OpenChecksTheFileExists) {
    TestBlockFile file(FTable, 4);
    file.SetFileName(FFolder.File("missing.blk"));
    EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), DUVUZO_OSENOENT);
    EXPECT_FALSE(file.IsOpen());
}

// A pool hands out areas of its block size that never overlap, across the
// chunks it carves them from, and gives released areas back before new ones.
TEST(BlockPool, AreasNeverOverlapAndReleasedOnesComeBackFirst) {
    for (const size_t blockBytes : {size_t{40}, size_t{4096}, size_t{300 * 1024}}) {
        SCOPED_TRACE(blockBytes);
        TBlockPool pool(blockBytes);
        // Past two chunks of 256 KiB, or a few chunks of one block each.
        const size_t count = std::max<size_t>(2 * (256 * 1024) / blockBytes + 3, 4);
        std::vector<uint8_t *> areas;
        for (size_t i = 0; i < count; ++i) {
            areas.push_back(pool.Allocate(blockBytes));
            std::memset(areas.back(), int(i % 251), blockBytes);
        }
        const auto intact = [&](size_t I) {
            return std::all_of(areas[I], areas[I] + blockBytes, [&](uint8_t B) { return size_t{B} == I % 251; });
        };
        for (size_t i = 0; i < count; ++i)
            ASSERT_TRUE(intact(i)) << "area " << i << " was overwritten";
        std::vector<uint8_t *> released;
        for (size_t i = 1; i < count; i += 3) {
            pool.Release(areas[i], blockBytes);
            released.push_back(areas[i]);
        }
        std::vector<uint8_t *> again;
        for (size_t i = 0; i < released.size(); ++i)
            again.push_back(pool.Allocate(blockBytes));
        std::sort(released.begin(), released.end());
        std::sort(again.begin(), again.end());
        EXPECT_EQ(again, released);
        for (size_t i = 0; i < count; i += 3)
            EXPECT_TRUE(intact(i)) << "area " << i << " was overwritten";
        for (uint8_t *area : areas)
            pool.Release(area, blockBytes);
    }
}

// A pool being filled past its first small chunk has the pages ahead of the
// blocks it hands out ready before they are written: one call for a run of
// pages instead of a fault for each.
TEST(BlockPool, APoolBeingFilledHasThePagesAheadReady) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<uint8_t> probe(page * 2);
    if (madvise(reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(probe.data()) + page - 1) & ~(page - 1)), page,
                23 /* MADV_POPULATE_WRITE */) != 0)
        GTEST_SKIP() << "the system cannot make pages ready in advance";
    constexpr size_t blockBytes = 1000;
    TBlockPool pool(blockBytes);
    // 20 KiB of blocks: the first chunk's, then a few of the next.
    uint8_t *last = nullptr;
    for (size_t handed = 0; handed < 20 * 1024; handed += blockBytes)
        last = pool.Allocate(blockBytes);
    // The pages from past the last block to well beyond it, none written.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(last) + blockBytes + page - 1) & ~(page - 1);
    const size_t pages = 24 * 1024 / page;
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(reinterpret_cast<void *>(from), pages * page, resident.data()), 0);
    for (size_t p = 0; p < pages; ++p)
        EXPECT_TRUE(resident[p] & 1) << "page " << p << " past the last block";
}

} // namespace
} // namespace engine
