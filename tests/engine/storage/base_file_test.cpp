#include "engine/storage/base_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/storage/memory_file.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/physical_file.h"
#include "engine_fixture.h"

namespace engine {
namespace {

using testing::TempFolder;
using testing::TestEngineComponent;

template <typename Probe> bool InChild(Probe probe) {
    pid_t child = fork();
    if (child == 0)
        _exit(probe() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> Pattern(size_t Count, uint8_t Seed) {
    std::vector<uint8_t> bytes(Count);
    for (size_t i = 0; i < Count; ++i)
        bytes[i] = static_cast<uint8_t>(Seed + i * 7 + i / 251);
    return bytes;
}

struct FileKind {
    const char *Name;
    std::function<std::unique_ptr<TBaseFile>(TDataEngine &, const TempFolder &)> Make;
};

void PrintTo(const FileKind &Kind, std::ostream *Out) {
    *Out << Kind.Name;
}

const FileKind Kinds[] = {
    {"Memory",
     [](TDataEngine &e, const TempFolder &) {
         auto file = std::make_unique<TMemoryFile>(&e);
         file->SetFileName("memory/case.dat");
         return std::unique_ptr<TBaseFile>(std::move(file));
     }},
    {"Physical",
     [](TDataEngine &e, const TempFolder &folder) {
         auto file = std::make_unique<TPhysicalFile>(&e);
         file->SetFileName(folder.File("case.dat"));
         return std::unique_ptr<TBaseFile>(std::move(file));
     }},
};

class BaseFileKinds : public ::testing::TestWithParam<FileKind> {
protected:
    TestEngineComponent FComponent;
    TempFolder FFolder;
    std::unique_ptr<TBaseFile> FFile = GetParam().Make(FComponent.Engine(), FFolder);
};

TEST_P(BaseFileKinds, HandlesAreNumberedOnceAndCounted) {
    ASSERT_EQ(FFile->CreateNew(), 1);
    EXPECT_EQ(FFile->Open(), 2);
    EXPECT_EQ(FFile->UseCount(), 2);
    FFile->Close(1);
    FFile->Close(1);
    EXPECT_EQ(FFile->UseCount(), 1);
    EXPECT_EQ(FFile->Open(), 3); // never reused
    EXPECT_EQ(FFile->FindHandle(1), -1);
    EXPECT_GE(FFile->FindHandle(3), 0);
}

// A base file whose numbering has already run up to the end of the 32-bit
// range, as a long-lived file of a busy server's table would.
class LongLivedFile : public TMemoryFile {
public:
    LongLivedFile(TDataEngine *Owner, int32_t LastHandle) : TMemoryFile(Owner) { SetLastHandle(LastHandle); }
};

TEST(BaseFile, HandleNumbersStayPositiveAndDistinctPastTheEnd) {
    TestEngineComponent component;
    LongLivedFile file(&component.Engine(), INT32_MAX - 2);
    const int32_t low = file.Open();  // INT32_MAX - 1
    const int32_t high = file.Open(); // INT32_MAX
    EXPECT_EQ(high, INT32_MAX);
    file.Close(low);
    // The numbering starts over, passing numbers still in use.
    const int32_t first = file.Open();
    const int32_t second = file.Open();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    for (int32_t h : {high, first, second})
        EXPECT_GE(file.FindHandle(h), 0) << h;
    EXPECT_EQ(file.FindHandle(low), -1);
    // Each handle keeps its own position.
    uint8_t byte = 7;
    file.Seek(first, 5, 0);
    EXPECT_EQ(file.Write(first, &byte, 1), 1);
    EXPECT_EQ(file.Seek(high, 0, 1), 0);
    EXPECT_EQ(file.Seek(second, 0, 1), 0);
    EXPECT_EQ(file.UseCount(), 3);
}

// One table of transfers that both kinds must answer alike.
TEST_P(BaseFileKinds, ReadWriteSeekAndSize) {
    int32_t h = FFile->CreateNew();
    ASSERT_EQ(h, 1);
    int32_t other = FFile->Open();
    std::vector<uint8_t> data = Pattern(100, 1);
    ASSERT_EQ(FFile->Write(h, data.data(), 100), 100);
    EXPECT_EQ(FFile->GetFileSize(), 100);

    struct Step {
        int64_t SeekTo;
        uint16_t From;
        int32_t Ask;
        int64_t ExpectPos;
        int32_t ExpectCount;
        int64_t ExpectPosAfter;
    };
    const Step reads[] = {
        {95, 0, 10, 95, 5, 100},   // cut at the end
        {101, 0, 10, 101, 0, 101}, // beyond the end
        {-8, 2, 8, 92, 8, 100},    // from the end
        {-50, 1, 4, 50, 4, 54},    // back from the current position
        {0, 0, 100, 0, 100, 100},
    };
    for (const Step &s : reads) {
        SCOPED_TRACE(std::to_string(s.SeekTo) + "/" + std::to_string(s.From));
        if (s.From == 1)
            FFile->Seek(h, 100, 0);
        EXPECT_EQ(FFile->Seek(h, s.SeekTo, s.From), s.ExpectPos);
        std::vector<uint8_t> got(static_cast<size_t>(s.Ask));
        EXPECT_EQ(FFile->Read(h, got.data(), s.Ask), s.ExpectCount);
        EXPECT_EQ(FFile->Seek(h, 0, 1), s.ExpectPosAfter);
        if (s.ExpectCount > 0) {
            EXPECT_EQ(0, std::memcmp(got.data(), data.data() + s.ExpectPos, static_cast<size_t>(s.ExpectCount)));
        }
    }
    // The other handle's position never moved.
    EXPECT_EQ(FFile->Seek(other, 0, 1), 0);

    // A write of nothing ends the file at the position.
    FFile->Seek(h, 40, 0);
    EXPECT_EQ(FFile->Write(h, nullptr, 0), 0);
    EXPECT_EQ(FFile->GetFileSize(), 40);
    EXPECT_EQ(FFile->Seek(h, -8, 2), 32);
    // Growing again past a gap: the cut-off bytes read back as zeros.
    FFile->Seek(h, 60, 0);
    ASSERT_EQ(FFile->Write(h, data.data(), 10), 10);
    EXPECT_EQ(FFile->GetFileSize(), 70);
    std::vector<uint8_t> got(70);
    FFile->Seek(other, 0, 0);
    ASSERT_EQ(FFile->Read(other, got.data(), 70), 70);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data(), 40));
    EXPECT_TRUE(std::all_of(got.begin() + 40, got.begin() + 60, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, std::memcmp(got.data() + 60, data.data(), 10));

    // A seek past the 64-bit range fails and leaves the position alone.
    FFile->Seek(h, 20, 0);
    EXPECT_EQ(FFile->Seek(h, INT64_MAX, 2), -1);
    EXPECT_EQ(FFile->Seek(h, INT64_MAX, 1), -1);
    EXPECT_EQ(FFile->Seek(h, 0, 1), 20);

    // An unknown handle moves nothing.
    EXPECT_EQ(FFile->Read(99, got.data(), 10), 0);
    EXPECT_EQ(FFile->Write(99, data.data(), 10), 0);
    EXPECT_EQ(FFile->Seek(99, 5, 0), 0);
    EXPECT_EQ(FFile->GetFileSize(), 70);
}

TEST_P(BaseFileKinds, LocksOfTheProcessExcludeEachOther) {
    ASSERT_EQ(FFile->CreateNew(), 1);
    struct Case {
        bool Lock;
        int64_t Offset, Length;
        bool Expect;
    };
    const Case cases[] = {
        {true, 100, 10, true}, {true, 105, 10, false}, {true, 110, 10, true},  {true, 95, 5, true},
        {true, 94, 2, false},  {true, 100, 1, false},  {false, 105, 1, false}, {false, 100, 10, true},
        {true, 100, 10, true}, {true, 0, 0, false},    {false, 7, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Offset) + "+" + std::to_string(c.Length));
        EXPECT_EQ(c.Lock ? FFile->Lock(c.Offset, c.Length) : FFile->Unlock(c.Offset, c.Length), c.Expect);
    }
    EXPECT_EQ(FFile->Locks().size(), 3u); // [95, 99], [100, 109], [110, 119]
}

// Users of a shared range count themselves on the first one's lock; only
// the last release gives it back and wakes the waiters, and a range over
// the family waits for it as for any lock of the process.
TEST_P(BaseFileKinds, ASharedRangeGoesWithItsLastUser) {
    ASSERT_EQ(FFile->CreateNew(), 1);
    int64_t at = 0;
    ASSERT_TRUE(FFile->ShareLock(1000, 1005, 1, at));
    EXPECT_EQ(at, 1005);
    ASSERT_TRUE(FFile->ShareLock(1000, 1009, 1, at));
    EXPECT_EQ(at, 1005) << "the second user joins the held byte";
    EXPECT_EQ(FFile->ShareUsers(1000), 2u);
    EXPECT_EQ(FFile->Locks().size(), 1u);
    EXPECT_FALSE(FFile->Lock(1000, 10));
    EXPECT_FALSE(FFile->ShareUnlock(1000, 1009)) << "not where the range is held";
    EXPECT_FALSE(FFile->ShareUnlock(2000, 1005)) << "another group";
    const uint64_t releases = FFile->LockReleases();
    EXPECT_TRUE(FFile->ShareUnlock(1000, 1005));
    EXPECT_EQ(FFile->LockReleases(), releases) << "nothing was released yet";
    EXPECT_FALSE(FFile->Lock(1000, 10));
    EXPECT_TRUE(FFile->ShareUnlock(1000, 1005));
    EXPECT_EQ(FFile->LockReleases(), releases + 1);
    EXPECT_EQ(FFile->ShareUsers(1000), 0u);
    EXPECT_TRUE(FFile->Locks().empty());
    EXPECT_FALSE(FFile->ShareUnlock(1000, 1005));
    ASSERT_TRUE(FFile->Lock(1000, 10));
    EXPECT_FALSE(FFile->ShareLock(1000, 1003, 1, at)) << "a writer holds the family";
    EXPECT_EQ(FFile->ShareUsers(1000), 0u);
    ASSERT_TRUE(FFile->Unlock(1000, 10));
    ASSERT_TRUE(FFile->ShareLock(1000, 1003, 1, at));
    FFile->FreeLocks();
    EXPECT_EQ(FFile->ShareUsers(1000), 0u);
    EXPECT_TRUE(FFile->ShareLock(1000, 1007, 1, at));
    EXPECT_EQ(at, 1007);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BaseFileKinds, ::testing::ValuesIn(Kinds),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(MemoryFile, BlocksAcrossTheEdge) {
    TestEngineComponent component;
    TMemoryFile file(&component.Engine());
    int32_t h = file.CreateNew();
    std::vector<uint8_t> data = Pattern(70000, 3);
    ASSERT_EQ(file.Write(h, data.data(), 70000), 70000);
    EXPECT_EQ(file.FileBufferSize(), 131072);
    std::vector<uint8_t> got(70000);
    file.Seek(h, 0, 0);
    ASSERT_EQ(file.Read(h, got.data(), 70000), 70000);
    EXPECT_EQ(got, data);
    // Truncation keeps the memory; re-creating frees it.
    file.Seek(h, 10, 0);
    file.Write(h, nullptr, 0);
    EXPECT_EQ(file.FileBufferSize(), 131072);
    file.Close(h);
    file.CreateNew();
    EXPECT_EQ(file.FileBufferSize(), 0);
}

TEST(MemoryFile, WritesStopShortOfTwoGigabytes) {
    TestEngineComponent component;
    TMemoryFile file(&component.Engine());
    int32_t h = file.CreateNew();
    std::vector<uint8_t> data = Pattern(100, 5);
    file.Seek(h, TMemoryFile::MaxFileSize - 9, 0);
    EXPECT_EQ(file.Write(h, data.data(), 100), 9);
    EXPECT_EQ(file.GetFileSize(), TMemoryFile::MaxFileSize);
    EXPECT_EQ(file.Write(h, data.data(), 100), 0);
    file.Seek(h, TMemoryFile::MaxFileSize + 1, 0);
    EXPECT_EQ(file.Write(h, nullptr, 0), -1);
    EXPECT_EQ(file.GetFileSize(), TMemoryFile::MaxFileSize);
    std::vector<uint8_t> got(9);
    file.Seek(h, -9, 2);
    ASSERT_EQ(file.Read(h, got.data(), 9), 9);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data(), 9));
}

class PhysicalFileLocks : public ::testing::Test {
protected:
    void SetUp() override {
        FName = FFolder.File("locks.dat");
        TPhysicalFile maker(&FComponent.Engine());
        maker.SetFileName(FName);
        int32_t h = maker.CreateNew();
        ASSERT_GT(h, 0);
        maker.Close(h);
        FFile.SetFileName(FName);
        ASSERT_GT(FFile.Open(), 0);
    }
    // Whether a process of its own could lock the range now.
    bool ChildCanLock(int64_t Offset, int64_t Length) {
        return InChild([&] {
            TOsFileHandle fd = OsOpenFile(FName, false, false, false, false);
            return fd >= 0 && OsLockFile(fd, Offset, Length);
        });
    }
    TestEngineComponent FComponent;
    TempFolder FFolder;
    std::string FName;
    TPhysicalFile FFile{&FComponent.Engine()};
};

TEST_F(PhysicalFileLocks, TwoHandlesAndAChildConflict) {
    int32_t second = FFile.Open();
    ASSERT_GT(second, 0);
    ASSERT_TRUE(FFile.Lock(1000, 10));
    EXPECT_FALSE(FFile.Lock(1005, 1)); // the process's other handle
    EXPECT_FALSE(ChildCanLock(1005, 1));
    EXPECT_TRUE(ChildCanLock(1010, 5));
}

TEST_F(PhysicalFileLocks, ASharedRangeIsOneSystemLockUntilItsLastUser) {
    int64_t at = 0;
    ASSERT_TRUE(FFile.ShareLock(500, 505, 1, at));
    ASSERT_TRUE(FFile.ShareLock(500, 507, 1, at));
    EXPECT_FALSE(ChildCanLock(500, 10));
    EXPECT_TRUE(ChildCanLock(507, 1)) << "the second user took no byte of its own";
    ASSERT_TRUE(FFile.ShareUnlock(500, 505));
    EXPECT_FALSE(ChildCanLock(505, 1));
    ASSERT_TRUE(FFile.ShareUnlock(500, 505));
    EXPECT_TRUE(ChildCanLock(500, 10));
}

TEST_F(PhysicalFileLocks, UnlockReleasesTheRangeThatWasLocked) {
    ASSERT_TRUE(FFile.Lock(100, 10));
    ASSERT_TRUE(FFile.Unlock(100, 1)); // a shorter length from the caller
    EXPECT_TRUE(ChildCanLock(105, 5));
}

TEST_F(PhysicalFileLocks, ARefusalOfTheSystemLeavesNoEntry) {
    TPhysicalFile other(&FComponent.Engine());
    other.SetFileName(FName);
    ASSERT_GT(other.Open(), 0); // its own descriptor, as another process would have
    ASSERT_TRUE(other.Lock(200, 10));
    EXPECT_FALSE(FFile.Lock(205, 10));
    EXPECT_TRUE(FFile.Locks().empty());
    ASSERT_TRUE(other.Unlock(200, 10));
    EXPECT_TRUE(FFile.Lock(205, 10));
}

// A new empty file opened twice: one descriptor writes, the other reads.
struct WriterAndReader {
    explicit WriterAndReader(const char *Name) {
        const std::string name = folder.File(Name);
        writer.SetFileName(name);
        writer.Close(writer.CreateNew());
        w = writer.Open();
        reader.SetFileName(name);
        r = reader.Open();
    }
    TestEngineComponent component;
    TempFolder folder;
    TPhysicalFile writer{&component.Engine()}, reader{&component.Engine()};
    int32_t w = 0, r = 0;
};

// Reads see what another descriptor wrote, however the file grew, and
// never bytes the file no longer has.
TEST(PhysicalFile, ReadsFollowTheFileAsItChangesGrowsAndIsCut) {
    WriterAndReader files("grow.dat");
    TPhysicalFile &writer = files.writer, &reader = files.reader;
    const int32_t w = files.w, r = files.r;
    ASSERT_GT(w, 0);
    ASSERT_GT(r, 0);
    auto readAt = [&](int64_t At, int32_t Count) {
        std::vector<uint8_t> bytes(static_cast<size_t>(Count));
        reader.Seek(r, At, 0);
        const int32_t got = reader.Read(r, bytes.data(), Count);
        bytes.resize(static_cast<size_t>(std::max(got, 0)));
        return bytes;
    };
    auto writeAt = [&](int64_t At, const std::vector<uint8_t> &Bytes) {
        writer.Seek(w, At, 0);
        ASSERT_EQ(writer.Write(w, Bytes.data(), static_cast<int32_t>(Bytes.size())), int32_t(Bytes.size()));
    };
    writeAt(0, Pattern(100, 1));
    EXPECT_EQ(readAt(0, 100), Pattern(100, 1));
    writeAt(10, Pattern(10, 9));
    EXPECT_EQ(readAt(10, 10), Pattern(10, 9)) << "a change in place";
    const auto far = Pattern(100, 5);
    writeAt(3 << 20, far);
    EXPECT_EQ(readAt(3 << 20, 100), far) << "past what was mapped";
    EXPECT_EQ(readAt((3 << 20) + 50, 100).size(), 50u) << "short at the end";
    reader.Seek(r, 50, 0);
    ASSERT_EQ(reader.Write(r, nullptr, 0), 0);
    EXPECT_EQ(readAt(0, 100).size(), 50u) << "cut by this process";
    EXPECT_TRUE(readAt(3 << 20, 100).empty());
}

// A head a caller holds keeps showing the file's first bytes as they are
// written, also after reads map the grown file anew, and a larger head asked
// for later shows them too.
TEST(PhysicalFile, AHeadOutlivesTheMappingOfReads) {
    WriterAndReader files("head.dat");
    TPhysicalFile &writer = files.writer, &reader = files.reader;
    const int32_t w = files.w, r = files.r;
    auto writeAt = [&](int64_t At, const std::vector<uint8_t> &Bytes) {
        writer.Seek(w, At, 0);
        ASSERT_EQ(writer.Write(w, Bytes.data(), static_cast<int32_t>(Bytes.size())), int32_t(Bytes.size()));
    };
    auto shows = [](const uint8_t *Head, const std::vector<uint8_t> &Bytes) {
        return Head != nullptr && std::equal(Bytes.begin(), Bytes.end(), Head);
    };
    writeAt(0, Pattern(100, 1));
    std::vector<uint8_t> read(100);
    reader.Seek(r, 0, 0);
    ASSERT_EQ(reader.Read(r, read.data(), 100), 100);
    const uint8_t *head = reader.MappedHead(16);
    EXPECT_TRUE(shows(head, Pattern(16, 1)));
    writeAt(0, Pattern(16, 7));
    EXPECT_TRUE(shows(head, Pattern(16, 7)));
    // Reads past what was mapped map the file again.
    writeAt(3 << 20, Pattern(100, 5));
    reader.Seek(r, 3 << 20, 0);
    ASSERT_EQ(reader.Read(r, read.data(), 100), 100);
    writeAt(0, Pattern(16, 3));
    EXPECT_TRUE(shows(head, Pattern(16, 3)));
    const uint8_t *larger = reader.MappedHead(5000);
    writeAt(0, Pattern(5000, 4));
    EXPECT_TRUE(shows(larger, Pattern(5000, 4)));
    EXPECT_TRUE(shows(head, Pattern(16, 4)));
}

// Long reads (a file copy reads 64 KiB at a time) take another way than
// block reads; they see the same bytes, changes and end of file.
TEST(PhysicalFile, LongReadsSeeWhatBlockReadsSee) {
    WriterAndReader files("long.dat");
    TPhysicalFile &writer = files.writer, &reader = files.reader;
    const int32_t w = files.w, r = files.r;
    ASSERT_GT(w, 0);
    ASSERT_GT(r, 0);
    std::vector<uint8_t> whole = Pattern(300000, 3);
    ASSERT_EQ(writer.Write(w, whole.data(), int32_t(whole.size())), int32_t(whole.size()));
    struct Case {
        int64_t At;
        int32_t Count;
    } cases[] = {{0, 4096}, {0, 65536}, {1000, 200000}, {250000, 65536}, {299999, 100000}, {300000, 65536}};
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " at " << c.At << " count " << c.Count);
            std::vector<uint8_t> bytes(static_cast<size_t>(c.Count));
            reader.Seek(r, c.At, 0);
            const int32_t got = reader.Read(r, bytes.data(), c.Count);
            const int64_t expected = std::clamp<int64_t>(int64_t(whole.size()) - c.At, 0, c.Count);
            ASSERT_EQ(got, expected);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + got, whole.begin() + c.At));
            EXPECT_EQ(reader.Seek(r, 0, 1), c.At + got) << "the position moves by what was read";
        }
        // Changed in place through the other descriptor.
        for (size_t i = 500; i < 120000; ++i)
            whole[i] ^= 0x5a;
        writer.Seek(w, 0, 0);
        ASSERT_EQ(writer.Write(w, whole.data(), int32_t(whole.size())), int32_t(whole.size()));
    }
}

