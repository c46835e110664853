/*
 * Pins down helpers that pad and cut text, and that convert numbers and dates to and from text
 * with fixed separators. Tables of cases feed most of the checks. The formatting tests run under a
 * fixture that sets unusual process-wide separators, so a helper that read those settings instead
 * of its own would show it in the result. Rounding is tested apart, because its rule for halves
 * differs from that of the formatting helpers.
 */
#include "platform/rtl/text_helpers.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace {

TEST(SomenteDigitos, KeepsOnlyAsciiDigitsInOrder) {
    EXPECT_EQ(rtl::SomenteDigitos("12.345.678/0001-95"), "12345678000195");
    EXPECT_EQ(rtl::SomenteDigitos("abc"), "");
    EXPECT_EQ(rtl::SomenteDigitos(""), "");
    // UTF-8 bytes of superscript two are not digits.
    EXPECT_EQ(rtl::SomenteDigitos("1\xC2\xB2"
                                  "3"),
              "13");
}

TEST(PreencherEsquerda, PadsOrKeepsFirstCharacters) {
    struct Case {
        const char *text;
        std::size_t length;
        char fill;
        const char *expected;
    } cases[] = {
        {"12", 5, '0', "00012"},      {"12", 4, ' ', "  12"}, {"12345", 5, '0', "12345"},
        {"1234567", 5, '0', "12345"}, {"", 3, '*', "***"},    {"abc", 0, '0', ""},
    };
    // Too long a text is cut at its end, so 1234567 in 5 places keeps 12345, and a length of 0
    // leaves nothing.
    for (const Case &c : cases)
        EXPECT_EQ(rtl::PreencherEsquerda(c.text, c.length, c.fill), c.expected) << c.text << "/" << c.length;
}

TEST(ZerosEsquerda, TextAndInteger) {
    EXPECT_EQ(rtl::ZerosEsquerda("123", 9), "000000123");
    EXPECT_EQ(rtl::ZerosEsquerda("1234567890", 9), "123456789");
    EXPECT_EQ(rtl::ZerosEsquerda(std::int64_t{35}, 2), "35");
    EXPECT_EQ(rtl::ZerosEsquerda(std::int64_t{7}, 3), "007");
    // Integers are cut the same way: 123456 in 3 places gives the leading 123, not 456. Callers
    // must choose a width that fits, or the value changes.
    EXPECT_EQ(rtl::ZerosEsquerda(std::int64_t{123456}, 3), "123");
    EXPECT_EQ(rtl::ZerosEsquerda(std::int64_t{0}, 8), "00000000");
}

TEST(TextoEntre, TextBetweenFirstStartAndNextEnd) {
    const char *xml = "<?xml?><nfeProc><NFe xmlns=\"x\"><infNFe Id=\"NFe3519\"/></NFe></nfeProc>";
    EXPECT_EQ(rtl::TextoEntre(xml, "Id=\"NFe", "\""), "3519");
    // Markers are matched by case, so nfeProc is passed over. The result starts right after the
    // marker, with its leading space kept.
    EXPECT_EQ(rtl::TextoEntre(xml, "<NFe", "</NFe>"), " xmlns=\"x\"><infNFe Id=\"NFe3519\"/>");
    // The end marker is searched only after the start marker.
    EXPECT_EQ(rtl::TextoEntre("]a[b]c", "[", "]"), "b");
    EXPECT_EQ(rtl::TextoEntre("[]", "[", "]"), "");
}

TEST(TextoEntre, MissingMarkerGivesEmptyText) {
    EXPECT_EQ(rtl::TextoEntre("abc", "x", "c"), "");
    EXPECT_EQ(rtl::TextoEntre("abc", "a", "x"), "");
    EXPECT_EQ(rtl::TextoEntre("abc", "", "c"), "");
    EXPECT_EQ(rtl::TextoEntre("", "a", "b"), "");
}

