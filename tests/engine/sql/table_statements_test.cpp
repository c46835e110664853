// The thirteen table statements: their guards and open modes, their counts
// and callbacks, what every failure leaves behind, and where a server
// session's transfers may read and write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "engine/sessions/commit_journal.h"
#include "engine/sql/sql_messages.h"
#include "table_statement_fixture.h"

namespace engine::testing {
namespace {

// Transfer files go to FFiles, a folder apart from FFolder where the tables live, so a listing of
// the database's folder never shows them and a server session sees them as outside paths.
class TableStatements : public TableStatementTest {
protected:
    // Joins without a separator, so it relies on FFiles.Path() ending in one.
    std::string FilePath(const std::string &Name) { return FFiles.Path() + Name; }
    // Read as binary so that "\r\n" stays as written and can be compared. A file that does not
    // open gives an empty text, not an error, so a missing file shows up as a failed comparison.
    static std::string ReadFile(const std::string &Path) {
        std::ifstream in(Path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    TempFolder FFiles;
};

struct StatementCase {
    std::string Text;
    // The table to itself: refused while another cursor holds it open.
    bool Exclusive;
    // The statement with its guard where the guard holds: it does nothing.
    std::string Guarded;
};

// All cases run on the same t without remaking it. That works because each statement is either
// refused or harmless to t: the plain export only reads, the plain import reads an empty file, and
// the unguarded-looking index case finds its index already there.
TEST_F(TableStatements, EachStatementHasItsOpenModeAndGuard) {
    // With no lines to import, the shared IMPORT can succeed and still leave the three rows that
    // the loop counts.
    std::ofstream(FilePath("empty.csv")).close();
    // A real row for the guarded imports: the source exists and has data, so a count of 0 comes
    // from the guard and not from an empty file.
    std::ofstream(FilePath("in.csv")) << "9,90,\"q\"\r\n";
    const std::string out = FilePath("out.csv");
    const std::string in = FilePath("in.csv");
    const std::string guardedOut = FilePath("guarded.csv");
    const std::vector<StatementCase> cases = {
        {"CREATE TABLE t (z INTEGER)", true, "CREATE TABLE IF NOT EXISTS t (z INTEGER)"},
        {"ALTER TABLE t ADD z INTEGER", true, "ALTER TABLE IF EXISTS gone ADD z INTEGER"},
        {"EMPTY TABLE t", true, "EMPTY TABLE IF EXISTS gone"},
        {"OPTIMIZE TABLE t", true, "OPTIMIZE TABLE IF EXISTS gone"},
        {"EXPORT TABLE t TO \"" + out + "\"", false, "EXPORT TABLE IF EXISTS gone TO \"" + guardedOut + "\""},
        {"EXPORT TABLE t EXCLUSIVE TO \"" + out + "\"", true,
         "EXPORT TABLE IF EXISTS gone EXCLUSIVE TO \"" + guardedOut + "\""},
        {"IMPORT TABLE t FROM \"" + FilePath("empty.csv") + "\"", false,
         "IMPORT TABLE IF EXISTS gone FROM \"" + in + "\""},
        {"IMPORT TABLE t EXCLUSIVE FROM \"" + FilePath("empty.csv") + "\"", true,
         "IMPORT TABLE IF EXISTS gone EXCLUSIVE FROM \"" + in + "\""},
        {"VERIFY TABLE t", true, "VERIFY TABLE IF EXISTS gone"},
        {"REPAIR TABLE t", true, "REPAIR TABLE IF EXISTS gone FORCEINDEXREBUILD"},
        {"UPGRADE TABLE t", true, "UPGRADE TABLE IF EXISTS gone"},
        {"DROP TABLE t", true, "DROP TABLE IF EXISTS gone"},
        {"RENAME TABLE t TO u", true, "RENAME TABLE IF EXISTS gone TO u"},
        // A new index needs the table to itself; one that exists does not.
        {"CREATE INDEX Bys ON t (s)", true, "CREATE UNIQUE INDEX IF NOT EXISTS bYA ON t (s)"},
        {"CREATE INDEX IF NOT EXISTS bYA ON t (s)", false, "CREATE INDEX IF NOT EXISTS Bya ON t (s)"},
        {"DROP INDEX t.Bya", true, "DROP INDEX IF EXISTS gone.Bya"},
        {"DROP INDEX t.PRIMARY", true, "DROP INDEX IF EXISTS gone.PRIMARY"},
    };
    // Each case runs twice under an open holder, first as Text and then as Guarded; t is checked
    // only after both, once everything is closed.
    for (const StatementCase &c : cases) {
        SCOPED_TRACE(c.Text);
        std::unique_ptr<TDataCursor> holder = NewCursor("t");
        holder->OpenCursor();
        const RaisedError error = ErrorOfRun(c.Text);
        // One comparison checks both directions: an exclusive statement must raise while holder is
        // open, and a shared one must not.
        EXPECT_EQ(error.Raised, c.Exclusive) << error.Message;
        // CREATE TABLE fails on an existing t even when nobody holds it, as
        // CreateGuardsAgainstWhatExists shows, so its code is not required to be the access error.
        if (c.Exclusive && c.Text.find("CREATE TABLE") == std::string::npos) {
            EXPECT_EQ(error.Code, DUVUZO_OSEACCES) << error.Message;
        }
        // FResultTable may be null, so it is tested first; where there is one, it must be closed
        // whether the statement failed or ran.
        if (FRun->DataQuery().FResultTable != nullptr) {
            EXPECT_FALSE(FRun->DataQuery().FResultTable->IsOpen());
        }
        FRun.reset();
        // The guarded form, even while another cursor holds t.
        const RaisedError guarded = ErrorOfRun(c.Guarded);
        EXPECT_FALSE(guarded.Raised) << c.Guarded << ": " << guarded.Message;
        EXPECT_EQ(FRun->RowsAffected(), 0);
        // The holder and the run both have to be let go before HasOpenTables is asked, or the
        // holder itself would count as an open table.
        holder->CloseCursor(false);
        FRun.reset();
        EXPECT_FALSE(Database().HasOpenTables());
        EXPECT_FALSE(TableFileExists("gone"));
        EXPECT_FALSE(TableFileExists("u"));
        EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
        // Key numbers are field positions counted from 1: k is 1 and a is 2. A CREATE INDEX that
        // slipped through would add a third entry with key 3, for s.
        EXPECT_EQ(Indexes("t"), (std::vector<IndexShape>{{"", {1}}, {"Bya", {2}}}));
        EXPECT_EQ(Rows("t").size(), 3u);
    }
    // Both guarded exports name this one file, so a single check after the loop covers them.
    EXPECT_FALSE(std::filesystem::exists(guardedOut));
}

TEST_F(TableStatements, WithoutItsGuardAMissingTableIsAnError) {
    for (const char *text : {"DROP TABLE gone", "EMPTY TABLE gone", "RENAME TABLE gone TO u", "VERIFY TABLE gone",
                             "ALTER TABLE gone ADD z INTEGER", "DROP INDEX gone.Bya"}) {
        SCOPED_TRACE(text);
        const RaisedError error = ErrorOfRun(text);
        EXPECT_TRUE(error.Raised);
        // The exact code is left open, but it must not be DUVUZO_SQLEXEC, which the statements
        // also use for a value that does not convert or a path outside the folder.
        EXPECT_NE(error.Code, DUVUZO_SQLEXEC);
        EXPECT_FALSE(TableFileExists("gone"));
        EXPECT_FALSE(TableFileExists("u"));
    }
}

TEST_F(TableStatements, CreateGuardsAgainstWhatExists) {
    Run("CREATE TABLE IF NOT EXISTS t (z INTEGER)");
    EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
    EXPECT_EQ(ErrorOfRun("CREATE TABLE t (z INTEGER)").Code, DUVUZO_TABLEEXISTS);
    EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
    // An index of that name exists: nothing is built, whatever its columns.
    Run("CREATE UNIQUE INDEX IF NOT EXISTS BYA ON t (s)");
    // Bya still has key 2 (a), although the statement asked for a unique index on s, field 3. The
    // name matched in another letter case, and that alone decided it.
    EXPECT_EQ(Indexes("t"), (std::vector<IndexShape>{{"", {1}}, {"Bya", {2}}}));
    EXPECT_EQ(ErrorOfRun("CREATE INDEX Bya ON t (s)").Code, DUVUZO_INDEXEXISTS);
}

TEST_F(TableStatements, DropIndexTakesThePrimaryByName) {
    Run("CREATE TABLE p (a INTEGER)");
    // The automatic primary index is no index to drop.
    Run("DROP INDEX IF EXISTS p.PRIMARY");
    // A table created without a primary key still has index 0, keyed on the hidden
    // RecordIDKeyField, so the list has one entry rather than none.
    EXPECT_EQ(Indexes("p"), (std::vector<IndexShape>{{"", {RecordIDKeyField}}}));
    Run("DROP INDEX IF EXISTS t.nothing");
    EXPECT_EQ(Indexes("t").size(), 2u);
    EXPECT_EQ(ErrorOfRun("DROP INDEX t.nothing").Code, DUVUZO_INVALIDINDEXNAME);
    Run("DROP INDEX t.primary");
    // Dropping the declared primary does not shorten the list: index 0 falls back from k to the
    // hidden record ID field, and Bya keeps its place after it.
    EXPECT_EQ(Indexes("t"), (std::vector<IndexShape>{{"", {RecordIDKeyField}}, {"Bya", {2}}}));
    Run("DROP INDEX IF EXISTS t.bya");
    EXPECT_EQ(Indexes("t").size(), 1u);
}

// The steps depend on their order: the first export writes the file that refills t after EMPTY
// TABLE, and the rename must come before u can be dropped.
TEST_F(TableStatements, StatementsReportTheirCounts) {
    const std::string out = FilePath("out.csv");
    Run("EXPORT TABLE t TO \"" + out + "\" WITH HEADERS");
    // The count is of records, so the header line is not in it.
    EXPECT_EQ(FRun->RowsAffected(), 3);
    // Every column in table order.
    EXPECT_EQ(ReadFile(out).substr(0, ReadFile(out).find('\r')), "k,a,s");
    Run("EMPTY TABLE t");
    EXPECT_EQ(FRun->RowsAffected(), 3);
    EXPECT_TRUE(Rows("t").empty());
    Run("IMPORT TABLE t FROM \"" + out + "\" WITH HEADERS");
    EXPECT_EQ(FRun->RowsAffected(), 3);
    // The keys come back from the file as 1, 2, 3 rather than being numbered anew, and the header
    // line has not become a row.
    EXPECT_EQ(Rows("t"), (std::vector<TextRow>{{"1", "30", "x"}, {"2", "10", "y"}, {"3", "20", "y"}}));
    Run("OPTIMIZE TABLE t ON Bya NOBACKUP");
    EXPECT_EQ(FRun->RowsAffected(), 3);
    Run("EXPORT TABLE t TO \"" + out + "\" DELIMITER ';' COLUMNS (s, k)");
    EXPECT_EQ(FRun->RowsAffected(), 3);
    // The rows are in k order even after OPTIMIZE ON Bya; by Bya (a = 10, 20, 30) they would run
    // 2, 3, 1. Strings are quoted and integers are not, the values follow the COLUMNS list, and
    // nothing of the longer first export remains.
    EXPECT_EQ(ReadFile(out), "\"x\";1\r\n\"y\";2\r\n\"y\";3\r\n");
    Run("RENAME TABLE t TO u");
    EXPECT_FALSE(TableFileExists("t"));
    EXPECT_EQ(Rows("u").size(), 3u);
    Run("DROP TABLE u");
    EXPECT_FALSE(TableFileExists("u"));
}

TEST_F(TableStatements, TransferOptionsReachTheFile) {
    // With ';' as delimiter and ',' as decimal sign this is three values: a date, 1.5 and the
    // string a;b, whose own ';' is protected by the quotes.
    std::ofstream(FilePath("in.txt")) << "31/12/2024;1,5;\"a;b\"\r\n";
    Run("CREATE TABLE dt (d DATE, f FLOAT, s CHAR(5))");
    Run("IMPORT TABLE dt FROM \"" + FilePath("in.txt") + "\" DELIMITER ';' DATE 'dd/mm/yyyy' DECIMAL ','");
    EXPECT_EQ(FRun->RowsAffected(), 1);
    Run("EXPORT TABLE dt TO \"" + FilePath("out.txt") + "\" DELIMITER '|' COLUMNS (s, d, f) DATE 'yyyy.mm.dd'");
    // The import's options do not carry over: the export names no decimal sign and writes 1.5 with
    // a point, while its own date format turns 31/12/2024 into 2024.12.31.
    EXPECT_EQ(ReadFile(FilePath("out.txt")), "\"a;b\"|2024.12.31|1.5\r\n");
}

TEST_F(TableStatements, CallbacksReachTheStatementsCaller) {
    std::vector<uint16_t> percents;
    PrepareText("OPTIMIZE TABLE t");
    // Callbacks are installed on FRun between preparation and execution, which is why these tests
    // call PrepareText and Execute apart instead of using Run.
    FRun->SetProgressCallback(0, [&](TCallbackClientData, uint16_t Percent) { percents.push_back(Percent); });
    Execute();
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);

    std::vector<std::string> steps, log;
    PrepareText("VERIFY TABLE t");
    FRun->SetSteppedProgressCallback(0,
                                     [&](TCallbackClientData, std::string &Step, uint16_t) { steps.push_back(Step); });
    FRun->SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { log.push_back(Line); });
    Execute();
    EXPECT_FALSE(steps.empty());
    EXPECT_FALSE(log.empty());
}

// Every failure, in preparation or execution, closes what it opened and
// leaves no table listed and none made.
TEST_F(TableStatements, FailuresLeaveNoCursorOpen) {
    // The second value belongs to the integer column a and does not convert, so the import must
    // fail and leave t at three rows.
    std::ofstream(FilePath("bad.csv")) << "1,oops,\"q\"\r\n";
    // u has to exist for RENAME TABLE t TO u to fail; the reset then lets go of the statement that
    // made it.
    Run("CREATE TABLE u (z INTEGER)");
    FRun.reset();
    // Some of these fail only because of what t holds: the unique index on s meets "y" twice, and
    // ADD PRIMARY KEY meets the key on k.
    const std::vector<std::string> texts = {
        "CREATE TABLE t (z INTEGER)",
        "CREATE TABLE n (z INTEGER, PRIMARY KEY (nosuch))",
        "CREATE TABLE n (z INTEGER, y BLOB, PRIMARY KEY (y))",
        "CREATE INDEX Byz ON t (nosuch)",
        "CREATE UNIQUE INDEX Bys ON t (s)",
        "CREATE INDEX Byz ON gone (a)",
        "ALTER TABLE t REDEFINE nosuch INTEGER",
        "ALTER TABLE t ADD PRIMARY KEY (a)",
        "ALTER TABLE gone ADD z INTEGER",
        "DROP INDEX t.nosuch",
        "EXPORT TABLE t TO \"" + FilePath("out.csv") + "\" COLUMNS (nosuch)",
        "IMPORT TABLE t FROM \"" + FilePath("bad.csv") + "\"",
        "IMPORT TABLE t FROM \"" + FilePath("missing.csv") + "\"",
        "RENAME TABLE t TO u",
        "OPTIMIZE TABLE t ON nosuch",
        "VERIFY TABLE gone",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const RaisedError error = ErrorOfRun(text);
        EXPECT_TRUE(error.Raised);
        // FRun was reset before this case, yet it is read here even when preparation raised, so
        // PrepareText must have set it before it can fail.
        if (FRun->DataQuery().FResultTable != nullptr) {
            EXPECT_FALSE(FRun->DataQuery().FResultTable->IsOpen());
        }
        FRun.reset();
        EXPECT_FALSE(Database().HasOpenTables());
        EXPECT_FALSE(TableFileExists("n"));
        EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
        EXPECT_EQ(Indexes("t").size(), 2u);
        EXPECT_EQ(Rows("t").size(), 3u);
    }
}

// An ALTER TABLE whose caller installed no data-lost callback loses no
// record and no value it was not asked to: it raises the error of the first
// record the new table refuses, or of the first value that does not convert,
// and the table and its folder stay as they were. The values of a dropped
// column go as the statement asks.
struct LossCase {
    std::string Text;
    unsigned Code;
    // The index or field the error names.
    std::string IndexName;
    std::string FieldName;
    // Compared whole with the error's message, not searched for a part.
    std::string Message;
};

class AlterLosses : public TableStatements {
protected:
    // The folder's files; a table's idle journal, kept between commits and
    // gone with a table that is replaced, is no file of the table's state.
    std::set<std::string> FolderFiles() {
        // A set, because a directory is listed in no fixed order and the results are compared for
        // equality.
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(FFolder.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("-journal")) {
                std::ifstream in(entry.path(), std::ios::binary);
                // The extra parentheses around the first argument are needed: without them the
                // line would declare a function instead of a vector.
                const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>());
                TTableJournal journal;
                // Only a journal without a commit is skipped. One in any other state is listed by
                // name, so a statement that leaves it behind changes the set and fails the
                // comparison.
                if (InspectJournal(bytes, journal) == TJournalState::NoCommit)
                    continue;
            }
            names.insert(name);
        }
        return names;
    }
    // The table as SetUp made it: columns, indexes and rows.
    void ExpectTUnchanged() {
        EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
        EXPECT_EQ(Indexes("t"), (std::vector<IndexShape>{{"", {1}}, {"Bya", {2}}}));
        EXPECT_EQ(Rows("t"), (std::vector<TextRow>{{"1", "30", "x"}, {"2", "10", "y"}, {"3", "20", "y"}}));
        std::unique_ptr<TDataCursor> cursor = NewCursor("t");
        cursor->OpenCursor();
        // Rows compares text only, so a change of type that still reads the same would go unseen
        // without this check of s, the third field.
        EXPECT_EQ(cursor->GetFieldDefinitionByPos(3)->DataType, dtString);
        EXPECT_FALSE(cursor->GetFieldDefinitionByPos(2)->Required);
    }
};

