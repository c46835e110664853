/*
 * Checks copying engine files to and from a chunked zlib form, both as whole files and as a
 * stretch inside a larger open file. The tests build files under "memory/" names, run copies
 * through the fixture's helpers, and compare the result with the source or with a layout spelled
 * out here: a 16-byte MD5, one level byte, then chunks that each follow a four-byte length. Level
 * 0 gives a plain copy without that head. Refused copies are expected as engine errors with
 * particular codes, and the helper that holds a file open closes it while such an error passes
 * through. Other tests install compression callbacks, faulty targets and a second thread.
 */
#include "engine/storage/compressed_copy.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

#include "engine/storage/file_operations.h"
#include "engine_fixture.h"
#include "faulty_file.h"

namespace engine {
namespace {

using testing::ErrorOf;
using testing::FaultyMemoryFile;
using testing::TestEngineComponent;

// Bytes that compress somewhat but not to nothing.
std::vector<uint8_t> SourceBytes(size_t Count, unsigned Seed) {
    // The standard fixes what mt19937 yields for a seed, so the same Count and Seed give the same
    // bytes in each run and a failure can be repeated.
    std::mt19937 random(Seed);
    std::vector<uint8_t> bytes(Count);
    // Values stay within 0 to 21: a random 0 to 15 plus a step of 0 to 6 that changes every 1000
    // bytes. So few distinct values leave zlib something to save, while the random part keeps a
    // chunk from shrinking to almost nothing.
    for (size_t i = 0; i < Count; ++i)
        bytes[i] = static_cast<uint8_t>(random() % 16 + (i / 1000) % 7);
    return bytes;
}

// gtest builds this fixture anew for each test, so each test works with an FComponent of its own.
// The helpers pass files by name and close them before returning, which lets one helper's output
// be the next one's input.
class CompressedCopies : public ::testing::Test {
protected:
    TDataEngine &Engine() { return FComponent.Engine(); }

    // A closed in-memory file holding Bytes.
    void MakeFile(const std::string &Name, const std::vector<uint8_t> &Bytes) {
        std::shared_ptr<TBaseFile> file;
        int32_t h = CreateFile(Engine(), Name, true, file, false, false);
        ASSERT_GT(h, 0);
        // An empty file is made by creating and closing alone, with no zero-length write. The
        // tests use this for targets that a copy is to fill.
        if (!Bytes.empty()) {
            ASSERT_EQ(file->Write(h, Bytes.data(), static_cast<int32_t>(Bytes.size())),
                      static_cast<int32_t>(Bytes.size()));
        }
        ASSERT_EQ(CloseFile(Engine(), file.get(), true, h), 0);
    }
    // Reads a whole file back through the engine. The tests compare its result with the bytes they
    // expect, so an open that fails shows up both as a failed check and as an empty vector.
    std::vector<uint8_t> Contents(const std::string &Name) {
        std::shared_ptr<TBaseFile> file;
        bool marked = false, readOnly = false;
        int32_t h = OpenFile(Engine(), Name, true, file, marked, readOnly, false, false, false);
        // The ASSERT macros return without a value, so they can't be used in a function that
        // returns a vector. The check is therefore an EXPECT followed by a return of its own.
        EXPECT_GT(h, 0);
        if (h <= 0)
            return {};
        std::vector<uint8_t> bytes(static_cast<size_t>(file->GetFileSize()));
        file->Read(h, bytes.data(), static_cast<int32_t>(bytes.size()));
        CloseFile(Engine(), file.get(), true, h);
        return bytes;
    }
    // Runs Body with the named file open, as a copy's source or target.
    template <typename Body> void WithOpen(const std::string &Name, Body body) {
        std::shared_ptr<TBaseFile> file;
        bool marked = false, readOnly = false;
        int32_t h = OpenFile(Engine(), Name, true, file, marked, readOnly, false, false, false);
        ASSERT_GT(h, 0);
        // Closing in a destructor gives the handle back even when the body throws, which the tests
        // of refused copies rely on. The closer is declared after the shared pointer and so
        // destroyed before it, which keeps the raw File pointer valid during the close.
        struct Closer {
            TDataEngine &Engine;
            TBaseFile *File;
            int32_t Handle;
            ~Closer() { CloseFile(Engine, File, true, Handle); }
        } closer{Engine(), file.get(), h};
        body(*file, h);
    }
    // Level 0 makes a plain copy and 1 to 9 a compressed one. The null pointer stands where the
    // progress test passes its callback, so these copies report nothing.
    void CopyOut(const std::string &From, const std::string &To, uint8_t Level) {
        WithOpen(From, [&](TBaseFile &file, int32_t h) {
            EXPECT_EQ(CopyToFile(Engine(), file, h, true, To, Level, 0, nullptr, 10), 0);
        });
    }
    // No level is given here: the same call restores both plain and compressed copies, so the
    // copy's own bytes have to show which kind it is.
    void CopyIn(const std::string &To, const std::string &From) {
        WithOpen(To, [&](TBaseFile &file, int32_t h) {
            EXPECT_EQ(CopyFromFile(Engine(), file, h, true, From, 0, nullptr, 10), 0);
        });
    }

