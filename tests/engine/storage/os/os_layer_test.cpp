#include "engine/storage/os/os_kept_file.h"
#include "engine/storage/os/os_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "engine/storage/errors/engine_error.h"
#include "temp_folder.h"

namespace engine {
namespace {

using testsupport::TempFolder;

void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream(path) << content;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs Probe in a forked child and tells whether it returned true there.
template <typename Probe> bool InChild(Probe probe) {
    pid_t child = fork();
    if (child == 0)
        _exit(probe() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(OsLayer, Arithmetic) {
    EXPECT_EQ(RoundUpToMultiple(10, 8), 16);
    EXPECT_EQ(RoundUpToMultiple(16, 8), 16);
    EXPECT_EQ(TickDifference(0xFFFFFFF0u, 0x10u), 32u);
    EXPECT_EQ(MakeLocaleID(MakeLangID(7, 1), 1), 66567);
    EXPECT_EQ(PrimaryLangID(MakeLangID(22, 2)), 22);
    EXPECT_EQ(SubLangID(MakeLangID(22, 2)), 2);
}

TEST(OsLayer, ReallocBuffer) {
    void *buffer = nullptr;
    int64_t size = 0;
    ASSERT_TRUE(ReallocBuffer(0, buffer, size, true)); // nothing to free: nothing changes
    EXPECT_EQ(buffer, nullptr);
    ASSERT_TRUE(ReallocBuffer(16, buffer, size, false));
    EXPECT_EQ(size, 16);
    static_cast<char *>(buffer)[0] = 'x';
    ASSERT_TRUE(ReallocBuffer(64, buffer, size, false));
    EXPECT_EQ(static_cast<char *>(buffer)[0], 'x');
    EXPECT_TRUE(
        std::all_of(static_cast<char *>(buffer) + 16, static_cast<char *>(buffer) + 64, [](char c) { return c == 0; }));
    ASSERT_TRUE(ReallocBuffer(8, buffer, size, false));
    EXPECT_EQ(size, 64);
    ASSERT_TRUE(ReallocBuffer(8, buffer, size, true));
    EXPECT_EQ(size, 8);
    ASSERT_TRUE(ReallocBuffer(-1, buffer, size, false));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer, nullptr);
}

TEST(OsLayer, MissingFileReadsAsUnreadableAndMapsToNotFound) {
    TempFolder folder;
    EXPECT_EQ(OsIsFileReadOnly(folder.File("missing.dat")), 255);
    EXPECT_EQ(OsGetLastError(), 2);
    EXPECT_EQ(OsErrorToEngineError(errno), DUVUZO_OSENOENT);
    EXPECT_EQ(OsGetFileAge(folder.File("missing.dat")), -1);
    EXPECT_EQ(OsGetFileAge(folder.Path()), -1); // a folder
    EXPECT_EQ(OsOpenFile(folder.File("missing.dat"), false, false, false, false), InvalidOsFileHandle);
    EXPECT_EQ(OsErrorToEngineError(errno), DUVUZO_OSENOENT);
}

TEST(OsLayer, ReadOnlyAttributeAndFileAge) {
    TempFolder folder;
    std::string name = folder.File("rates.dat");
    WriteFile(name, "x");
    EXPECT_EQ(OsIsFileReadOnly(name), 0);
    // A write open tells the same, and hands out no handle for writing a
    // marked file, even to a process that may write anything.
    bool marked = true;
    TOsFileHandle handle = OsOpenFileForWriting(name, false, marked);
    EXPECT_NE(handle, InvalidOsFileHandle);
    EXPECT_FALSE(marked);
    OsCloseFile(handle);
    chmod(name.c_str(), 0444);
    EXPECT_EQ(OsIsFileReadOnly(name), 1);
    EXPECT_EQ(OsOpenFileForWriting(name, false, marked), InvalidOsFileHandle);
    EXPECT_TRUE(marked);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(OsOpenFileForWriting(folder.File("missing.dat"), false, marked), InvalidOsFileHandle);
    EXPECT_FALSE(marked);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(OsDeleteFile(name)); // read-only files are protected
    EXPECT_EQ(errno, EACCES);

    // A known local time comes back in DOS form.
    struct tm when {};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 15;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 31;
    when.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    utimensat(AT_FDCWD, name.c_str(), times, 0);
    uint32_t age = static_cast<uint32_t>(OsGetFileAge(name));
    EXPECT_EQ(age >> 16, (44u << 9) | (3u << 5) | 15u);
    EXPECT_EQ(age & 0xFFFF, (13u << 11) | (45u << 5) | 15u);
    EXPECT_TRUE(OsFileExists(name));
}

// A file dated before 1980 has no DOS time, yet it exists: a caller that
// took it for missing could create a new file over its data.
TEST(OsLayer, FilesWithoutADosTimeStillExist) {
    TempFolder folder;
    std::string name = folder.File("old.dat");
    WriteFile(name, "data");
    struct timespec epoch[2] = {{0, 0}, {0, 0}};
    utimensat(AT_FDCWD, name.c_str(), epoch, 0);
    EXPECT_EQ(OsGetFileAge(name), -1);
    EXPECT_TRUE(OsFileExists(name));
    EXPECT_FALSE(OsFileExists(folder.Path()));
}

TEST(OsLayer, FileNamesCompareWithoutRegardToCase) {
    EXPECT_EQ(OsCompareFileNames("Customer.DAT", "customer.dat"), 0);
    EXPECT_EQ(OsCompareFileNames("PRE\xC7O", "pre\xE7o"), 0);
    EXPECT_EQ(OsCompareFileNames("abc", "ABD"), -1);
    EXPECT_EQ(OsCompareFileNames("abcd", "ABC"), 1);
    EXPECT_EQ(OsCompareFileNames("/data\\Sales\\x.dat", "/data/sales/X.DAT"), 0);
}

TEST(OsLayer, ReadWriteSeekTruncate) {
    TempFolder folder;
    std::string name = folder.File("data.dat");
    TOsFileHandle h = OsCreateFile(name, false, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(OsWriteFile(h, "0123456789", 10), 10);
    EXPECT_EQ(OsSeekFile(h, 2, 0), 10);
    EXPECT_EQ(OsSeekFile(h, 2, -4), 6);
    EXPECT_EQ(OsSeekFile(h, 1, -2), 4);
    char buffer[16] = {};
    EXPECT_EQ(OsReadFile(h, buffer, 16), 6); // short only at the end
    EXPECT_STREQ(buffer, "456789");
    EXPECT_EQ(OsSeekFile(h, 0, 3), 3);
    EXPECT_TRUE(OsTruncateFile(h));
    EXPECT_TRUE(OsFlushFile(h));
    EXPECT_EQ(OsSeekFile(h, 7, 0), -1); // no such origin
    EXPECT_TRUE(OsCloseFile(h));
    EXPECT_EQ(ReadFile(name), "012");
}

// A mapped head shows what another descriptor, as another process would,
// writes there later without a read; a file shorter than the head has none.
TEST(OsLayer, AMappedHeadShowsLaterWrites) {
    TempFolder folder;
    std::string name = folder.File("data.dat");
    TOsFileHandle h = OsCreateFile(name, false, false);
    ASSERT_GE(h, 0);
    ASSERT_EQ(OsWriteFile(h, "abcd", 4), 4);
    EXPECT_EQ(OsMapFileHead(h, 8), nullptr);
    const uint8_t *head = OsMapFileHead(h, 4);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(head), 4), "abcd");
    const int other = ::open(name.c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::pwrite(other, "XY", 2, 1), 2);
    ::close(other);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(head), 4), "aXYd");
    OsUnmapFileHead(head, 4);
    EXPECT_TRUE(OsCloseFile(h));
}

