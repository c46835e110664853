// The journal a commit leaves when its writer dies: put back as the table
// opens, the journal then gone; checked whole before anything is put back,
// a damaged one refused and left where it is; never taken for a table.
#include "../storage/error_of.h"
#include "engine/sessions/commit_journal.h"
#include "engine/storage/os/os_layer.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class CommitJournals : public SessionTest {
protected:
    std::string JournalPath() { return JournalFileName(Database().Directory(), "a", Engine().DataExtension()); }
    std::vector<std::vector<uint8_t>> TableFiles() {
        std::vector<std::vector<uint8_t>> files;
        for (const char *name : {"a.dat", "a.idx", "a.blb"})
            files.push_back(FileBytes(FFolder.File(name)));
        return files;
    }
};

TEST_F(CommitJournals, AJournalLeftBehindIsPutBackAndADamagedOneIsRefused) {
    MakeTable("a", true);
    TTableJournal journal;
    {
        auto table = Open(Database(), "a");
        Append(*table, 1, "um");
        table->FlushBuffers(false, true, true, true, false);
        // What a commit of the second record would overwrite.
        Append(*table, 2, "dois");
        journal = table->CaptureJournal({"a"});
        table->FlushBuffers(false, true, true, true, false);
        table->CloseTable(false, false);
    }
    const std::vector<std::vector<uint8_t>> committed = TableFiles();
    const std::vector<uint8_t> good = EncodeJournal(journal);

    struct Case {
        const char *Name;
        std::vector<uint8_t> Bytes;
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
        {"cut short", cut(good.size() - 7)},
        {"cut in its header", cut(10)},
        {"empty", {}},
        {"a flipped byte in an image", flip(good.size() / 2)},
        {"a flipped byte in the last checksum", flip(good.size() - 1)},
        {"a table up the tree", named({"../a"})},
        {"a table of another folder", named({"/tmp/a"})},
        {"a table without a name", named({""})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(JournalPath(), c.Bytes);
        EXPECT_EQ(ErrorOf([&] { Open(Database(StartDataSession(Engine())), "a"); }), DUVUZO_BADSIGNATURE);
        EXPECT_EQ(TableFiles(), committed);
        EXPECT_EQ(FileBytes(JournalPath()), c.Bytes);
    }

    // A whole journal is never a table, and puts the table back as the
    // commit found it.
    WriteFile(JournalPath(), good);
    std::vector<std::string> names;
    Database().ListTableNames(names, false);
    EXPECT_EQ(names, std::vector<std::string>{"a"});
    auto table = Open(Database(StartDataSession(Engine())), "a");
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(CodeOf(*table, 1), 1);
    EXPECT_FALSE(OsFileExists(JournalPath()));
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

} // namespace
} // namespace engine