TEST_F(AlterLosses, WithoutACallbackARefusedRecordStopsTheChange) {
    // Each change is refused by the data in t: as a key, s repeats "y"; existing records have no
    // value for a required z; the first record's a is 30, over the maximum of 25; and "x" is no
    // integer.
    const std::vector<LossCase> cases = {
        // Only the indexes change: the keys are rebuilt over the records.
        {"ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (s)", DUVUZO_KEYVIOL, "", "", ""},
        // A new column: every record is copied into a new table.
        {"ALTER TABLE t ADD z INTEGER, DROP PRIMARY KEY, ADD PRIMARY KEY (s)", DUVUZO_KEYVIOL, "", "", ""},
        {"ALTER TABLE t ADD z INTEGER NOT NULL", DUVUZO_REQDERR, "", "z", ""},
        {"ALTER TABLE t REDEFINE a INTEGER MAX 25", DUVUZO_MAXVALERR, "", "a", ""},
        {"ALTER TABLE t REDEFINE s INTEGER", DUVUZO_SQLEXEC, "", "",
         std::string(sqltext::ValueNotConvertedStart) + "s" + std::string(sqltext::ValueNotConvertedEnd)},
    };
    const std::set<std::string> before = FolderFiles();
    for (const LossCase &c : cases) {
        SCOPED_TRACE(c.Text);
        // Stays 0 when nothing is raised, so a statement that wrongly succeeds fails the
        // comparison with c.Code after the catch.
        unsigned code = 0;
        try {
            Run(c.Text);
        } catch (const EDUVUZOEngineError &error) {
            code = error.ErrorCode();
            EXPECT_EQ(error.ErrorIndexName(), c.IndexName);
            EXPECT_EQ(error.ErrorFieldName(), c.FieldName);
            EXPECT_EQ(error.ErrorMessage(), c.Message);
        }
        EXPECT_EQ(code, c.Code);
        FRun.reset();
        EXPECT_FALSE(Database().HasOpenTables());
        ExpectTUnchanged();
        EXPECT_EQ(FolderFiles(), before);
        EXPECT_TRUE(PrivateFiles().empty());
    }
}