    TestEngineComponent FComponent;
};

// The copy is read back here with nothing but zlib and OpenSSL's MD5.
TEST_F(CompressedCopies, ChunksDecompressOneByOneWithPlainZlib) {
    struct Case {
        size_t Size;
        std::vector<size_t> Chunks;
    };
    // The sizes sit around the 65536-byte chunk. 150000 is two full chunks plus 18928, 131072 is
    // exactly two with no empty chunk after them, 10 is a single short one, and an empty source
    // leaves nothing but the 17-byte head.
    const Case cases[] = {{150000, {65536, 65536, 18928}}, {131072, {65536, 65536}}, {10, {10}}, {0, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Size);
        std::vector<uint8_t> source = SourceBytes(c.Size, 7);
        MakeFile("memory/source.dat", source);
        CopyOut("memory/source.dat", "memory/copy.cmp", 6);
        std::vector<uint8_t> copy = Contents("memory/copy.cmp");
        ASSERT_GE(copy.size(), 17u);
        uint8_t digest[16];
        unsigned digestLength = 0;
        // The head opens with the MD5 of the 11 characters, without the terminating zero. The
        // level byte follows at offset 16, so the first chunk's length starts at 17.
        ASSERT_EQ(EVP_Digest("DUVUZO_COMP", 11, digest, &digestLength, EVP_md5(), nullptr), 1);
        EXPECT_EQ(0, std::memcmp(copy.data(), digest, 16));
        EXPECT_EQ(copy[16], 6);
        size_t at = 17;
        std::vector<uint8_t> joined;
        std::vector<size_t> chunks;
        // Each turn takes a length and then that many bytes, so the loop ends exactly at the
        // copy's end only if the lengths add up. The assertions come before the reads they guard,
        // as a wrong length would otherwise lead past the vector.
        while (at < copy.size()) {
            ASSERT_LE(at + 4, copy.size());
            int32_t length = 0;
            std::memcpy(&length, copy.data() + at, 4); // little-endian host
            at += 4;
            ASSERT_GT(length, 0);
            ASSERT_LE(at + static_cast<size_t>(length), copy.size());
            // The buffer has room for one full chunk and no more, so uncompress reports an error
            // instead of Z_OK if a chunk holds more than 65536 bytes.
            std::vector<uint8_t> out(65536);
            uLongf outLength = out.size();
            ASSERT_EQ(uncompress(out.data(), &outLength, copy.data() + at, static_cast<uLong>(length)), Z_OK);
            chunks.push_back(outLength);
            joined.insert(joined.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outLength));
            at += static_cast<size_t>(length);
        }
        EXPECT_EQ(chunks, c.Chunks);
        EXPECT_EQ(joined, source);

        // And the engine reads it back into a longer file, which ends up the
        // copy's size.
        MakeFile("memory/back.dat", SourceBytes(200000, 9));
        // The target starts with 200000 other bytes, more than any of the sources. Writing over
        // its beginning isn't enough; the old rest must be cut off, down to zero bytes for the
        // empty source.
        CopyIn("memory/back.dat", "memory/copy.cmp");
        EXPECT_EQ(Contents("memory/back.dat"), source);
    }
}

// Copies written before stay byte for byte what they were: each chunk is
// what compress2 makes of it at the copy's level, and a compression callback,
// when installed, still makes every chunk.
TEST_F(CompressedCopies, ChunksAreTheBytesOfCompress2OrOfTheCallback) {
    // 200000 bytes make three full chunks and a last one of 200000 - 196608 = 3392 bytes, hence
    // the four chunks expected below.
    const std::vector<uint8_t> source = SourceBytes(200000, 11);
    MakeFile("memory/source.dat", source);
    // The chunks of a copy, each as stored.
    auto chunksOf = [&](const std::vector<uint8_t> &copy) {
        std::vector<std::vector<uint8_t>> chunks;
        // The walk starts behind the 17-byte head. The end of each chunk is held to the copy's
        // size, so a wrong length gives a chunk that compares unequal rather than a read past the
        // vector.
        for (size_t at = 17; at + 4 <= copy.size();) {
            uint32_t length = 0;
            std::memcpy(&length, copy.data() + at, 4); // little-endian host
            at += 4;
            chunks.emplace_back(copy.begin() + static_cast<std::ptrdiff_t>(at),
                                copy.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(at + length, copy.size())));
            at += length;
        }
        return chunks;
    };
    for (uint8_t level : {1, 6, 9}) {
        SCOPED_TRACE(int(level));
        CopyOut("memory/source.dat", "memory/copy.cmp", level);
        const auto chunks = chunksOf(Contents("memory/copy.cmp"));
        ASSERT_EQ(chunks.size(), 4u);
        for (size_t i = 0; i < chunks.size(); ++i) {
            const size_t from = i * 65536, count = std::min<size_t>(65536, source.size() - from);
            // compress2 needs room for the worst case and then sets length to what it used. The
            // vector is cut to that before the comparison, or its unused tail would count as a
            // difference.
            std::vector<uint8_t> expected(compressBound(count));
            uLongf length = expected.size();
            ASSERT_EQ(compress2(expected.data(), &length, source.data() + from, count, level), Z_OK);
            expected.resize(length);
            EXPECT_EQ(chunks[i], expected) << "chunk " << i;
        }
    }