// A mapping of 2 MiB or more starts on a 2 MiB boundary, where the file's
// offsets are, so that a large page of the cache can be mapped whole; room
// past the file's end is mapped with it, and a mapping made again for a
// grown file starts on a boundary as well.
TEST(OsLayer, ALargeMappingStartsOnATwoMebibyteBoundary) {
    TempFolder folder;
    std::string name = folder.File("large.dat");
    TOsFileHandle h = OsCreateFile(name, false, false);
    ASSERT_GE(h, 0);
    std::string bytes;
    for (size_t size : {size_t(3) << 20, (size_t(7) << 20) + 1000}) {
        SCOPED_TRACE(size);
        while (bytes.size() < size)
            bytes += std::to_string(bytes.size()) + ";";
        ASSERT_EQ(::pwrite(h, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        const size_t length = size + size / 4;
        const uint8_t *map = OsMapFile(h, length);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(map) % (uintptr_t{2} << 20), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(map), bytes.size()), bytes);
        OsUnmapFileHead(map, length);
    }
    EXPECT_TRUE(OsCloseFile(h));
}

// Exclusive opens exclude every other open, in this process or another;
// shared opens exclude only exclusive ones.
TEST(OsLayer, SharingModesBetweenHandlesAndProcesses) {
    TempFolder folder;
    std::string name = folder.File("customer.dat");
    WriteFile(name, "abc");
    struct Case {
        bool FirstExclusive, FirstReadOnly, SecondExclusive, SecondReadOnly, SecondOpens;
    };
    const Case cases[] = {
        {false, false, false, false, true}, {false, true, false, true, true},  {false, false, true, false, false},
        {true, false, false, false, false}, {true, false, false, true, false}, {true, true, false, true, false},
        {false, true, true, true, false},
    };
    for (const Case &c : cases) {
        TOsFileHandle first = OsOpenFile(name, c.FirstReadOnly, c.FirstExclusive, false, false);
        ASSERT_GE(first, 0);
        TOsFileHandle second = OsOpenFile(name, c.SecondReadOnly, c.SecondExclusive, false, false);
        EXPECT_EQ(second >= 0, c.SecondOpens) << c.FirstExclusive << c.FirstReadOnly << c.SecondExclusive;
        if (second < 0) {
            EXPECT_EQ(errno, EBUSY);
        }
        OsCloseFile(second);
        bool childOpens = InChild([&] {
            TOsFileHandle h = OsOpenFile(name, c.SecondReadOnly, c.SecondExclusive, false, false);
            return h >= 0;
        });
        EXPECT_EQ(childOpens, c.SecondOpens) << "in another process";
        OsCloseFile(first);
    }
}