TEST_F(AlterLosses, WithoutACallbackADroppedColumnGoes) {
    const std::set<std::string> before = FolderFiles();
    // A backup file left in the folder would appear as a new name in the comparison that follows.
    Run("ALTER TABLE t DROP s NOBACKUP");
    EXPECT_EQ(FolderFiles(), before);
    EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a"}));
    EXPECT_EQ(Rows("t"), (std::vector<TextRow>{{"1", "30"}, {"2", "10"}, {"3", "20"}}));
    EXPECT_TRUE(PrivateFiles().empty());
}

// A caller's callback decides: going on leaves the record out, and the
// callback hears why.
TEST_F(AlterLosses, ACallbackThatGoesOnLeavesTheRecordOut) {
    // The first statement rebuilds the keys over the records, the second copies the records into a
    // new table; both must give the same losses.
    for (const std::string text : {"ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (s)",
                                   "ALTER TABLE t ADD z INTEGER, DROP PRIMARY KEY, ADD PRIMARY KEY (s)"}) {
        SCOPED_TRACE(text);
        std::vector<uint8_t> causes;
        PrepareText(text);
        // The callback only notes the cause and leaves its reference arguments as it got them,
        // which lets the statement go on.
        FRun->SetDataLostCallback(
            0, [&](TCallbackClientData, uint8_t Cause, std::string &, bool &, bool &) { causes.push_back(Cause); });
        Execute();
        // Exactly one call: "x" and one "y" get in, and the other "y" violates the key.
        EXPECT_EQ(causes, (std::vector<uint8_t>{dlKeyViolation}));
        EXPECT_EQ(Indexes("t")[0], (IndexShape{"", {3}}));
        // One of the two "y" records is left out.
        const std::vector<TextRow> rows = Rows("t");
        // An ASSERT, because both rows are indexed next.
        ASSERT_EQ(rows.size(), 2u);
        // Only the first three values are compared, since the second statement's rows have z as a
        // fourth. The new key on s puts "x" first; which "y" record survives is left open.
        EXPECT_EQ(TextRow(rows[0].begin(), rows[0].begin() + 3), (TextRow{"1", "30", "x"}));
        EXPECT_EQ(rows[1][2], "y");
        // The statement has changed t's key and cost it a record, so the next one needs t as it
        // was at the start.
        RemakeT();
    }
}

