// INSERT, UPDATE and DELETE run end to end: the records they store, change
// and remove, the values converted to their columns, the errors of their
// preparation and execution, and RowsAffected.
#include <gtest/gtest.h>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

// t: k 1..5 (primary key), x (indexed) 30, 10, NULL, 20, 10; s "e", "d", "c",
// "b", "a". u: k 1..3, x 10, 20, 10; s "p", "q", "r".
class DataChanges : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTable({"t",
                   {{"x", dtInteger, 0, true}, {"s", dtString, 10}},
                   {{30, "e"}, {10, "d"}, {{}, "c"}, {20, "b"}, {10, "a"}}});
        MakeTable({"u", {{"x", dtInteger}, {"s", dtString, 10}}, {{10, "p"}, {20, "q"}, {10, "r"}}});
    }

    // Prepares and executes Sql; its RowsAffected.
    int32_t Run(std::string_view Sql, const std::vector<ParamValue> &Params = {}) {
        PrepareText(Sql);
        EXPECT_EQ(Execute(Params), nullptr);
        return FRun->RowsAffected();
    }
    // The whole table in key order.
    std::vector<TextRow> Table(const std::string &Name) { return Select("SELECT * FROM " + Name + " ORDER BY k"); }

    const std::vector<TextRow> FOriginal = {
        {"1", "30", "e"}, {"2", "10", "d"}, {"3", "NULL", "c"}, {"4", "20", "b"}, {"5", "10", "a"}};
};