TEST(OsLayer, CreateDeleteAndRenameAreRefusedWhileTheFileIsOpen) {
    TempFolder folder;
    std::string name = folder.File("orders.dat");
    WriteFile(name, "keep me");
    TOsFileHandle open = OsOpenFile(name, true, false, false, false);
    ASSERT_GE(open, 0);

    EXPECT_EQ(OsCreateFile(name, false, false), InvalidOsFileHandle);
    EXPECT_EQ(OsErrorToEngineError(errno), DUVUZO_OSEACCES);
    EXPECT_EQ(ReadFile(name), "keep me"); // a refused create loses nothing
    EXPECT_FALSE(OsDeleteFile(name));
    EXPECT_EQ(OsErrorToEngineError(errno), DUVUZO_OSEACCES);
    EXPECT_FALSE(OsRenameFile(name, folder.File("orders.dbk")));
    EXPECT_FALSE(InChild([&] { return OsDeleteFile(name); }));
    OsCloseFile(open);

    EXPECT_TRUE(OsRenameFile(name, folder.File("orders.dbk")));
    EXPECT_FALSE(OsFileExists(name));
    WriteFile(name, "new");
    EXPECT_FALSE(OsRenameFile(name, folder.File("orders.dbk"))); // never replaces
    EXPECT_EQ(OsErrorToEngineError(errno), DUVUZO_OSEACCES);
    EXPECT_EQ(ReadFile(folder.File("orders.dbk")), "keep me");
    EXPECT_TRUE(OsDeleteFile(name));
    EXPECT_FALSE(OsFileExists(name));
    EXPECT_FALSE(OsDeleteFile(name));
    EXPECT_EQ(OsErrorToEngineError(errno), DUVUZO_OSENOENT);
}

// A kept file written in place: bytes past the write stay, the file grows
// only past its end, and its identity stays with the file while a file made
// again under the name has another.
TEST(OsLayer, WriteInPlaceNeitherCutsNorReplacesTheFile) {
    TempFolder folder;
    const std::string name = folder.File("items.dat-journal");
    uint64_t identity = 1;
    EXPECT_FALSE(OsWriteInPlace(name, 0, "x", 1, true, identity));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(OsFileIdentity(name), 0u);

    WriteFile(name, "first contents");
    const uint64_t first = OsFileIdentity(name);
    EXPECT_NE(first, 0u);
    struct Case {
        int64_t Offset;
        std::string Bytes;
        std::string After;
    };
    for (const Case &c : {Case{0, "FIRST", "FIRST contents"}, Case{6, "CON", "FIRST CONtents"},
                          Case{9, "TENTS and more", "FIRST CONTENTS and more"}}) {
        SCOPED_TRACE(c.After);
        ASSERT_TRUE(OsWriteInPlace(name, c.Offset, c.Bytes.data(), int32_t(c.Bytes.size()), true, identity));
        EXPECT_EQ(ReadFile(name), c.After);
        EXPECT_EQ(identity, first);
    }
    ASSERT_TRUE(OsDeleteFile(name));
    ASSERT_TRUE(OsCreateFileWithContents(name, "again", 5));
    ASSERT_TRUE(OsWriteInPlace(name, 0, "A", 1, false, identity));
    EXPECT_EQ(ReadFile(name), "Again");
    EXPECT_EQ(identity, OsFileIdentity(name));
    EXPECT_NE(identity, first);
}

