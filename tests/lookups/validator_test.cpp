// The validator as a component: cleaning, the empty number, events and
// raising, the UF check and the free functions.
#include "lookups/validator.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

using lookups::TDfxValidador;
using lookups::TDfxValTipoDocto;

// Drives a validator through its life: SetDocumento stores and cleans a number and marks the check
// as pending, then Validar cleans again where needed, decides, and leaves its message and computed
// digit to be read. A failure reaches the caller as a false result, a message, a call of OnMsgErro
// and, when RaiseExcept is on, an exception. The free functions at the end return the message
// alone, empty for a valid number.
TEST(TDfxValidador, StartsWithItsDefaults) {
    TDfxValidador v;
    EXPECT_EQ(v.TipoDocto(), TDfxValTipoDocto::docCPF);
    EXPECT_EQ(v.IgnorarChar(), "./-");
    EXPECT_EQ(v.Documento(), "");
    EXPECT_EQ(v.MsgErro(), "");
    EXPECT_FALSE(v.AjustarTamanho());
    EXPECT_FALSE(v.ExibeDigitoCorreto());
    EXPECT_FALSE(v.PermiteVazio());
    EXPECT_FALSE(v.RaiseExcept());
    EXPECT_FALSE(v.OnMsgErro);
}

// After a new number the message is not empty until Validar has run, so an unchecked number does
// not look like a valid one. For 123456789 the weighted sum 210 leaves 1 modulo 11, giving 0; with
// that 0 added, 255 leaves 2, giving 9: hence 09.
TEST(TDfxValidador, SettingADifferentNumberAsksForValidar) {
    TDfxValidador v;
    v.SetDocumento("123.456.789-09");
    EXPECT_EQ(v.MsgErro(), "Função Validar não foi chamada");
    EXPECT_EQ(v.DoctoValidado(), "12345678909");
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.MsgErro(), "");
    EXPECT_EQ(v.DigitoCalculado(), "09");

    // The same number again changes nothing.
    v.SetDocumento("123.456.789-09");
    // Setting an equal text keeps the finished result; a different one clears the digit and makes
    // the check pending again.
    EXPECT_EQ(v.MsgErro(), "");
    EXPECT_EQ(v.DigitoCalculado(), "09");

    v.SetDocumento("123.456.789-00");
    EXPECT_EQ(v.MsgErro(), "Função Validar não foi chamada");
    EXPECT_EQ(v.DigitoCalculado(), "");
}

// Blanks at both ends go, letters become capitals and the ignored characters drop out; e-mail
// keeps its case and its dots, although the dot is on the ignore list.
TEST(TDfxValidador, CleaningByKind) {
    struct Case {
        TDfxValTipoDocto tipo;
        const char *ignorar;
        const char *documento;
        const char *limpo;
    } cases[] = {
        {TDfxValTipoDocto::docUF, "./-", " abc ", "ABC"},
        {TDfxValTipoDocto::docCPF, "./-", "123.456.789-09", "12345678909"},
        {TDfxValTipoDocto::docPlacaMercosul, "./-", "abc 1d23", "ABC 1D23"}, // inner blank stays
        {TDfxValTipoDocto::docPlacaMercosul, "./- ", "abc 1d23", "ABC1D23"},
        {TDfxValTipoDocto::docInscEst, "./-", "ação", "AÇÃO"}, // Latin-1 capitals
        {TDfxValTipoDocto::docInscEst, "é", "aébé", "AB"},     // whole characters ignored
        {TDfxValTipoDocto::docEmail, "./-", "\t Ana.Maria@Exemplo.com.br \r\n", "Ana.Maria@Exemplo.com.br"},
    };
    for (const Case &c : cases) {
        TDfxValidador v;
        v.SetTipoDocto(c.tipo);
        // Kind and ignored characters come before the number, because the cleaned text is read
        // here without Validar and SetDocumento uses the settings it finds.
        v.SetIgnorarChar(c.ignorar);
        v.SetDocumento(c.documento);
        EXPECT_EQ(v.DoctoValidado(), c.limpo) << c.documento;
    }
}