// The process-wide settings must not leak into helpers that fix their own
// separators.
class FixedSeparators : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are shared by the whole process. This copy is put back in TearDown, without
        // which later tests would format with the odd separators.
        FSaved = rtl::FormatSettings();
        rtl::FormatSettings().DecimalSeparator = '#';
        rtl::FormatSettings().ThousandSeparator = '_';
        rtl::FormatSettings().DateSeparator = '-';
        rtl::FormatSettings().TimeSeparator = '.';
    }
    void TearDown() override { rtl::FormatSettings() = FSaved; }

private:
    rtl::TFormatSettings FSaved;
};

TEST_F(FixedSeparators, FormatarNumeroBR) {
    // In a pattern the comma asks for grouping and the dot marks the decimals, whichever
    // characters are written. The default groups and rounds to two places, so .891 becomes ,89.
    EXPECT_EQ(rtl::FormatarNumeroBR(1234567.891), "1.234.567,89");
    EXPECT_EQ(rtl::FormatarNumeroBR(1234567.891, ""), "1.234.567,89");
    EXPECT_EQ(rtl::FormatarNumeroBR(0.5, ",0.000"), "0,500");
    EXPECT_EQ(rtl::FormatarNumeroBR(-1234.5), "-1.234,50");
    EXPECT_EQ(rtl::FormatarNumeroBR(1234.5, "#,###,###,###,##0.00"), "1.234,50");
    EXPECT_EQ(rtl::FormatarNumeroBR(12, "0"), "12");
}

TEST(MascaraCasasDecimais, PatternForPlacesWithOrWithoutGrouping) {
    EXPECT_EQ(rtl::MascaraCasasDecimais(0), "0");
    EXPECT_EQ(rtl::MascaraCasasDecimais(-3), "0");
    EXPECT_EQ(rtl::MascaraCasasDecimais(1), ",0.0");
    EXPECT_EQ(rtl::MascaraCasasDecimais(4), ",0.0000");
    EXPECT_EQ(rtl::MascaraCasasDecimais(3, false), "0.000");
    EXPECT_EQ(rtl::FormatarNumeroBR(1234.5, rtl::MascaraCasasDecimais(3)), "1.234,500");
    // The pattern for no places has no comma, so thousands are not grouped. The half goes up to
    // 1235, whereas rounding halves to even would give 1234.
    EXPECT_EQ(rtl::FormatarNumeroBR(1234.5, rtl::MascaraCasasDecimais(0)), "1235");
}

TEST_F(FixedSeparators, NumeroParaTexto) {
    EXPECT_EQ(rtl::NumeroParaTexto(3.1, '.', "#0.00"), "3.10");
    EXPECT_EQ(rtl::NumeroParaTexto(4, '.', "0.00"), "4.00");
    EXPECT_EQ(rtl::NumeroParaTexto(1234.5, ',', "0.000"), "1234,500");
    // Without a pattern the number is written with the decimals it needs, and none for a whole
    // number.
    EXPECT_EQ(rtl::NumeroParaTexto(1234.5), "1234.5");
    EXPECT_EQ(rtl::NumeroParaTexto(0.0001, ','), "0,0001");
    EXPECT_EQ(rtl::NumeroParaTexto(10), "10");
    // Never grouped, even when the pattern asks for it; quoted text stays.
    EXPECT_EQ(rtl::NumeroParaTexto(1234567.5, '.', "#,0.00"), "1234567.50");
    EXPECT_EQ(rtl::NumeroParaTexto(1234567.5, ',', "#,##0.00"), "1234567,50");
    // The comma inside the quotes is literal text, so it survives although grouping commas are
    // dropped.
    EXPECT_EQ(rtl::NumeroParaTexto(1234.5, '.', "0.0' a,b'"), "1234.5 a,b");
}