// Passing block reads (through the mapping only where it was brought in),
// lone ones spread over the whole file, and other reads through the mapping
// alike, see every byte and each change another descriptor makes, pass after
// pass.
TEST(PhysicalFile, BlockReadsAllOverALargeFileSeeEveryByte) {
    WriterAndReader files("large.dat");
    TPhysicalFile &writer = files.writer, &reader = files.reader;
    const int32_t w = files.w, r = files.r;
    ASSERT_GT(w, 0);
    ASSERT_GT(r, 0);
    constexpr int32_t Block = 4096;
    constexpr int64_t Windows = 300; // 64 KiB each: past what the mapping keeps
    std::vector<uint8_t> whole = Pattern(size_t(Windows) << 16, 7);
    ASSERT_EQ(writer.Write(w, whole.data(), int32_t(whole.size())), int32_t(whole.size()));
    std::vector<uint8_t> bytes(Block);
    const TPhysicalFile::TReadKind kinds[] = {TPhysicalFile::rkPassing, TPhysicalFile::rkLone, TPhysicalFile::rkAny,
                                              TPhysicalFile::rkPassing};
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(::testing::Message() << "pass " << pass);
        reader.SetReadKind(kinds[pass]);
        // A block in every window, in an order that jumps about the file.
        for (int64_t i = 0; i < Windows; ++i) {
            const int64_t at = ((i * 97) % Windows << 16) + (i % 16) * Block;
            reader.Seek(r, at, 0);
            ASSERT_EQ(reader.Read(r, bytes.data(), Block), Block);
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), whole.begin() + at)) << "at " << at;
        }
        for (size_t i = size_t(pass) * 4096; i < whole.size(); i += 5000)
            whole[i] ^= 0xa5;
        writer.Seek(w, 0, 0);
        ASSERT_EQ(writer.Write(w, whole.data(), int32_t(whole.size())), int32_t(whole.size()));
    }
}

