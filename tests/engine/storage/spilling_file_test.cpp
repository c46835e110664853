#include "engine/storage/spilling_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "engine/storage/file_operations.h"
#include "engine_fixture.h"

namespace engine {
namespace {

using testing::TempFolder;
using testing::TestEngineComponent;

constexpr int64_t Bound = 4096;

std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed) {
    std::vector<uint8_t> bytes(Size);
    std::iota(bytes.begin(), bytes.end(), Seed);
    return bytes;
}

class SpillingFile : public ::testing::Test {
protected:
    // A created file of the given kind with one handle.
    void Create(bool Temporary) {
        FFile = std::make_shared<TSpillingFile>(&FComponent.Engine(), Bound);
        FFile->SetFileName(FName);
        FFile->SetTemporary(Temporary);
        FHandle = FFile->CreateNew();
        ASSERT_GT(FHandle, 0);
    }
    void WriteAt(int64_t Position, const std::vector<uint8_t> &Bytes) {
        FFile->Seek(FHandle, Position, 0);
        ASSERT_EQ(FFile->Write(FHandle, Bytes.data(), static_cast<int32_t>(Bytes.size())),
                  static_cast<int32_t>(Bytes.size()));
    }
    void CutAt(int64_t Position) {
        FFile->Seek(FHandle, Position, 0);
        ASSERT_EQ(FFile->Write(FHandle, nullptr, 0), 0);
    }
    std::vector<uint8_t> ReadAt(int64_t Position, size_t Count) {
        std::vector<uint8_t> bytes(Count, 0xEE);
        FFile->Seek(FHandle, Position, 0);
        bytes.resize(static_cast<size_t>(std::max(0, FFile->Read(FHandle, bytes.data(), static_cast<int32_t>(Count)))));
        return bytes;
    }
    std::uintmax_t OnDisk() { return std::filesystem::file_size(FName); }

    TestEngineComponent FComponent;
    TempFolder FFolder;
    std::string FName = FFolder.File("result.dat");
    std::shared_ptr<TSpillingFile> FFile;
    int32_t FHandle = 0;
};

// Small, the bytes never reach the disk; past the bound all of them do, and
// a cut back under it brings the kept ones back into memory.
TEST_F(SpillingFile, BytesMoveToTheDiskPastTheBoundAndBackAfterACut) {
    Create(true);
    const std::vector<uint8_t> head = Pattern(1000, 1);
    WriteAt(0, head);
    WriteAt(3000, Pattern(96, 7));
    EXPECT_TRUE(FFile->HeldInMemory());
    EXPECT_EQ(OnDisk(), 0u);
    EXPECT_EQ(FFile->FileSize(), 3096);
    EXPECT_EQ(ReadAt(0, 1000), head);
    EXPECT_EQ(ReadAt(1000, 2000), std::vector<uint8_t>(2000, 0)); // the gap reads as zeros
    EXPECT_EQ(ReadAt(3090, 100).size(), 6u);                      // short at the end

    const std::vector<uint8_t> tail = Pattern(5000, 3);
    WriteAt(3096, tail);
    EXPECT_FALSE(FFile->HeldInMemory());
    EXPECT_EQ(OnDisk(), 8096u);
    EXPECT_EQ(ReadAt(0, 1000), head);
    EXPECT_EQ(ReadAt(3096, 5000), tail);

    CutAt(500);
    EXPECT_TRUE(FFile->HeldInMemory());
    EXPECT_EQ(OnDisk(), 0u);
    EXPECT_EQ(FFile->FileSize(), 500);
    EXPECT_EQ(ReadAt(0, 600), std::vector<uint8_t>(head.begin(), head.begin() + 500));
    // Grown again over the cut: the bytes cut off are gone.
    WriteAt(900, Pattern(10, 9));
    EXPECT_EQ(ReadAt(500, 400), std::vector<uint8_t>(400, 0));

    // A cut that leaves more than the bound stays on the disk.
    const std::vector<uint8_t> large = Pattern(6000, 5);
    WriteAt(0, large);
    CutAt(5000);
    EXPECT_FALSE(FFile->HeldInMemory());
    EXPECT_EQ(OnDisk(), 5000u);
    EXPECT_EQ(ReadAt(4000, 1000), std::vector<uint8_t>(large.begin() + 4000, large.begin() + 5000));
}

// The last handle of a temporary file takes its bytes with it; any other
// file's bytes reach the disk before its handles are gone.
TEST_F(SpillingFile, TheLastHandleKeepsWhatAnOrdinaryFileHolds) {
    Create(false);
    const std::vector<uint8_t> bytes = Pattern(700, 2);
    WriteAt(0, bytes);
    const int32_t second = FFile->Open();
    ASSERT_GT(second, 0);
    FFile->Close(FHandle);
    EXPECT_EQ(OnDisk(), 0u); // a handle is still open
    FHandle = second;
    EXPECT_EQ(ReadAt(0, 700), bytes);
    FFile->Close(second);
    EXPECT_EQ(OnDisk(), 700u);
    FHandle = FFile->Open();
    ASSERT_GT(FHandle, 0);
    EXPECT_EQ(ReadAt(0, 700), bytes);
    FFile->Close(FHandle);
}

// Through the engine's file operations a temporary file is created in
// memory first and leaves no file behind with its last handle.
TEST_F(SpillingFile, TemporaryFilesOfTheEngineStartInMemory) {
    TDataEngine &engine = FComponent.Engine();
    std::shared_ptr<TBaseFile> file;
    const int32_t handle = CreateFile(engine, FName, false, file, true, false);
    ASSERT_GT(handle, 0);
    auto *spilling = dynamic_cast<TSpillingFile *>(file.get());
    ASSERT_NE(spilling, nullptr);
    const std::vector<uint8_t> bytes = Pattern(300, 4);
    ASSERT_EQ(file->Write(handle, bytes.data(), 300), 300);
    EXPECT_TRUE(spilling->HeldInMemory());
    EXPECT_EQ(OnDisk(), 0u);
    EXPECT_EQ(CloseFile(engine, file.get(), false, handle), 0);
    EXPECT_FALSE(std::filesystem::exists(FName));

    // An ordinary file stays a plain operating-system file.
    std::shared_ptr<TBaseFile> plain;
    const int32_t plainHandle = CreateFile(engine, FName, false, plain, false, false);
    ASSERT_GT(plainHandle, 0);
    EXPECT_EQ(dynamic_cast<TSpillingFile *>(plain.get()), nullptr);
    EXPECT_EQ(CloseFile(engine, plain.get(), false, plainHandle), 0);
}

} // namespace
} // namespace engine
