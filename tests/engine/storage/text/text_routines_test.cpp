/*
 * Checks string helpers on small literal inputs whose results can be worked out by hand. The first
 * two tests cover functions that hand back their result, among them padding, searching, quoting
 * and file names. The third covers functions that write zero-terminated text into the caller's
 * array, which is reused from step to step, and the last compares characters and raw bytes. Counts
 * past the end, negative counts and empty search texts have defined results, which the checks pin
 * down.
 */
#include "engine/storage/text/text_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace engine {
namespace {

TEST(TextRoutines, ManagedText) {
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
    EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
    EXPECT_EQ(RepeatString("ab", 3), "ababab");
    EXPECT_EQ(RepeatString("ab", -1), "");
    EXPECT_EQ(LeftStr("abc", 5), "abc");
    EXPECT_EQ(RightStr("abc", 2), "bc");
    EXPECT_EQ(RightStr("abc", 9), "abc");
    // Positions count from 1, so start 2 and count 3 give b, c, d. A count past the end is cut
    // short, and a start past the end gives an empty string.
    EXPECT_EQ(MidStr("abcdef", 2, 3), "bcd");
    EXPECT_EQ(MidStr("abcdef", 6, 3), "f");
    EXPECT_EQ(MidStr("abcdef", 7, 3), "");
    EXPECT_EQ(PosStr("ab", "abcab"), 1);
    EXPECT_EQ(LastPosStr("ab", "abcab"), 4);
    EXPECT_EQ(PosStr("", "abc"), 0);
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
    // The first argument picks which doubled quote is halved: a single quote leaves the doubled
    // double quotes alone, 0 halves both kinds.
    EXPECT_EQ(UndoubleQuotes('\'', "O''Neil said \"\"hi\"\""), "O'Neil said \"\"hi\"\"");
    EXPECT_EQ(UndoubleQuotes(0, "O''Neil said \"\"hi\"\""), "O'Neil said \"hi\"");
    EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''"); // paired from the end
    EXPECT_EQ(QuotedSQLStr("O'Neil"), "'O''Neil'");
    // A carriage return does not stay inside the quotes: the literal closes, #13 is joined on, and
    // a new literal opens.
    EXPECT_EQ(QuotedSQLStr("a\rb"), "'a'+#13+'b'");
    EXPECT_EQ(QuotedSQLStr("\xE9t\xE9"), "'\xE9t\xE9'"); // high characters stay as they are
}

TEST(TextRoutines, PathsAndDatabaseNames) {
    struct NameCase {
        const char *name;
        bool path;
        bool memory;
    };
    // A colon or either slash makes a name a path. The memory name matches in any case and within
    // blanks or slashes, but not as a prefix, so Memory2 is refused.
    const NameCase names[] = {
        {"sales", false, false},     {"c:sales", true, false},    {"data\\sales", true, false},
        {"/srv/sales", true, false}, {"sales.dat", false, false}, {"\\memory\\", true, true},
        {"Memory", false, true},     {"Memory2", false, false},   {" /MEMORY/ ", true, true},
    };
    for (const NameCase &c : names) {
        EXPECT_EQ(IsPathName(c.name), c.path) << c.name;
        EXPECT_EQ(IsMemoryDirectory(c.name), c.memory) << c.name;
    }
    EXPECT_EQ(RemoveFileExtension("customer.dat", ".DAT"), "customer");
    EXPECT_EQ(RemoveFileExtension("customer.dat", ".idx"), "customer.dat");
    EXPECT_EQ(RemoveFileExtension("customer.dat", ""), "customer");
    // A dot inside a directory name does not start an extension, so a.b keeps its .b even when
    // that extension is asked for.
    EXPECT_EQ(RemoveFileExtension("c:\\a.b\\name", ".b"), "c:\\a.b\\name");
    EXPECT_EQ(RemoveFileExtension("/srv/a.b/name", ""), "/srv/a.b/name");
    EXPECT_EQ(SetFileExtension("  orders.dat ", ".dat", ".dup"), "orders.dup");
    EXPECT_EQ(SetFileExtension("orders", ".dat", ".dup"), "orders.dup");
    EXPECT_EQ(SetFileExtension("a.b/orders", ".b", ".dup"), "a.b/orders.dup");
    EXPECT_EQ(ExtractBaseFileName("c:\\data\\Orders.DAT", ".dat"), "Orders");
    EXPECT_EQ(ExtractBaseFileName("/srv/data/orders.idx", ".dat"), "orders.idx");
    EXPECT_EQ(ExtractBaseFileName("c:orders.dat", ""), "orders");

    EXPECT_EQ(ConvertSlashesToBackslashes("a\\b/c"), "a/b/c");
    EXPECT_EQ(IncludeTrailingBackslash(" /srv/db "), "/srv/db/");
    EXPECT_EQ(IncludeTrailingBackslash("c:\\db\\"), "c:\\db\\");
    // An empty path stays empty; a slash added here would turn it into the root directory.
    EXPECT_EQ(IncludeTrailingBackslash(""), "");
    EXPECT_EQ(ExcludeTrailingBackslash("/srv/db//"), "/srv/db/");
    EXPECT_EQ(ExcludeTrailingBackslashes("/srv/db\\/"), "/srv/db");
    EXPECT_EQ(ExcludeLeadingBackslash("\\\\db"), "\\db");
    EXPECT_EQ(ExcludeLeadingBackslashes("\\/db"), "db");
    EXPECT_EQ(TrimBackslashes(" \\db\\ "), "db");
}

TEST(TextRoutines, ZeroTerminatedTextFunctions) {
    char text[32] = "xxabcxx";
    StrTrimLeadingChar(text, 'x');
    EXPECT_STREQ(text, "abcxx");
    StrTrimTrailingChar(text, 'x');
    EXPECT_STREQ(text, "abc");
    std::strcpy(text, "....");
    StrTrimChar(text, '.');
    EXPECT_STREQ(text, "");

    char dest[64];
    // No buffer size is passed, so dest must already have room for the result and its terminator.
    StrLeft("abc", 2, dest);
    EXPECT_STREQ(dest, "ab");
    StrLeft("abc", 10, dest);
    EXPECT_STREQ(dest, "abc");
    StrRight("abc", 2, dest);
    EXPECT_STREQ(dest, "bc");
    StrRight("abc", 10, dest); // clamped: never reads before the text
    EXPECT_STREQ(dest, "abc");
    StrRight("abc", -1, dest);
    EXPECT_STREQ(dest, "");
    StrRepeat("ab", 3, dest);
    EXPECT_STREQ(dest, "ababab");
    StrRepeat("ab", 0, dest);
    EXPECT_STREQ(dest, "");

    EXPECT_EQ(StrPosition("b", "abc"), 2);
    EXPECT_EQ(StrPosition("", "abc"), 0);
    EXPECT_EQ(StrPosition("a", ""), 0);
    // Matches do not overlap: the search resumes behind each one, so aaaa holds two and aaa only
    // one.
    EXPECT_EQ(StrOccurs("aa", "aaaa"), 2);
    EXPECT_EQ(StrOccurs("aa", "aaa"), 1);
    EXPECT_EQ(StrOccurs("", "aaa"), 0);
    // Three matches each grow by two characters: 6 + 3 * 2 = 12. In the next check two matches of
    // two characters vanish: 6 - 4 = 2.
    EXPECT_EQ(StrReplaceLength("a", "xyz", "banana"), 12);
    EXPECT_EQ(StrReplaceLength("an", "", "banana"), 2);
    StrReplace("a", "b", "banana", dest);
    EXPECT_STREQ(dest, "bbnbnb");
    StrReplace("a", "a", "banana", dest);
    EXPECT_STREQ(dest, "banana");
    StrReplace("", "x", "banana", dest);
    EXPECT_STREQ(dest, "banana");
    StrReplace("aa", "a", "aaaaa", dest);
    EXPECT_STREQ(dest, "aaa");
    EXPECT_EQ(static_cast<int>(std::strlen(dest)), StrReplaceLength("aa", "a", "aaaaa"));
}

TEST(TextRoutines, CharactersAndBytes) {
    const char text[] = "ab";
    EXPECT_EQ(NextCharPos(0, text), text + 1);
    EXPECT_EQ(NextCharPos(1033, text + 2), text + 2); // stays on the terminator
    EXPECT_EQ(LocaleCompareCharAt(0, "a", "b"), -1);
    EXPECT_EQ(LocaleCompareCharAt(0, "\xE9", "e"), 1);
    EXPECT_EQ(LocaleCompareCharAt(1033, "\xE9", "e"), 0);
    EXPECT_EQ(LocaleCompareChars(0, 'b', 'a'), 1);

    const unsigned char low[] = {1, 2, 3}, high[] = {1, 2, 200};
    // The third byte decides, 3 against 200, and counts as unsigned while the flag is false. With
    // the flag true the same buffers give the opposite sign.
    EXPECT_EQ(CompareBytes(low, high, 3, false), -1);
    EXPECT_EQ(CompareBytes(low, high, 3, true), 1);
    EXPECT_EQ(CompareBytes(high, low, 3, false), 1);
    EXPECT_EQ(CompareBytes(low, high, 2, false), 0);
    EXPECT_EQ(CompareBytes(nullptr, high, 3, false), 1);
}

} // namespace
} // namespace engine