// A held file is written and read through one handle while it keeps its
// name; once the name is taken away, or given to another file, nothing more
// goes into the old one.
TEST(OsLayer, AKeptFileFollowsItsName) {
    TempFolder folder;
    const std::string name = folder.File("items.dat-journal");
    TOsKeptFile kept;
    EXPECT_FALSE(kept.Hold(name));
    EXPECT_EQ(errno, ENOENT);

    WriteFile(name, "first contents");
    ASSERT_TRUE(kept.Hold(name));
    const uint64_t first = kept.Identity();
    EXPECT_EQ(first, OsFileIdentity(name));
    EXPECT_EQ(kept.Size(), 14);
    ASSERT_TRUE(kept.WriteAt(6, "CONTENTS and more", 17, true));
    ASSERT_TRUE(kept.Hold(name));
    EXPECT_EQ(kept.Identity(), first);
    EXPECT_EQ(kept.Size(), 23);
    char head[5] = {};
    ASSERT_TRUE(kept.ReadAt(0, head, 5));
    EXPECT_EQ(std::string(head, 5), "first");
    EXPECT_FALSE(kept.ReadAt(20, head, 5)); // past the end
    // Held, the file cannot be deleted through the engine, as any open file.
    EXPECT_FALSE(OsDeleteFile(name));
    EXPECT_EQ(ReadFile(name), "first CONTENTS and more");

    // Another file under the name: the next hold lets the old one go.
    const std::string other = folder.File("other");
    WriteFile(other, "second");
    ASSERT_EQ(rename(other.c_str(), name.c_str()), 0);
    ASSERT_TRUE(kept.Hold(name));
    EXPECT_NE(kept.Identity(), first);
    EXPECT_EQ(kept.Identity(), OsFileIdentity(name));
    ASSERT_TRUE(kept.WriteAt(0, "S", 1, false));
    EXPECT_EQ(ReadFile(name), "Second");

    // The name gone: no file is held.
    ASSERT_EQ(unlink(name.c_str()), 0);
    EXPECT_FALSE(kept.Hold(name));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(kept.Held());
}

TEST(OsLayer, CreateReplacesAClosedFile) {
    TempFolder folder;
    std::string name = folder.File("items.dat");
    WriteFile(name, "old contents");
    TOsFileHandle h = OsCreateFile(name, false, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(OsSeekFile(h, 2, 0), 0);
    EXPECT_EQ(OsOpenFile(name, true, false, false, false), InvalidOsFileHandle); // create shares nothing
    OsCloseFile(h);
}

// A file made with its contents appears whole under its name or not at all:
// never over a name that is there in any case, with the mode the process's
// umask leaves, and nothing of its making left in the folder. The folder of
// a name gone since flushes all the same.
TEST(OsLayer, AFileMadeWithItsContentsNeverReplacesOneAndTakesTheUmask) {
    TempFolder folder;
    const std::string name = folder.File("items.dat-journal");
    const mode_t before = umask(027);
    const bool made = OsCreateFileWithContents(name, "whole", 5);
    umask(before);
    ASSERT_TRUE(made);
    struct stat info {};
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(name), "whole");

    for (const char *taken : {"items.dat-journal", "ITEMS.DAT-journal"}) {
        SCOPED_TRACE(taken);
        EXPECT_FALSE(OsCreateFileWithContents(folder.File(taken), "other", 5, false));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadFile(name), "whole");
    }
    std::vector<std::string> names;
    OsListFiles(names, folder.File("*"), true);
    EXPECT_EQ(names, std::vector<std::string>{"items.dat-journal"});

    ASSERT_EQ(unlink(name.c_str()), 0);
    EXPECT_TRUE(OsFlushFolder(name));
}

