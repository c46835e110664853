// INI input as text or as a file name: which one a text is, the two
// refusals, "\x" escapes and the file rule for the encoding of a file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_input.h"
#include "platform/rtl/text_helpers.h"
#include "temp_folder.h"

namespace rtl {
namespace {

// Returns the refusal's message, or "(read)" when the input was accepted. No expected message
// equals that marker, so a wrongly accepted text shows up as a mismatch.
std::string Recusa(const std::string &Entrada) {
    try {
        LerIniArquivoOuString(Entrada);
    } catch (const Exception &e) {
        return e.what();
    }
    return "(read)";
}

TEST(IniInput, TextOrFileNameAndTheirRefusals) {
    EXPECT_EQ(LerIniArquivoOuString("[A]\nx=1"), "[A]\nx=1");
    // The entry with a zero byte gives its length, because a plain literal would end at that byte
    // and leave just "a" to be tested.
    const struct {
        std::string Entrada;
        std::string Mensagem;
    } casos[] = {
        {"", "String INI informada não é válida."},
        {"<NFe><infNFe/></NFe>", "String INI informada não é válida."},
        {std::string(255, 'a'), "String INI informada não é válida."},
        {std::string("a\0b", 3), "String INI informada não é válida."},
        {"/nao/existe.ini", "Arquivo: /nao/existe.ini não encontrado."},
        // "[" and "]" without "=" is no INI text.
        {"[A]", "Arquivo: [A] não encontrado."},
    };
    for (const auto &c : casos)
        EXPECT_EQ(Recusa(c.Entrada), c.Mensagem) << c.Entrada;
}

TEST(IniInput, EscapesAreWindows1252AndFilesFollowTheFileRule) {
    // The doubled backslashes put the escape itself into the input. Two hex digits name a
    // Windows-1252 byte, so E3 becomes "ã" and 80 the euro sign, both in UTF-8; "ZZ" and the
    // single digit 4 are no such pair and stay as typed.
    EXPECT_EQ(LerIniArquivoOuString("[A]\nx=S\\xE3o \\x80 \\xZZ \\x4"), "[A]\nx=São € \\xZZ \\x4");
    const testsupport::TempFolder pasta;
    const struct {
        const char *Nome;
        std::string Bytes;
    } arquivos[] = {
        {"latin.ini", "[A]\r\nx=S\xE3o\r\n"},
        {"utf8.ini", "[A]\r\nx=São\r\n"},
        {"mark.ini", "\xEF\xBB\xBF[A]\r\nx=São\r\n"},
    };
    for (const auto &a : arquivos) {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the next line reads them. Binary mode keeps the line ends exactly as given.
        std::ofstream(pasta.File(a.Nome), std::ios::binary) << a.Bytes;
        EXPECT_EQ(LerIniArquivoOuString(pasta.File(a.Nome)), "[A]\r\nx=São\r\n") << a.Nome;
    }
}

TEST(IniInput, DatesAndAmountsOfText) {
    EXPECT_EQ(TextoParaDataHora(""), 0);
    EXPECT_EQ(TextoParaDataHora(" 0 "), 0);
    EXPECT_EQ(TextoParaDataHora("31-12-2020"), TextoParaDataHora("31/12/2020"));
    EXPECT_EQ(TextoParaDataHora("30/12/1899"), 0);
    // 1 January 1900 is day 2, and noon adds a half.
    EXPECT_NEAR(TextoParaDataHora("01/01/1900 12:00:00"), 2.5, 1e-9);
    EXPECT_THROW(TextoParaDataHora("32/01/2020"), EConvertError);
    EXPECT_THROW(TextoParaDataHora("ontem"), EConvertError);

    // Bruto counts ten-thousandths, so "10,5" is 105000, and the fallback 70000 is an amount of 7.
    // In "1,2,3" the last comma marks the decimals and the first is dropped, giving 12.3. Half a
    // unit rounds away from zero: "0,00005" gives 1.
    const struct {
        const char *Texto;
        std::int64_t Bruto;
    } valores[] = {
        {"10", 100000},
        {"10,5", 105000},
        {"0,0001", 1},
        {"1.234,56", 12345600},
        {"-2.5", -25000},
        {"0,00005", 1},
        {"0,00004", 0},
        {"1E3", 10000000},
        {"abc", 70000},
        {"", 70000},
        {"1,2,3", 123000},
        {"922337203685477", 9223372036854770000},
        {"1e-5000", 0},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477,5808", INT64_MIN},
        {"99999999999999999999x", 70000},
    };
    for (const auto &v : valores)
        EXPECT_EQ(TextoParaValorDef(v.Texto, Currency::FromRaw(70000)).Raw(), v.Bruto) << v.Texto;
    // A number the type cannot hold is no text to fall back from: it raises.
    const std::string grandes[] = {"9.9e99",
                                   "922337203685478",
                                   "1e308",
                                   "1e5000",
                                   "18446744073709551616",
                                   std::string(400, '9'),
                                   "922337203685477.58075",
                                   "-922337203685477.58085"};
    // The last two texts fail only through rounding: 922337203685477.58075 is
    // 9223372036854775807.5 units, which rounds to one more than INT64_MAX.
    for (const std::string &texto : grandes) {
        try {
            TextoParaValorDef(texto, Currency::FromRaw(70000));
            ADD_FAILURE() << texto << " read";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.what(), "'" + texto + "' is not a valid floating point value");
        }
    }
}

} // namespace
} // namespace rtl