// Validar cleans again when a setting that shapes the cleaning changed after
// the number, or when an earlier check adjusted it.
TEST(TDfxValidador, ValidarCleansWithTheSettingsOfTheMoment) {
    TDfxValidador v;
    v.SetDocumento("123.456.789-09");
    v.SetIgnorarChar("");
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.DoctoValidado(), "123.456.789-09");

    v.SetIgnorarChar("./-");
    v.SetTipoDocto(TDfxValTipoDocto::docEmail);
    EXPECT_FALSE(v.Validar());
    // Same text as before, for another reason: the ignore list is back, but cleaning for e-mail
    // does not apply it.
    EXPECT_EQ(v.DoctoValidado(), "123.456.789-09");

    v.SetTipoDocto(TDfxValTipoDocto::docCPF);
    v.SetDocumento("456.789-09");
    v.SetAjustarTamanho(true);
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.DoctoValidado(), "00045678909");
    v.SetAjustarTamanho(false);
    EXPECT_FALSE(v.Validar());
    // Cleaned anew from the number as it was set, not from the padded text, so the three leading
    // zeros are gone.
    EXPECT_EQ(v.DoctoValidado(), "45678909");
}

TEST(TDfxValidador, EmptyNumberNamesTheKind) {
    struct Case {
        TDfxValTipoDocto tipo;
        const char *mensagem;
    } cases[] = {
        {TDfxValTipoDocto::docCPF, "CPF não pode ser vazio."},
        {TDfxValTipoDocto::docInscEst, "Inscrição Estadual não pode ser vazio."},
        {TDfxValTipoDocto::docCartaoCredito, "Número de Cartão não pode ser vazio."},
        {TDfxValTipoDocto::docEmail, "E-Mail não pode ser vazio."},
        {TDfxValTipoDocto::docCNH, "Carteira Nacional de Habilitação não pode ser vazio."},
        {TDfxValTipoDocto::docPrefixoGTIN, "Prefixo do Código GTIN não pode ser vazio."},
        {TDfxValTipoDocto::docCNS, "Número Cartão Nacional do SUS não pode ser vazio."},
    };
    for (const Case &c : cases) {
        TDfxValidador v;
        v.SetTipoDocto(c.tipo);
        // Not empty as typed; it becomes so by cleaning, which comes before the test for
        // emptiness.
        v.SetDocumento(" \t ");
        EXPECT_FALSE(v.Validar());
        EXPECT_EQ(v.MsgErro(), c.mensagem);
    }
}

TEST(TDfxValidador, PermiteVazioAcceptsQuietly) {
    TDfxValidador v;
    int chamadas = 0;
    v.OnMsgErro = [&](const std::string &) { ++chamadas; };
    v.SetRaiseExcept(true);
    v.SetPermiteVazio(true);
    v.SetDocumento("   ");
    EXPECT_TRUE(v.Validar());
    EXPECT_EQ(v.MsgErro(), "");
    EXPECT_EQ(chamadas, 0);
}

TEST(TDfxValidador, EventRunsBeforeTheRaise) {
    TDfxValidador v;
    std::vector<std::string> ouvidas;
    v.OnMsgErro = [&](const std::string &m) { ouvidas.push_back(m); };
    // The check digits of eleven ones do work out, as the sums 54 and 65 both leave 10 modulo 11
    // and give 1, so it is the repetition that gets it refused.
    v.SetDocumento("111.111.111-11");
    EXPECT_FALSE(v.Validar());
    ASSERT_EQ(ouvidas.size(), 1u);
    EXPECT_EQ(ouvidas[0], "CPF inválido !");

    v.SetRaiseExcept(true);
    try {
        v.Validar();
        FAIL() << "no exception";
    } catch (const rtl::Exception &e) {
        EXPECT_STREQ(e.what(), "CPF inválido !");
        // Counted inside the catch: the second entry is there already, so the handler ran before
        // the exception left Validar.
        EXPECT_EQ(ouvidas.size(), 2u);
    }
}

TEST(TDfxValidador, UnknownKindRaises) {
    TDfxValidador v;
    // RaiseExcept is off, yet this raises: an unknown kind is not treated as a verdict on the
    // number.
    v.SetTipoDocto(static_cast<TDfxValTipoDocto>(17));
    v.SetDocumento("123");
    EXPECT_THROW(
        {
            try {
                v.Validar();
            } catch (const rtl::Exception &e) {
                EXPECT_STREQ(e.what(), "Tipo de documento informado inválido!");
                throw;
            }
        },
        rtl::Exception);
}

// ValidarUF compares its argument as given, so sp fails. Through docUF the text is cleaned first,
// so rj in small letters with blanks passes, and abc is reported as ABC.
TEST(TDfxValidador, UFCheck) {
    struct Case {
        const char *uf;
        const char *mensagem;
    } cases[] = {
        {"SP", ""},
        {"EX", ""},
        {"TO", ""},
        {"sp", "UF inválido: sp"},
        {"S", "UF inválido: S"},
        {"SP,RJ", "UF inválido: SP,RJ"}, // a substring of the list, yet no sigla
        {"", "UF inválido: "},
    };
    for (const Case &c : cases) {
        TDfxValidador v;
        v.ValidarUF(c.uf);
        EXPECT_EQ(v.MsgErro(), c.mensagem) << c.uf;
    }

    TDfxValidador v;
    v.SetTipoDocto(TDfxValTipoDocto::docUF);
    v.SetDocumento("abc");
    EXPECT_FALSE(v.Validar());
    EXPECT_EQ(v.MsgErro(), "UF inválido: ABC");
    v.SetDocumento(" rj ");
    EXPECT_TRUE(v.Validar());
}