    // The callback's three bytes record what it was given: the low and second byte of the input
    // size, then the level. They aren't a zlib stream, so finding them in the copy shows that the
    // engine stored the callback's output as it came.
    Engine().SetCompressCallback(0, [](TCallbackClientData, const void *, uint32_t InBytes, uint8_t Level,
                                       void *&OutBuffer, uint32_t &OutBytes) {
        // The buffer comes from malloc and the callback doesn't free it; it passes to the caller
        // through OutBuffer.
        OutBuffer = std::malloc(3);
        const uint8_t bytes[3] = {uint8_t(InBytes), uint8_t(InBytes >> 8), Level};
        std::memcpy(OutBuffer, bytes, 3);
        OutBytes = 3;
    });
    CopyOut("memory/source.dat", "memory/copy.cmp", 6);
    Engine().SetCompressCallback(0, nullptr);
    const auto chunks = chunksOf(Contents("memory/copy.cmp"));
    // A full chunk is 65536 = 0x10000 bytes, whose two low bytes are zero. The last one is 3392 =
    // 0x0D40, stored as 0x40, 0x0d. The 6 is the level asked for.
    const std::vector<std::vector<uint8_t>> expected = {{0, 0, 6}, {0, 0, 6}, {0, 0, 6}, {0x40, 0x0d, 6}};
    EXPECT_EQ(chunks, expected);
}

// A level zlib does not know fails the copy rather than writing a bad one.
TEST_F(CompressedCopies, AnUnknownLevelIsRefused) {
    MakeFile("memory/source.dat", SourceBytes(1000, 2));
    WithOpen("memory/source.dat", [&](TBaseFile &file, int32_t h) {
        // zlib's levels end at 9, so 10 is the first one above the range.
        EXPECT_EQ(ErrorOf([&] { CopyToFile(Engine(), file, h, true, "memory/copy.cmp", 10, 0, nullptr, 10); }),
                  DUVUZO_COMPRESS);
    });
}

// 70000 bytes is more than one 65536-byte chunk, so a chunk length or head written into a level 0
// copy would show in the comparison. The way back must also take a file without a head as it is.
TEST_F(CompressedCopies, PlainCopiesAreTheBytesUnchanged) {
    std::vector<uint8_t> source = SourceBytes(70000, 3);
    MakeFile("memory/source.dat", source);
    CopyOut("memory/source.dat", "memory/plain.dat", 0);
    EXPECT_EQ(Contents("memory/plain.dat"), source);
    MakeFile("memory/back.dat", {});
    CopyIn("memory/back.dat", "memory/plain.dat");
    EXPECT_EQ(Contents("memory/back.dat"), source);
}

