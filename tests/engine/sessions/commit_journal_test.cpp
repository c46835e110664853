// The journal a commit leaves when its writer dies: put back as the table
// opens, the journal then idle; checked whole before anything is put back,
// a damaged one refused and left where it is; never taken for a table. The
// journal file stays between commits and is written over in place; one torn
// by a power cut in its write is no commit, a journal beside a mark of
// another commit is a finished one, and a table's journal goes with it.
// A durable commit of one table ends with a finish record instead of a
// flushed idle mark: a journal brought back beside files that bear its
// record out is kept, and the flush its idle mark owes is paid before
// anything could change what the record vouches for.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>

#include "../storage/error_of.h"
#include "../storage/power_cut_recorder.h"
#include "engine/sessions/commit_journal.h"
#include "engine/storage/os/os_layer.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class CommitJournals : public SessionTest {
protected:
    void Configure(TDataEngine &Engine) override {
        SessionTest::Configure(Engine);
        WaitOutKilledWriters(Engine);
    }
    std::string JournalPath(const std::string &Table = "a") {
        return JournalFileName(Database().Directory(), Table, Engine().DataExtension());
    }
    std::vector<std::vector<uint8_t>> TableFiles(const std::string &Table = "a") {
        std::vector<std::vector<uint8_t>> files;
        for (const char *extension : {".dat", ".idx", ".blb"})
            files.push_back(FileBytes(FFolder.File(Table + extension)));
        return files;
    }
    void PutTableFiles(const std::string &Table, const std::vector<std::vector<uint8_t>> &Files) {
        const char *extensions[] = {".dat", ".idx", ".blb"};
        for (size_t i = 0; i < Files.size(); ++i)
            WriteFile(FFolder.File(Table + extensions[i]), Files[i]);
    }
    // What the table's journal file holds; it must be there.
    TJournalState JournalState(const std::string &Table = "a") {
        EXPECT_TRUE(OsFileExists(JournalPath(Table))) << Table;
        TTableJournal journal;
        return InspectJournal(FileBytes(JournalPath(Table)), journal);
    }
    // Table a with 40 records (codes 101 to 140), whose last durable commit
    // changed every one: its kept journal is long.
    void MakeTableWithALongJournal() {
        MakeTable("a", true);
        auto table = Open(Database(), "a");
        for (int32_t code = 1; code <= 40; ++code)
            Append(*table, code, "registro " + std::to_string(code));
        table->FlushBuffers(false, true, true, true, true);
        for (int32_t number = 1; number <= 40; ++number)
            SetCode(*table, number, 100 + number);
        table->FlushBuffers(false, true, true, true, true);
        table->CloseTable(false, false);
    }
    // Table a with record 1, then record 2 by a second commit: what that
    // commit overwrote, as its journal holds it (numbered 0).
    TTableJournal CommitSecondRecord() {
        MakeTable("a", true);
        auto table = Open(Database(), "a");
        Append(*table, 1, "um");
        table->FlushBuffers(false, true, true, true, false);
        Append(*table, 2, "dois");
        TTableJournal captured = table->CaptureWholeJournal({"a"});
        table->FlushBuffers(false, true, true, true, false);
        table->CloseTable(false, false);
        return captured;
    }
    // A durable commit of one record more.
    void CommitRecord(const std::string &Table, int32_t Code) {
        auto table = Open(Database(), Table);
        Append(*table, Code, "registro " + std::to_string(Code));
        table->FlushBuffers(false, true, true, true, true);
        table->CloseTable(false, false);
    }
    // The codes of the table's records in order, opened in a new session;
    // none when the table is not there.
    std::vector<int32_t> Codes(const std::string &Table) {
        TDataDirectory &database = Database(StartDataSession(Engine()));
        if (!database.DataTableExists(Table, false, false))
            return {};
        std::vector<int32_t> codes;
        EXPECT_EQ(ErrorOf([&] {
                      auto table = Open(database, Table);
                      for (int32_t number = 1; number <= table->RecordCount(); ++number)
                          codes.push_back(CodeOf(*table, number));
                      table->CloseTable(false, false);
                  }),
                  0)
            << Table;
        return codes;
    }
};

// Both layouts: the first, linked into place whole by programs that deleted
// their journals, and the numbered one, written in place. A numbered
// journal cut short or with a checksum that fails is a write that never
// finished (the tables were not touched yet), not a damaged file.
TEST_F(CommitJournals, AJournalLeftBehindIsPutBackAndADamagedOneIsRefused) {
    const TTableJournal captured = CommitSecondRecord();
    const std::vector<std::vector<uint8_t>> committed = TableFiles();
    for (const uint64_t number : {uint64_t(0), uint64_t(77)}) {
        const bool numbered = number != 0;
        SCOPED_TRACE(numbered ? "numbered" : "first layout");
        TTableJournal journal = captured;
        journal.Commit = number;
        const std::vector<uint8_t> good = EncodeJournal(journal);

        struct Case {
            const char *Name;
            std::vector<uint8_t> Bytes;
            bool TornWhenNumbered;
        };
        auto cut = [&](size_t Size) { return std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(Size)); };
        auto flip = [&](size_t At) {
            std::vector<uint8_t> bytes = good;
            bytes[At] ^= 0x20;
            return bytes;
        };
        auto named = [&](std::vector<std::string> Tables) {
            TTableJournal other = journal;
            other.Tables = std::move(Tables);
            return EncodeJournal(other);
        };
        const std::vector<Case> cases = {
            {"cut short", cut(good.size() - 7), true},
            {"cut in its header", cut(10), true},
            {"empty", {}, false},
            {"a flipped byte in an image", flip(good.size() / 2), true},
            {"a flipped byte in the last checksum", flip(good.size() - 1), true},
            {"a table up the tree", named({"../a"}), false},
            {"a table of another folder", named({"/tmp/a"}), false},
            {"a table without a name", named({""}), false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Name);
            WriteFile(JournalPath(), c.Bytes);
            if (numbered && c.TornWhenNumbered) {
                std::vector<std::string> logged;
                TDataDirectory &database = Database(StartDataSession(Engine()));
                database.SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { logged.push_back(Line); });
                auto table = Open(database, "a");
                EXPECT_EQ(table->RecordCount(), 2);
                table->CloseTable(false, false);
                EXPECT_EQ(TableFiles(), committed);
                EXPECT_EQ(JournalState(), TJournalState::NoCommit);
                EXPECT_EQ(logged, std::vector<std::string>{"Commit of table a interrupted while its journal was "
                                                           "written; the table was not touched"});
                continue;
            }
            EXPECT_EQ(ErrorOf([&] { Open(Database(StartDataSession(Engine())), "a"); }), DUVUZO_BADSIGNATURE);
            EXPECT_EQ(TableFiles(), committed);
            EXPECT_EQ(FileBytes(JournalPath()), c.Bytes);
        }

        // A whole journal is never a table, and puts the table back as the
        // commit found it; stale bytes after a numbered one do not count.
        std::vector<uint8_t> left = good;
        if (numbered)
            left.resize(left.size() + 100, 0x5A);
        WriteFile(JournalPath(), left);
        std::vector<std::string> names;
        Database().ListTableNames(names, false);
        EXPECT_EQ(names, std::vector<std::string>{"a"});
        auto table = Open(Database(StartDataSession(Engine())), "a");
        EXPECT_EQ(table->RecordCount(), 1);
        EXPECT_EQ(CodeOf(*table, 1), 1);
        table->CloseTable(false, false);
        // A numbered journal is made idle in place; one of the first layout goes.
        if (numbered)
            EXPECT_EQ(JournalState(), TJournalState::NoCommit);
        else
            EXPECT_FALSE(OsFileExists(JournalPath()));
        PutTableFiles("a", committed);
    }
}