TEST_F(FixedSeparators, TextoParaNumero) {
    struct Case {
        const char *texto;
        long double valor;
    } cases[] = {
        {"1234.56", 1234.56L}, {"1234,56", 1234.56L}, {"1.234,56", 1234.56L},   {"1,234.56", 1234.56L},
        {" -0,5 ", -0.5L},     {"10", 10.0L},         {"1.234.567", 1234.567L},
    };
    // The last separator, dot or comma, is taken as the decimal one and earlier ones as grouping.
    // So 1.234.567 reads as 1234.567, not as more than a million.
    for (const Case &c : cases) {
        EXPECT_NEAR(static_cast<double>(rtl::TextoParaNumero(c.texto)), static_cast<double>(c.valor), 1e-9) << c.texto;
        EXPECT_NEAR(static_cast<double>(rtl::TextoParaNumeroDef(c.texto, 7)), static_cast<double>(c.valor), 1e-9);
    }
    // Blanks around a number are accepted, but a blank inside it is not. The Def form returns the
    // given default for the same texts that make the other throw.
    for (const char *ruim : {"", "  ", "abc", "1,2a", ",", "1 234"}) {
        EXPECT_THROW(rtl::TextoParaNumero(ruim), rtl::EConvertError) << ruim;
        EXPECT_EQ(rtl::TextoParaNumeroDef(ruim, 7), 7) << ruim;
    }
    EXPECT_EQ(rtl::TextoParaNumeroDef("x"), 0);
}

TEST(RoundNBR5891, HalvesToEvenOthersToNearest) {
    struct Case {
        long double valor;
        int casas;
        long double esperado;
    } cases[] = {
        {2.344L, 2, 2.34L},
        {2.346L, 2, 2.35L},
        {2.345L, 2, 2.34L},
        {2.355L, 2, 2.36L},
        {0.125, 2, 0.12L},
        {0.135, 2, 0.14L},
        {-2.345L, 2, -2.34L},
        {-2.355L, 2, -2.36L},
        {-2.346L, 2, -2.35L},
        {2.5L, 0, 2.0L},
        {3.5L, 0, 4.0L},
        {1.000015L, 5, 1.00002L},
        {1.0000149L, 5, 1.00001L},
        {7.0L, 2, 7.0L},
        {0.0L, 3, 0.0L},
        // 1.005 is held as 1.00499999999999989...: within the tolerance of half.
        {1.005, 2, 1.0L},
    };
    // 2.345 to two places is 234.5 hundredths, exactly between two results, and goes to the even
    // 234. 2.355 gives 235.5 and goes to 236. The sign does not change the choice, and values off
    // the half go to the nearest.
    for (const Case &c : cases)
        EXPECT_NEAR(static_cast<double>(rtl::RoundNBR5891(c.valor, c.casas)), static_cast<double>(c.esperado), 1e-12)
            << static_cast<double>(c.valor) << " to " << c.casas;
    // More places than can be scaled keep the value as it is.
    EXPECT_EQ(rtl::RoundNBR5891(1.5L, 5000), 1.5L);
    EXPECT_EQ(rtl::RoundNBR5891(-2.25L, 6000), -2.25L);
    // A negative count rounds to the left of the decimal point, and at this size the nearest
    // multiple is zero.
    EXPECT_EQ(rtl::RoundNBR5891(1.5L, -6000), 0);
}

TEST_F(FixedSeparators, DataHoraParaTexto) {
    // The date and the time of day are added to form one moment.
    const rtl::TDateTime momento = rtl::EncodeDate(2024, 3, 7) + rtl::EncodeTime(9, 5, 4, 0);
    EXPECT_EQ(rtl::DataHoraParaTexto(momento), "07/03/2024 09:05:04");
    EXPECT_EQ(rtl::DataHoraParaTexto(momento, "DD/MM/YYYY"), "07/03/2024");
    // In the pattern nn stands for minutes; the colon is written although the process-wide time
    // separator is a dot here.
    EXPECT_EQ(rtl::DataHoraParaTexto(momento, "hh:nn"), "09:05");
}

} // namespace