// The read system calls this process has made so far, or -1 where the
// kernel does not count them.
long ReadSystemCalls() {
    FILE *io = std::fopen("/proc/self/io", "r");
    if (io == nullptr)
        return -1;
    long calls = -1;
    char line[128];
    while (std::fgets(line, sizeof line, io) != nullptr)
        if (std::sscanf(line, "syscr: %ld", &calls) == 1)
            break;
    std::fclose(io);
    return calls;
}

// Reads all over several large files bring no more 2 MiB spans into the
// process's mappings than its bound (the rest are positioned reads that see
// the same bytes); look-ups and scattered runs come through the mapping past
// it, uncounted and without a system call each; and a file gives its spans
// back as it closes: a count that kept them would leave the process without
// the mapping for good.
TEST(PhysicalFile, TheFilesOfAProcessMapAtMostItsBoundOfSpans) {
    constexpr int64_t Span = int64_t(2) << 20, SpansPerFile = 6;
    constexpr int32_t Block = 4096, Files = 4;
    const size_t before = TPhysicalFile::ProcessMappedSpans();
    {
        TestEngineComponent component;
        TempFolder folder;
        std::vector<std::unique_ptr<TPhysicalFile>> files;
        std::vector<int32_t> handles;
        std::vector<std::vector<uint8_t>> contents;
        for (int32_t f = 0; f < Files; ++f) {
            auto &file = files.emplace_back(std::make_unique<TPhysicalFile>(&component.Engine()));
            file->SetFileName(folder.File("spans" + std::to_string(f) + ".dat"));
            file->Close(file->CreateNew());
            const int32_t handle = file->Open();
            ASSERT_GT(handle, 0);
            handles.push_back(handle);
            contents.push_back(Pattern(size_t(SpansPerFile * Span), uint8_t(f + 3)));
            ASSERT_EQ(file->Write(handle, contents.back().data(), int32_t(contents.back().size())),
                      int32_t(contents.back().size()));
        }
        std::vector<uint8_t> bytes(Block);
        // A block of every span of every file, at Offset within the span.
        const auto readAll = [&](TPhysicalFile::TReadKind Kind, int64_t Offset) {
            for (int64_t span = 0; span < SpansPerFile; ++span)
                for (size_t f = 0; f < Files; ++f) {
                    files[f]->SetReadKind(Kind);
                    const int64_t at = span * Span + Offset + (span + int64_t(f)) * Block;
                    files[f]->Seek(handles[f], at, 0);
                    ASSERT_EQ(files[f]->Read(handles[f], bytes.data(), Block), Block);
                    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), contents[f].begin() + at));
                    files[f]->SetReadKind(TPhysicalFile::rkAny);
                }
        };
        readAll(TPhysicalFile::rkAny, 0);
        const size_t counted = TPhysicalFile::ProcessMappedSpans();
        EXPECT_GT(counted - before, 0u);
        EXPECT_LE(counted - before, TPhysicalFile::MostProcessSpans);
        // Past the bound, in windows no read touched yet: look-ups all over
        // the files.
        const long callsBefore = ReadSystemCalls();
        readAll(TPhysicalFile::rkLone, Span / 2);
        const long calls = ReadSystemCalls() - callsBefore;
        EXPECT_EQ(TPhysicalFile::ProcessMappedSpans(), counted);
        if (callsBefore >= 0) {
            EXPECT_LT(calls, Files * SpansPerFile / 2);
        }
        // A scattered run past the bound, read whole and counted apart.
        const int64_t positions[] = {5 * Span + Block, 4 * Span + 3 * Block, 5 * Span + 9 * Block};
        std::vector<uint8_t> run(3 * Block);
        ASSERT_EQ(files.back()->ReadBlocksAt(handles.back(), positions, 3, Block, run.data()), 3);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(std::equal(run.begin() + int64_t(k) * Block, run.begin() + int64_t(k + 1) * Block,
                                   contents.back().begin() + positions[k]));
        EXPECT_EQ(TPhysicalFile::ProcessMappedSpans(), counted);
        for (size_t f = 0; f < Files; ++f)
            files[f]->Close(handles[f]);
        EXPECT_EQ(TPhysicalFile::ProcessMappedSpans(), before);
    }
}