// Every kind, every state and both adjustment settings over numbers from one
// character to far beyond the longest rule: a verdict, never a stray index.
TEST(TDfxValidador, AnyLengthGetsAVerdict) {
    const char *ufs[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                         "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO", "EX"};
    // Counts on the kinds being numbered without gaps from 0 to docCNS; a kind added after docCNS
    // needs this bound moved to be covered.
    for (int tipo = 0; tipo <= static_cast<int>(TDfxValTipoDocto::docCNS); ++tipo) {
        for (const char *uf : ufs) {
            // Compares pointers, not text, which works because uf is a copy of an element of ufs.
            // Kinds other than docInscEst run with AC alone.
            if (tipo != static_cast<int>(TDfxValTipoDocto::docInscEst) && uf != ufs[0])
                continue;
            for (bool ajustar : {false, true}) {
                for (std::size_t n = 1; n <= 40; ++n) {
                    std::string comP(n, '1'), comArroba(n, '0');
                    comP.front() = 'P';
                    comArroba.back() = '@';
                    for (const std::string &numero : {std::string(n, '9'), comP, std::string(n, 'x'), comArroba}) {
                        TDfxValidador v;
                        v.SetTipoDocto(static_cast<TDfxValTipoDocto>(tipo));
                        v.SetAjustarTamanho(ajustar);
                        v.SetExibeDigitoCorreto(true);
                        v.SetComplemento(uf);
                        v.SetDocumento(numero);
                        const bool ok = v.Validar();
                        // The rule to keep: Validar returns true exactly when the message is
                        // empty.
                        EXPECT_EQ(ok, v.MsgErro().empty()) << tipo << " " << uf << " " << numero;
                        // The result is dropped; the call has to get through whatever cleaned text
                        // the check left, short or long.
                        v.Formatar();
                    }
                }
            }
        }
    }
}

TEST(FreeChecks, ReturnEmptyOrTheMessage) {
    EXPECT_EQ(lookups::ChecarCPF("123.456.789-09"), "");
    EXPECT_EQ(lookups::ChecarCPF("123.456.789-00"), "CPF inválido.");
    EXPECT_EQ(lookups::ChecarCNPJ("11.222.333/0001-81"), "");
    EXPECT_EQ(lookups::ChecarCNPJ(""), "CNPJ não pode ser vazio.");
    EXPECT_EQ(lookups::ChecarIE("110.042.490.114", "SP"), "");
    EXPECT_EQ(lookups::ChecarIE("110.042.490.114", ""), "Informe a UF no campo Complemento");
    // The weights 1 and 3 in turn over the first twelve digits give 121; 9 more reach 130, hence
    // the last digit 9.
    EXPECT_EQ(lookups::ChecarGTIN("7897245461849"), "");
    EXPECT_EQ(lookups::ChecarPrefixoGTIN("1504336154493"),
              "Prefixo \"150\" do GTIN \"1504336154493\" informado inválido");
    EXPECT_EQ(lookups::ChecarDocumento(TDfxValTipoDocto::docCEP, "01310-100", "SP"), "");
}

// Digits are counted after cleaning: 123.456.789-09 is 14 characters long but has 11 digits and
// goes to CPF. Twelve digits already go to CNPJ, and eight or none go to CPF, which decides whose
// message comes back.
TEST(FreeChecks, CnpjOrCpfByDigitCount) {
    EXPECT_EQ(lookups::ChecarCNPJouCPF("11.222.333/0001-81"), "");
    EXPECT_EQ(lookups::ChecarCNPJouCPF("12.345.678/0001-95"), "");
    EXPECT_EQ(lookups::ChecarCNPJouCPF("12.345.678/0001-96"), "CNPJ inválido.");
    EXPECT_EQ(lookups::ChecarCNPJouCPF("123.456.789-09"), "");
    EXPECT_EQ(lookups::ChecarCNPJouCPF("123456789012"), "CNPJ deve ter 14 dígitos. (Apenas números)");
    EXPECT_EQ(lookups::ChecarCNPJouCPF("12345678"), "CPF deve ter 11 dígitos. (Apenas números)");
    EXPECT_EQ(lookups::ChecarCNPJouCPF(""), "CPF não pode ser vazio.");
}

} // namespace