// The source takes three chunks, and the figures are the share copied after each, rounded down:
// 65536 of 150000 is 43, 131072 is 87, and the end is 100. The step passed is 40, yet the last
// report comes only 13 points after the one before: the end is reported regardless. The name
// reported is the source's, not the copy's.
TEST_F(CompressedCopies, ProgressRunsFromZeroToAHundred) {
    MakeFile("memory/source.dat", SourceBytes(150000, 1));
    std::vector<int> reports;
    std::string reported;
    WithOpen("memory/source.dat", [&](TBaseFile &file, int32_t h) {
        CopyToFile(
            Engine(), file, h, true, "memory/copy.cmp", 1, 42,
            [&](TCallbackClientData data, const std::string &name, uint8_t percent) {
                EXPECT_EQ(data, 42u);
                reported = name;
                reports.push_back(percent);
            },
            40);
    });
    EXPECT_EQ(reported, "memory/source.dat");
    EXPECT_EQ(reports, (std::vector<int>{0, 43, 87, 100}));
}

// Every way a stored chunk can lie is refused with 15002, never trusted.
TEST_F(CompressedCopies, BadChunksAreRefused) {
    // 100000 bytes give two chunks, so a case can damage the first one, or cut into the second
    // while the first stays whole.
    std::vector<uint8_t> source = SourceBytes(100000, 5);
    MakeFile("memory/source.dat", source);
    CopyOut("memory/source.dat", "memory/good.cmp", 6);
    const std::vector<uint8_t> good = Contents("memory/good.cmp");

    // Offset 17 is where the first chunk's length stands, right after the head. The chunk's data
    // is left alone, so the length is the only thing wrong.
    auto withLength = [&](int32_t Length) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + 17, &Length, 4);
        return bad;
    };
    std::vector<uint8_t> big(70000, 'x'); // one valid stream that inflates past 64 KB
    // compressBound gives the room needed at first; compress then replaces it with the stream's
    // true length, which sizes the copy and fills its length field.
    uLongf bombLength = compressBound(big.size());
    std::vector<uint8_t> bomb(bombLength);
    compress(bomb.data(), &bombLength, big.data(), big.size());
    // The head of the good copy, then the bomb as its only chunk. Sized at
    // once: g++ 12 at -O3 misreads inserts that grow the 17-byte head as
    // out of bounds.
    std::vector<uint8_t> bombCopy(17 + 4 + bombLength);
    std::memcpy(bombCopy.data(), good.data(), 17);
    const int32_t length = static_cast<int32_t>(bombLength);
    std::memcpy(bombCopy.data() + 17, &length, 4);
    std::memcpy(bombCopy.data() + 21, bomb.data(), bombLength);

    // 17 + 4 + 10 is the eleventh byte of the first chunk's stream. Its stored length stays right,
    // so the damage can be noticed only by decompressing.
    std::vector<uint8_t> flipped = good;
    flipped[17 + 4 + 10] ^= 0x55;
    // Five bytes fewer leave the last chunk shorter than its length says.
    std::vector<uint8_t> cut(good.begin(), good.end() - 5);
    // Two bytes after the last chunk are half of a four-byte length. This must count as damage and
    // not as the end of the copy.
    std::vector<uint8_t> partialLength = good;
    partialLength.push_back(1);
    partialLength.push_back(0);

    struct Case {
        const char *What;
        std::vector<uint8_t> Bytes;
    };
    const Case cases[] = {
        {"zero length", withLength(0)},
        {"negative length", withLength(-5)},
        {"longer than any chunk", withLength(MaxCompressedChunkLength() + 1)},
        {"huge", withLength(0x7FFFFFFF)},
        {"inflates past 64 KB", bombCopy},
        {"damaged data", flipped},
        {"cut short", cut},
        {"partial length", partialLength},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        MakeFile("memory/bad.cmp", c.Bytes);
        MakeFile("memory/target.dat", {});
        // The error passes through WithOpen on its way to ErrorOf, so the target is closed again
        // before the code is compared.
        EXPECT_EQ(ErrorOf([&] {
                      WithOpen("memory/target.dat", [&](TBaseFile &file, int32_t h) {
                          CopyFromFile(Engine(), file, h, true, "memory/bad.cmp", 0, nullptr, 10);
                      });
                  }),
                  DUVUZO_UNCOMPRESS);
        // The copy's source handle was given back.
        std::shared_ptr<TBaseFile> again;
        bool marked = false, readOnly = false;
        int32_t h = OpenFile(Engine(), "memory/bad.cmp", true, again, marked, readOnly, true, false, false);
        EXPECT_GT(h, 0);
        CloseFile(Engine(), again.get(), true, h);
    }
}

