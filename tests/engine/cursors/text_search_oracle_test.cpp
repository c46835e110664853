// TEXTSEARCH answered from the full-text index against SQLite's full-text
// search over the same rows: plain ASCII words, no stop words, so that both
// split and match alike (words ANDed, a trailing "*" a prefix).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "filter_fixture.h"
#include "text_index_fixture.h"

namespace engine::testing {
namespace {

// Keeps a second copy of the rows in an in-memory SQLite table and holds the engine's filter to
// SQLite's answer. The test appends every title to both sides, with the record code as SQLite's
// rowid, then runs each query string through both and compares the code lists. The engine's record
// numbers are mapped back to codes first, since SQLite knows only the codes. The database opens
// after the base fixture is set up and closes before it is torn down.
class TextSearchOracle : public TextIndexTest {
protected:
    void SetUp() override {
        TextIndexTest::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        Exec("CREATE VIRTUAL TABLE docs USING fts5(title)");
    }
    void TearDown() override {
        sqlite3_close(FDb);
        TextIndexTest::TearDown();
    }
    void Exec(const std::string &Sql) {
        char *error = nullptr;
        ASSERT_EQ(sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }
    // The rowids (our record codes) SQLite's MATCH selects.
    std::vector<int32_t> Match(const std::string &Query) {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(FDb, "SELECT rowid FROM docs WHERE docs MATCH ? ORDER BY rowid", -1, &statement,
                                     nullptr),
                  SQLITE_OK);
        // SQLITE_TRANSIENT has SQLite take its own copy of the text, so the binding does not lean
        // on the caller's buffer.
        sqlite3_bind_text(statement, 1, Query.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<int32_t> codes;
        while (sqlite3_step(statement) == SQLITE_ROW)
            codes.push_back(sqlite3_column_int(statement, 0));
        sqlite3_finalize(statement);
        return codes;
    }

    sqlite3 *FDb = nullptr;
};

TEST_F(TextSearchOracle, MatchesOfWordsAndPrefixesAgree) {
    const TLocaleStringList none;
    MakeTexts(0, &none);
    TDataCursor &cursor = OpenTexts();
    ASSERT_EQ(cursor.GetTextStopWords().Count(), 0);
    // Mixed case and shared beginnings: gre* has to find green, Greet, GREAT and grey alike, and
    // blue* both Blue and blues.
    const char *const vocabulary[] = {"green", "Greet", "GREAT", "grey", "red", "read", "Blue", "blues", "a", "b"};
    std::mt19937 random(3);
    std::map<int32_t, int32_t> codeOf;
    for (int32_t code = 1; code <= 120; ++code) {
        std::string title;
        // None to five words, so a title can be empty or repeat a word.
        const int words = int(random() % 6);
        for (int i = 0; i < words; ++i)
            title += std::string(i ? " " : "") + vocabulary[random() % std::size(vocabulary)];
        codeOf[AppendText(cursor, {.Code = code, .Title = title})] = code;
        Exec("INSERT INTO docs(rowid, title) VALUES (" + std::to_string(code) + ", '" + title + "')");
    }
    std::vector<std::string> queries = {"a b", "gre*", "re*", "blue*", "green red", "a gre*", "b*"};
    for (const char *word : vocabulary)
        queries.push_back(word);
    for (const std::string &query : queries) {
        SCOPED_TRACE(query);
        TFilter *filter = FilterTest::Apply(cursor, "TEXTSEARCH('" + query + "' IN Title)");
        EXPECT_EQ(filter->OptimizeLevel(), olFull);
        std::vector<int32_t> codes;
        // A number that was never appended maps to code 0, which no row has, so it shows up as a
        // difference.
        for (int32_t number : FilterTest::Visible(cursor))
            codes.push_back(codeOf[number]);
        // Match returns its codes in ascending order; the visible records need not come that way.
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, Match(query));
        cursor.DropFilter(filter);
    }
}

} // namespace
} // namespace engine::testing