TEST_F(DataChanges, InsertValuesStoresOneRecord) {
    struct Case {
        const char *Sql;
        std::vector<ParamValue> Params;
        TextRow Stored;
    };
    const std::vector<Case> cases = {
        // Unnamed columns keep their defaults (none here: NULL).
        {"INSERT INTO t (k, s) VALUES (6, 'f')", {}, {"6", "NULL", "f"}},
        {"INSERT INTO t VALUES (6, 40, 'f')", {}, {"6", "40", "f"}},
        {"INSERT INTO t (s, k) VALUES (?, ?)", {TextParam("g"), IntParam(6)}, {"6", "NULL", "g"}},
        {"INSERT INTO t (k, x, s) VALUES (6, ?, 'h')", {ParamValue{}}, {"6", "NULL", "h"}},
        // Converted to the column's type, a text cut to its room.
        {"INSERT INTO t (k, x, s) VALUES (6, 7.0, 'abcdefghijklmno')", {}, {"6", "7", "abcdefghij"}},
        {"INSERT INTO t (k, x) VALUES (2 * 3, 1 + 1)", {}, {"6", "2", "NULL"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(Run(c.Sql, c.Params), 1);
        std::vector<TextRow> expected = FOriginal;
        expected.push_back(c.Stored);
        EXPECT_EQ(Table("t"), expected);
        Run("DELETE FROM t WHERE k = 6");
    }
}

TEST_F(DataChanges, APreparedInsertRunsAgainWithNewParameters) {
    PrepareText("INSERT INTO t (k, s) VALUES (?, ?)");
    for (int32_t key = 6; key <= 8; ++key) {
        Execute({IntParam(key), TextParam("n" + std::to_string(key))});
        EXPECT_EQ(FRun->RowsAffected(), 1);
    }
    EXPECT_EQ(Select("SELECT k, s FROM t WHERE k > 5 ORDER BY k"),
              (std::vector<TextRow>{{"6", "n6"}, {"7", "n7"}, {"8", "n8"}}));
}

// A memo set to NULL is cut to nothing and reads as NULL; an INSERT with a
// NULL memo stores NULL.
TEST_F(DataChanges, ANullMemoIsTruncated) {
    SqlTable notes;
    notes.Fields = {Field("k", dtInteger), Field("m", dtBlob, 0, sdtMemo)};
    notes.Indexes[0].KeyFields[0] = 1;
    notes.Indexes[0].KeyFieldCount = 1;
    CreateTable("notes", notes);
    const std::string longText(3000, 'm');
    EXPECT_EQ(Run("INSERT INTO notes (k, m) VALUES (1, ?)", {MemoParam(longText)}), 1);
    EXPECT_EQ(Run("INSERT INTO notes (k, m) VALUES (2, NULL)"), 1);
    EXPECT_EQ(Run("INSERT INTO notes (k, m) VALUES (3, 'short')"), 1);
    EXPECT_EQ(Table("notes"), (std::vector<TextRow>{{"1", longText}, {"2", "NULL"}, {"3", "short"}}));
    EXPECT_EQ(Run("UPDATE notes SET m = NULL WHERE k = 1"), 1);
    EXPECT_EQ(Run("UPDATE notes SET m = 'again' WHERE k = 3"), 1);
    EXPECT_EQ(Table("notes"), (std::vector<TextRow>{{"1", "NULL"}, {"2", "NULL"}, {"3", "again"}}));
    EXPECT_EQ(Select("SELECT k FROM notes WHERE m IS NULL ORDER BY k"), (std::vector<TextRow>{{"1"}, {"2"}}));
    // A memo keeps the zero bytes inside it, stored and copied to a result.
    const std::string zeros("x\0y", 3);
    EXPECT_EQ(Run("UPDATE notes SET m = ? WHERE k = 2", {MemoParam(zeros)}), 1);
    EXPECT_EQ(Select("SELECT m FROM notes WHERE k = 2"), (std::vector<TextRow>{{zeros}}));
}

TEST_F(DataChanges, UpdateAndDeleteChangeTheirCandidateRows) {
    struct Case {
        const char *Sql;
        int32_t Rows;
        std::vector<TextRow> After;
    };
    const std::vector<Case> cases = {
        {"UPDATE t SET s = 'z' WHERE x = 10",
         2,
         {{"1", "30", "e"}, {"2", "10", "z"}, {"3", "NULL", "c"}, {"4", "20", "b"}, {"5", "10", "z"}}},
        // Every value is evaluated on the row as it was read.
        {"UPDATE t SET x = k, k = x WHERE k = 4",
         1,
         {{"1", "30", "e"}, {"2", "10", "d"}, {"3", "NULL", "c"}, {"5", "10", "a"}, {"20", "4", "b"}}},
        {"UPDATE t SET x = x * 2 WHERE x IS NULL OR x > 15",
         3,
         {{"1", "60", "e"}, {"2", "10", "d"}, {"3", "NULL", "c"}, {"4", "40", "b"}, {"5", "10", "a"}}},
        {"UPDATE t SET x = NULL",
         5,
         {{"1", "NULL", "e"}, {"2", "NULL", "d"}, {"3", "NULL", "c"}, {"4", "NULL", "b"}, {"5", "NULL", "a"}}},
        {"UPDATE t SET s = 'never' WHERE k > 9", 0, {}},
        // FROM and joins: the target's rows that have a match.
        {"UPDATE t SET s = u.s FROM t, u WHERE t.k = u.k AND u.x = 20",
         1,
         {{"1", "30", "e"}, {"2", "10", "q"}, {"3", "NULL", "c"}, {"4", "20", "b"}, {"5", "10", "a"}}},
        {"UPDATE t SET x = x + 1 FROM t INNER JOIN u ON t.k = u.k",
         3,
         {{"1", "31", "e"}, {"2", "11", "d"}, {"3", "NULL", "c"}, {"4", "20", "b"}, {"5", "10", "a"}}},
        {"DELETE FROM t WHERE x = 10", 2, {{"1", "30", "e"}, {"3", "NULL", "c"}, {"4", "20", "b"}}},
        {"DELETE FROM t", 5, {}},
        {"DELETE FROM t WHERE s > 'b' AND s < 'e'", 2, {{"1", "30", "e"}, {"4", "20", "b"}, {"5", "10", "a"}}},
        // A target record with several joined matches goes once.
        {"DELETE FROM t, u WHERE t.x = u.x", 3, {{"1", "30", "e"}, {"3", "NULL", "c"}}},
        {"DELETE FROM t INNER JOIN u ON t.s = u.s", 0, {}},
        {"DELETE FROM t a INNER JOIN u b ON a.x = b.x WHERE a.x IN (10, 20) AND b.s >= a.s",
         3,
         {{"1", "30", "e"}, {"3", "NULL", "c"}}},
        {"DELETE FROM t LEFT OUTER JOIN u ON t.x = u.x WHERE u.k IS NULL",
         2,
         {{"2", "10", "d"}, {"4", "20", "b"}, {"5", "10", "a"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(Run(c.Sql), c.Rows);
        EXPECT_EQ(Table("t"), c.Rows == 0 ? FOriginal : c.After);
        Run("DELETE FROM t");
        for (const TextRow &row : FOriginal)
            Run("INSERT INTO t VALUES (" + row[0] + ", " + row[1] + ", '" + row[2] + "')");
        ASSERT_EQ(Table("t"), FOriginal);
    }
}

// The change moves each record along the index on k (and x) that it may
// be read by: each is still changed once.
TEST_F(DataChanges, EachRecordIsChangedOnce) {
    EXPECT_EQ(Run("UPDATE t SET k = k + 10"), 5);
    EXPECT_EQ(Select("SELECT k FROM t ORDER BY k"), (std::vector<TextRow>{{"11"}, {"12"}, {"13"}, {"14"}, {"15"}}));
    EXPECT_EQ(Run("UPDATE t SET x = x + 100 WHERE x >= 10"), 4);
    EXPECT_EQ(Select("SELECT k, x FROM t ORDER BY k"),
              (std::vector<TextRow>{{"11", "130"}, {"12", "110"}, {"13", "NULL"}, {"14", "120"}, {"15", "110"}}));
}

// Rows the change takes out of what the WHERE selects, one after another in
// the walk, or moves ahead along an index the WHERE is answered by: every
// row named is changed once, none twice.
TEST_F(DataChanges, RowsLeavingOrMovingInTheWhereAreChangedOnce) {
    std::vector<std::vector<JoinValue>> rows;
    for (int32_t k = 1; k <= 10; ++k)
        rows.push_back({k == 5 ? 2 : 1});
    MakeTable({"w", {{"x", dtInteger, 0, true}}, rows});
    // Column Column of w in key order, spaced.
    auto column = [&](size_t Column) {
        std::string text;
        for (const TextRow &row : Select("SELECT k, x FROM w ORDER BY k"))
            text += (text.empty() ? "" : " ") + row[Column];
        return text;
    };
    struct Case {
        const char *Sql;
        int32_t Rows;
        const char *Keys;
        const char *Values;
    };
    for (const Case &c : std::vector<Case>{
             {"UPDATE w SET x = 3 WHERE x = 1", 9, "1 2 3 4 5 6 7 8 9 10", "3 3 3 3 2 3 3 3 3 3"},
             {"UPDATE w SET x = x + 1 WHERE x >= 3", 9, "1 2 3 4 5 6 7 8 9 10", "4 4 4 4 2 4 4 4 4 4"},
             {"UPDATE w SET k = k + 1000 WHERE k < 1000", 10, "1001 1002 1003 1004 1005 1006 1007 1008 1009 1010",
              "4 4 4 4 2 4 4 4 4 4"},
             {"UPDATE w SET k = k - 1000, x = 0 WHERE k > 1000 AND x = 4", 9, "1 2 3 4 6 7 8 9 10 1005",
              "0 0 0 0 0 0 0 0 0 2"},
         }) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(Run(c.Sql), c.Rows);
        EXPECT_EQ(column(0), c.Keys);
        EXPECT_EQ(column(1), c.Values);
    }
    // A joined target row that leaves the WHERE at its first match is still
    // changed by its later ones.
    EXPECT_EQ(Run("UPDATE t SET x = 11, s = u.s FROM t, u WHERE t.x = u.x AND t.x = 10"), 4);
    EXPECT_EQ(Table("t"),
              (std::vector<TextRow>{
                  {"1", "30", "e"}, {"2", "11", "r"}, {"3", "NULL", "c"}, {"4", "20", "b"}, {"5", "11", "r"}}));
}

// The after-update trigger of each row an UPDATE changes gets the row as
// written.
TEST_F(DataChanges, TheAfterUpdateTriggerGetsTheRowWritten) {
    std::vector<TextRow> written;
    Engine().SetTriggerCallback(0, [&](TCallbackClientData, uint8_t Type, TDataSession *, TDataDirectory *,
                                       TDataCursor *Cursor, int32_t, uint8_t *New, uint8_t *) {
        if (Type != 3)
            return;
        int32_t k = 0, x = 0;
        bool blank = false;
        Cursor->GetField(1, New, &k, blank);
        Cursor->GetField(2, New, &x, blank);
        written.push_back({std::to_string(k), std::to_string(x)});
    });
    const int32_t rows = Run("UPDATE t SET x = x + 1 WHERE x = 10");
    Engine().SetTriggerCallback(0, nullptr);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(written, (std::vector<TextRow>{{"2", "11"}, {"5", "11"}}));
}

// A target record with several joined matches is updated once per match;
// the last match's values remain.
TEST_F(DataChanges, AJoinedUpdateKeepsTheLastMatch) {
    EXPECT_EQ(Run("UPDATE t SET s = u.s FROM t, u WHERE t.x = u.x AND t.k = 2"), 2);
    // Matches of t.k = 2 (x 10): u.k 1 ("p") and 3 ("r"), met in that order.
    EXPECT_EQ(Select("SELECT s FROM t WHERE k = 2"), (std::vector<TextRow>{{"r"}}));
}

TEST_F(DataChanges, InsertSelectCopiesTheSubQueryResult) {
    // Never reads the rows it adds.
    EXPECT_EQ(Run("INSERT INTO t SELECT k + 5, x, s FROM t"), 5);
    EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (std::vector<TextRow>{{"10"}}));
    EXPECT_EQ(Run("INSERT INTO t SELECT k + 10, x, s FROM t WHERE x = ?", {IntParam(10)}), 4);
    EXPECT_EQ(Select("SELECT k, x, s FROM t WHERE k > 10 ORDER BY k"),
              (std::vector<TextRow>{{"12", "10", "d"}, {"15", "10", "a"}, {"17", "10", "d"}, {"20", "10", "a"}}));
    // Named columns, values converted to them; the others keep defaults.
    EXPECT_EQ(Run("INSERT INTO u (s, k) SELECT s, k * 1.0 + 100 FROM t WHERE k < 3"), 2);
    EXPECT_EQ(Select("SELECT k, x, s FROM u WHERE k > 100 ORDER BY k"),
              (std::vector<TextRow>{{"101", "NULL", "e"}, {"102", "NULL", "d"}}));
    EXPECT_EQ(Run("INSERT INTO u SELECT k + 200, x, s FROM t WHERE k > 99"), 0);

    // A table that lets a row repeat doubles, once.
    SqlTable twice;
    twice.Fields = {Field("k", dtInteger), Field("s", dtString, 4)};
    CreateTable("twice", twice);
    Run("INSERT INTO twice VALUES (1, 'a')");
    Run("INSERT INTO twice VALUES (2, 'b')");
    EXPECT_EQ(Run("INSERT INTO twice SELECT * FROM twice"), 2);
    EXPECT_EQ(Select("SELECT k, s FROM twice ORDER BY k"),
              (std::vector<TextRow>{{"1", "a"}, {"1", "a"}, {"2", "b"}, {"2", "b"}}));
}

TEST_F(DataChanges, PreparationAndExecutionErrors) {
    struct Case {
        std::string Sql;
        std::vector<ParamValue> Params;
        unsigned Code;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"INSERT INTO t (k, s) VALUES (1)",
         {},
         DUVUZO_SQLPARSE,
         "The number of columns must match the number of values"},
        {"INSERT INTO t (k) VALUES (1, 2)",
         {},
         DUVUZO_SQLPARSE,
         "The number of columns must match the number of values"},
        {"INSERT INTO t VALUES (1, 2)", {}, DUVUZO_SQLPARSE, "The number of columns must match the number of values"},
        {"INSERT INTO t SELECT k, x FROM u",
         {},
         DUVUZO_SQLPARSE,
         "The number of columns must match the number of values"},
        {"UPDATE t SET u.x = 1 FROM t, u WHERE t.k = u.k",
         {},
         DUVUZO_SQLPARSE,
         "Only columns from the table being updated can be assigned a value"},
        {"UPDATE t SET nothing = 1", {}, DUVUZO_SQLPARSE, "Expected column name but instead found nothing"},
        {"INSERT INTO t (nothing) VALUES (1)", {}, DUVUZO_SQLPARSE, "Expected column name but instead found nothing"},
        {"INSERT INTO t (k, x) VALUES (6, 'text')", {}, DUVUZO_SQLPARSE, "but instead found"},
        {"INSERT INTO t (k, x) VALUES (6, 1e30)",
         {},
         DUVUZO_SQLEXEC,
         "Internal error: type mismatch between column x and constant value 1e30 in INSERT statement"},
        // A whole number the column cannot hold is refused, never stored as
        // its low bits.
        {"INSERT INTO t (k, x) VALUES (6, 5000000000)",
         {},
         DUVUZO_SQLEXEC,
         "Internal error: type mismatch between column x and constant value 5000000000 in INSERT statement"},
        {"UPDATE t SET x = ? WHERE k = 1",
         {FloatParam(1e30)},
         DUVUZO_SQLEXEC,
         "Internal error: type mismatch between column x and constant value ? in UPDATE statement"},
        {"INSERT INTO t (k) VALUES (1)", {}, DUVUZO_KEYVIOL, ""},
        {"UPDATE t SET k = 2 WHERE k = 1", {}, DUVUZO_KEYVIOL, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        const RaisedError error = ErrorOf([&] {
            PrepareText(c.Sql);
            Execute(c.Params);
        });
        EXPECT_EQ(error.Code, c.Code) << error.Message;
        EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
        // A parse error names its place.
        if (c.Code == DUVUZO_SQLPARSE) {
            EXPECT_GT(error.Line, 0u) << error.Message;
        }
        EXPECT_EQ(Table("t"), FOriginal);
        // Nothing stays open once the statement is gone.
        FRun.reset();
        EXPECT_EQ(Database().DataCursorCount(), 0u);
        EXPECT_TRUE(Database().DataTableList().empty());
    }
}

// On a server the target's database is asked for the kind's right; a
// refusal (the server's check raises) changes nothing.
TEST_F(DataChanges, OnAServerTheKindsRightIsAsked) {
    std::vector<uint8_t> checked;
    uint8_t refused = 0xFF;
    ActAsServer([&](const std::string &) { return FFolder.Path(); },
                [&](uint8_t Right) {
                    checked.push_back(Right);
                    if (Right == refused)
                        RaiseEngineError(DUVUZO_OSEACCES);
                });
    struct Case {
        const char *Sql;
        std::vector<uint8_t> Rights;
    };
    const std::vector<Case> cases = {
        {"INSERT INTO t (k) VALUES (6)", {drRead, drInsert}},
        {"UPDATE t SET s = 'z' WHERE k = 6", {drRead, drUpdate}},
        {"DELETE FROM t WHERE k = 6", {drRead, drDelete}},
        {"INSERT INTO t SELECT k + 10, x, s FROM u", {drRead, drRead, drInsert}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        checked.clear();
        EXPECT_EQ(Run(c.Sql), c.Rights.size() == 3 ? 3 : 1);
        EXPECT_EQ(checked, c.Rights);
    }
    refused = drDelete;
    EXPECT_TRUE(ErrorOf([&] { Run("DELETE FROM t"); }).Raised);
    Engine().SetIsServer(false);
    EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (std::vector<TextRow>{{"8"}}));
}

// A change's plan: the tables, its WHERE placed as a SELECT's, and the rows
// it changed in the footer.
TEST_F(DataChanges, AChangesPlanEndsWithItsRows) {
    PrepareText("UPDATE t SET s = 'z' WHERE x = 10");
    Execute({}, true);
    EXPECT_NE(FPlanText.find("UPDATE t SET s = 'z' WHERE x = 10"), std::string::npos) << FPlanText;
    EXPECT_NE(FPlanText.find("x = 10"), std::string::npos) << FPlanText;
    EXPECT_NE(FPlanText.find(">>>>> 2 rows affected"), std::string::npos) << FPlanText;
    PrepareText("DELETE FROM t WHERE k > ?");
    Execute({IntParam(3)}, true);
    EXPECT_NE(FPlanText.find(">>>>> 2 rows affected"), std::string::npos) << FPlanText;
}

} // namespace
} // namespace engine::testing