// A journal whose commit's mark has gone belongs to a commit that finished:
// it is deleted, and nothing is put back.
TEST_F(CommitJournals, AJournalWithoutItsMarkIsOnlyDeleted) {
    MakeTable("a", true);
    TTableJournal journal;
    {
        auto table = Open(Database(), "a");
        Append(*table, 1, "um");
        journal = table->CaptureWholeJournal({"b", "a"});
        table->FlushBuffers(false, true, true, true, false);
        table->CloseTable(false, false);
    }
    const std::vector<std::vector<uint8_t>> committed = TableFiles();
    WriteFile(JournalPath(), EncodeJournal(journal));
    auto table = Open(Database(StartDataSession(Engine())), "a");
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_FALSE(OsFileExists(JournalPath()));
    table->CloseTable(false, false);
    EXPECT_EQ(TableFiles(), committed);
}

// A journal that cannot be read stops a rename, as it stops an open, and
// leaves everything where it is; a delete takes it with the table's files,
// since no table is left for it. A readable journal whose commit cannot be
// put back (another of its journals is damaged) stops the delete too: the
// other tables' opens depend on it.
TEST_F(CommitJournals, ADamagedJournalStopsARenameAndGoesWithADeletedTable) {
    MakeTable("a", true);
    TTableJournal journal;
    {
        auto table = Open(Database(), "a");
        journal = table->CaptureWholeJournal({"b", "a"});
        table->CloseTable(false, false);
    }
    const std::vector<std::vector<uint8_t>> files = TableFiles();
    const std::vector<uint8_t> damaged = {'Q', 'V', 'J', 'R', 'N', 'L', '0', '1', 1, 2, 3};
    WriteFile(JournalPath(), damaged);
    EXPECT_EQ(ErrorOf([&] { Database().RenameDataTable("a", Database(), "b", false); }), DUVUZO_BADSIGNATURE);
    EXPECT_EQ(TableFiles(), files);
    EXPECT_EQ(FileBytes(JournalPath()), damaged);
    EXPECT_FALSE(OsFileExists(FFolder.File("b.dat")));

    // Its commit's mark "b" is there but damaged.
    WriteFile(JournalPath(), EncodeJournal(journal));
    const std::string mark = JournalFileName(Database().Directory(), "b", Engine().DataExtension());
    WriteFile(mark, damaged);
    EXPECT_EQ(ErrorOf([&] { Database().DeleteDataTable("a"); }), DUVUZO_BADSIGNATURE);
    EXPECT_EQ(TableFiles(), files);
    EXPECT_TRUE(OsFileExists(JournalPath()));

    WriteFile(JournalPath(), damaged);
    Database().DeleteDataTable("a");
    EXPECT_FALSE(OsFileExists(JournalPath()));
    EXPECT_FALSE(OsFileExists(FFolder.File("a.dat")));
    EXPECT_EQ(FileBytes(mark), damaged);
}

// The path of an open file.
std::string PathOf(TOsFileHandle Handle) {
    char path[PATH_MAX];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(Handle)).c_str(), path, sizeof path);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// What a commit changes on disk: names, folder flushes, and the journal's
// writes and flushes.
class ChangeLog : public TOsChangeRecorder {
public:
    ChangeLog() { SetOsChangeRecorder(this); }
    ~ChangeLog() override { SetOsChangeRecorder(nullptr); }
    void Writing(TOsFileHandle Handle, int64_t Offset, int64_t Count) override {
        if (!PathOf(Handle).ends_with("-journal"))
            return;
        struct stat info;
        fstat(Handle, &info);
        if (Count == 0 || Offset + Count > info.st_size)
            ++JournalLengthChanges;
    }
    void Creating(const std::string &) override { ++NameChanges; }
    void Deleting(const std::string &) override { ++NameChanges; }
    void Renaming(const std::string &, const std::string &) override { ++NameChanges; }
    void Synced(TOsFileHandle Handle) override {
        if (PathOf(Handle).ends_with("-journal"))
            ++JournalFlushes;
    }
    void FolderSynced(const std::string &) override { ++FolderFlushes; }

    std::atomic<int32_t> NameChanges{0}, FolderFlushes{0}, JournalLengthChanges{0}, JournalFlushes{0};
};