// A copy whose target cannot take the bytes fails; it never reports success
// with data missing.
TEST_F(CompressedCopies, FailedWritesToTheTargetRaise) {
    MakeFile("memory/source.dat", SourceBytes(100000, 2));
    for (auto fault : {FaultyMemoryFile::Fault::ShortWrite, FaultyMemoryFile::Fault::NoSpace}) {
        // Level 0 and level 6 cover the plain and the compressed way of writing, which must report
        // a failed write alike.
        for (uint8_t level : {0, 6}) {
            auto target = testing::InstallFaultyFile(Engine(), "memory/full.cmp");
            target->FailWrites(fault, 1);
            // The error starts with code 0, so a copy that wrongly succeeds fails the comparison
            // below. It is caught by hand because the file name is checked as well as the code: it
            // must be the target that couldn't be written, not the source.
            EDUVUZOEngineError error(0);
            try {
                WithOpen("memory/source.dat", [&](TBaseFile &file, int32_t h) {
                    CopyToFile(Engine(), file, h, true, "memory/full.cmp", level, 0, nullptr, 10);
                });
            } catch (const EDUVUZOEngineError &e) {
                error = e;
            }
            EXPECT_EQ(error.ErrorCode(), DUVUZO_WRITEERR);
            EXPECT_EQ(error.ErrorTableName(), "memory/full.cmp");
            // A use count of zero shows that the failed copy let go of the target it had opened.
            EXPECT_EQ(target->UseCount(), 0);
        }
    }
    // The same on the way back in.
    CopyOut("memory/source.dat", "memory/good.cmp", 6);
    auto target = testing::InstallFaultyFile(Engine(), "memory/restore.dat");
    std::shared_ptr<TBaseFile> file;
    int32_t h = CreateFile(Engine(), "memory/restore.dat", true, file, false, false);
    // The fault is set only after the file has been created, so that it meets the copy's writes.
    target->FailWrites(FaultyMemoryFile::Fault::NoSpace, 1);
    EXPECT_EQ(ErrorOf([&] { CopyFromFile(Engine(), *file, h, true, "memory/good.cmp", 0, nullptr, 10); }),
              DUVUZO_WRITEERR);
    CloseFile(Engine(), file.get(), true, h);
}

// A copy embedded in a larger file: written at a position, skipped over,
// and read back by its stored uncompressed size.
TEST_F(CompressedCopies, EmbeddedCopies) {
    std::vector<uint8_t> source = SourceBytes(140000, 4);
    MakeFile("memory/source.dat", source);
    for (uint8_t level : {0, 1, 9}) {
        SCOPED_TRACE(int(level));
        std::shared_ptr<TBaseFile> box;
        int32_t hb = CreateFile(Engine(), "memory/box.bak", true, box, false, false);
        ASSERT_EQ(box->Write(hb, "HEAD", 4), 4);
        // The copy starts where the box stands, after the four bytes of HEAD, and must leave the
        // position at its own end, since TAIL is written next without a seek.
        WithOpen("memory/source.dat", [&](TBaseFile &file, int32_t h) {
            EXPECT_EQ(CopyToHandle(Engine(), file, h, *box, hb, level, 0, nullptr, 10), 0);
        });
        ASSERT_EQ(box->Write(hb, "TAIL", 4), 4);

        box->Seek(hb, 4, 0);
        // The skip is told the uncompressed size, 140000, although a compressed copy takes up
        // fewer bytes. Reading TAIL right after it proves that it stopped at the exact end of the
        // stored form.
        EXPECT_EQ(SkipFromHandle(Engine(), *box, hb, static_cast<int64_t>(source.size())), 0);
        char tail[4] = {};
        EXPECT_EQ(box->Read(hb, tail, 4), 4);
        EXPECT_EQ(std::string(tail, 4), "TAIL");

        box->Seek(hb, 4, 0);
        MakeFile("memory/out.dat", {});
        WithOpen("memory/out.dat", [&](TBaseFile &file, int32_t h) {
            EXPECT_EQ(CopyFromHandle(Engine(), file, h, *box, hb, static_cast<int64_t>(source.size()), 0, nullptr, 10),
                      0);
        });
        EXPECT_EQ(Contents("memory/out.dat"), source);

        // A stored size beyond what the copy holds: the copy is cut short.
        box->Seek(hb, 4, 0);
        uint16_t code = ErrorOf([&] { SkipFromHandle(Engine(), *box, hb, 10'000'000); });
        // A plain copy simply runs out of file. In a compressed one, the four bytes where a
        // further chunk's length would stand are TAIL, which read as a little-endian number is
        // 0x4C494154, far more than a chunk can take up.
        EXPECT_EQ(code, level == 0 ? DUVUZO_READERR : DUVUZO_UNCOMPRESS);
        CloseFile(Engine(), box.get(), true, hb);
    }
}

