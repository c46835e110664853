// The desk's number, date, text and file routines at the edges that decide
// what the grids show and what reaches the database, each table run once in
// the C locale and once with the process in pt_BR.UTF-8, whose "," decimal
// separator must change nothing.
#include <clocale>
#include <cmath>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/purchasing/formats.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/text_files.h"
#include "app/purchasing/text_routines.h"
#include "file_bytes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "process_locale.h"
#include "temp_folder.h"

namespace app {
namespace {

// The parameter says whether the process runs in pt_BR.UTF-8.
class UtilityRoutines : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam())
            FLocale = std::make_unique<testsupport::DecimalCommaLocale>(LC_ALL);
    }
    void TearDown() override { FLocale.reset(); }

private:
    // Empty in the C runs; in the others it is held from SetUp to TearDown, so it spans the whole
    // test body.
    std::unique_ptr<testsupport::DecimalCommaLocale> FLocale;
};

INSTANTIATE_TEST_SUITE_P(Locale, UtilityRoutines, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Names the two runs, so that a failure says which locale it happened
                             // in.
                             return info.param ? std::string("PtBr") : std::string("C");
                         });

// The literals here are UTF-8, while the text routines are given one byte for each character.
std::string Cp1252(const char *utf8) {
    return rtl::Utf8ToCp1252(utf8);
}

struct NumberCase {
    double Value;
    const char *Expected;
};

TEST_P(UtilityRoutines, Formata2RoundsByTheAbntRuleAndKeepsTheLast14Characters) {
    const NumberCase cases[] = {
        {2.345, "          2,34"}, // an exact half rounds to the even digit
        {2.355, "          2,36"},      {2.3451, "          2,35"}, {1234567.5, "  1.234.567,50"},
        {1000000000, "000.000.000,00"}, {0, "          0,00"},      {-1234.5, "     -1.234,50"},
    };
    for (const NumberCase &c : cases)
        EXPECT_EQ(formata2(c.Value), c.Expected) << c.Value;
}

TEST_P(UtilityRoutines, Formata3And5) {
    EXPECT_EQ(formata3(0), "         0,000");
    // Just below 1.0015 (as a sum may leave it), written with 15 digits it
    // is 1.0015 again, whose stored value lies above the half.
    EXPECT_EQ(formata3(std::nextafter(1.0015, 0.0)), "         1,002");
    EXPECT_EQ(formata3(1234.5678), "     1.234,568");
    EXPECT_EQ(formata5(1.23456789), "       1,23457");
    // The sixth decimal is an exact half after an even 0, so the fifth decimal stays 0.
    EXPECT_EQ(formata5(2.000005), "       2,00000");
}

TEST_P(UtilityRoutines, ShownValuesAreTheNumbersTheTextsShow) {
    // The same rounding as formata2, but answered as a number: 2.345 gives 2.34 where the text
    // shows 2,34.
    EXPECT_EQ(shown2(2.345), 2.34);
    EXPECT_EQ(shown2(1000000000.004), 1000000000.0) << "no 14-character cut";
    EXPECT_EQ(shown3(std::nextafter(1.0015, 0.0)), 1.002);
    EXPECT_EQ(shown3(-2.0004), -2.0);
}

TEST_P(UtilityRoutines, NumerosqlWritesFiveDecimalsWithAPoint) {
    // No padding and no thousands separators, unlike the formata routines. -0.000001 rounds to
    // zero and loses its sign as well, and in 2.000005 the half again goes to the even 0.
    const NumberCase cases[] = {
        {-0.5, "-0.50000"},     {1234567.123456, "1234567.12346"}, {1234.5, "1234.50000"}, {0, "0.00000"},
        {-0.000001, "0.00000"}, {1e12, "1000000000000.00000"},     {2.000005, "2.00000"},
    };
    for (const NumberCase &c : cases)
        EXPECT_EQ(numerosql(c.Value), c.Expected) << c.Value;
}

TEST_P(UtilityRoutines, ValornumericoReadsAmountTexts) {
    // The point groups thousands and is dropped, the comma is the decimal mark: "1.234,56" is read
    // as 1234.56.
    EXPECT_EQ(valornumerico("1.234,56"), 1234.56);
    EXPECT_EQ(valornumerico(""), 0);
    EXPECT_EQ(valornumerico("R$ -12,5"), -12.5);
    EXPECT_EQ(valornumerico("  7 "), 7);
    // Empty text counts as 0, but text without a digit, a second comma, or a minus after a digit
    // is an error.
    for (const char *text : {"-", "1,,2", "abc", "1-2"})
        EXPECT_THROW(valornumerico(text), rtl::EConvertError) << text;
    // Reads the text first and formats the number after: 1234.567 rounds to 1.234,57, padded on
    // the left to 14 characters.
    EXPECT_EQ(reformata2("1.234,567"), "      1.234,57");
    EXPECT_EQ(reformata3("2,5"), "         2,500");
    EXPECT_THROW(reformata2("1,,2"), rtl::EConvertError);
}