// Once an open table has made its journal file durable, a durable commit
// writes it over in place and makes it idle in place: no name made or
// taken, no folder flushed, no length changed when the commit's journal is
// shorter than the last, and two flushes of the journal.
TEST_F(CommitJournals, ADurableCommitWritesItsKeptJournalInPlace) {
    MakeTableWithALongJournal();
    EXPECT_EQ(JournalState(), TJournalState::NoCommit);
    const size_t kept = FileBytes(JournalPath()).size();
    auto table = Open(Database(), "a");
    // The table's first durable commit since it opened flushes the folder
    // once: it cannot tell who made the journal file, and how.
    Append(*table, 41, "registro 41");
    table->FlushBuffers(false, true, true, true, true);
    Append(*table, 42, "registro 42");
    {
        ChangeLog changes;
        table->FlushBuffers(false, true, true, true, true);
        EXPECT_EQ(changes.NameChanges, 0);
        EXPECT_EQ(changes.FolderFlushes, 0);
        EXPECT_EQ(changes.JournalLengthChanges, 0);
        EXPECT_EQ(changes.JournalFlushes, 2);
    }
    table->CloseTable(false, false);
    EXPECT_EQ(FileBytes(JournalPath()).size(), kept);
    EXPECT_EQ(JournalState(), TJournalState::NoCommit);
    auto reopened = Open(Database(StartDataSession(Engine())), "a");
    EXPECT_EQ(reopened->RecordCount(), 42);
    EXPECT_EQ(CodeOf(*reopened, 40), 140);
}