// A copy and an open of its source on two threads must not wait on each
// other: one holds the file's section, the other the file list. Run in a
// child so that a hang fails the test instead of stopping the run.
TEST_F(CompressedCopies, ACopyAndAnOpenOfItsSourceDoNotDeadlock) {
    MakeFile("memory/source.dat", SourceBytes(2000, 8));
    // The child has its own copy of the engine and of the file made above, and starts with only
    // the thread that called fork. The second thread is therefore started inside the child.
    pid_t child = fork();
    if (child == 0) {
        std::thread opener([&] {
            for (int i = 0; i < 400; ++i) {
                std::shared_ptr<TBaseFile> file;
                bool marked = false, readOnly = false;
                int32_t h = OpenFile(Engine(), "memory/source.dat", true, file, marked, readOnly, false, false, false);
                // An open that fails is passed over, as this test is about waiting and not about
                // who gets the file.
                if (h > 0)
                    CloseFile(Engine(), file.get(), true, h);
            }
        });
        for (int i = 0; i < 400; ++i)
            CopyOut("memory/source.dat", "memory/copy" + std::to_string(i % 3) + ".cmp", 1);
        opener.join();
        // _exit leaves at once, without destructors or exit handlers, so the child doesn't go on
        // to run the remaining tests or print a second report.
        _exit(0);
    }
    int status = 0;
    // Looks every 50 ms for up to 600 turns, about 30 seconds. waitpid returns 0 while the child
    // still runs; once it has ended, the call collects it, fills status and ends the loop.
    for (int waited = 0; waited < 600 && waitpid(child, &status, WNOHANG) == 0; ++waited)
        usleep(50000);
    // A child already collected makes this call return -1, not 0, and the test goes on to the exit
    // status. Only one still running is killed, and then waited for so that no zombie process is
    // left.
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the copy and the open waited on each other";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CompressedCopies, CallbackFailuresBecomeEngineErrors) {
    void *out = nullptr;
    uint32_t outBytes = 0;
    // The exceptions are of a plain standard type, so the codes checked below can only come from
    // the engine turning them into its own errors.
    Engine().SetCompressCallback(0, [](TCallbackClientData, const void *, uint32_t, uint8_t, void *&, uint32_t &) {
        throw std::runtime_error("no");
    });
    Engine().SetDecompressCallback(
        0, [](TCallbackClientData, const void *, uint32_t, void *&, uint32_t &) { throw std::runtime_error("no"); });
    EXPECT_EQ(ErrorOf([&] { Compress(Engine(), "abc", 3, 6, out, outBytes); }), DUVUZO_COMPRESS);
    EXPECT_EQ(ErrorOf([&] { Decompress(Engine(), "abc", 3, out, outBytes); }), DUVUZO_UNCOMPRESS);
    EXPECT_EQ(out, nullptr);
    // With both callbacks removed, the calls below go through the engine's own compression again.
    Engine().SetCompressCallback(0, nullptr);
    Engine().SetDecompressCallback(0, nullptr);

    // Compress and Decompress hand their results over in buffers that the caller releases with
    // std::free. The sizes come back separately, as the text is stored without a terminating zero.
    Compress(Engine(), "hello hello hello", 17, 9, out, outBytes);
    void *back = nullptr;
    uint32_t backBytes = 0;
    Decompress(Engine(), out, outBytes, back, backBytes);
    EXPECT_EQ(std::string(static_cast<char *>(back), backBytes), "hello hello hello");
    std::free(back);
    // The limit of 16 is one byte less than the 17 the text takes up, so the same stream that was
    // just accepted without a limit is now refused.
    EXPECT_EQ(ErrorOf([&] { Decompress(Engine(), out, outBytes, back, backBytes, 16); }), DUVUZO_UNCOMPRESS);
    std::free(out);
    std::free(back);
}

} // namespace
} // namespace engine