TEST_P(UtilityRoutines, ZerosAndAlinhadireitaKeepTheLastCharacters) {
    EXPECT_EQ(zeros(7, 3), "007");
    // A number too long for the width loses its leading digits without an error, so the width must
    // fit the largest value expected.
    EXPECT_EQ(zeros(12345, 3), "345");
    EXPECT_EQ(zeros(0, 2), "00");
    EXPECT_EQ(alinhadireita("abcdef", 3), "def");
    EXPECT_EQ(alinhadireita("ab", 4), "  ab");
}

TEST_P(UtilityRoutines, MonthBoundsFollowTheLocalDate) {
    struct Case {
        int Year, Month, Day, Hour, Offset;
        const char *First, *Last;
    };
    // Offset is in minutes added to UTC, so -180 is three hours west. 2024 is a leap year, which
    // gives February its 29th.
    const Case cases[] = {
        {2024, 2, 10, 12, 0, "01/02/2024", "29/02/2024"},
        {2023, 2, 28, 12, 0, "01/02/2023", "28/02/2023"},
        // 02:00 UTC is still the last evening of 2023 three hours west.
        {2024, 1, 1, 2, -180, "01/12/2023", "31/12/2023"},
    };
    for (const Case &c : cases) {
        // A TDateTime counts days with the time as a fraction, so date and time can be added. The
        // sum is UTC; the offset goes to the clock separately.
        rtl::TDateTime utc = rtl::EncodeDate(c.Year, c.Month, c.Day) + rtl::EncodeTime(c.Hour, 0, 0, 0);
        rtl::FixedClock clock(rtl::DateTimeToUnixMs(utc), c.Offset);
        rtl::SetCurrentClock(&clock);
        EXPECT_EQ(primeirodiames(), c.First);
        EXPECT_EQ(ultimodiames(), c.Last);
        // The clock lives for this pass of the loop only, so it is taken out before it is
        // destroyed.
        rtl::SetCurrentClock(nullptr);
    }
}

TEST_P(UtilityRoutines, DateAndTimeChecks) {
    for (const char *text : {"31/12/2023", "01/01/2000", "29/02/2024"})
        EXPECT_TRUE(datavalida(text)) << text;
    // The day is checked against its month, so 31/02 fails. A mask with nothing filled in and a
    // year-first date fail too, without an exception.
    for (const char *text : {"31/02/2023", "", "abc", "  /  /    ", "2023-12-31"})
        EXPECT_FALSE(datavalida(text)) << text;
    // Seconds may be left out.
    for (const char *text : {"10:20", "10:20:30", "00:00"})
        EXPECT_TRUE(horavalida(text)) << text;
    for (const char *text : {"25:00", "", "10h20"})
        EXPECT_FALSE(horavalida(text)) << text;
}

TEST_P(UtilityRoutines, TextRoutines) {
    // Each character is replaced by one character, so the length stays the same: "&" becomes "E"
    // and "%" a blank.
    EXPECT_EQ(tiraacentos(Cp1252("Ação & Cia 50%")), "Acao E Cia 50 ");
    // Quotes, loose accents and "+" become blanks, while "ñ" passes through unchanged.
    EXPECT_EQ(tiraacentos(Cp1252("D'Ávila \"Ü\" ´`+ ñ")), "D Avila  U      " + Cp1252("ñ"));
    EXPECT_EQ(sonumeros("a1b2-3"), "123");
    // Empty text passes, as it holds nothing but digits; a caller that needs a number must check
    // for empty text itself.
    EXPECT_TRUE(numerico(""));
    EXPECT_TRUE(numerico("0123"));
    EXPECT_FALSE(numerico("12a"));
    EXPECT_FALSE(numerico("-1"));
    struct FlagCase {
        const char *Text;
        bool Expected;
    };
    const FlagCase flags[] = {{"true", true}, {"TRUE", true},   {"True", true},  {"1", false},
                              {"", false},    {"false", false}, {" true", false}};
    for (const FlagCase &c : flags)
        EXPECT_EQ(textobool(c.Text), c.Expected) << c.Text;
}