// The journal captured just before a commit, put back over the files the
// commit wrote, gives the files as they were: it holds every byte the
// write-back overwrote, whatever the write-back wrote.
TEST_F(CommitJournals, AJournalHoldsEveryByteItsCommitOverwrites) {
    MakeTable("a", true);
    {
        auto table = Open(Database(), "a");
        // Enough records that changes far apart lie many blocks apart, as
        // the journal's images are read in spans of those close together.
        for (int32_t code = 1; code <= 1500; ++code)
            Append(*table, code, "registro " + std::to_string(code));
        table->FlushBuffers(false, true, true, true, true);
        table->CloseTable(false, false);
    }
    struct Case {
        const char *Name;
        std::function<void(TDataTable &)> Change;
    };
    const std::vector<Case> cases = {
        {"a record appended", [&](TDataTable &Table) { Append(Table, 99, "mais um"); }},
        {"records changed",
         [&](TDataTable &Table) {
             for (int32_t number = 1; number <= 20; number += 3)
                 SetCode(Table, number, 500 + number);
         }},
        {"records scattered over the file",
         [&](TDataTable &Table) {
             for (int32_t number : {1400, 2, 1, 3, 700, 1001, 1000, 1500})
                 SetCode(Table, number, 5000 + number);
             for (int32_t number = 150; number < 1500; number += 150)
                 SetCode(Table, number, 5000 + number);
         }},
        {"a field's description",
         [&](TDataTable &Table) {
             TFieldDefinition field = *Table.DataFile().GetFieldDefinitionByPos(1);
             field.Description = "outra descricao";
             Table.DataFile().UpdateFieldDefinitionByPos(1, field);
         }},
        {"an index's name",
         [&](TDataTable &Table) {
             TIndexDefinition index = Table.IndexFile().GetIndexDefinition(0);
             index.IndexName = "Outro nome";
             Table.IndexFile().UpdateIndexDefinition(0, index);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto table = Open(Database(), "a");
        const std::vector<std::vector<uint8_t>> before = TableFiles();
        c.Change(*table);
        const TTableJournal journal = table->CaptureWholeJournal({"a"});
        table->FlushBuffers(false, true, true, true, true);
        table->CloseTable(false, false);
        const std::vector<std::vector<uint8_t>> after = TableFiles();
        ASSERT_NE(after, before);
        ASSERT_EQ(journal.Files.size(), 3u);
        for (const TJournalFile &file : journal.Files) {
            std::vector<uint8_t> bytes = after[file.Kind];
            for (const TJournalImage &image : file.Images) {
                const size_t end = size_t(image.Offset) + image.Bytes.size();
                bytes.resize(std::max(bytes.size(), end));
                std::copy(image.Bytes.begin(), image.Bytes.end(), bytes.begin() + ptrdiff_t(image.Offset));
            }
            bytes.resize(size_t(file.Length));
            EXPECT_EQ(bytes, before[file.Kind]) << "file kind " << int(file.Kind);
        }
    }
}

// An open table keeps its journal file open between commits. One deleted or
// made anew under the name meanwhile (as by another program) is let go: the
// next durable commit writes and flushes the file under the name, flushing
// the folder first since this table did not make that name durable.
TEST_F(CommitJournals, AJournalFileReplacedUnderAnOpenTableIsTheOneWritten) {
    MakeTableWithALongJournal();
    const std::vector<uint8_t> kept = FileBytes(JournalPath());
    struct Case {
        const char *Name;
        std::function<void()> Replace;
    };
    const std::vector<Case> cases = {
        {"made anew",
         [&] {
             WriteFile(JournalPath() + ".new", kept);
             ASSERT_EQ(rename((JournalPath() + ".new").c_str(), JournalPath().c_str()), 0);
         }},
        {"deleted", [&] { ASSERT_EQ(unlink(JournalPath().c_str()), 0); }},
    };
    int32_t code = 41;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto table = Open(Database(), "a");
        Append(*table, code, "registro");
        table->FlushBuffers(false, true, true, true, true);
        ++code;
        c.Replace();
        Append(*table, code, "registro");
        {
            ChangeLog changes;
            table->FlushBuffers(false, true, true, true, true);
            EXPECT_GE(changes.FolderFlushes, 1);
            EXPECT_GE(changes.JournalFlushes, 1);
        }
        ++code;
        EXPECT_EQ(JournalState(), TJournalState::NoCommit);
        table->CloseTable(false, false);
    }
    auto reopened = Open(Database(StartDataSession(Engine())), "a");
    EXPECT_EQ(reopened->RecordCount(), code - 1);
}

// Kills its process at its first write to a table file: the journal is
// then whole and flushed, and the table files untouched.
class DieAtTheFirstTableWrite : public TOsChangeRecorder {
public:
    DieAtTheFirstTableWrite() { SetOsChangeRecorder(this); }
    ~DieAtTheFirstTableWrite() override { SetOsChangeRecorder(nullptr); }
    void Writing(TOsFileHandle Handle, int64_t, int64_t) override {
        if (!PathOf(Handle).ends_with("-journal"))
            _exit(3);
    }
    void Creating(const std::string &) override {}
    void Deleting(const std::string &) override {}
    void Renaming(const std::string &, const std::string &) override {}
    void Synced(TOsFileHandle) override {}
    void FolderSynced(const std::string &) override {}
};

// A power cut in the middle of a journal's write over the kept file leaves
// some of its sectors new and the others as the last commit left them. The
// commit had not touched the tables: whatever the mix, the table opens as
// it was before, and its journal is idle.
TEST_F(CommitJournals, AJournalTornByAPowerCutIsNoCommit) {
    MakeTableWithALongJournal();
    const std::vector<std::vector<uint8_t>> committed = TableFiles();
    const std::vector<uint8_t> before = FileBytes(JournalPath());
    ChildProcess writer(FComponent, [&](ChildProcess &) {
        auto table = Open(Database(StartDataSession(Engine())), "a");
        for (int32_t number = 1; number <= 40; number += 2)
            SetCode(*table, number, 200 + number);
        DieAtTheFirstTableWrite killer;
        table->FlushBuffers(false, true, true, true, true);
        return 0;
    });
    ASSERT_EQ(writer.Join(), 3) << "the writer did not reach the table files";
    ASSERT_EQ(TableFiles(), committed);
    const std::vector<uint8_t> after = FileBytes(JournalPath());
    ASSERT_EQ(JournalState(), TJournalState::Commit);
    constexpr size_t Sector = 512;
    ASSERT_GT(after.size(), 4 * Sector);

    // Sector Index of the file after the cut: the new bytes or the old.
    auto mix = [&](const std::function<bool(size_t Index, size_t Count)> &New) {
        std::vector<uint8_t> bytes = after;
        const size_t count = (after.size() + Sector - 1) / Sector;
        for (size_t index = 0; index < count; ++index)
            if (!New(index, count))
                for (size_t at = index * Sector; at < std::min(after.size(), (index + 1) * Sector); ++at)
                    bytes[at] = at < before.size() ? before[at] : 0;
        return bytes;
    };
    struct Case {
        const char *Name;
        std::vector<uint8_t> Bytes;
    };
    const std::vector<Case> cases = {
        {"the new head over the old rest", mix([](size_t I, size_t) { return I == 0; })},
        {"the old head over the new rest", mix([](size_t I, size_t) { return I != 0; })},
        {"every other sector new", mix([](size_t I, size_t) { return I % 2 == 0; })},
        {"all new but the last sector", mix([](size_t I, size_t N) { return I + 1 < N; })},
        {"all new but one in the middle", mix([](size_t I, size_t N) { return I != N / 2; })},
        {"the whole new journal", after},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(JournalPath(), c.Bytes);
        auto table = Open(Database(StartDataSession(Engine())), "a");
        EXPECT_EQ(table->RecordCount(), 40);
        EXPECT_EQ(CodeOf(*table, 1), 101);
        table->CloseTable(false, false);
        EXPECT_EQ(TableFiles(), committed);
        EXPECT_EQ(JournalState(), TJournalState::NoCommit);
    }
}

// A commit over tables b (the mark) and a: a's journal is undone only
// beside a mark of the same commit. A power cut may bring back a finished
// commit's journal of a (its making idle is not flushed) beside a mark that
// holds a later commit of b alone, or tear the mark's write.
TEST_F(CommitJournals, AJournalIsUndoneOnlyBesideItsOwnCommitsMark) {
    MakeTable("a", true);
    MakeTable("b", true);
    TTableJournal journalA, journalB;
    {
        auto a = Open(Database(), "a");
        auto b = Open(Database(), "b");
        Append(*a, 1, "um");
        Append(*b, 1, "um");
        journalA = a->CaptureWholeJournal({"b", "a"});
        journalB = b->CaptureWholeJournal({"b", "a"});
        a->FlushBuffers(false, true, true, true, false);
        b->FlushBuffers(false, true, true, true, false);
        a->CloseTable(false, false);
        b->CloseTable(false, false);
    }
    const std::vector<std::vector<uint8_t>> committedA = TableFiles("a"), committedB = TableFiles("b");
    journalA.Commit = 7;
    TTableJournal alone = journalB;
    alone.Tables = {"b"};
    alone.Commit = 8;
    TTableJournal same = journalB;
    same.Commit = 7;
    std::vector<uint8_t> idle = EncodeJournal(same);
    std::fill_n(idle.begin() + JournalNumberOffset, 8, 0);
    std::vector<uint8_t> torn = EncodeJournal(same);
    torn[torn.size() / 2] ^= 0x10;

    struct Case {
        const char *Name;
        std::optional<std::vector<uint8_t>> Mark; // none: no file
        bool Undone;
        bool MarkUndone;
    };
    const std::vector<Case> cases = {
        {"the mark of the same commit", EncodeJournal(same), true, true},
        {"the mark of a later commit", EncodeJournal(alone), false, true},
        {"an idle mark", idle, false, false},
        {"a torn mark", torn, false, false},
        {"no mark", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        PutTableFiles("a", committedA);
        PutTableFiles("b", committedB);
        WriteFile(JournalPath("a"), EncodeJournal(journalA));
        if (c.Mark)
            WriteFile(JournalPath("b"), *c.Mark);
        else
            ASSERT_TRUE(!OsFileExists(JournalPath("b")) || OsDeleteFile(JournalPath("b")));
        TDataDirectory &database = Database(StartDataSession(Engine()));
        auto a = Open(database, "a");
        EXPECT_EQ(a->RecordCount(), c.Undone ? 0 : 1);
        EXPECT_EQ(JournalState("a"), TJournalState::NoCommit);
        a->CloseTable(false, false);
        EXPECT_EQ(TableFiles("a") == committedA, !c.Undone);
        // A mark of a later commit is that commit's to undo, with b's opener.
        auto b = Open(database, "b");
        EXPECT_EQ(b->RecordCount(), c.MarkUndone ? 0 : 1);
        b->CloseTable(false, false);
    }
}

// A deleted or renamed table takes its idle journal along: a new table of
// its old name starts with none.
TEST_F(CommitJournals, ATableDeletedOrRenamedLeavesNoJournalUnderItsName) {
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed" : "deleted");
        MakeTable("a", true);
        CommitRecord("a", 1);
        ASSERT_EQ(JournalState("a"), TJournalState::NoCommit);
        if (renamed)
            Database().RenameDataTable("a", Database(), "c", false);
        else
            Database().DeleteDataTable("a");
        EXPECT_FALSE(OsFileExists(JournalPath("a")));
        MakeTable("a", true);
        auto table = Open(Database(), "a");
        EXPECT_EQ(table->RecordCount(), 0);
        table->CloseTable(false, false);
        Database().DeleteDataTable("a");
    }
    auto moved = Open(Database(), "c");
    EXPECT_EQ(moved->RecordCount(), 1);
}

// What a finish record says of the files (data, index, BLOBs) as Files
// holds them, for the commit whose journal is Journal: worked out here
// from the bytes alone.
std::vector<TFinishedFile> FinishOf(const TTableJournal &Journal, const std::vector<std::vector<uint8_t>> &Files) {
    std::vector<TFinishedFile> finished;
    for (const TJournalFile &kept : Journal.Files) {
        const std::vector<uint8_t> &bytes = Files[kept.Kind];
        const int64_t length = static_cast<int64_t>(bytes.size());
        auto crcOf = [&](int64_t From, int64_t To) {
            From = std::min(From, length);
            To = std::min(To, length);
            return JournalCrc(std::span(bytes).subspan(size_t(From), size_t(std::max<int64_t>(To - From, 0))));
        };
        TFinishedFile &file = finished.emplace_back();
        file.Length = length;
        file.GrowthCrc = crcOf(kept.Length, length);
        for (const TJournalImage &image : kept.Images)
            file.ImageCrcs.push_back(crcOf(image.Offset, image.Offset + int64_t(image.Bytes.size())));
    }
    return finished;
}

// A journal of one table found as the table opens, with what follows it:
// kept only beside a whole finish record of its own commit that every file
// bears out, else undone as any journal. A journal of the layout before
// finish records is undone whatever follows it; an idle mark whose flush
// is owed holds no commit.
TEST_F(CommitJournals, AFinishRecordKeepsACommitOnlyWhereTheFilesBearItOut) {
    TTableJournal captured = CommitSecondRecord();
    captured.Commit = 77;
    const std::vector<std::vector<uint8_t>> committed = TableFiles();
    const std::vector<uint8_t> journal = EncodeJournal(captured);
    const std::vector<TFinishedFile> finished = FinishOf(captured, committed);
    auto followed = [](std::vector<uint8_t> Bytes, const std::vector<uint8_t> &Tail) {
        Bytes.insert(Bytes.end(), Tail.begin(), Tail.end());
        return Bytes;
    };
    const std::vector<uint8_t> record = EncodeFinishRecord(77, finished);
    std::vector<uint8_t> tornRecord = record;
    tornRecord[tornRecord.size() / 2] ^= 0x04;
    // The same journal in the layout before finish records.
    std::vector<uint8_t> older = journal;
    older[7] = '2';
    const uint32_t crc = JournalCrc(std::span(older).first(older.size() - 4));
    std::memcpy(older.data() + older.size() - 4, &crc, 4);
    std::vector<uint8_t> owed = journal;
    std::fill_n(owed.begin() + JournalNumberOffset, 8, 0xFF);
    // The data file with a byte of its last image, or its length, changed.
    const TJournalImage &last = captured.Files[0].Images.back();
    std::vector<std::vector<uint8_t>> imageChanged = committed;
    imageChanged[0][size_t(last.Offset) + last.Bytes.size() / 2] ^= 0x40;
    std::vector<std::vector<uint8_t>> lengthChanged = committed;
    lengthChanged[0].push_back(0);

    struct Case {
        const char *Name;
        std::vector<uint8_t> Journal;
        std::vector<std::vector<uint8_t>> Files;
        bool Kept;
    };
    const std::vector<Case> cases = {
        {"a whole record the files bear out", followed(journal, record), committed, true},
        {"an image changed", followed(journal, record), imageChanged, false},
        {"a length changed", followed(journal, record), lengthChanged, false},
        {"a torn record", followed(journal, tornRecord), committed, false},
        {"the record of another commit", followed(journal, EncodeFinishRecord(78, finished)), committed, false},
        {"no record", followed(journal, std::vector<uint8_t>(record.size(), 0)), committed, false},
        {"the layout before finish records", followed(older, record), committed, false},
        {"an idle mark whose flush is owed", followed(owed, record), committed, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        PutTableFiles("a", c.Files);
        WriteFile(JournalPath(), c.Journal);
        std::vector<std::string> logged;
        TDataDirectory &database = Database(StartDataSession(Engine()));
        database.SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { logged.push_back(Line); });
        auto table = Open(database, "a");
        EXPECT_EQ(table->RecordCount(), c.Kept ? 2 : 1);
        EXPECT_EQ(CodeOf(*table, 1), 1);
        table->CloseTable(false, false);
        EXPECT_EQ(JournalState(), TJournalState::NoCommit);
        if (c.Kept) {
            EXPECT_EQ(TableFiles(), committed);
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_EQ(logged, std::vector<std::string>{"Commit of table a interrupted; the table was put back as "
                                                       "it was before it"});
        }
    }
}

// The journal's writes, every flush and every name change, in order:
// "journal write at N", "journal flush", "table write", "table flush"...
class FlushLog : public TOsChangeRecorder {
public:
    FlushLog() { SetOsChangeRecorder(this); }
    ~FlushLog() override { SetOsChangeRecorder(nullptr); }
    void Writing(TOsFileHandle Handle, int64_t Offset, int64_t) override {
        const bool journal = PathOf(Handle).ends_with("-journal");
        Add(journal ? "journal write at " + std::to_string(Offset) : "table write");
    }
    void Creating(const std::string &) override { Add("name made"); }
    void Deleting(const std::string &) override { Add("name taken"); }
    void Renaming(const std::string &, const std::string &) override { Add("name moved"); }
    void Synced(TOsFileHandle Handle) override {
        Add(PathOf(Handle).ends_with("-journal") ? "journal flush" : "table flush");
    }
    void FolderSynced(const std::string &) override { Add("folder flush"); }
    std::vector<std::string> Events() {
        std::lock_guard guard(FSection);
        return FEvents;
    }

private:
    void Add(std::string Event) {
        std::lock_guard guard(FSection);
        FEvents.push_back(std::move(Event));
    }
    std::mutex FSection;
    std::vector<std::string> FEvents;
};

// A durable commit of one table into a journal file it made durable waits
// on two flushes: its journal's, then the tables' together with the
// journal's finish record; its idle mark is written last and not flushed.
// The next commit that does not flush pays that flush first, once, and so
// does a durable one whose journal is longer than the one under the mark.
TEST_F(CommitJournals, ADurableCommitWaitsOnTwoFlushesAndTheNextUnflushedOnePaysTheThird) {
    MakeTableWithALongJournal();
    auto table = Open(Database(), "a");
    Append(*table, 41, "registro 41");
    table->FlushBuffers(false, true, true, true, true);
    auto count = [](const std::vector<std::string> &Events, const std::string &Event) {
        return std::count(Events.begin(), Events.end(), Event);
    };
    {
        Append(*table, 42, "registro 42");
        FlushLog log;
        table->FlushBuffers(false, true, true, true, true);
        const std::vector<std::string> events = log.Events();
        ASSERT_GE(events.size(), 6u);
        EXPECT_EQ(events[0], "journal write at 0");
        EXPECT_EQ(events[1], "journal flush");
        EXPECT_EQ(count(events, "journal flush"), 2);
        EXPECT_EQ(count(events, "folder flush"), 0);
        // Every table write before the finish record, every flush after it.
        const auto record = std::find_if(events.begin() + 2, events.end(),
                                         [](const std::string &E) { return E.starts_with("journal write"); });
        ASSERT_NE(record, events.end());
        EXPECT_EQ(std::count(events.begin() + 2, record, "table write"), std::distance(events.begin() + 2, record));
        EXPECT_GT(count(events, "table flush"), 0);
        EXPECT_EQ(events.back(), "journal write at " + std::to_string(JournalNumberOffset));
        EXPECT_EQ(
            std::count_if(record + 1, events.end() - 1, [](const std::string &E) { return !E.ends_with("flush"); }), 0);
    }
    TTableJournal journal;
    ASSERT_EQ(InspectJournal(FileBytes(JournalPath()), journal), TJournalState::NoCommit);
    EXPECT_TRUE(journal.FlushOwed);
    {
        // A durable journal longer than the one under the owed mark would
        // write over its finish record: the flush is paid first.
        for (int32_t number = 1; number <= 40; ++number)
            SetCode(*table, number, 300 + number);
        FlushLog log;
        table->FlushBuffers(false, true, true, true, true);
        const std::vector<std::string> events = log.Events();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[0], "journal flush");
        EXPECT_EQ(events[1], "journal write at 0");
        EXPECT_EQ(count(events, "journal flush"), 3);
    }
    for (const int32_t code : {43, 44}) {
        SCOPED_TRACE(code);
        Append(*table, code, "registro " + std::to_string(code));
        FlushLog log;
        table->FlushBuffers(false, true, true, true, false);
        const std::vector<std::string> events = log.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(count(events, "journal flush"), code == 43 ? 1 : 0);
        EXPECT_EQ(events.front(), code == 43 ? "journal flush" : "journal write at 0");
        EXPECT_EQ(count(events, "table flush"), 0);
    }
    table->CloseTable(false, false);
    const std::vector<int32_t> codes = Codes("a");
    ASSERT_EQ(codes.size(), 44u);
    EXPECT_EQ(codes[39], 340);
}

