/*
 * Checks the LIKE and star matchers in three ways: against tables of hand-picked cases, against
 * the library's own character collation, and against SQLite on generated input. SqliteOracle keeps
 * an in-memory database with two prepared statements, and RandomText supplies texts and patterns
 * from a generator with a fixed seed, so a failing case comes back on the next run. Both generated
 * tests also demand a minimum number of matches, since agreement on mismatches alone would prove
 * little.
 */
#include "engine/storage/text/like_pattern.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>

#include "engine/storage/text/locale_text.h"

namespace engine {
namespace {

TEST(LikePattern, MatchesWildcardsAndEscapes) {
    struct Case {
        const char *text;
        const char *pattern;
        char escape;
        bool match;
    };
    // An escape of 0 means that the pattern has none. In "%!%" the first percent sign is a
    // wildcard and the escaped one a literal, so "x%" matches and "x" does not. A pattern ending
    // in its escape character fails against the text before it.
    const Case cases[] = {
        {"abc", "a%c", 0, true},
        {"abc", "%b%", 0, true},
        {"abc", "abc%", 0, true},
        {"abc", "___", 0, true},
        {"abc", "a_c", 0, true},
        {"abc", "ab", 0, false},
        {"abc", "a%d", 0, false},
        {"abc", "ABC", 0, false},
        {"", "%", 0, true},
        {"", "%%", 0, true},
        {"abc", "abc%%", 0, true},
        {"", "_", 0, false},
        {"", "", 0, true},
        {"a", "", 0, false},
        {"b", "%a%", 0, false},
        {"b", "%a", 0, false},
        {"aaab", "%a%b", 0, true},
        {"mississippi", "%iss%ppi", 0, true},
        {"10%", "10\\%", '\\', true},
        {"100", "10\\%", '\\', false},
        {"a_b", "a\\_b", '\\', true},
        {"axb", "a\\_b", '\\', false},
        {"a\\b", "a\\\\b", '\\', true},
        {"ab", "ab\\", '\\', false},
        {"x%", "%!%", '!', true},
        {"x", "%!%", '!', false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsLikeMatch(0, c.text, c.pattern, c.escape), c.match)
            << "'" << c.text << "' LIKE '" << c.pattern << "'";
}

TEST(LikePattern, LocalesCompareByTheirCollation) {
    // Every non-zero locale folds accents; case still counts.
    const char accented[] = "a\xE7\xE3o"; // "ação" in Windows-1252
    // Locale 0 compares bytes, so the accented letters differ from the plain ones.
    EXPECT_FALSE(IsLikeMatch(0, accented, "acao", 0));
    EXPECT_TRUE(IsLikeMatch(1033, accented, "acao", 0));
    // The underscore takes the second character and the percent sign the third.
    EXPECT_TRUE(IsLikeMatch(1033, accented, "a_%o", 0));
    EXPECT_FALSE(IsLikeMatch(1033, accented, "ACAO", 0));

    // One character against another matches exactly when the collation
    // calls them equal, for every pair of bytes.
    for (std::int32_t locale : {1046, (1 << 16) | 0x0407}) {
        // Both loops start at 1 because a zero byte would end the C string and leave it empty.
        for (int a = 1; a < 256; ++a) {
            for (int b = 1; b < 256; ++b) {
                // As a pattern these two are wildcards and match any character, so equality does
                // not apply. They still occur on the text side.
                if (b == '%' || b == '_')
                    continue;
                const char text[] = {static_cast<char>(a), 0}, pattern[] = {static_cast<char>(b), 0};
                // ASSERT stops at the first bad pair; otherwise a broken collation could report up
                // to 2 * 255 * 253 = 129030 failures.
                ASSERT_EQ(IsLikeMatch(locale, text, pattern, 0),
                          LocaleCompareChar(locale, static_cast<char>(a), static_cast<char>(b)) == 0)
                    << "locale " << locale << ": " << a << " LIKE " << b;
            }
        }
    }
}

// Agreement with an independent engine over generated patterns.
class SqliteOracle {
public:
    SqliteOracle() {
        EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        // SQLite's LIKE ignores ASCII case by default. Without this, 'a' and 'A' would match here
        // but not in the matcher being compared.
        sqlite3_exec(FDb, "PRAGMA case_sensitive_like=ON", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(FDb, "SELECT ?1 LIKE ?2", -1, &FPlain, nullptr);
        sqlite3_prepare_v2(FDb, "SELECT ?1 LIKE ?2 ESCAPE ?3", -1, &FEscaped, nullptr);
    }
    ~SqliteOracle() {
        // Statements must be finalized first: sqlite3_close refuses to close a connection that
        // still has some.
        sqlite3_finalize(FPlain);
        sqlite3_finalize(FEscaped);
        sqlite3_close(FDb);
    }
    bool Like(const std::string &text, const std::string &pattern, char escape) {
        sqlite3_stmt *s = escape ? FEscaped : FPlain;
        // The previous call left the statement standing on its row, and SQLite rejects new
        // bindings until it is reset.
        sqlite3_reset(s);
        // The length -1 makes SQLite read up to the first zero byte, so texts must not contain
        // one. SQLITE_TRANSIENT makes it take a copy, which the escape binding below depends on,
        // as its string is a temporary.
        sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
        if (escape)
            sqlite3_bind_text(s, 3, std::string(1, escape).c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
        return sqlite3_column_int(s, 0) != 0;
    }

private:
    sqlite3 *FDb = nullptr;
    sqlite3_stmt *FPlain = nullptr;
    sqlite3_stmt *FEscaped = nullptr;
};

// Up to maxLength characters drawn from alphabet.
std::string RandomText(std::mt19937 &rng, const std::string &alphabet, int maxLength) {
    // A length of 0 is possible, so empty texts and patterns get generated too.
    std::string s(std::uniform_int_distribution<std::size_t>(0, static_cast<std::size_t>(maxLength))(rng), ' ');
    for (char &ch : s)
        ch = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    return s;
}

TEST(LikePattern, AgreesWithSqliteOnGeneratedCases) {
    SqliteOracle oracle;
    std::mt19937 rng(1234);
    const std::string textAlphabet = "abA%_!";
    // Repeating a character raises its odds: the percent sign and the underscore each come up 2
    // times in 8, the others 1 in 8. The exclamation mark is in both alphabets so that escapes,
    // including one at the end of a pattern, arise by chance.
    const std::string patternAlphabet = "abA%%__!";
    // The generator is captured by reference, so successive draws continue one sequence instead of
    // repeating it.
    auto random = [&](const std::string &alphabet, int maxLength) { return RandomText(rng, alphabet, maxLength); };
    int matches = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = random(textAlphabet, 7);
        const std::string pattern = random(patternAlphabet, 6);
        // Even rounds run without an escape, odd ones with '!'.
        const char escape = i % 2 == 0 ? 0 : '!';
        const bool expected = oracle.Like(text, pattern, escape);
        matches += expected;
        // On ASCII text a linguistic locale tells every character apart by
        // case, so it must give the same answers as bytes.
        for (std::int32_t locale : {0, 1046})
            ASSERT_EQ(IsLikeMatch(locale, text.c_str(), pattern.c_str(), escape), expected)
                << "'" << text << "' LIKE '" << pattern << "'" << (escape ? " ESCAPE '!'" : "") << " locale " << locale;
    }
    EXPECT_GT(matches, 200); // the generator must reach both outcomes
}

TEST(LikePattern, WildcardPatternsOfTheServer) {
    struct Case {
        const char *text;
        const char *pattern;
        bool sql, caseSensitive;
        char escape;
        bool match;
    };
    // The sql flag picks the wildcards: percent sign and underscore when set, the star when not.
    // That is why "adm%" matches "Admin" only in SQL style, and why "a?min" fails: the question
    // mark is an ordinary character.
    const Case cases[] = {
        {"Admin", "ADM*", false, false, 0, true},
        {"Admin", "ADM*", false, true, 0, false},
        {"Admin", "adm%", false, false, 0, false},
        {"Admin", "adm%", true, false, 0, true},
        {"Admin", "a_min", true, false, 0, true},
        {"Admin", "a_min", false, false, 0, false},
        {"Admin", "a?min", false, false, 0, false},
        {"", "*", false, false, 0, true},
        {"", "", false, false, 0, true},
        {"", "**", false, false, 0, true},
        {"Admin", "Admin**", false, true, 0, true},
        {"a*b", "a\\*b", false, true, '\\', true},
        {"axb", "a\\*b", false, true, '\\', false},
        {"192.168.0.7", "192.168.*", false, true, 0, true},
        {"192.168.0.7", "*.0.*", false, true, 0, true},
        {"\xE7", "\xC7", false, false, 0, true},
        // An escape before the last character does not escape; when it is
        // the star itself, a star can stand only there, and matches nothing.
        {"a*", "a\\", false, true, '\\', false},
        {"a\\", "a\\", false, true, '\\', true},
        {"a*", "a**", false, true, '*', true},
        {"a", "a*", false, true, '*', false},
        {"ab", "a%", true, true, '%', false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.sql, c.caseSensitive, c.escape), c.match)
            << c.text << " vs " << c.pattern;
    // Many stars against a long text that almost matches must still finish at once.
    EXPECT_FALSE(WildcardMatch(std::string(250, 'a'), std::string(40, '*') + "b", false, true, 0));
    // The text has no 'b', so a matcher that retried every way of sharing it among the stars would
    // face an explosive number of combinations before giving up.
    EXPECT_FALSE(WildcardMatch(std::string(250, 'a'), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false, true, 0));
    // A text far longer than any stack could recurse through, in memory
    // that does not grow with it.
    const std::string longText = std::string(1 << 23, 'a') + "b";
    EXPECT_TRUE(WildcardMatch(longText, "*a*b", false, true, 0));
    // Of the 8388608 letters 'a', the percent sign takes all but two; 'A' and the underscore take
    // those, and 'B' takes the final 'b', ignoring case.
    EXPECT_TRUE(WildcardMatch(longText, "%A_B", true, false, 0));
    EXPECT_FALSE(WildcardMatch(longText, "*a*c", false, true, 0));
    // The text ends in 'b', so the closing 'a' of the pattern can never be placed at the end.
    EXPECT_FALSE(WildcardMatch(longText, "a%_a", true, false, 0));
}

// Agreement with SQLite's GLOB, which reads "*" the same way, and with its
// case-sensitive LIKE for the SQL style.
TEST(LikePattern, WildcardPatternsAgreeWithSqlite) {
    SqliteOracle oracle;
    std::mt19937 rng(4321);
    auto random = [&](const std::string &alphabet, int maxLength) { return RandomText(rng, alphabet, maxLength); };
    int matches = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = random("ab*%_", 8);
        // Limited to letters and stars because GLOB also gives meaning to the question mark and
        // square brackets, which would make the two sides disagree.
        const std::string glob = random("ab**", 6);
        // sqlite3_strglob takes the pattern first and returns 0 for a match.
        const bool expected = sqlite3_strglob(glob.c_str(), text.c_str()) == 0;
        matches += expected;
        ASSERT_EQ(WildcardMatch(text, glob, false, true, 0), expected) << "'" << text << "' GLOB '" << glob << "'";
        const std::string like = random("ab%%__", 6);
        // The same text serves both styles, so its stars are plain characters here, as its percent
        // signs and underscores were for GLOB.
        ASSERT_EQ(WildcardMatch(text, like, true, true, 0), oracle.Like(text, like, 0))
            << "'" << text << "' LIKE '" << like << "'";
    }
    // Counts the GLOB matches alone; the LIKE results are compared but not added.
    EXPECT_GT(matches, 200);
}

} // namespace
} // namespace engine
