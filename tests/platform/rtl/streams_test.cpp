/*
 * Runs one shared sequence of reads, writes, seeks and size changes against a memory stream and a
 * file stream, so that both are held to the same results. The steps build on each other, since the
 * position and content left by one are the starting point of the next. Further tests reopen the
 * file, check the open errors, and copy data between streams and files.
 */
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The process id keeps parallel runs apart, and the accented letters, as UTF-8 bytes, check that
// such names reach the file system intact.
std::string TempName(const char *tag) {
    return ::testing::TempDir() + "rtl_" + tag + "_" + std::to_string(::getpid()) + "_\xC3\xA7\xC3\xA3o.bin"; // "ção"
}

// Both stream kinds must behave alike; each case runs on a fresh one.
void ExerciseStream(rtl::TStream &s) {
    EXPECT_EQ(s.Size(), 0);
    s.WriteBuffer("hello world", 11);
    EXPECT_EQ(s.Position(), 11);
    EXPECT_EQ(s.Size(), 11);

    char buffer[16] = {};
    s.SetPosition(6);
    EXPECT_EQ(s.Read(buffer, 16), 5); // short read at the end
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(s.Read(buffer, 4), 0);

    // Three of the 11 bytes remain after position 8. Read would return a short count here, while
    // ReadBuffer treats anything less than the full request as an error.
    s.SetPosition(8);
    EXPECT_THROW(s.ReadBuffer(buffer, 4), rtl::EReadError);

    EXPECT_EQ(s.Seek(-5, rtl::TSeekOrigin::soEnd), 6);
    EXPECT_EQ(s.Seek(2, rtl::TSeekOrigin::soCurrent), 8);
    EXPECT_THROW(s.Seek(-1, rtl::TSeekOrigin::soBeginning), rtl::EStreamError);

    // Writing past the end fills the gap with zeros.
    s.Seek(2, rtl::TSeekOrigin::soEnd);
    // The position is 13, two past the end, so bytes 11 and 12 become the zero gap and the size
    // grows to 14.
    s.WriteBuffer("!", 1);
    EXPECT_EQ(s.Size(), 14);
    s.SetPosition(10);
    s.ReadBuffer(buffer, 4);
    EXPECT_EQ(std::memcmp(buffer, "d\0\0!", 4), 0);

    // Truncating keeps the position inside the data.
    s.SetSize(5);
    EXPECT_EQ(s.Size(), 5);
    // The read above left the position at 14, so cutting the stream to 5 bytes pulls it back to 5.
    EXPECT_EQ(s.Position(), 5);
    // Growing fills with zeros; these 7 bytes are also what the file test finds on reopening.
    s.SetSize(7);
    s.SetPosition(0);
    s.ReadBuffer(buffer, 7);
    EXPECT_EQ(std::memcmp(buffer, "hello\0\0", 7), 0);
}

TEST(Streams, MemoryStream) {
    rtl::TMemoryStream s;
    ExerciseStream(s);
}

TEST(Streams, FileStream) {
    const std::string name = TempName("exercise");
    {
        rtl::TFileStream s(name, rtl::fmCreate);
        ExerciseStream(s);
    }
    rtl::TFileStream again(name, rtl::fmOpenRead);
    EXPECT_EQ(again.Size(), 7);
    char byte;
    // Write reports a refused write through its count, while WriteBuffer raises an error for the
    // same case.
    EXPECT_EQ(again.Write("x", 1), 0); // opened for reading only
    EXPECT_THROW(again.WriteBuffer("x", 1), rtl::EWriteError);
    again.ReadBuffer(&byte, 1);
    EXPECT_EQ(byte, 'h');
    std::remove(name.c_str());
}

TEST(Streams, OpenErrorsNameTheFile) {
    const std::string missing = ::testing::TempDir() + "rtl_no_such_dir/file.txt";
    try {
        rtl::TFileStream s(missing, rtl::fmOpenRead);
        FAIL();
    } catch (const rtl::EFOpenError &e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    EXPECT_THROW(rtl::TFileStream(missing, rtl::fmCreate), rtl::EFCreateError);
    EXPECT_THROW(rtl::TFileStream(::testing::TempDir(), rtl::fmOpenRead), rtl::EFOpenError);
}

TEST(Streams, CopyLoadAndSave) {
    rtl::TMemoryStream source;
    // The step of 7 is odd, so the bytes run through all 256 values, zero included, before the
    // pattern repeats.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    source.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));

    const std::string name = TempName("copy");
    source.SaveToFile(name);
    rtl::TMemoryStream loaded;
    // Old content and a non-zero position show that loading replaces the data and rewinds.
    loaded.WriteBuffer("old", 3);
    loaded.LoadFromFile(name);
    EXPECT_EQ(loaded.Position(), 0);
    EXPECT_EQ(loaded.Bytes(), big);

    rtl::TMemoryStream part;
    source.SetPosition(10);
    EXPECT_EQ(part.CopyFrom(source, 5), 5);
    EXPECT_EQ(part.Bytes(), big.substr(10, 5));
    // A count of nothing or less copies the whole source, wherever it stood.
    for (int64_t count : {int64_t{0}, int64_t{-1}, int64_t{-5}}) {
        rtl::TMemoryStream whole;
        source.SetPosition(7);
        EXPECT_EQ(whole.CopyFrom(source, count), static_cast<int64_t>(big.size())) << count;
        EXPECT_EQ(whole.Bytes(), big) << count;
    }
    // Two bytes are left where five are asked for, so the copy fails instead of returning a short
    // count.
    source.SetPosition(static_cast<int64_t>(big.size()) - 2);
    EXPECT_THROW(part.CopyFrom(source, 5), rtl::EReadError);
    std::remove(name.c_str());
}

} // namespace