// Any change to a table's files outside a journalled commit pays the flush
// its journal's idle mark owes first, once: a write or a cut through the
// table's own handles, a rename or a delete of the table.
TEST_F(CommitJournals, AChangeOfATableOutsideACommitPaysTheOwedFlushFirst) {
    struct Case {
        const char *Name;
        std::function<void(TDataTable &Table)> Change;
    };
    const std::vector<Case> cases = {
        {"two writes",
         [](TDataTable &Table) {
             uint8_t head[16];
             Table.DataFile().ReadAt(0, head, sizeof head, false);
             for (int i = 0; i < 2; ++i)
                 Table.DataFile().WriteAt(0, head, sizeof head);
             Table.CloseTable(false, false);
         }},
        {"a rename",
         [&](TDataTable &Table) {
             Table.CloseTable(false, false);
             Database().RenameDataTable("a", Database(), "c", false);
             Database().DeleteDataTable("c");
         }},
        {"a delete",
         [&](TDataTable &Table) {
             Table.CloseTable(false, false);
             Database().DeleteDataTable("a");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTableWithALongJournal();
        auto table = Open(Database(), "a");
        for (const int32_t code : {41, 42}) {
            Append(*table, code, "registro " + std::to_string(code));
            table->FlushBuffers(false, true, true, true, true);
        }
        TTableJournal journal;
        ASSERT_EQ(InspectJournal(FileBytes(JournalPath()), journal), TJournalState::NoCommit);
        ASSERT_TRUE(journal.FlushOwed);
        FlushLog log;
        c.Change(*table);
        const std::vector<std::string> events = log.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0], "journal flush");
        EXPECT_EQ(std::count(events.begin(), events.end(), "journal flush"), 1);
        if (OsFileExists(FFolder.File("a.dat")))
            Database().DeleteDataTable("a");
    }
}

