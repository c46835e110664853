/*
 * Pins the exact text that the document masks produce from short, long, punctuated and accented
 * input. The general mask is tested first, then the masks by kind of document, which choose a
 * pattern and cut or pad the text to fit it. The last test reaches the same masks through the
 * validator and shows that formatting a document does not validate it. Expected values are UTF-8,
 * and characters are counted as letters, not bytes.
 */
#include "lookups/masks.h"

#include <gtest/gtest.h>

#include "lookups/validator.h"

namespace {

using namespace lookups;

// Each asterisk is a slot, filled from the last character backwards. Slots left over become zeros,
// so "123" gives 01-23, and surplus characters fall off the left, so "123456" gives 34-56. Outer
// blanks are dropped first.
TEST(AplicarMascaraNumerica, FillsFromTheRight) {
    EXPECT_EQ(AplicarMascaraNumerica("123", "**-**"), "01-23");
    EXPECT_EQ(AplicarMascaraNumerica("123456", "**-**"), "34-56");
    EXPECT_EQ(AplicarMascaraNumerica(" 1234 ", "**-**"), "12-34");
    EXPECT_EQ(AplicarMascaraNumerica("", "(**)"), "(00)");
    EXPECT_EQ(AplicarMascaraNumerica("12", ""), "");
    // Slots take whole characters: a letter is never split around a separator.
    EXPECT_EQ(AplicarMascaraNumerica("çã1", "**-**"), "0ç-ã1");
    // Four letters meet three slots, so the leading é is dropped whole, although it takes two
    // bytes.
    EXPECT_EQ(AplicarMascaraNumerica("éçã1", "**-*"), "çã-1");
}

// Here surplus characters fall off the right, unlike in the general mask: a CPF of 13 digits keeps
// its first 11. Where the kind is open, 14 digits take the CNPJ mask, 11 or 13 take the CPF mask,
// and a text without digits gives an empty result.
TEST(Mascaras, ByKind) {
    struct Case {
        std::string resultado, esperado;
    } cases[] = {
        {MascararCPF("1234567890"), "012.345.678-90"},
        {MascararCPF("123.456.789-09"), "123.456.789-09"},
        {MascararCPF("1234567890123"), "123.456.789-01"},
        {MascararCNPJ("11222333000181"), "11.222.333/0001-81"},
        {MascararCNPJ("191"), "00.000.000/0001-91"},
        {MascararCAEPF("07579383400180"), "075.793.834/001-80"},
        {MascararCNPJouCPF(""), ""},
        {MascararCNPJouCPF("abc"), ""},
        {MascararCNPJouCPF("11.222.333/0001-81"), "11.222.333/0001-81"},
        {MascararCNPJouCPF("1234567890123"), "123.456.789-01"},
        {MascararCNPJouCPF("12345678909"), "123.456.789-09"},
        {MascararPlaca(" abc1d23 "), "ABC-1D23"},
        {MascararPlaca("ab"), "AB-"},
        {MascararPlaca("abc12345"), "ABC-1234"},
        {MascararPlaca("açã1234"), "AÇÃ-1234"},
        {MascararCheque("12345"), "001234-5"},
        {MascararCheque(" 1234567 "), "123456-7"},
        {MascararPIS("32661663041"), "32.66166.304.1"},
        {MascararPIS("1234"), "00.00000.123.4"},
        {MascararCheque("12345ç"), "012345-ç"},
        {MascararCheque("ç1234567"), "ç12345-6"},
        {MascararPIS("ãéíóú1234567"), "ãé.íóú12.345.6"},
        {MascararSUFRAMA("42.0780.238"), "42.0780.238"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.resultado, c.esperado);
}

// Up to five digits are taken as the first part: "1234" is padded to 01234 and followed by 000.
// Seven digits are taken as a full code that lost its leading zero, and a ninth digit is cut off.
TEST(MascararCEP, TextAndInteger) {
    EXPECT_EQ(MascararCEP("1234"), "01234-000");
    EXPECT_EQ(MascararCEP("12345"), "12345-000");
    EXPECT_EQ(MascararCEP("1234567"), "01234-567");
    EXPECT_EQ(MascararCEP("01310-100"), "01310-100");
    EXPECT_EQ(MascararCEP("013101009"), "01310-100");
    EXPECT_EQ(MascararCEP(""), "00000-000");
    EXPECT_EQ(MascararCEP(std::int64_t{1310100}), "01310-100");
}

// The length of the number can choose between two masks of one state: PE has one for 9 digits and
// another for 14. The exemption word comes back untouched, blanks included, even for an unknown
// state. For ZZ, "12-3.4" has six characters, so its four digits are padded to six.
TEST(MascararIE, ByState) {
    struct Case {
        const char *ie, *uf, *esperado;
    } cases[] = {
        {"isento", "SP", "isento"},
        {" Isento ", "XX", " Isento "},
        {"110042490", "SP", "000.110.042.490"},
        {"110042490114", "sp", "110.042.490.114"},
        {"P316723269865", "SP", "P-31672326.9/865"},
        {"0623079040081", "MG", "062.307.904/0081"},
        {"0100482300112", "AC", "01.004.823/001-12"},
        {"123456789", "AL", "123456789"},
        {"12345678", "BA", "0123456-78"}, // the mask of BA has nine slots
        {"263304310", "PE", "2633043-10"},
        {"18583954862053", "PE", "18.5.839.5486205-3"},
        {"202902226", "RN", "20.290.222-6"},
        {"2079180584", "RN", "20.7.918.058-4"},
        {"118780171", "RO", "118.78017-1"},
        {"59898347887833", "RO", "5989834788783-3"},
        {"29097065890", "TO", "29.09.706589-0"},
        {"481131140", "TO", "48.113.114-0"},
        {"8871803343", "RS", "887/1803343"},
        {"12-3.4", "ZZ", "001234"}, // other texts: one slot per character of the text given
    };
    for (const Case &c : cases)
        EXPECT_EQ(MascararIE(c.ie, c.uf), c.esperado) << c.ie << "/" << c.uf;
}

// An area code in the number itself needs no second argument. Of "55 011 98765-4321", 55 becomes
// the country code and the zero before 11 is dropped. Short numbers are padded to eight digits,
// but zeros alone give an empty text.
TEST(MascararFone, Cases) {
    struct Case {
        const char *fone, *ddd, *esperado;
    } cases[] = {
        {"(11) 98765-4321", "", "(11)98765-4321"},
        {"0800 123 4567", "", "0800-123-4567"},
        {"98765-4321", "11", "(11)98765-4321"},
        {"98765-4321", "(11)", "(11)98765-4321"},
        {"55 11 98765-4321", "", "+55(11)98765-4321"},
        {"55 011 98765-4321", "", "+55(11)98765-4321"},
        {"1234", "", "0000-1234"},
        {"000", "", ""},
        {"", "11", ""},
        {"3333-4444", "11", "(11)3333-4444"},
        {"(011) 3333-4444", "", "(11)3333-4444"},
        {"98765-4321", "", "98765-4321"},
        {"551133334444", "", "+55(11)3333-4444"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MascararFone(c.fone, c.ddd), c.esperado) << c.fone << "/" << c.ddd;
}

TEST(Formatar, ByKindLeavingTheCheckAlone) {
    struct Case {
        TDfxValTipoDocto tipo;
        const char *documento, *complemento, *esperado;
    } cases[] = {
        {TDfxValTipoDocto::docCPF, "12345678909", "", "123.456.789-09"},
        {TDfxValTipoDocto::docCNPJ, "11222333000181", "", "11.222.333/0001-81"},
        {TDfxValTipoDocto::docInscEst, "110042490114", "SP", "110.042.490.114"},
        {TDfxValTipoDocto::docNumCheque, "12345", "", "001234-5"},
        {TDfxValTipoDocto::docPIS, "32661663041", "", "32.66166.304.1"},
        {TDfxValTipoDocto::docCEP, "1310100", "", "01310-100"},
        {TDfxValTipoDocto::docSuframa, "42.0780.238", "", "420780238"},
        {TDfxValTipoDocto::docCAEPF, "07579383400180", "", "075.793.834/001-80"},
        {TDfxValTipoDocto::docPlacaMercosul, "abc-1d23", "", "ABC-1D23"},
        {TDfxValTipoDocto::docGTIN, "789.7245.46184-9", "", "7897245461849"},
        {TDfxValTipoDocto::docEmail, " a@b.com ", "", "a@b.com"},
    };
    for (const Case &c : cases) {
        TDfxValidador v;
        v.SetTipoDocto(c.tipo);
        v.SetComplemento(c.complemento);
        v.SetDocumento(c.documento);
        const std::string docto = v.DoctoValidado();
        // Formatar works on the document without its punctuation, so the SUFRAMA number loses the
        // dots that its own mask function would leave. The message must still say that Validar was
        // not called, and the stored document must equal the copy taken before.
        EXPECT_EQ(v.Formatar(), c.esperado) << c.documento;
        EXPECT_EQ(v.MsgErro(), "Função Validar não foi chamada");
        EXPECT_EQ(v.DoctoValidado(), docto);
    }
}

} // namespace