TEST_P(UtilityRoutines, Dvean13GivesTheCheckDigitOfTwelveDigits) {
    // Digits weigh 1 and 3 in turn from the left: 7 + 24 + 9 + 3 + 3 = 46, and 4 more reach the
    // next multiple of ten.
    EXPECT_EQ(dvean13("789100000001"), "4");
    EXPECT_EQ(dvean13("400638133393"), "1");
    // A sum that already is a multiple of ten gives 0, not 10.
    EXPECT_EQ(dvean13("000000000000"), "0");
    // Refused are 11 digits, 13 digits, a letter, empty text, and a blank among twelve characters.
    for (const char *text : {"78910000000", "7891000000012", "78910000000a", "", "7891 0000001"})
        EXPECT_THROW(dvean13(text), rtl::EConvertError) << text;
}

using testing::FileBytes;
using testing::WriteBytes;

TEST_P(UtilityRoutines, LertextoEndsEveryLineWithCrLf) {
    testsupport::TempFolder folder;
    // A missing file reads as empty text, so the result does not tell it from an empty file.
    EXPECT_EQ(lertexto(folder.File("missing.txt")), "");
    struct Case {
        const char *Bytes, *Text;
    };
    // A last line without a break gains one, so "a\nb" ends in CR LF. An empty file has no line
    // and stays empty, while a lone "\n" is one empty line.
    const Case cases[] = {{"a\r\nb\r\n", "a\r\nb\r\n"}, {"a\nb", "a\r\nb\r\n"}, {"", ""}, {"\n", "\r\n"}};
    for (const Case &c : cases) {
        WriteBytes(folder.File("lines.txt"), c.Bytes);
        EXPECT_EQ(lertexto(folder.File("lines.txt")), c.Text) << c.Bytes;
    }
}

TEST_P(UtilityRoutines, GravatextoReplacesTheFileWithCrLfLines) {
    testsupport::TempFolder folder;
    const std::string path = folder.File("out.txt");
    // Longer than what is written next, so any rest of the old text would show in the bytes.
    WriteBytes(path, "old text that is longer\r\n");
    EXPECT_TRUE(gravatexto("a\nb", path));
    // The break inside the text becomes CR LF, but none is added after the last line, unlike in
    // lertexto.
    EXPECT_EQ(FileBytes(path), "a\r\nb");
    const std::string latin = Cp1252("ção\r\n");
    EXPECT_TRUE(gravatexto(latin, path));
    EXPECT_EQ(FileBytes(path), latin) << "bytes as they are, no code page change";
    // Text that already ends its lines with CR LF comes back byte for byte; the breaks are not
    // doubled.
    EXPECT_TRUE(gravatexto(lertexto(path), folder.File("copy.txt")));
    EXPECT_EQ(FileBytes(folder.File("copy.txt")), latin);
    // The missing folder is not created, and the failure is an exception, not a false result.
    EXPECT_THROW(gravatexto("x", folder.File("no/such/folder.txt")), rtl::EStreamError);
}

// Runs a scope in a folder of its own as the current directory.
class InFolder {
public:
    // The old directory is noted in the initializer, before the body changes it, so the destructor
    // can go back.
    explicit InFolder(const std::string &path) : FBefore(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InFolder() { std::filesystem::current_path(FBefore); }

private:
    std::filesystem::path FBefore;
};

TEST_P(UtilityRoutines, GravalogAppendsLinesInTemp) {
    testsupport::TempFolder folder;
    // Declared after the temporary folder and so destroyed before it: the process has left the
    // folder by the time the folder object goes.
    InFolder inside(folder.Path());
    EXPECT_THROW(gravalog("select 1", "script.txt"), rtl::EStreamError) << "no \"temp\" folder yet";
    std::filesystem::create_directory(folder.File("temp"));
    // The line goes in without a break; gravalog ends it with CR LF, so the second call starts on
    // a new line.
    gravalog("update sistema set compra=compra+1;", "script.txt");
    gravalog("select compra from sistema", "script.txt");
    EXPECT_EQ(FileBytes(folder.File("temp/script.txt")),
              "update sistema set compra=compra+1;\r\nselect compra from sistema\r\n");
    // PastaTemp leads to the same file and ends in a delimiter, since the name is joined straight
    // on.
    EXPECT_EQ(lertexto(PastaTemp() + "script.txt"),
              "update sistema set compra=compra+1;\r\nselect compra from sistema\r\n");
}

} // namespace
} // namespace app