// A power cut strikes before a change to a file of the folder, or before a
// sync of one.
std::atomic<int64_t> Changes{0};
std::atomic<int64_t> CutAtChange{0};

void CountChange() {
    if (++Changes == CutAtChange.load())
        kill(getpid(), SIGKILL);
}

// What follows the durable commit under the cut.
enum class TFollower { Nothing, DurableCommit, UnflushedCommits, OtherTableObject, RenameAndDelete };

class FinishedCommitPowerCut : public CommitJournals, public ::testing::WithParamInterface<TFollower> {
protected:
    // The files of tables a and c, and their journals.
    std::map<std::string, std::vector<uint8_t>> TableFolder() {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto &entry : std::filesystem::directory_iterator(FFolder.Path())) {
            const std::string name = entry.path().filename();
            if (name.starts_with("a.") || name.starts_with("c."))
                files[name] = FileBytes(entry.path());
        }
        return files;
    }
    void PutTableFolder(const std::map<std::string, std::vector<uint8_t>> &Files) {
        for (const auto &[name, bytes] : TableFolder())
            std::filesystem::remove(FFolder.File(name));
        for (const auto &[name, bytes] : Files)
            WriteFile(FFolder.File(name), bytes);
    }
    // The writer: a durable commit to make its journal file known, the
    // commit under the cut (record 5), then the follower. It tells what
    // returned: '5' the commit of that record, 'u' the changes of records 1
    // to 5, 'd' the rename of a to c and the delete of c.
    void Write(ChildProcess &Child, const std::string &Log, int64_t Cut) {
        PowerCutRecorder recorder(FFolder.Path(), Log);
        TDataDirectory &database = Database(StartDataSession(Engine()));
        auto table = Open(database, "a");
        Append(*table, 4, "quatro");
        table->FlushBuffers(false, true, true, true, true);
        Changes = 0;
        CutAtChange = Cut;
        recorder.BeforeChange = CountChange;
        Append(*table, 5, "cinco");
        table->FlushBuffers(false, true, true, true, true);
        Child.Signal('5');
        switch (GetParam()) {
        case TFollower::Nothing:
            break;
        case TFollower::DurableCommit:
            // A longer journal than the last one.
            for (int32_t number = 1; number <= 5; ++number)
                SetCode(*table, number, 200 + number);
            table->FlushBuffers(false, true, true, true, true);
            Child.Signal('u');
            break;
        case TFollower::UnflushedCommits:
            Append(*table, 6, "seis");
            table->FlushBuffers(false, true, true, true, false);
            Append(*table, 7, "sete");
            table->FlushBuffers(false, true, true, true, false);
            break;
        case TFollower::OtherTableObject: {
            table->CloseTable(false, false);
            auto other = Open(Database(StartDataSession(Engine())), "a");
            Append(*other, 6, "seis");
            other->FlushBuffers(false, true, true, true, false);
            other->CloseTable(false, false);
            break;
        }
        case TFollower::RenameAndDelete: {
            table->CloseTable(false, false);
            database.RenameDataTable("a", database, "c", false);
            database.DeleteDataTable("c");
            Child.Signal('d');
            break;
        }
        }
    }
};