// A second process holds t open shared: asking again for an index it has
// never needs t to itself, while a new index does.
TEST_F(TableStatements, CreateIndexIfNotExistsSharesTheTableWithAnotherProcess) {
    // The child keeps t open between two signals: it sends 'o' once its cursor is open and closes
    // the cursor only after the parent's 'q'. Its return value is what Join gives.
    ChildProcess child(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &database = Database(StartDataSession(Engine()));
        TDataCursor cursor(database);
        cursor.SetTableName("t");
        cursor.OpenCursor();
        Child.Signal('o');
        Child.WaitForParent();
        cursor.CloseCursor(false);
        return 0;
    });
    // Waiting for 'o' is what makes the test meaningful; without it the statements could run
    // before the child has opened t.
    ASSERT_EQ(child.WaitForChild(), 'o');
    Run("CREATE INDEX IF NOT EXISTS Bya ON t (a)");
    // The error is kept and checked later, so that the child is released and joined first whatever
    // the outcome.
    const RaisedError refused = ErrorOfRun("CREATE INDEX IF NOT EXISTS Bys ON t (s)");
    child.Tell('q');
    EXPECT_EQ(child.Join(), 0);
    EXPECT_TRUE(refused.Raised);
    EXPECT_EQ(Indexes("t").size(), 2u);
}

