/*
 * Checks the 44-digit access key from both ends: keys are built from invoice fields, taken apart
 * into those fields again, and validated as a whole. The check digit is tested first by itself,
 * then on sample invoices whose XML supplies the fields to compare with. Since a wrong check digit
 * is enough to refuse a key, the tests of the month and state rules compute it anew after changing
 * the body. Model 59 divides the same 44 digits differently and has a test of its own.
 */
#include "nfe/document/access_key.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "nfe/document/tag_reader.h"

namespace nfe {

namespace {

std::string Zeros(size_t n) {
    return std::string(n, '0');
}

TEST(AccessKey, CheckDigit) {
    // The weights run 2, 3 and on from the right, and the digit is 11 less the remainder by 11, or
    // 0 for remainders 0 and 1. A last digit of 1 gives 2, so 11 - 2 = 9; "10" at the end gives 3,
    // so 8.
    struct Case {
        std::string body;
        bool ok;
        int digit;
    } cases[] = {
        {Zeros(43), true, 0},                    // sum multiple of 11
        {Zeros(42) + "6", true, 0},              // 12: remainder 1
        {Zeros(42) + "1", true, 9},              // remainder 2
        {Zeros(41) + "10", true, 8},             // weight 3 on the next to last
        {Zeros(42), false, 0},                   // too short: no digit
        {Zeros(42) + "14", false, 9},            // too long: digit of the first 43
        {"00.000 " + Zeros(37) + "-1", true, 9}, // only digits count
    };
    for (const auto &c : cases) {
        // Starts outside the digits, so a function that leaves it untouched fails even in the
        // refused cases.
        int digit = -1;
        EXPECT_EQ(DigitoDaChaveAcesso(c.body, digit), c.ok) << c.body;
        EXPECT_EQ(digit, c.digit) << c.body;
    }
}

std::string ReadFile(const std::string &name) {
    return testsupport::ReadTestData("nfe/samples/" + name);
}

// The parts of the key in each sample's Id are the invoice's own fields;
// where the sample is consistent, building the key from those fields gives
// it back. One sample's key was altered after its check digit was computed,
// and it is refused.
TEST(AccessKey, SampleInvoicesTakenApartAndRebuilt) {
    struct Case {
        const char *file;
        bool valid, consistent;
    } cases[] = {
        {"nfe_layout4.xml", true, true},
        {"2017protocoled.xml", true, true},
        {"nfce.xml", true, false},     // the key says emission type 1, the invoice 7
        {"nfe_4.0.xml", false, false}, // the key's CNPJ was altered: its check digit no longer fits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        TLeitor l;
        l.SetArquivo(ReadFile(c.file));
        // rExtrai makes a group current, and the reads that follow take from it; hence the order,
        // with the issuer's CNPJ read before moving on to ide.
        ASSERT_FALSE(l.rExtrai(1, "infNFe").empty());
        // Drops the "NFe" that stands before the 44 digits in Id.
        const std::string chave = l.rAtributo("Id").RawText().substr(3);
        ASSERT_EQ(chave.size(), 44u);
        l.rExtrai(2, "emit");
        const std::string cnpj = l.rCampoCNPJCPF();
        l.rExtrai(2, "ide");
        auto inteiro = [&](const char *tag) { return static_cast<int>(l.rCampo(tcInt, tag).RawInteger()); };
        const int cUF = inteiro("cUF"), mod = inteiro("mod"), serie = inteiro("serie"), nNF = inteiro("nNF");
        const int tpEmis = inteiro("tpEmis"), cNF = inteiro("cNF"), cDV = inteiro("cDV");
        FieldValue emissao = l.rCampo(tcDatHor, "dhEmi");
        if (emissao == FieldValue(0))
            emissao = l.rCampo(tcDat, "dEmi");

        int digito = -1;
        EXPECT_TRUE(DigitoDaChaveAcesso(chave.substr(0, 43), digito));
        EXPECT_EQ(digito == cDV, c.valid);
        // Reads the last digit of the key without computing it, so it holds for the altered key as
        // well.
        EXPECT_EQ(DigitoFinalDaChaveAcesso(chave), cDV);
        EXPECT_EQ(CodigoUFDaChaveAcesso(chave), cUF);
        EXPECT_EQ(ModeloDaChaveAcesso(chave), std::to_string(mod));
        EXPECT_EQ(SerieDaChaveAcesso(chave), serie);
        EXPECT_EQ(CodigoNumericoDaChaveAcesso(chave), cNF);
        EXPECT_EQ(ChaveDeAcessoValida(chave), c.valid);
        EXPECT_EQ(ChaveDeAcessoValida("NFe" + chave), c.valid);
        EXPECT_EQ(ChaveDeAcessoValida(ChaveAcessoEmGrupos(chave)), c.valid);
        if (c.consistent) {
            EXPECT_EQ(EmitenteDaChaveAcesso(chave), cnpj);
            EXPECT_EQ(TipoEmissaoDaChaveAcesso(chave), tpEmis);
            EXPECT_EQ(MontarChaveAcesso(cUF, emissao.AsDateTime(), cnpj, mod, serie, nNF, tpEmis, cNF), chave);
        }

        // Any other check digit is refused.
        std::string errada = chave;
        // One up, with 9 wrapping to 0, so the digit is sure to differ from cDV.
        errada[43] = static_cast<char>('0' + (cDV + 1) % 10);
        EXPECT_FALSE(ChaveDeAcessoValida(errada));
    }
}

TEST(AccessKey, ValidityRules) {
    const rtl::TDateTime set2018 = rtl::EncodeDate(2018, 9, 25);
    const std::string base = MontarChaveAcesso(43, set2018, "06929383000163", 55, 1, 26, 1, 1030);
    EXPECT_TRUE(ChaveDeAcessoValida(base));
    // Gives the altered body a fresh check digit, so that a refusal comes from the month or state
    // rule and not from the digit.
    auto refeita = [](std::string body) {
        int d = 0;
        DigitoDaChaveAcesso(body.substr(0, 43), d);
        return body.substr(0, 43) + std::to_string(d);
    };
    std::string mes13 = base, uf99 = base;
    // Positions 0 and 1 hold the state, 2 and 3 the year, 4 and 5 the month.
    mes13.replace(4, 2, "13");
    uf99.replace(0, 2, "99");
    EXPECT_FALSE(ChaveDeAcessoValida(refeita(mes13)));
    EXPECT_FALSE(ChaveDeAcessoValida(refeita(uf99)));
    EXPECT_FALSE(ChaveDeAcessoValida(base.substr(0, 43)));
    EXPECT_FALSE(ChaveDeAcessoValida(""));

    // A CPF issuer is recognised by the series reserved for it.
    const std::string cpf = MontarChaveAcesso(35, set2018, "123.456.789-09", 55, 920, 1, 1, 1030);
    EXPECT_TRUE(ChaveDeAcessoValida(cpf));
    EXPECT_EQ(EmitenteDaChaveAcesso(cpf), "12345678909");
    // With series 1 the same CPF is refused: outside the reserved series the issuer's fourteen
    // digits are taken whole, padding zeros included.
    EXPECT_FALSE(ChaveDeAcessoValida(MontarChaveAcesso(35, set2018, "123.456.789-09", 55, 1, 1, 1, 1030)));
    EXPECT_EQ(EmitenteDaChaveAcesso(MontarChaveAcesso(35, set2018, "12345678909", 58, 919, 1, 1, 1030)),
              "00012345678909");

    EXPECT_TRUE(AnoMesValido("1812"));
    EXPECT_FALSE(AnoMesValido("1800"));
    EXPECT_FALSE(AnoMesValido("18 1"));
    EXPECT_FALSE(AnoMesValido("181"));
}

TEST(AccessKey, NumericCodes) {
    // Repeated and running digits are refused; 1234567 counts among them because at eight digits
    // it is 01234567.
    for (int proibido : {0, 11111111, 99999999, 12345678, 90123456, 1234567}) {
        EXPECT_FALSE(CodigoNumericoPermitido(proibido, 5)) << proibido;
    }
    // The code may not repeat the invoice number, passed second.
    EXPECT_FALSE(CodigoNumericoPermitido(1030, 1030));
    EXPECT_TRUE(CodigoNumericoPermitido(1030, 26));
    // The codes are drawn, so a single call would prove little.
    for (int i = 0; i < 50; ++i) {
        const int codigo = GerarCodigoNumerico(26);
        EXPECT_TRUE(CodigoNumericoPermitido(codigo, 26));
        EXPECT_LE(codigo, 99999998);
    }
    const rtl::TDateTime d = rtl::EncodeDate(2021, 1, 1);
    // A code of 0 asks for one to be drawn, while the negative ones below are written as eight
    // zeros, found at position 35.
    const std::string drawn = MontarChaveAcesso(35, d, "06929383000163", 55, 1, 26, 1, 0);
    EXPECT_TRUE(CodigoNumericoPermitido(CodigoNumericoDaChaveAcesso(drawn), 26));
    EXPECT_EQ(MontarChaveAcesso(35, d, "06929383000163", 55, 1, 26, 1, -5).substr(35, 8), "00000000");
    EXPECT_EQ(MontarChaveAcesso(35, d, "06929383000163", 55, 1, 26, 1, -1).substr(35, 8), "00000000");
}

TEST(AccessKey, Model59AndPrinting) {
    // Model 59: series of nine digits, numeric code of six, no emission type.
    const std::string chave = "35"
                              "2101"
                              "06929383000163"
                              "59"
                              "900001234"
                              "000000"
                              "123456"
                              "7";
    EXPECT_EQ(SerieDaChaveAcesso(chave), 900001234);
    EXPECT_EQ(CodigoNumericoDaChaveAcesso(chave), 123456);
    EXPECT_EQ(TipoEmissaoDaChaveAcesso(chave), 0);
    EXPECT_EQ(DigitoFinalDaChaveAcesso(chave), 7);
    EXPECT_EQ(DigitoFinalDaChaveAcesso(""), 0);
    EXPECT_EQ(CodigoUFDaChaveAcesso(""), 0);

    const std::string grupos = ChaveAcessoEmGrupos("43180906929383000163550010000000261000010301");
    EXPECT_EQ(grupos, "4318 0906 9293 8300 0163 5500 1000 0000 2610 0001 0301");
    // 44 digits and ten blanks between eleven groups make 54, with no blank at the end.
    EXPECT_EQ(grupos.size(), 54u);
    EXPECT_EQ(ChaveAcessoEmGrupos("123456"), "1234 56");
}

} // namespace

} // namespace nfe
