/*
 * Tests file access at two levels. The free functions such as CreateFile and OpenFile give out a
 * shared base file with a handle above 0, or return a negative engine error code; the
 * FileOperations tests run their rules once on disk and once in memory. TEngineFile sits above
 * them and raises errors instead of returning them, and its tests cover short transfers,
 * reopening, copying and an engine reset. The engine lists base files by name under a critical
 * section, which is how users within the process share one object. One test forks a child to see
 * that an exclusive open also holds between processes.
 */
#include "engine/storage/file_operations.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "engine/storage/engine_file.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/text_routines.h"
#include "engine_fixture.h"

namespace engine {
namespace {

using testing::TempFolder;
using testing::TestEngineComponent;

// Failures come back as the negative of the engine code, so they can't be taken for a handle:
// DUVUZO_OSENOENT is 11010 and NotFound is -11010.
constexpr int32_t NotFound = -static_cast<int32_t>(DUVUZO_OSENOENT);
constexpr int32_t InUse = -static_cast<int32_t>(DUVUZO_OSEACCES);

// The parameter is true for in-memory files and false for files in a temporary folder. Tests build
// their names with Name and pass Memory() on, so the same steps fit both kinds.
class FileOperations : public ::testing::TestWithParam<bool> {
protected:
    bool Memory() const { return GetParam(); }
    std::string Name(const std::string &Base) { return Memory() ? "memory/" + Base : FFolder.File(Base); }
    // Makes the file and leaves it closed.
    void Make(const std::string &FileName) {
        std::shared_ptr<TBaseFile> file;
        // A failed ASSERT leaves only Make, not the test that called it, which goes on without the
        // file.
        int32_t h = CreateFile(Engine(), FileName, Memory(), file, false, false);
        ASSERT_GT(h, 0);
        ASSERT_EQ(CloseFile(Engine(), file.get(), Memory(), h), 0);
    }
    // Returns the handle or a negative code. The marked and read-only results are dropped, as no
    // test here looks at them.
    int32_t Open(const std::string &FileName, bool Exclusive, std::shared_ptr<TBaseFile> &File) {
        bool marked = false, readOnly = false;
        return OpenFile(Engine(), FileName, Memory(), File, marked, readOnly, Exclusive, false, false);
    }
    TDataEngine &Engine() { return FComponent.Engine(); }
    TestEngineComponent FComponent;
    TempFolder FFolder;
};

TEST_P(FileOperations, ExclusivityBetweenUsersOfTheProcess) {
    std::string name = Name("table.dat");
    Make(name);
    std::shared_ptr<TBaseFile> a, b;
    int32_t ha = Open(name, false, a);
    ASSERT_GT(ha, 0);
    // The shared handle ha is enough to refuse an exclusive open; a second shared one is allowed.
    EXPECT_EQ(Open(name, true, b), InUse);
    int32_t hb = Open(name, false, b);
    ASSERT_GT(hb, 0);
    EXPECT_EQ(a.get(), b.get()); // one object per name
    EXPECT_NE(ha, hb);
    EXPECT_EQ(CloseFile(Engine(), a.get(), Memory(), ha), 0);
    EXPECT_EQ(CloseFile(Engine(), b.get(), Memory(), hb), 0);
    // Closing the same handle twice is reported, not ignored. The pointer b still owns the object,
    // so the call has a living file to ask.
    EXPECT_EQ(CloseFile(Engine(), b.get(), Memory(), hb), NotFound);

    ha = Open(name, true, a);
    ASSERT_GT(ha, 0);
    // While the exclusive handle is open, a shared open, a create and a delete are all refused
    // with the same code.
    EXPECT_EQ(Open(name, false, b), InUse);
    std::shared_ptr<TBaseFile> c;
    EXPECT_EQ(CreateFile(Engine(), name, Memory(), c, false, false), InUse);
    EXPECT_EQ(DeleteFile(Engine(), name, Memory()), InUse);
    EXPECT_EQ(CloseFile(Engine(), a.get(), Memory(), ha), 0);
    EXPECT_EQ(DeleteFile(Engine(), name, Memory()), 0);
    EXPECT_FALSE(FileExists(Engine(), name, Memory(), false));
    EXPECT_EQ(Open(name, false, b), NotFound);
}

// FindFile reads the list its caller must hold.
TEST_P(FileOperations, FindingAFileNeedsTheListSection) {
    std::string name = Name("held.dat");
    Make(name);
    // Disk files and in-memory files have separate lists, each with its own section, and the one
    // that fits the kind has to be held.
    rtl::TCriticalSection &section = Memory() ? Engine().MemoryFileListSection() : Engine().PhysicalFileListSection();
    size_t index = 0;
    {
        std::lock_guard guard(section);
        // The file is closed by now. A closed in-memory file stays listed, since its data would
        // otherwise be lost, while a closed disk file has left the list; so the expected result
        // equals Memory().
        EXPECT_EQ(FindFile(Engine(), name, Memory(), index), Memory());
    }
#if defined(QUORVEL_ASSERTS)
    // The guard's scope has ended, so the section is free and the check must stop the process.
    // EXPECT_DEATH runs the call in a child process.
    EXPECT_DEATH(FindFile(Engine(), name, Memory(), index), "QV_ASSERT");
#endif
}

TEST_P(FileOperations, RenameRules) {
    std::string from = Name("a.dat"), to = Name("b.dat"), busy = Name("c.dat");
    Make(from);
    Make(busy);
    std::shared_ptr<TBaseFile> open;
    int32_t h = Open(busy, false, open);
    ASSERT_GT(h, 0);
    // An open handle blocks a rename on either side: first busy is the target, then the source.
    EXPECT_EQ(RenameFile(Engine(), from, Memory(), busy), InUse);
    EXPECT_EQ(RenameFile(Engine(), busy, Memory(), to), InUse);
    EXPECT_EQ(RenameFile(Engine(), from, Memory(), to), 0);
    EXPECT_FALSE(FileExists(Engine(), from, Memory(), false));
    EXPECT_TRUE(FileExists(Engine(), to, Memory(), false));
    EXPECT_LT(RenameFile(Engine(), Name("missing.dat"), Memory(), Name("d.dat")), 0);
    CloseFile(Engine(), open.get(), Memory(), h);
}

TEST_P(FileOperations, TemporaryFilesGoWithTheirLastHandle) {
    std::string temp = Name("t.dat"), kept = Name("k.dat");
    std::shared_ptr<TBaseFile> file;
    // The true argument makes the file temporary, so closing its only handle also removes it.
    int32_t h = CreateFile(Engine(), temp, Memory(), file, true, false);
    ASSERT_GT(h, 0);
    ASSERT_EQ(CloseFile(Engine(), file.get(), Memory(), h), 0);
    EXPECT_FALSE(FileExists(Engine(), temp, Memory(), false));

    h = CreateFile(Engine(), kept, Memory(), file, false, false);
    ASSERT_EQ(file->Write(h, "abc", 3), 3);
    ASSERT_EQ(CloseFile(Engine(), file.get(), Memory(), h), 0);
    // Opened anew after its only handle has gone: a file that isn't temporary keeps its contents,
    // in memory too.
    h = Open(kept, false, file);
    ASSERT_GT(h, 0);
    char got[3] = {};
    EXPECT_EQ(file->Read(h, got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "abc");
    CloseFile(Engine(), file.get(), Memory(), h);
}

TEST_P(FileOperations, NamesCompareWithoutCaseOrSurroundingBlanks) {
    std::string name = Name("Mixed.DAT");
    Make(name);
    std::shared_ptr<TBaseFile> first, second;
    // In the disk run the closed file is not listed at this point, so the name in the folder
    // itself has to match without regard to case. The second open then finds the object already in
    // use.
    int32_t h1 = Open(Name("mixed.dat"), false, first);
    ASSERT_GT(h1, 0);
    int32_t h2 = Open(" " + Name("MIXED.dat") + " ", false, second);
    ASSERT_GT(h2, 0);
    EXPECT_EQ(first.get(), second.get());
    CloseFile(Engine(), first.get(), Memory(), h1);
    CloseFile(Engine(), second.get(), Memory(), h2);
}

TEST_P(FileOperations, TemporaryNamesAreNeverHandedOutTwice) {
    // A temporary name is made of the first five characters of the thread ID, a counter and the
    // extension: thread 123456 gets 123450.tmp, then 123451.tmp. Threads whose IDs begin alike
    // share a prefix, so the counter has to keep them apart.
    std::string prefix = std::to_string(OsGetThreadID()).substr(0, 5);
    std::string folder = Memory() ? "memory" : FFolder.Path();
    std::string first = GetTempFileName(Engine(), folder, ".tmp", Memory(), false);
    EXPECT_EQ(first, IncludeTrailingBackslash(folder) + prefix + "0.tmp");
    // The name is taken when it is handed out, before the caller creates
    // it: another thread with the same prefix moves on.
    std::string second = GetTempFileName(Engine(), folder, ".tmp", Memory(), false);
    EXPECT_EQ(second, IncludeTrailingBackslash(folder) + prefix + "1.tmp");
    // The caller then creates the file it was given.
    std::shared_ptr<TBaseFile> file;
    int32_t h = CreateFile(Engine(), second, Memory(), file, true, false);
    ASSERT_GT(h, 0);
    CloseFile(Engine(), file.get(), Memory(), h);
}

TEST_P(FileOperations, ListsNamesOfAFolder) {
    Make(Name("one.dat"));
    Make(Name("two.dat"));
    Make(Name("two.idx"));
    std::vector<std::string> names;
    // With false the extensions are left out of the names, with true they are kept. Each call
    // replaces what names held before. The results are sorted because the test doesn't rely on the
    // order of the listing.
    GetFileNames(Engine(), Memory(), Name("*.dat"), false, names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
    GetFileNames(Engine(), Memory(), Name("two.*"), true, names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"two.dat", "two.idx"}));
    // Callers may write the folder with either delimiter.
    std::string mask = Name("*.dat");
    std::replace(mask.begin(), mask.end(), '/', '\\');
    GetFileNames(Engine(), Memory(), mask, false, names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
}

INSTANTIATE_TEST_SUITE_P(Lists, FileOperations, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Memory" : "Physical"; });

TEST(FileOperationsBetweenProcesses, AnExclusiveOpenIsRefusedInAnotherProcess) {
    TestEngineComponent component;
    TempFolder folder;
    std::string name = folder.File("shared.dat");
    std::shared_ptr<TBaseFile> file;
    int32_t h = CreateFile(component.Engine(), name, false, file, false, false);
    ASSERT_GT(h, 0);
    ASSERT_EQ(CloseFile(component.Engine(), file.get(), false, h), 0);

    // The child opens the file through the operating system layer, past the lists it inherited
    // from its parent, so only a hold that other processes can see will refuse it. It leaves
    // through _exit, which skips exit handlers and doesn't write out copied output buffers a
    // second time.
    auto childCanOpen = [&] {
        pid_t child = fork();
        if (child == 0) {
            TOsFileHandle fd = OsOpenFile(name, false, false, false, false);
            _exit(fd >= 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    bool marked = false, readOnly = false;
    h = OpenFile(component.Engine(), name, false, file, marked, readOnly, true, false, false);
    ASSERT_GT(h, 0);
    EXPECT_FALSE(childCanOpen());
    ASSERT_EQ(CloseFile(component.Engine(), file.get(), false, h), 0);
    // The same open works once the handle is closed, so the refusal before came from the exclusive
    // hold and not from the file itself.
    EXPECT_TRUE(childCanOpen());
}

// An engine reset empties the lists; an engine file that still has its base
// file keeps using it and closes it safely afterwards.
TEST(FileOperationsLifetime, AResetLeavesOpenEngineFilesUsable) {
    TestEngineComponent component;
    component.Activate();
    TempFolder folder;
    for (bool memory : {false, true}) {
        TEngineFile file(component.Engine());
        file.SetInMemory(memory);
        file.SetFileName(memory ? "memory/r.dat" : folder.File("r.dat"));
        file.CreateFile();
        file.Write("xyz", 3);
        // The reset comes while the file is open. The lists are emptied, but the engine file still
        // holds its base file, so seeking, reading and closing go on working.
        component.Deactivate();
        EXPECT_TRUE(component.Engine().MemoryFileList().empty());
        EXPECT_TRUE(component.Engine().PhysicalFileList().empty());
        file.Seek(0, 0);
        char got[3] = {};
        EXPECT_EQ(file.Read(got, 3, false), 3);
        file.CloseFile();
        EXPECT_FALSE(file.IsOpen());
        // The next turn starts from an active engine again.
        component.Activate();
    }
}

// Returns 0 when nothing is raised. It also checks the name in the error, where the file name is
// reported as the table name, so it fits only actions on memory/short.dat.
uint16_t ErrorOf(const std::function<void()> &Action) {
    try {
        Action();
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorTableName(), "memory/short.dat");
        return e.ErrorCode();
    }
    return 0;
}

TEST(EngineFile, TransfersThatComeUpShortRaise) {
    TestEngineComponent component;
    TEngineFile file(component.Engine());
    file.SetInMemory(true);
    file.SetFileName("memory/short.dat");
    EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), DUVUZO_OSENOENT);
    file.CreateFile();
    file.Write("0123456789", 10);
    char buffer[100] = {};
    file.Seek(5, 0);
    // From position 5 only 5 of the 10 bytes are left. With false as the last argument that is an
    // error; with true the call returns the 5 it got. The seek in between puts the position back,
    // whatever the failed read did to it.
    EXPECT_EQ(ErrorOf([&] { file.Read(buffer, 10, false); }), DUVUZO_READERR);
    file.Seek(5, 0);
    EXPECT_EQ(file.Read(buffer, 10, true), 5);
    // An in-memory file ends below 2 GB: a write across that end is cut and
    // reported, never wrapped around.
    file.Seek(TMemoryFile::MaxFileSize - 9, 0);
    EXPECT_EQ(ErrorOf([&] { file.Write(buffer, 100); }), DUVUZO_WRITEERR);
    EXPECT_EQ(file.GetSize(), TMemoryFile::MaxFileSize);
    file.Seek(0, 0);
    // A write of 0 bytes cuts the file at the current position, here at its start.
    file.Write(nullptr, 0);
    EXPECT_EQ(file.GetSize(), 0);
}

// Opening or creating a file that is already open lets the earlier handle go
// first: no handle, and no exclusive hold, is left behind.
TEST(EngineFile, ReopeningLeavesNoHandleBehind) {
    TestEngineComponent component;
    TempFolder folder;
    TEngineFile file(component.Engine());
    file.SetFileName(folder.File("twice.dat"));
    file.CreateFile();
    file.CreateFile();
    // A use count of 1 shows that the second call gave up the first handle before taking its own.
    EXPECT_EQ(file.BaseFile()->UseCount(), 1);
    file.OpenFile();
    file.OpenFile();
    EXPECT_EQ(file.BaseFile()->UseCount(), 1);
    file.CloseFile();

    TEngineFile other(component.Engine());
    other.SetFileName(folder.File("twice.dat"));
    other.SetExclusive(true);
    // An exclusive open fails while any other handle exists, so its success shows that none is
    // left.
    other.OpenFile();
    EXPECT_TRUE(other.IsOpen());
}

TEST(EngineFile, CopiesThroughTheEngineFile) {
    TestEngineComponent component;
    TEngineFile source(component.Engine()), target(component.Engine());
    for (TEngineFile *f : {&source, &target})
        f->SetInMemory(true);
    source.SetFileName("memory/source.dat");
    source.CreateFile();
    std::string text(100000, 'q');
    source.Write(text.data(), static_cast<int32_t>(text.size()));
    source.CopyToFile("memory/copy.cmp", 6, 0, nullptr, 10);
    target.SetFileName("memory/target.dat");
    target.CreateFile();
    target.CopyFromFile("memory/copy.cmp", 0, nullptr, 10);
    EXPECT_EQ(target.GetSize(), 100000);
    // Filled with zeros, so the comparison can only succeed with bytes that were really read back.
    std::string back(100000, '\0');
    target.Seek(0, 0);
    target.Read(back.data(), 100000, false);
    EXPECT_EQ(back, text);
    // Closed first, because a file with an open handle can't be renamed. Afterwards the engine
    // file goes by the new name itself.
    target.CloseFile();
    target.RenameFile("memory/other.dat");
    EXPECT_EQ(target.FileName(), "memory/other.dat");
    EXPECT_TRUE(target.Exists());
}

} // namespace
} // namespace engine