TEST(OsLayer, NamesResolveWithoutRegardToCaseAndAcceptBackslashes) {
    TempFolder folder;
    mkdir(folder.File("Sales").c_str(), 0777);
    WriteFile(folder.File("Sales/customer.dat"), "c");
    std::string windowsStyle = folder.Path() + "SALES\\Customer.DAT";
    EXPECT_EQ(OsResolveFileName(windowsStyle), folder.File("Sales/customer.dat"));
    TOsFileHandle h = OsOpenFile(windowsStyle, true, false, false, false);
    EXPECT_GE(h, 0);
    OsCloseFile(h);
    EXPECT_TRUE(OsFileExists(folder.Path() + "sales/CUSTOMER.dat"));

    // Every look by name finds a file in another case, whichever part of
    // the name differs, and none where no case has it.
    struct Case {
        std::string Name;
        std::string Found;
    };
    for (const Case &c : {Case{folder.File("Sales/CUSTOMER.DAT"), folder.File("Sales/customer.dat")},
                          Case{folder.File("SALES/customer.dat"), folder.File("Sales/customer.dat")},
                          Case{folder.File("Sales/customer.dat"), folder.File("Sales/customer.dat")},
                          Case{folder.File("Sales/orders.dat"), ""}, Case{folder.File("Purchases/orders.dat"), ""}}) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(OsResolveFileName(c.Name), c.Found.empty() ? c.Name : c.Found);
        EXPECT_EQ(OsFileExists(c.Name), !c.Found.empty());
        EXPECT_EQ(OsIsFileReadOnly(c.Name), c.Found.empty() ? 255 : 0);
        errno = 0;
        TOsFileHandle opened = OsOpenFile(c.Name, true, false, false, false);
        EXPECT_EQ(opened >= 0, !c.Found.empty());
        if (opened >= 0)
            OsCloseFile(opened);
        else
            EXPECT_EQ(errno, ENOENT);
    }
    // A link that leads nowhere is not a file, even beside one of another case.
    ASSERT_EQ(symlink("nowhere.dat", folder.File("Sales/Orders.dat").c_str()), 0);
    WriteFile(folder.File("Sales/orders.DAT"), "o");
    EXPECT_FALSE(OsFileExists(folder.File("Sales/Orders.dat")));
    EXPECT_LT(OsOpenFile(folder.File("Sales/Orders.dat"), true, false, false, false), 0);
    ASSERT_EQ(unlink(folder.File("Sales/Orders.dat").c_str()), 0);
    ASSERT_EQ(unlink(folder.File("Sales/orders.DAT").c_str()), 0);

    // Windows-1252 names reach the system as UTF-8.
    TOsFileHandle created = OsCreateFile(folder.Path() + "sales/pre\xE7o.dat", false, false);
    ASSERT_GE(created, 0);
    OsCloseFile(created);
    EXPECT_EQ(access(folder.File("Sales/pre\xC3\xA7o.dat").c_str(), F_OK), 0);
    EXPECT_TRUE(OsFileExists(folder.Path() + "sales/PRE\xC7O.DAT"));

    // A change of case only is a rename, not a clash with itself.
    EXPECT_TRUE(OsRenameFile(folder.File("Sales/customer.dat"), folder.File("Sales/Customer.dat")));
    EXPECT_EQ(access(folder.File("Sales/Customer.dat").c_str(), F_OK), 0);
}

TEST(OsLayer, ListFiles) {
    TempFolder folder;
    WriteFile(folder.File("customer.dat"), "");
    WriteFile(folder.File("ORDERS.DAT"), "");
    WriteFile(folder.File("customer.idx"), "");
    WriteFile(folder.File(".hidden.dat"), "");
    mkdir(folder.File("archive.dat").c_str(), 0777);
    chmod(folder.File("ORDERS.DAT").c_str(), 0444);

    std::vector<std::string> list{"stale"};
    OsListFiles(list, folder.Path() + "*.dat", false);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"ORDERS", "customer"}));

    OsListFiles(list, folder.Path() + "cust*.*", true);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"customer.dat", "customer.idx"}));

    OsListFiles(list, folder.Path() + "??????.dat", true);
    EXPECT_EQ(list, (std::vector<std::string>{"ORDERS.DAT"}));

    OsListFiles(list, folder.File("nowhere/*.dat"), true);
    EXPECT_TRUE(list.empty());
}

