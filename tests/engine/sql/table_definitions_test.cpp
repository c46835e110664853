// The field and index definitions CREATE TABLE, CREATE INDEX and ALTER TABLE
// build, the limits on them, and ALTER merged into a table's definitions.
#include <gtest/gtest.h>

#include "engine/sql/sql_messages.h"
#include "table_statement_fixture.h"

namespace engine::testing {
namespace {

using TableDefinitions = TableStatementTest;

// The key fields of a prepared index definition.
std::vector<uint16_t> KeysOf(const TIndexDefinition &Index) {
    // KeyFields has room for more fields than an index uses, so the vector stops after
    // KeyFieldCount entries and two lists compare equal only if both length and order match.
    return {Index.KeyFields.begin(), Index.KeyFields.begin() + Index.KeyFieldCount};
}

// One statement with the definitions that preparing it must yield; nothing is executed for these
// cases.
struct CreateCase {
    std::string Text;
    // Entry 0, then the secondary entries.
    std::vector<IndexShape> Indexes;
    // Field numbers of the full-text index in the order declared, or empty when the statement
    // declares none.
    std::vector<uint16_t> TextKeys;
};

TEST_F(TableDefinitions, CreateTableBuildsItsIndexesInDeclarationOrder) {
    const std::vector<CreateCase> cases = {
        {"CREATE TABLE n (a INTEGER)", {{"", {RecordIDKeyField}}}, {}},
        // The first index declared is the primary one, whatever its kind.
        {"CREATE TABLE n (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b))", {{"a", {1}}, {"", {2}}}, {}},
        {"CREATE TABLE n (a INTEGER PRIMARY KEY, b INTEGER UNIQUE)", {{"", {1}}, {"b", {2}}}, {}},
        {"CREATE TABLE n (a INTEGER, b CHAR(5), PRIMARY KEY (rEcOrDiD, B))", {{"", {RecordIDKeyField, 2}}}, {}},
        {"CREATE TABLE n (a INTEGER, PRIMARY KEY (recordhash))", {{"", {RecordHashKeyField}}}, {}},
        {"CREATE TABLE n (a CHAR(10), b INTEGER, c MEMO, TEXT INDEX (c, a))", {{"", {RecordIDKeyField}}}, {3, 1}},
    };
    for (const CreateCase &c : cases) {
        SCOPED_TRACE(c.Text);
        PrepareText(c.Text);
        TDataQuery &query = FRun->DataQuery();
        std::vector<IndexShape> indexes;
        // FIndexCount leaves out entry 0, so the loop includes the count itself. A column a UNIQUE
        // plus PRIMARY KEY (b) gives FIndexCount 1 and two passes, 0 and 1.
        for (uint8_t pos = 0; pos <= query.FIndexCount; ++pos)
            indexes.push_back({query.IndexDefinition(pos)->IndexName, KeysOf(*query.IndexDefinition(pos))});
        EXPECT_EQ(indexes, c.Indexes);
        // The full-text definition has its own fixed position outside the loop above. It is read
        // in each case, as a statement without TEXT INDEX must leave it with no key fields.
        const TIndexDefinition &text = *query.IndexDefinition(FullTextIndexPos);
        EXPECT_EQ(KeysOf(text), c.TextKeys);
        if (!c.TextKeys.empty()) {
            EXPECT_EQ(text.IndexName, "Sys Text");
            EXPECT_EQ(text.KeyCompressionType, 3);
            EXPECT_TRUE(text.NoKeyStatistics);
            EXPECT_FALSE(text.KeyUnique);
        }
    }
}

// Here the statements are executed and the result is read back from the table, which shows that
// the prepared definitions also reach it.
TEST_F(TableDefinitions, CreateTableMakesTheTableItDescribes) {
    Run("CREATE TABLE n (a INTEGER PRIMARY KEY, b CHAR(20), c INTEGER NOT NULL UNIQUE, d INTEGER)");
    EXPECT_EQ(Columns("n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(Indexes("n"), (std::vector<IndexShape>{{"", {1}}, {"c", {3}}}));
    // The keys are listed in index order, not column order: b is field 2 and a is field 1, so the
    // shape is {2, 1}.
    Run("CREATE TABLE m (a INTEGER, b CHAR(20), PRIMARY KEY (b DESC, a) COMPRESS FULL NOKEYSTATS)");
    EXPECT_EQ(Indexes("m"), (std::vector<IndexShape>{{"", {2, 1}}}));
    std::unique_ptr<TDataCursor> cursor = NewCursor("m");
    cursor->OpenCursor();
    const TIndexDefinition &primary = cursor->GetIndexDefinition(0);
    // The index counts as descending although just one of its two keys is. The flags below go by
    // place in the key, so slot 0 is b and slot 1 is a.
    EXPECT_TRUE(primary.KeyDescending);
    EXPECT_TRUE(primary.KeyDescendingFields[0]);
    EXPECT_FALSE(primary.KeyDescendingFields[1]);
    EXPECT_EQ(primary.KeyCompressionType, 3);
    EXPECT_TRUE(primary.NoKeyStatistics);
}

TEST_F(TableDefinitions, CreateTableKeepsEveryColumnAttribute) {
    // The comma decides whom a DESCRIPTION belongs to: 'Label' stands among the attributes of b,
    // while 'Made here' is an item of its own and describes the table.
    Run("CREATE TABLE n (a INTEGER, b CHAR(20) DESCRIPTION 'Label' NOT NULL DEFAULT 'x' CHARCASE UPPER, "
        "DESCRIPTION 'Made here')");
    std::unique_ptr<TDataCursor> cursor = NewCursor("n");
    cursor->OpenCursor();
    // Positions count from 1, so 2 is b.
    const TFieldDefinition &b = *cursor->GetFieldDefinitionByPos(2);
    EXPECT_EQ(b.FieldName, "b");
    EXPECT_EQ(b.DataType, dtString);
    EXPECT_EQ(b.Length, 20);
    EXPECT_EQ(b.Description, "Label");
    EXPECT_TRUE(b.Required);
    EXPECT_EQ(b.Default, "x");
    EXPECT_EQ(b.CharCase, fcUpperCase);
    EXPECT_EQ(cursor->Description(), "Made here");
    // No key was declared, so the table gets the automatic primary index over the record ID.
    EXPECT_TRUE(cursor->GetAutoPrimaryIndex());
}

// The stop words and space characters of a table's full-text index.
std::pair<std::vector<std::string>, std::string> TextParams(TDataCursor &Cursor) {
    // The list is copied into a plain vector so that a test can compare it with a literal in one
    // step.
    std::vector<std::string> words;
    const TLocaleStringList &list = Cursor.GetTextStopWords();
    for (int i = 0; i < list.Count(); ++i)
        words.push_back(list.Strings(i));
    return {words, CharSetToString(Cursor.GetTextSpaceChars())};
}

TEST_F(TableDefinitions, TextIndexParametersReachTheTable) {
    Run("CREATE TABLE n (a CHAR(20), b INTEGER, TEXT INDEX (a) STOP WORDS 'the of' SPACE CHARS ' -')");
    std::unique_ptr<TDataCursor> cursor = NewCursor("n");
    cursor->OpenCursor();
    // The stop words come back in alphabetical order, not as written: 'the of' is read as of, the.
    EXPECT_EQ(TextParams(*cursor), (std::pair<std::vector<std::string>, std::string>{{"of", "the"}, " -"}));
    EXPECT_EQ(cursor->GetIndexDefinition(FullTextIndexPos).KeyFieldCount, 1);
    // The cursor is closed around each ALTER and opened again afterwards, so that what it reports
    // comes from the changed table.
    cursor->CloseCursor(false);
    // The indexed column stays the same and just the stop words differ, yet that alone counts as a
    // structure change. The new list replaces the old one: of and the are gone afterwards.
    Run("ALTER TABLE n TEXT INDEX (a) STOP WORDS 'and'");
    EXPECT_TRUE(FRun->DataQuery().FStructureAltered);
    cursor->OpenCursor();
    EXPECT_EQ(TextParams(*cursor).first, (std::vector<std::string>{"and"}));
    cursor->CloseCursor(false);
    // A change that names no text parameter keeps them.
    Run("ALTER TABLE n ADD c INTEGER");
    cursor->OpenCursor();
    EXPECT_EQ(TextParams(*cursor).first, (std::vector<std::string>{"and"}));
    EXPECT_EQ(cursor->GetIndexDefinition(FullTextIndexPos).KeyFields[0], 1);
}

// A CREATE TABLE of Count integer columns, each with Attribute, and with a
// primary key over all of them when KeyOverAll.
std::string ManyColumns(int Count, std::string_view Attribute, bool KeyOverAll = false) {
    // Attribute must bring its own leading space. ManyColumns(2, " UNIQUE") gives CREATE TABLE big
    // (c1 INTEGER UNIQUE, c2 INTEGER UNIQUE), and with KeyOverAll and no attribute the list ends
    // in PRIMARY KEY (c1, c2).
    std::string text = "CREATE TABLE big (";
    for (int i = 1; i <= Count; ++i)
        text += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER" + std::string(Attribute);
    if (KeyOverAll) {
        text += ", PRIMARY KEY (";
        for (int i = 1; i <= Count; ++i)
            text += (i > 1 ? ", c" : "c") + std::to_string(i);
        text += ")";
    }
    return text + ")";
}

TEST_F(TableDefinitions, DefinitionsPastTheirLimitsCreateNothing) {
    struct LimitCase {
        std::string Text;
        std::string_view Message;
    };
    // Each text must break one limit alone. The 129 columns of the last case are far below the
    // 1024 a table may have, so the error can come just from the key that spans them.
    const std::vector<LimitCase> cases = {
        {ManyColumns(1025, ""), sqltext::MaxColumnsExceeded},
        // The first UNIQUE column is the primary index, the others secondary.
        {ManyColumns(32, " UNIQUE"), sqltext::MaxSecondaryIndexesExceeded},
        {ManyColumns(129, "", true), sqltext::MaxIndexColumnsExceeded},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.Message);
        const RaisedError error = ErrorOfRun(c.Text);
        EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
        EXPECT_NE(error.Message.find(std::string(c.Message) + " in CREATE TABLE SQL statement"), std::string::npos)
            << error.Message;
        // The failed statement is destroyed first, so that anything it still held is released
        // before the checks for a leftover file or open table.
        FRun.reset();
        EXPECT_FALSE(TableFileExists("big"));
        EXPECT_FALSE(Database().HasOpenTables());
    }
}

TEST_F(TableDefinitions, DefinitionsAtTheirLimitsAreCreated) {
    Run(ManyColumns(1024, ""));
    EXPECT_EQ(Columns("big").size(), 1024u);
    // The next statement creates a table of the same name, so the first one has to go.
    Run("DROP TABLE big");
    Run(ManyColumns(31, " UNIQUE"));
    const std::vector<IndexShape> indexes = Indexes("big");
    ASSERT_EQ(indexes.size(), 31u);
    // 31 UNIQUE columns make one primary and 30 secondary indexes, the most allowed. The primary
    // index reads back without a name, although its prepared definition carries the column's name,
    // as the second case of the first test shows.
    EXPECT_EQ(indexes[0], (IndexShape{"", {1}}));
    EXPECT_EQ(indexes[30], (IndexShape{"c31", {31}}));
}

TEST_F(TableDefinitions, AnUnknownKeyColumnIsNamedWhereItStands) {
    const std::vector<std::string> texts = {
        "CREATE TABLE n (a INTEGER, PRIMARY KEY (a, zz))",
        "CREATE INDEX Byz ON t (a, zz)",
        "CREATE TABLE n (a CHAR(10), TEXT INDEX (zz))",
        "ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (zz)",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const RaisedError error = ErrorOfRun(text);
        EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
        EXPECT_NE(error.Message.find("Expected column name but instead found zz"), std::string::npos) << error.Message;
        // The reported column counts from 1 and find counts from 0. Each text holds zz once, so
        // find hits the key column: in the CREATE INDEX text it returns 26 and the error must say
        // 27.
        EXPECT_EQ(error.Column, text.find("zz") + 1);
    }
}

TEST_F(TableDefinitions, CreateIndexResolvesTheTablesOwnFields) {
    // Column names match whatever their case: K finds k. The fields of t are k, a and s, numbered
    // 1 to 3, so the key becomes {3, 1}.
    Run("CREATE UNIQUE INDEX Bysk ON t (s DESC, K)");
    const std::vector<IndexShape> indexes = Indexes("t");
    ASSERT_EQ(indexes.size(), 3u);
    // Entries 0 and 1 are the primary index and Bya, which t already has; a new index goes after
    // them.
    EXPECT_EQ(indexes[2], (IndexShape{"Bysk", {3, 1}}));
    std::unique_ptr<TDataCursor> cursor = NewCursor("t");
    cursor->OpenCursor();
    const TIndexDefinition &made = cursor->GetIndexDefinition(2);
    EXPECT_TRUE(made.KeyUnique);
    EXPECT_TRUE(made.KeyDescendingFields[0]);
    EXPECT_FALSE(made.KeyDescendingFields[1]);
}

// ALTER TABLE ----------------------------------------------------------------------------

TEST_F(TableDefinitions, AlterMergesColumnChangesIntoTheTable) {
    struct AlterCase {
        std::string Text;
        std::vector<std::string> Columns;
        // The rows by k afterwards.
        std::vector<TextRow> Rows;
    };
    // AT counts from 1, and a position past the end means last: AT 9 puts d fourth. REDEFINE with
    // a new name keeps the values of s under label, whereas DROP s with ADD s2 starts a new
    // column, filled with NULL. Changes apply in the order written, so s2 AT 2 lands between the
    // remaining k and a.
    const std::vector<AlterCase> cases = {
        {"ALTER TABLE t ADD d INTEGER",
         {"k", "a", "s", "d"},
         {{"1", "30", "x", "NULL"}, {"2", "10", "y", "NULL"}, {"3", "20", "y", "NULL"}}},
        {"ALTER TABLE t ADD d INTEGER AT 1",
         {"d", "k", "a", "s"},
         {{"NULL", "1", "30", "x"}, {"NULL", "2", "10", "y"}, {"NULL", "3", "20", "y"}}},
        {"ALTER TABLE t ADD COLUMN d INTEGER AT 9",
         {"k", "a", "s", "d"},
         {{"1", "30", "x", "NULL"}, {"2", "10", "y", "NULL"}, {"3", "20", "y", "NULL"}}},
        {"ALTER TABLE t DROP s", {"k", "a"}, {{"1", "30"}, {"2", "10"}, {"3", "20"}}},
        // A move alone is a change.
        {"ALTER TABLE t REDEFINE s AT 1", {"s", "k", "a"}, {{"x", "1", "30"}, {"y", "2", "10"}, {"y", "3", "20"}}},
        {"ALTER TABLE t REDEFINE k AT 3", {"a", "s", "k"}, {{"30", "x", "1"}, {"10", "y", "2"}, {"20", "y", "3"}}},
        {"ALTER TABLE t REDEFINE k AT 7", {"a", "s", "k"}, {{"30", "x", "1"}, {"10", "y", "2"}, {"20", "y", "3"}}},
        {"ALTER TABLE t REDEFINE s label CHAR(30)",
         {"k", "a", "label"},
         {{"1", "30", "x"}, {"2", "10", "y"}, {"3", "20", "y"}}},
        {"ALTER TABLE t DROP s, ADD s2 CHAR(4) AT 2",
         {"k", "s2", "a"},
         {{"1", "NULL", "30"}, {"2", "NULL", "10"}, {"3", "NULL", "20"}}},
    };
    for (const AlterCase &c : cases) {
        SCOPED_TRACE(c.Text);
        // Each case needs t in its first form, or the changes would pile up from one case to the
        // next.
        RemakeT();
        Run(c.Text);
        EXPECT_TRUE(FRun->DataQuery().FStructureAltered);
        EXPECT_EQ(Columns("t"), c.Columns);
        EXPECT_EQ(Rows("t"), c.Rows);
    }
}

TEST_F(TableDefinitions, AddedColumnsTakeNumbersAfterTheHighestInUse) {
    // The statement is just prepared, so the merged definitions are looked at before they touch
    // the table.
    PrepareText("ALTER TABLE t DROP a, ADD d INTEGER, DROP d, ADD e INTEGER");
    TDataQuery &query = FRun->DataQuery();
    ASSERT_EQ(query.FieldCount(), 3);
    EXPECT_EQ(query.FieldDefinition(3)->FieldName, "e");
    // Position and number differ. The columns left are k, s and e: d took number 4 and, although
    // it is dropped again, e gets 5. A number given out within the statement is not used twice.
    EXPECT_EQ(query.FieldDefinition(3)->FieldNum, 5);
    // s moves up to position 2 when a goes but keeps its number 3, which is what ties a definition
    // to the existing field.
    EXPECT_EQ(query.FieldDefinition(2)->FieldNum, 3);
}

TEST_F(TableDefinitions, AlterThatAsksNoChangeLeavesTheTable) {
    // Each text runs without error but has nothing to do: its condition is not met, the column
    // already stands at the place asked for, or no change is listed.
    const std::vector<std::string> texts = {
        "ALTER TABLE t ADD IF NOT EXISTS a INTEGER",
        "ALTER TABLE t REDEFINE IF EXISTS zz INTEGER",
        "ALTER TABLE t DROP IF EXISTS zz",
        "ALTER TABLE t REDEFINE a AT 2",
        "ALTER TABLE t",
        "ALTER TABLE IF EXISTS gone ADD x INTEGER",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        Run(text);
        EXPECT_FALSE(FRun->DataQuery().FStructureAltered);
        EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
        // IF EXISTS on a missing table must skip the statement, not create the table.
        EXPECT_FALSE(TableFileExists("gone"));
    }
}

TEST_F(TableDefinitions, AlterRefusesWhatItCannotApply) {
    struct RefusedCase {
        std::string Text;
        std::string Message;
        // Where the refused word starts, counted from 1: in ALTER TABLE t ADD a INTEGER the name a
        // is at 19.
        unsigned Column;
    };
    const std::vector<RefusedCase> cases = {
        {"ALTER TABLE t ADD a INTEGER", "Duplicate a column not allowed in ALTER TABLE SQL statement", 19},
        {"ALTER TABLE t ADD PRIMARY KEY (a)", std::string(sqltext::PrimaryIndexByAdd) + " in ALTER TABLE SQL statement",
         19},
        {"ALTER TABLE t REDEFINE zz INTEGER", "Expected column name but instead found zz", 24},
        {"ALTER TABLE t DROP zz", "Expected column name but instead found zz", 20},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.Text);
        const RaisedError error = ErrorOfRun(c.Text);
        EXPECT_EQ(error.Code, DUVUZO_SQLPARSE);
        EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
        EXPECT_EQ(error.Column, c.Column);
        // A refused statement must leave the columns as they were, which also lets the cases share
        // one t.
        EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
    }
}

TEST_F(TableDefinitions, APrimaryKeyIsReplacedOnlyAfterItIsDropped) {
    // The order within the statement matters: the drop comes first, so the ADD no longer meets a
    // primary key declared by the user.
    Run("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (a DESC)");
    EXPECT_EQ(Indexes("t"), (std::vector<IndexShape>{{"", {2}}, {"Bya", {2}}}));
    Run("ALTER TABLE t DROP PRIMARY KEY");
    // A table is not left without a primary index: once the user's key is dropped, entry 0 falls
    // back to the record ID.
    EXPECT_EQ(Indexes("t")[0], (IndexShape{"", {RecordIDKeyField}}));
    // Over the automatic primary index ADD is allowed.
    Run("ALTER TABLE t ADD PRIMARY KEY (s, k)");
    EXPECT_EQ(Indexes("t")[0], (IndexShape{"", {3, 1}}));
    // Rebuilding the primary index three times must not lose or change a row.
    EXPECT_EQ(Rows("t"), (std::vector<TextRow>{{"1", "30", "x"}, {"2", "10", "y"}, {"3", "20", "y"}}));
}

// An added column's own keys: UNIQUE adds an index named like the column,
// PRIMARY KEY adds a primary key, which over a user's own is refused.
TEST_F(TableDefinitions, AnAddedColumnBringsItsOwnKeys) {
    // Its NULLs in t's three rows are one key three times: nothing changes.
    EXPECT_EQ(ErrorOfRun("ALTER TABLE t ADD c INTEGER UNIQUE").Code, DUVUZO_KEYVIOL);
    EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
    EXPECT_EQ(Rows("t").size(), 3u);
    // With no rows there are no repeated NULL keys, so the same statement now succeeds.
    Run("EMPTY TABLE t");
    Run("ALTER TABLE t ADD c INTEGER UNIQUE");
    EXPECT_EQ(Indexes("t"), (std::vector<IndexShape>{{"", {1}}, {"Bya", {2}}, {"c", {4}}}));
    // t still has its own primary key on k, so this is refused. The column list below therefore
    // has c from the ALTER before, but no d.
    const RaisedError refused = ErrorOfRun("ALTER TABLE t ADD d INTEGER PRIMARY KEY");
    EXPECT_NE(refused.Message.find(std::string(sqltext::PrimaryIndexByAdd)), std::string::npos) << refused.Message;
    EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s", "c"}));
    // p declares no key and has just the automatic primary index, which the key of an added column
    // may replace. That column, e, is field 2.
    Run("CREATE TABLE p (a INTEGER)");
    Run("ALTER TABLE p ADD e INTEGER PRIMARY KEY");
    EXPECT_EQ(Indexes("p"), (std::vector<IndexShape>{{"", {2}}}));
}

TEST_F(TableDefinitions, AlterKeepsTheTablePropertiesItDoesNotName) {
    Run("ALTER TABLE t ADD d INTEGER, DESCRIPTION 'Changed' USER MAJOR VERSION 7");
    // This cursor is not opened in the test, and the same one is asked again after the second
    // ALTER, where it must report the new values.
    std::unique_ptr<TDataCursor> cursor = NewCursor("t");
    EXPECT_EQ(cursor->Description(), "Changed");
    EXPECT_EQ(cursor->UserMajorVersion(), 7);
    // The minor version 2 and the page size 1024 were set when t was made; the statement names
    // neither, so both must survive.
    EXPECT_EQ(cursor->UserMinorVersion(), 2);
    EXPECT_EQ(cursor->IndexPageSize(), 1024);
    Run("ALTER TABLE t USER MINOR VERSION 9");
    // Changing a version number alone is a structure change too, even though no column or index
    // differs.
    EXPECT_TRUE(FRun->DataQuery().FStructureAltered);
    EXPECT_EQ(cursor->Description(), "Changed");
    EXPECT_EQ(cursor->UserMajorVersion(), 7);
    EXPECT_EQ(cursor->UserMinorVersion(), 9);
}

TEST_F(TableDefinitions, AlterAsksBeforeItDropsData) {
    std::vector<uint8_t> causes;
    // Preparing and executing are separate steps here because the callback has to be set on the
    // prepared statement before it runs.
    PrepareText("ALTER TABLE t DROP s");
    FRun->SetDataLostCallback(0, [&](TCallbackClientData, uint8_t Cause, std::string &, bool &Continue, bool &) {
        causes.push_back(Cause);
        // Answering false calls the ALTER off. Execute then returns without an error and column s
        // stays.
        Continue = false;
    });
    Execute();
    // The whole list is compared, so the callback must have been asked exactly once, for the
    // deleted field.
    EXPECT_EQ(causes, (std::vector<uint8_t>{dlFieldDeletion}));
    EXPECT_EQ(Columns("t"), (std::vector<std::string>{"k", "a", "s"}));
}

} // namespace
} // namespace engine::testing