// Memory a process holds besides its mappings takes its spans from the same
// bound while it is held: reads then map no more than what is left, and
// map again once it is given back.
TEST(PhysicalFile, ReservedSpansComeOffTheBound) {
    constexpr int64_t Span = int64_t(2) << 20, Spans = 4;
    constexpr int32_t Block = 4096;
    TestEngineComponent component;
    TempFolder folder;
    TPhysicalFile file(&component.Engine());
    file.SetFileName(folder.File("reserved.dat"));
    file.Close(file.CreateNew());
    const int32_t handle = file.Open();
    ASSERT_GT(handle, 0);
    const std::vector<uint8_t> contents = Pattern(size_t(Spans * Span), 7);
    ASSERT_EQ(file.Write(handle, contents.data(), int32_t(contents.size())), int32_t(contents.size()));
    std::vector<uint8_t> bytes(Block);
    const auto readSpan = [&](int64_t Number) {
        file.Seek(handle, Number * Span, 0);
        ASSERT_EQ(file.Read(handle, bytes.data(), Block), Block);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin() + Number * Span));
    };
    const size_t before = TPhysicalFile::ProcessMappedSpans();
    // All but one span of the bound, held in 2 MiB less a byte each.
    const size_t held = TPhysicalFile::MostProcessSpans - 1;
    ASSERT_EQ(TPhysicalFile::ReserveSpans(held * size_t(Span) - 1), held);
    readSpan(0);
    readSpan(1);
    readSpan(2);
    EXPECT_LE(TPhysicalFile::ProcessMappedSpans() - before, 1u);
    const size_t whileHeld = TPhysicalFile::ProcessMappedSpans();
    TPhysicalFile::ReleaseSpans(held);
    readSpan(3);
    if (before + 2 <= TPhysicalFile::MostProcessSpans) {
        EXPECT_EQ(TPhysicalFile::ProcessMappedSpans(), whileHeld + 1);
    }
    file.Close(handle);
    EXPECT_EQ(TPhysicalFile::ProcessMappedSpans(), before);
}

