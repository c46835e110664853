// The journal a commit leaves when its writer dies: put back as the table
// opens, the journal then idle; checked whole before anything is put back,
// a damaged one refused and left where it is; never taken for a table. The
// journal file stays between commits and is written over in place; one torn
// by a power cut in its write is no commit, a journal beside a mark of
// another commit is a finished one, and a table's journal goes with it.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <functional>
#include <optional>

#include "../storage/error_of.h"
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
    // A durable commit of one record more.
    void CommitRecord(const std::string &Table, int32_t Code) {
        auto table = Open(Database(), Table);
        Append(*table, Code, "registro " + std::to_string(Code));
        table->FlushBuffers(false, true, true, true, true);
        table->CloseTable(false, false);
    }
};

// Both layouts: the first, linked into place whole by programs that deleted
// their journals, and the numbered one, written in place. A numbered
// journal cut short or with a checksum that fails is a write that never
// finished (the tables were not touched yet), not a damaged file.
TEST_F(CommitJournals, AJournalLeftBehindIsPutBackAndADamagedOneIsRefused) {
    MakeTable("a", true);
    TTableJournal captured;
    {
        auto table = Open(Database(), "a");
        Append(*table, 1, "um");
        table->FlushBuffers(false, true, true, true, false);
        // What a commit of the second record would overwrite.
        Append(*table, 2, "dois");
        captured = table->CaptureJournal({"a"});
        table->FlushBuffers(false, true, true, true, false);
        table->CloseTable(false, false);
    }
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
        journal = table->CaptureJournal({"b", "a"});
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
        journal = table->CaptureJournal({"b", "a"});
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
        for (int32_t code = 1; code <= 20; ++code)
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
        const TTableJournal journal = table->CaptureJournal({"a"});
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
        journalA = a->CaptureJournal({"b", "a"});
        journalB = b->CaptureJournal({"b", "a"});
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

} // namespace
} // namespace engine
