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
}

} // namespace
} // namespace engine::testing