// A server session ---------------------------------------------------------------------------

class ServerTransfers : public TableStatements {
protected:
    // Only the callbacks are installed here. The engine becomes a server inside the test, after t
    // has been made and the files laid out as in a local session.
    void SetUp() override {
        TableStatements::SetUp();
        FSession->SetGetPathCallback(0, [this](TCallbackClientData, const std::string &, std::string &Path) {
            Path = FFolder.Path();
            return true;
        });
        FSession->SetGetRightsCallback(0, [](TCallbackClientData, std::string &, int32_t &Rights) {
            Rights = 0x7F;
            return true;
        });
        // Approves every check, so that a refused transfer is refused for its path and not for
        // missing rights.
        FSession->SetCheckRightsCallback(0, [](TCallbackClientData, TDataDirectory *, uint8_t) { return true; });
    }
    void TearDown() override {
        // Comes before the base TearDown and also runs when a test stops early, so the server
        // setting does not outlast the test.
        Engine().SetIsServer(false);
        TableStatements::TearDown();
    }
};

TEST_F(ServerTransfers, AServerSessionReachesOnlyTheDatabasesFolder) {
    std::ofstream(FilePath("in.csv")) << "9,90,\"z\"\r\n";
    std::filesystem::create_directory(FFiles.Path() + "work");
    // Where "../x.csv" would land if taken from the database's folder; the loop also looks for it
    // relative to the process's current directory.
    const std::string outside = FFolder.Path() + "../x.csv";
    Engine().SetIsServer(true);
    // The refused paths are absolute ones, ones that climb with either kind of slash, and one that
    // first goes down: sub/../../x.csv comes out as ../x.csv.
    const std::vector<std::string> refused = {
        "EXPORT TABLE t TO \"" + FilePath("out.csv") + "\"",
        "EXPORT TABLE t TO \"../x.csv\"",
        "EXPORT TABLE t TO \"..\\x.csv\"",
        "EXPORT TABLE t TO \"sub/../../x.csv\"",
        "IMPORT TABLE t FROM \"" + FilePath("in.csv") + "\"",
        "IMPORT TABLE t FROM \"../in.csv\"",
    };
    for (const std::string &text : refused) {
        SCOPED_TRACE(text);
        const RaisedError error = ErrorOfRun(text);
        EXPECT_EQ(error.Code, DUVUZO_SQLEXEC);
        // DUVUZO_SQLEXEC is shared with other failures, so the text of the message is what shows
        // that the path was the reason.
        EXPECT_NE(error.Message.find(std::string(sqltext::FileOutsideDatabaseEnd)), std::string::npos) << error.Message;
        FRun.reset();
        EXPECT_FALSE(std::filesystem::exists(FilePath("out.csv")));
        EXPECT_FALSE(std::filesystem::exists(outside));
        EXPECT_FALSE(std::filesystem::exists("../x.csv"));
        EXPECT_EQ(Rows("t").size(), 3u);
        EXPECT_FALSE(Database().HasOpenTables());
    }
    // A plain name lands in the database's folder, and reads back from it.
    Run("EXPORT TABLE t TO \"kept.csv\"");
    EXPECT_EQ(FRun->RowsAffected(), 3);
    EXPECT_TRUE(std::filesystem::exists(FFolder.Path() + "kept.csv"));
    // Emptied first, because the file brings back keys 1 to 3, which would collide with the
    // records still in t.
    Run("EMPTY TABLE t");
    Run("IMPORT TABLE t FROM \"kept.csv\"");
    EXPECT_EQ(FRun->RowsAffected(), 3);

    // A local session keeps any path its user can reach.
    Engine().SetIsServer(false);
    Run("EXPORT TABLE t TO \"" + FilePath("out.csv") + "\"");
    EXPECT_TRUE(std::filesystem::exists(FilePath("out.csv")));
    const std::filesystem::path before = std::filesystem::current_path();
    // Relative paths now start in FFiles' work folder, so "../up.csv" means up.csv in FFiles
    // itself.
    std::filesystem::current_path(FFiles.Path() + "work");
    // ErrorOfRun catches the error, so the next line restores the current directory, which the
    // whole process shares, even if the export fails.
    const RaisedError relative = ErrorOfRun("EXPORT TABLE t TO \"../up.csv\"");
    std::filesystem::current_path(before);
    EXPECT_FALSE(relative.Raised) << relative.Message;
    EXPECT_TRUE(std::filesystem::exists(FilePath("up.csv")));
}

} // namespace
} // namespace engine::testing