// A durable commit of one table, cut at every change and sync from its
// start to past the end of what follows it: every commit reported durable
// is there after the cut, each table holds whole commits only, and no
// journal holds a commit once the tables were opened.
TEST_P(FinishedCommitPowerCut, EveryCommitReportedDurableOutlivesACutAnywhere) {
    MakeTable("a", true);
    {
        auto table = Open(Database(), "a");
        for (int32_t code = 1; code <= 3; ++code)
            Append(*table, code, "registro " + std::to_string(code));
        table->FlushBuffers(false, true, true, true, true);
        table->CloseTable(false, false);
    }
    const std::map<std::string, std::vector<uint8_t>> start = TableFolder();
    TempFolder cutLog;
    std::mt19937 drawn(8642);
    const std::vector<int32_t> upTo4 = {1, 2, 3, 4}, upTo5 = {1, 2, 3, 4, 5};
    // How the disk holds what was not flushed at the cut: all of it lost;
    // each file's and folder's kept, lost or torn as drawn; or the table
    // files' kept and the journals' lost, the order a finished commit's
    // journal coming back would want. Commits that do not flush are not
    // made to outlive a cut that keeps some of their writes and not others,
    // so only a cut after the last of them is played with the tables kept;
    // nor is a rename, whose files move one by one, so it is played with
    // all lost only.
    enum TDisk { Exact, Drawn, TablesKept };
    const bool unflushed = GetParam() == TFollower::UnflushedCommits || GetParam() == TFollower::OtherTableObject;
    const bool renaming = GetParam() == TFollower::RenameAndDelete;
    bool finished = false;
    for (int64_t trial = 0; !finished || (unflushed && trial % 2 == 1); ++trial) {
        const int64_t cut = trial / 2 + 1;
        const TDisk disk = trial % 2 == 0 ? Exact : unflushed ? TablesKept : cut % 2 == 0 ? Drawn : TablesKept;
        if ((unflushed && disk == TablesKept && !finished) || (renaming && disk != Exact))
            continue;
        SCOPED_TRACE("cut at change " + std::to_string(cut) + ", disk " + std::to_string(disk));
        ASSERT_LT(cut, 400) << "the writer never finished";
        PutTableFolder(start);
        ChildProcess child(FComponent, [&](ChildProcess &Child) {
            Write(Child, cutLog.Path(), unflushed && disk == TablesKept ? 0 : cut);
            return 0;
        });
        std::string told;
        for (char said = child.WaitForChild(); said != 0; said = child.WaitForChild())
            told += said;
        const int status = child.Join();
        ASSERT_TRUE(status == 0 || status == -1) << status;
        SCOPED_TRACE("told " + told);
        if (disk == Exact)
            finished = status == 0;
        std::map<std::string, std::vector<uint8_t>> tables;
        if (disk == TablesKept)
            for (const auto &[name, bytes] : TableFolder())
                if (!name.ends_with("-journal"))
                    tables[name] = bytes;
        CutPower(cutLog.Path(), disk == Drawn ? &drawn : nullptr);
        for (const auto &[name, bytes] : tables)
            if (OsFileExists(FFolder.File(name)))
                WriteFile(FFolder.File(name), bytes);
        auto toldOf = [&](char Event) { return told.find(Event) != std::string::npos; };

        const std::vector<int32_t> a = Codes("a");
        const std::vector<int32_t> c = Codes("c");
        // What the table may hold after the cut.
        std::vector<std::vector<int32_t>> allowed;
        auto may = [&](std::vector<int32_t> Held, bool Allowed) {
            if (Allowed)
                allowed.push_back(std::move(Held));
        };
        may(upTo4, !toldOf('5'));
        switch (GetParam()) {
        case TFollower::Nothing:
            may(upTo5, true);
            break;
        case TFollower::DurableCommit:
            may(upTo5, !toldOf('u'));
            may({201, 202, 203, 204, 205}, true);
            break;
        case TFollower::UnflushedCommits:
            may(upTo5, true);
            may({1, 2, 3, 4, 5, 6}, true);
            may({1, 2, 3, 4, 5, 6, 7}, true);
            break;
        case TFollower::OtherTableObject:
            may(upTo5, true);
            may({1, 2, 3, 4, 5, 6}, true);
            break;
        case TFollower::RenameAndDelete:
            may(upTo5, true);
            break;
        }
        // Renamed, the table is under c until deleted. Neither is made
        // durable, so either may be undone by the cut.
        const bool renamed = !c.empty();
        EXPECT_TRUE(a.empty() || c.empty());
        if (!toldOf('d') || !a.empty() || renamed) {
            const std::vector<int32_t> &held = renamed ? c : a;
            EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), held) != allowed.end())
                << ::testing::PrintToString(held);
        }
        const std::map<std::string, std::vector<uint8_t>> left = TableFolder();
        for (const auto &[name, bytes] : left)
            if (name.ends_with("-journal") && left.contains(name.substr(0, name.size() - 8))) {
                TTableJournal journal;
                EXPECT_NE(InspectJournal(bytes, journal), TJournalState::Commit) << name;
            }
    }
}

