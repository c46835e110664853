/*
 * Exercises an INI store kept in memory: SetText parses a text, reads and writes work on the
 * parsed sections, and Text gives the result back with CRLF line ends. The checks pin down name
 * matching, line order, odd lines, numbers and refused writes. One test goes through a real file,
 * stored by UpdateFile and loaded by a second object.
 */
#include "platform/rtl/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace rtl {
namespace {

// Shared input with the awkward cases in it: blanks around a name and its value, a key repeated in
// another case, ";" inside a value, a line with an empty name and one without "=".
constexpr const char *Text = "; heading comment\r\n"
                             "[Zeta]\r\n"
                             "b=2\r\n"
                             "a=1\r\n"
                             "\r\n"
                             "[alpha]\r\n"
                             "  Url = https://127.0.0.1/ws?a=b&c=d  \r\n"
                             "; a comment line\r\n"
                             "Note=x ; not a comment\r\n"
                             "url=second\r\n"
                             "=no name\r\n"
                             "no equals sign\r\n";

TEST(MemIniFile, ReadsByTheFixedRules) {
    TMemIniFile ini;
    ini.SetText(Text);
    // Names match without case; the first of duplicate keys wins; a key line
    // splits at its first "="; ";" is a comment only at the start of a line.
    EXPECT_EQ(ini.ReadString("ALPHA", "URL", ""), "https://127.0.0.1/ws?a=b&c=d");
    EXPECT_EQ(ini.ReadString("alpha", "note", ""), "x ; not a comment");
    EXPECT_EQ(ini.ReadString("alpha", "; a comment line", "none"), "none");
    EXPECT_EQ(ini.ReadString("alpha", "missing", "default"), "default");
    EXPECT_EQ(ini.ReadString("nowhere", "a", "default"), "default");
    EXPECT_TRUE(ini.SectionExists("zeta"));
    EXPECT_FALSE(ini.SectionExists("Zet"));
    EXPECT_TRUE(ini.ValueExists("Zeta", "A"));

    TStringList names;
    ini.ReadSections(names);
    EXPECT_EQ(names.Text(), "Zeta\r\nalpha\r\n");
    ini.ReadSection("Zeta", names);
    EXPECT_EQ(names.Text(), "b\r\na\r\n");
    // Both spellings of the repeated key are listed, while the comment, the nameless line and the
    // one without "=" are left out. Each call replaces the names already in the list.
    ini.ReadSection("alpha", names);
    EXPECT_EQ(names.Text(), "Url\r\nNote\r\nurl\r\n");
}

TEST(MemIniFile, WritesKeepOrderAndSaveLosesOnlyBlankLines) {
    TMemIniFile ini;
    ini.SetText(Text);
    // Only the first match changes, and it keeps its stored spelling "Url"; the later "url" stays
    // as it was. A new key goes after the section's last line, a new section at the end.
    ini.WriteString("alpha", "URL", "changed");
    ini.WriteString("alpha", "new", "v");
    ini.WriteString("New", "k", "1");
    EXPECT_EQ(ini.Text(), "; heading comment\r\n"
                          "[Zeta]\r\n"
                          "b=2\r\n"
                          "a=1\r\n"
                          "\r\n"
                          "[alpha]\r\n"
                          "Url=changed\r\n"
                          "; a comment line\r\n"
                          "Note=x ; not a comment\r\n"
                          "url=second\r\n"
                          "=no name\r\n"
                          "no equals sign\r\n"
                          "new=v\r\n"
                          "\r\n"
                          "[New]\r\n"
                          "k=1\r\n"
                          "\r\n");
    // Loading what was saved gives the same text again.
    TMemIniFile again;
    again.SetText(ini.Text());
    EXPECT_EQ(again.Text(), ini.Text());
}

TEST(MemIniFile, RepeatedSectionsJoinAndAByteOrderMarkIsSkipped) {
    TMemIniFile ini;
    // The third header differs from the first only in case, so its lines join that section, ahead
    // of [B]. Both x lines are kept on output, though reading gives the first.
    ini.SetText("\xEF\xBB\xBF[A]\nx=1\n[B]\ny=2\n[a]\nx=3\nz=4\n");
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    EXPECT_EQ(ini.ReadString("A", "z", ""), "4");
    EXPECT_EQ(ini.Text(), "[A]\r\nx=1\r\nx=3\r\nz=4\r\n\r\n[B]\r\ny=2\r\n\r\n");
}

TEST(MemIniFile, NumbersAndBooleans) {
    TMemIniFile ini;
    // The default 5 comes back for text that is not wholly a number, for an empty value and for
    // twenty digits, too large for 64 bits.
    ini.SetText("[n]\na=42\nb=-7\nc=+3\nd=12x\ne=\nf=99999999999999999999\ng=0\nh=1\n");
    struct Case {
        const char *key;
        long long value;
    } cases[] = {{"a", 42}, {"b", -7}, {"c", 3}, {"d", 5}, {"e", 5}, {"f", 5}, {"missing", 5}};
    for (const auto &k : cases)
        EXPECT_EQ(ini.ReadInteger("n", k.key, 5), k.value) << k.key;
    EXPECT_FALSE(ini.ReadBool("n", "g", true));
    EXPECT_TRUE(ini.ReadBool("n", "h", false));
    // A number other than 1 also counts as true, here -7.
    EXPECT_TRUE(ini.ReadBool("n", "b", false));
    ini.WriteBool("n", "g", true);
    ini.WriteInteger("n", "i", -12);
    EXPECT_EQ(ini.ReadString("n", "g", ""), "1");
    EXPECT_EQ(ini.ReadInteger("n", "i", 0), -12);
}

// A line break would write lines of its own, to be read back as other keys
// and sections: it is refused wherever it stands, and nothing changes.
TEST(MemIniFile, RefusesLineBreaksAndChangesNothing) {
    TMemIniFile ini;
    ini.SetText("[S]\nk=v\n");
    const std::string before = ini.Text();
    // Section N does not exist, so the last case also shows that a refused write leaves no empty
    // section behind.
    const struct {
        const char *section, *key, *value;
    } cases[] = {
        {"S", "k", "a\nb"}, {"S", "k", "a\r\n[T]\nx=1"}, {"S", "k", "a\r"},
        {"S", "k\nx", "1"}, {"S\n[T]", "k", "1"},        {"N", "k", "1\n"},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileError) << c.value;
        EXPECT_EQ(ini.Text(), before);
    }
}

TEST(MemIniFile, LoadsAndSavesAFile) {
    auto path = std::filesystem::temp_directory_path() / ("quorvel_ini_" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(path);
    {
        // A file that is not there gives an empty store, not an error.
        TMemIniFile missing(path.string());
        EXPECT_FALSE(missing.SectionExists("S"));
        missing.WriteString("S", "k", "v=w");
        missing.UpdateFile();
    }
    TMemIniFile loaded(path.string());
    // The value holds an "=" of its own, which must survive saving and loading.
    EXPECT_EQ(loaded.ReadString("s", "K", ""), "v=w");
    std::filesystem::remove(path);
}

} // namespace
} // namespace rtl