TEST(PhysicalFile, ReadOnlyAttributeOpensReadOnly) {
    TestEngineComponent component;
    TempFolder folder;
    std::string name = folder.File("ro.dat");
    {
        TPhysicalFile maker(&component.Engine());
        maker.SetFileName(name);
        maker.Close(maker.CreateNew());
    }
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    TPhysicalFile file(&component.Engine());
    file.SetFileName(name);
    int32_t h = file.Open();
    ASSERT_GT(h, 0);
    EXPECT_TRUE(file.ReadOnly());
    EXPECT_TRUE(file.MarkedReadOnly());
    uint8_t byte = 1;
    EXPECT_EQ(file.Write(h, &byte, 1), -1);
    // A later handle that wishes to write still learns that it cannot.
    file.SetReadOnly(false);
    ASSERT_GT(file.Open(), 0);
    EXPECT_TRUE(file.ReadOnly());
}

TEST(PhysicalFile, MissingFileGivesTheEngineCode) {
    TestEngineComponent component;
    TempFolder folder;
    TPhysicalFile file(&component.Engine());
    file.SetFileName(folder.File("none.dat"));
    EXPECT_EQ(file.Open(), -static_cast<int32_t>(DUVUZO_OSENOENT));
    EXPECT_EQ(file.UseCount(), 0);
}

} // namespace
} // namespace engine