std::string FollowerName(const ::testing::TestParamInfo<TFollower> &Info) {
    const char *names[] = {"Alone", "ThenADurableCommit", "ThenUnflushedCommits", "ThenAnotherTableObject",
                           "ThenARenameAndADelete"};
    return names[int(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(Followers, FinishedCommitPowerCut,
                         ::testing::Values(TFollower::Nothing, TFollower::DurableCommit, TFollower::UnflushedCommits,
                                           TFollower::OtherTableObject, TFollower::RenameAndDelete),
                         FollowerName);

// Every checksum of a journal is the plain CRC-32 of what it covers: each
// image's of its offset, length and bytes, the last one's of everything
// before it. Images of one length and of several, in both layouts.
TEST(JournalEncoding, EveryChecksumIsTheCrcOfWhatItCovers) {
    std::mt19937 random(113);
    for (const uint64_t commit : {uint64_t(0), uint64_t(77)}) {
        SCOPED_TRACE("commit " + std::to_string(commit));
        TTableJournal journal;
        journal.Commit = commit;
        journal.Tables = {"a", "b"};
        for (uint8_t kind = 1; kind <= 2; ++kind) {
            TJournalFile file;
            file.Kind = kind;
            file.Length = 1 << 20;
            for (const size_t length : {512, 512, 4096, 512, 13, 512, 1}) {
                TJournalImage image;
                image.Offset = static_cast<int64_t>(random() % 100000) * 512;
                image.Bytes.resize(length);
                for (uint8_t &byte : image.Bytes)
                    byte = static_cast<uint8_t>(random());
                file.Images.push_back(std::move(image));
            }
            journal.Files.push_back(std::move(file));
        }
        const std::vector<uint8_t> bytes = EncodeJournal(journal);
        ASSERT_GT(bytes.size(), 4u);
        uint32_t last = 0;
        std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
        EXPECT_EQ(last, JournalCrc(std::span(bytes).first(bytes.size() - 4)));

        // Each image as offset, length and bytes, its checksum right after.
        auto from = bytes.begin();
        for (const TJournalFile &file : journal.Files)
            for (const TJournalImage &image : file.Images) {
                std::vector<uint8_t> covered(12);
                const uint32_t length = static_cast<uint32_t>(image.Bytes.size());
                std::memcpy(covered.data(), &image.Offset, 8);
                std::memcpy(covered.data() + 8, &length, 4);
                covered.insert(covered.end(), image.Bytes.begin(), image.Bytes.end());
                const auto at = std::search(from, bytes.end(), covered.begin(), covered.end());
                ASSERT_LE(at + static_cast<std::ptrdiff_t>(covered.size() + 4), bytes.end());
                uint32_t crc = 0;
                std::memcpy(&crc, &*(at + static_cast<std::ptrdiff_t>(covered.size())), 4);
                EXPECT_EQ(crc, JournalCrc(covered));
                from = at + static_cast<std::ptrdiff_t>(covered.size() + 4);
            }

        TTableJournal decoded;
        ASSERT_TRUE(DecodeJournal(bytes, decoded));
        ASSERT_EQ(decoded.Files.size(), journal.Files.size());
        for (size_t f = 0; f < journal.Files.size(); ++f) {
            ASSERT_EQ(decoded.Files[f].Images.size(), journal.Files[f].Images.size());
            for (size_t i = 0; i < journal.Files[f].Images.size(); ++i)
                EXPECT_EQ(decoded.Files[f].Images[i].Bytes, journal.Files[f].Images[i].Bytes);
        }
    }
}

} // namespace
} // namespace engine
