/*
 * Checks the validators and text helpers of code_rules.h with fixed inputs and expected results.
 * The tests call the functions directly and share no state, so their order does not matter. Valid
 * samples often come with a twin that differs only in its last digit, which shows that the check
 * digit is really computed and not just the length.
 */
#include "nfe/document/code_rules.h"

#include <gtest/gtest.h>

namespace nfe {

namespace {

// EX is a valid sigla without a numeric code: CodigoDaSiglaUF gives 0 for it, as it does for an
// unknown text, so 0 alone does not tell the two apart.
TEST(CodeRules, StateCodesAndSiglas) {
    EXPECT_EQ(SiglaDoCodigoUF(35), "SP");
    EXPECT_EQ(SiglaDoCodigoUF(90), "DF");
    EXPECT_EQ(SiglaDoCodigoUF(91), "DF");
    EXPECT_EQ(SiglaDoCodigoUF(99), "");
    EXPECT_EQ(SiglaDoCodigoUF(0), "");
    EXPECT_EQ(CodigoDaSiglaUF("RS"), 43);
    EXPECT_EQ(CodigoDaSiglaUF("EX"), 0);
    EXPECT_EQ(CodigoDaSiglaUF("sp"), 0);
    EXPECT_EQ(CodigoDaSiglaUF("S"), 0);
    EXPECT_TRUE(SiglaUFValida("EX"));
    EXPECT_FALSE(SiglaUFValida("ex"));
    EXPECT_FALSE(SiglaUFValida(""));
    // Sweeps 0 to 99 so that validity and a non-empty sigla cannot drift apart. The way back is
    // checked only below 90, because 90 and 91 both give DF and one sigla cannot return two codes.
    for (int code = 0; code < 100; ++code) {
        const std::string sigla = SiglaDoCodigoUF(code);
        EXPECT_EQ(CodigoUFValido(code), !sigla.empty()) << code;
        if (!sigla.empty() && code < 90) {
            EXPECT_EQ(CodigoDaSiglaUF(sigla), code);
        }
    }
}

// Three results are told apart: 1 for an accepted code, 0 for 1007, whose check digit fits, and -1
// for a wrong digit or a negative number.
TEST(CodeRules, CountryCodes) {
    EXPECT_EQ(SituacaoCodigoPais(1058), 1);
    EXPECT_EQ(SituacaoCodigoPais(132), 1); // read as 0132
    EXPECT_EQ(SituacaoCodigoPais(8907), 1);
    EXPECT_EQ(SituacaoCodigoPais(1007), 0); // 4x1 = 4, 11 - 4 = 7
    EXPECT_EQ(SituacaoCodigoPais(1008), -1);
    EXPECT_EQ(SituacaoCodigoPais(41058), 1); // the last four digits count
    EXPECT_EQ(SituacaoCodigoPais(-5), -1);
}

TEST(CodeRules, MunicipalityCodes) {
    // In the first case the products are 3, 10, 5, 0, 3, 0; 10 counts as 1 + 0, which gives the
    // sum 12, and 20 - 12 = 8.
    struct Case {
        int code;
        bool valid;
    } cases[] = {
        {3550308, true},                   // 1,2,1,2... weights over 355030 give 12: digit 8
        {3550307, false}, {2201919, true}, // listed, although its digit is not the rule's
        {2201910, false},                  // same first six as a listed code, not listed itself
        {2201903, true},                   // a neighbour outside the list, by its digit
        {9950308, false},                  // 99 is no state
        {3500001, false},                  // digits 3-6 are 0000
        {9999999, true},                   // abroad
        {355030, false},  {-3550308, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodigoMunicipioValido(c.code), c.valid) << c.code;
}

TEST(CodeRules, OtherCodes) {
    EXPECT_TRUE(InscricaoSuframaValida("10.010.010-4"));
    EXPECT_FALSE(InscricaoSuframaValida("10.010.010-5"));
    EXPECT_FALSE(InscricaoSuframaValida("1001001"));
    for (int code : {101, 108, 201, 1401, 1706, 1708, 4001})
        EXPECT_TRUE(ItemServicoValido(code)) << code;
    // 1707 is refused between the accepted 1706 and 1708, so a plain range test would not do.
    for (int code : {100, 109, 202, 301, 1707, 4002, 0})
        EXPECT_FALSE(ItemServicoValido(code)) << code;
    EXPECT_TRUE(ModeloNFRefValido(2, 4.00));
    EXPECT_FALSE(ModeloNFRefValido(2, 3.10));
    EXPECT_TRUE(ModeloNFRefValido(1, 3.10));
    EXPECT_FALSE(ModeloNFRefValido(3, 4.00));
}

TEST(CodeRules, DocumentWrappers) {
    EXPECT_TRUE(CPFValido("123.456.789-09"));
    EXPECT_FALSE(CPFValido("123.456.789-08"));
    EXPECT_TRUE(CNPJValido("06.929.383/0001-63"));
    EXPECT_FALSE(CNPJValido("06929383000164"));
    // One function takes both kinds, here 14 digits for a CNPJ and 11 for a CPF.
    EXPECT_TRUE(CNPJouCPFValido("06929383000163"));
    EXPECT_TRUE(CNPJouCPFValido("12345678909"));
    EXPECT_FALSE(CNPJouCPFValido("12345678908"));
    EXPECT_TRUE(IEValida("110.042.490.114", "SP"));
    EXPECT_FALSE(IEValida("110.042.490.115", "SP"));
    EXPECT_TRUE(GTINValido("4006381333931"));
    EXPECT_FALSE(GTINValido("4006381333932"));
}

TEST(CodeRules, TextHelpers) {
    // CR LF counts as one break, as does a lone CR or LF. With quebras false the breaks stay and
    // quebra has no effect.
    struct Case {
        std::string in;
        bool espacos, acentos, quebras;
        std::string quebra, out;
    } cases[] = {
        {"  a  <b>  ", true, true, false, "", "a &lt;b&gt;"},
        {"x  &  y", true, true, false, "", "x &amp; y"},
        {"x  &  y", false, true, false, "", "x  &amp;  y"},
        {"a\xC3\xA7\xC3\xA3o \"q\" 'a'", true, false, false, "", "a\xC3\xA7\xC3\xA3o &quot;q&quot; &#39;a&#39;"},
        {"a\xC3\xA7\xC3\xA3o", true, true, false, "", "acao"},
        {"a\r\nb\rc\nd", true, true, true, ";", "a;b;c;d"},
        {"a\r\nb\rc\nd", true, true, true, "", "abcd"},
        {"a\r\nb\rc\nd", true, true, true, "\n", "a\nb\nc\nd"},
        {"a\r\nb", true, true, false, ";", "a\r\nb"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LimparTextoParaXML(c.espacos, c.in, c.acentos, c.quebras, c.quebra), c.out) << c.in;
    }
    EXPECT_EQ(DataHoraISO(rtl::ComposeDateTime(rtl::EncodeDate(2021, 9, 9), rtl::EncodeTime(7, 5, 3, 0))),
              "2021-09-09T07:05:03");
    EXPECT_EQ(InteiroComZeros(7, 2), "07");
    // A longer number keeps its rightmost digits.
    EXPECT_EQ(InteiroComZeros(2021, 2), "21");
    EXPECT_EQ(InteiroComZeros(5, 0), "");
    EXPECT_EQ(EscolhaVariant(true, FieldValue(1), FieldValue("b")), FieldValue(1));
    EXPECT_EQ(EscolhaVariant(false, FieldValue(1), FieldValue("b")), FieldValue("b"));
}

} // namespace

} // namespace nfe
