// The literals the desk writes into statements and filters, as text: the
// quotes doubled, a line break turned into a blank, the cut to the column's
// size, dates, times, numbers and integer codes.
#include "app/purchasing/sql_literals.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace app {
namespace {

TEST(SqlLiterals, StringsAreQuotedOnOneLineAndCutToTheColumn) {
    struct Case {
        const char *Text;
        std::size_t Size;
        const char *Expected;
    };
    const Case cases[] = {
        {"D'AVILA", 40, "'D''AVILA'"},
        {"RUA A\r\nCASA 2\n", 40, "'RUA A  CASA 2 '"},
        {"ABCDEFGHIJKLMNO", 10, "'ABCDEFGHIJ'"},
        // The value is cut, then its quote doubled: the literal stays closed.
        {"ABCDEFGHI'XYZ", 10, "'ABCDEFGHI'''"},
        {"x'); delete from cliente; --", 60, "'x''); delete from cliente; --'"},
        {"", 10, "''"},
        {"ABC", 0, "''"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sqlString(c.Text, c.Size), c.Expected) << c.Text;
}

TEST(SqlLiterals, FilterStringsKeepTheWholeText) {
    EXPECT_EQ(filterString("O'NEIL"), "'O''NEIL'");
    EXPECT_EQ(filterString("%PARAFUSO 3/8\" X 2'%"), "'%PARAFUSO 3/8\" X 2''%'");
    EXPECT_EQ(filterString("A\rB"), "'A B'");
}

TEST(SqlLiterals, NumbersThatAreNoNumbersAreRefused) {
    for (double value : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_THROW(numerosql(value), rtl::EConvertError) << value;
}

TEST(SqlLiterals, DatesAndTimes) {
    EXPECT_EQ(sqlDate(rtl::EncodeDate(2024, 3, 5)), "'2024-03-05'");
    EXPECT_EQ(sqlDate(rtl::EncodeDate(1999, 12, 31) + rtl::EncodeTime(23, 59, 0, 0)), "'1999-12-31'");
    EXPECT_EQ(sqlTime(rtl::EncodeTime(7, 8, 9, 0)), "'07:08:09'");
    EXPECT_EQ(sqlTime(rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(18, 30, 0, 0)), "'18:30:00'");
}

TEST(SqlLiterals, CodesEnterOnlyAsWholeNumbers) {
    struct Case {
        const char *Text;
        std::optional<std::string> Expected;
    };
    const Case cases[] = {
        {"123", "123"},   {" 42 ", "42"}, {"-7", "-7"}, {"007", "7"}, {"12a", {}}, {"", {}},
        {"  ", {}},       {"0x10", {}},   {"$10", {}},  {"1e3", {}},  {"1.5", {}}, {"99999999999999999999", {}},
        {"1 or 1=1", {}}, {"-", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sqlCode(c.Text), c.Expected) << c.Text;
}

} // namespace
} // namespace app