// Closing one handle must not drop the locks of another handle of the same
// file, as classic process-wide record locks would.
TEST(OsLayer, LocksBelongToTheirHandle) {
    TempFolder folder;
    std::string name = folder.File("duvuzo.lck");
    WriteFile(name, "");
    TOsFileHandle a = OsOpenFile(name, false, false, false, false);
    TOsFileHandle b = OsOpenFile(name, false, false, false, false);
    ASSERT_TRUE(OsLockFile(a, 0xFFFF0000LL - 1, 1)); // far beyond the end
    OsCloseFile(b);
    EXPECT_FALSE(InChild([&] {
        TOsFileHandle h = OsOpenFile(name, false, false, false, false);
        return OsLockFile(h, 0xFFFF0000LL - 1, 1);
    }));
    EXPECT_TRUE(OsUnlockFile(a, 0xFFFF0000LL - 1, 1));
    EXPECT_TRUE(InChild([&] {
        TOsFileHandle h = OsOpenFile(name, false, false, false, false);
        return OsLockFile(h, 0xFFFF0000LL - 1, 1);
    }));
    EXPECT_FALSE(OsLockFile(a, 10, 0)); // an empty range is no lock
    EXPECT_FALSE(OsLockFile(a, INT64_MAX, 2));
    OsCloseFile(a);
}

// A read-only handle takes read locks: they keep writers' locks out but not
// each other.
TEST(OsLayer, ReadOnlyHandlesTakeReadLocks) {
    TempFolder folder;
    std::string name = folder.File("ro.dat");
    WriteFile(name, "");
    TOsFileHandle r1 = OsOpenFile(name, true, false, false, false);
    TOsFileHandle r2 = OsOpenFile(name, true, false, false, false);
    TOsFileHandle w = OsOpenFile(name, false, false, false, false);
    EXPECT_TRUE(OsLockFile(r1, 100, 1));
    EXPECT_TRUE(OsLockFile(r2, 100, 1));
    EXPECT_FALSE(OsLockFile(w, 100, 1));
    for (TOsFileHandle h : {r1, r2, w})
        OsCloseFile(h);
}

TEST(OsLayer, EventsSignalTimeOutAndReset) {
    TOsEvent *event = OsCreateEvent();
    EXPECT_EQ(OsWaitForEvent(event, 1), OsWaitTimedOut);
    std::thread setter([event] { OsSetEvent(event); });
    EXPECT_EQ(OsWaitForEvent(event, OsInfiniteWait), OsWaitSignalled);
    setter.join();
    EXPECT_EQ(OsWaitForEvent(event, 0), OsWaitSignalled); // manual reset: stays set
    OsResetEvent(event);
    EXPECT_EQ(OsWaitForEvent(event, 0), OsWaitTimedOut);
    OsCloseEvent(event);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(OsWaitForEvent(nullptr, 0), OsWaitFailed);

    TOsCriticalSection *section = OsAllocCriticalSection();
    OsEnterCriticalSection(section);
    OsEnterCriticalSection(section); // re-entrant
    OsLeaveCriticalSection(section);
    OsLeaveCriticalSection(section);
    OsFreeCriticalSection(section);
    EXPECT_EQ(section, nullptr);
}

TEST(OsLayer, Environment) {
    EXPECT_TRUE(std::regex_match(CreateGUIDString(),
                                 std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")));
    EXPECT_NE(CreateGUIDString(), CreateGUIDString());
    std::string host = OsGetComputerName();
    EXPECT_LE(host.size(), 15u);
    EXPECT_EQ(host, [&] {
        std::string upper = host;
        for (char &c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    EXPECT_EQ(OsGetTempDir().back(), '/');
    EXPECT_EQ(OsGetProcessID(), static_cast<uint32_t>(getpid()));
    EXPECT_GT(OsGetVersion().Raw(), 0);
    EXPECT_NE(OsGetPlatformID(), 1u);
    // The UTC clock against the C library's, in days since 1899-12-30.
    double expected = 25569.0 + double(time(nullptr)) / 86400.0;
    EXPECT_NEAR(OsGetUTCDateTime(), expected, 2.0 / 86400.0);
}

} // namespace
} // namespace engine
