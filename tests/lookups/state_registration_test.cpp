// State registrations. The valid numbers of each rule row come from the
// published examples and from an independent per-state implementation of the
// published formulas; each wrong one changes a check digit of a valid one.
#include <gtest/gtest.h>

#include "lookups/validator.h"

namespace {

using lookups::TDfxValidador;
using lookups::TDfxValTipoDocto;

// Runs state registrations through a fresh validator per call, so no state passes from one case to
// the next, and compares the verdict, message, cleaned number and computed digit. Together the
// tables show the order of the checks: the exemption word comes before the state, and the state
// and the characters come before the state's own rule, which looks at length, digit positions and
// check digits.
struct Resultado {
    bool ok;
    std::string msg, docto, digito;
};

// The kind, settings and state go in before the number, because SetDocumento cleans it by the
// settings then in force. The state travels as Complemento. Validar must run before the results
// are read: until then MsgErro holds the reminder that it was not called.
Resultado Validar(const char *ie, const char *uf, bool ajustar = false, bool exibe = false) {
    TDfxValidador v;
    v.SetTipoDocto(TDfxValTipoDocto::docInscEst);
    v.SetAjustarTamanho(ajustar);
    v.SetExibeDigitoCorreto(exibe);
    v.SetComplemento(uf);
    v.SetDocumento(ie);
    const bool ok = v.Validar();
    return {ok, v.MsgErro(), v.DoctoValidado(), v.DigitoCalculado()};
}

// Ends in a blank so that the rest of the message can follow directly. Messages for an unknown
// state or bad characters do not carry it.
std::string Prefixo(const std::string &uf) {
    return "Insc.Estadual inválida para " + uf + " ";
}

// Each wrong number has the same length as its valid partner and keeps to the allowed digits, so
// the check digits alone reject it; the exact message proves this, where a plain failure would
// not.
TEST(ValidarIE, ValidAndWrongDigitForEveryRuleRow) {
    struct Case {
        const char *uf, *valida, *errada;
    } cases[] = {
        {"AC", "01.004.823/001-12", "01.004.823/001-13"},
        {"AC", "0152601815938", "0152601815939"},
        {"AC", "0108301661385", "0108301661386"},
        {"AC", "011860910", "011860911"},
        {"AL", "243909969", "243909960"},
        {"AP", "030030825", "030030826"}, // below 030170010
        {"AP", "030152580", "030152581"}, // ... where 11 stays 0
        {"AP", "030180467", "030180468"}, // 030170010 to 030190229
        {"AP", "030187551", "030187550"}, // ... where 11 becomes 1
        {"AP", "030228190", "030228191"}, // from 030190230 on
        {"AM", "482199350", "482199351"},
        {"BA", "121819071", "121819072"}, // second character 2: modulus 10
        {"BA", "069378641", "069378642"}, // second character 6: modulus 11
        {"BA", "395797591", "395797592"},
        {"BA", "14323115", "14323116"}, // 8 digits, padded: second character 1
        {"BA", "79487531", "79487532"}, // 8 digits, padded: second character 7
        {"CE", "074911864", "074911865"},
        {"DF", "0725276018931", "0725276018932"},
        {"ES", "555979717", "555979718"},
        {"GO", "151471045", "151471046"},
        {"GO", "101106841", "101106840"}, // inside 101031050 to 101199979: 10 becomes 1
        {"GO", "109336330", "109336331"}, // outside: 10 becomes 0
        {"MA", "128750049", "128750040"},
        {"MT", "74395755135", "74395755136"},
        {"MT", "137353790", "137353791"}, // 9 digits, padded to 11
        {"MS", "289075114", "289075115"},
        {"MG", "062.307.904/0081", "062.307.904/0091"},
        {"MG", "6372651676100", "6372651676101"},
        {"PA", "152220291", "152220292"},
        {"PB", "167299751", "167299752"},
        {"PR", "2882001817", "2882001818"},
        {"PE", "263304310", "263304311"},
        {"PE", "18583954862053", "18583954862054"},
        {"PI", "197986820", "197986821"},
        {"RJ", "78288078", "78288079"},
        {"RN", "202902226", "202902227"},
        {"RN", "2079180584", "2079180585"},
        {"RS", "8871803343", "8871803344"},
        {"RO", "118780171", "118780172"},
        {"RO", "59898347887833", "59898347887834"},
        {"RR", "248483722", "248483723"},
        {"SC", "616751362", "616751363"},
        {"SP", "110.042.490.114", "110.042.490.115"},
        {"SP", "134125242274", "134125242275"},
        {"SP", "P-31672326.9/865", "P-31672326.0/865"},
        {"SE", "635515059", "635515050"},
        {"TO", "29097065890", "29097065891"},
        {"TO", "481131140", "481131141"},
    };
    for (const Case &c : cases) {
        const Resultado boa = Validar(c.valida, c.uf);
        EXPECT_TRUE(boa.ok) << c.uf << " " << c.valida << ": " << boa.msg;
        const Resultado ruim = Validar(c.errada, c.uf);
        EXPECT_EQ(ruim.msg, Prefixo(c.uf) + "Dígito verificador inválido.") << c.uf << " " << c.errada;
    }
}

TEST(ValidarIE, WorkedExamples) {
    // SP: the first digit's remainder 10 becomes 0; the second is 4.
    Resultado sp = Validar("110.042.490.114", "SP");
    EXPECT_TRUE(sp.ok);
    EXPECT_EQ(sp.docto, "110042490114");
    // The rule has two check digits, 0 in ninth place and 4 in twelfth; DigitoCalculado keeps the
    // one computed last.
    EXPECT_EQ(sp.digito, "4");
    sp = Validar("110.042.491.114", "SP", false, true);
    // The ninth digit is now 1. The weights 1, 3, 4, 5, 6, 7, 8 and 10 over 11004249 give 164,
    // which leaves 10 modulo 11 and so 0; the failure reports this digit and not the last one.
    EXPECT_EQ(sp.msg, Prefixo("SP") + "Dígito verificador inválido... Calculado: 0");

    // MG: 50 plus the tens 2 gives 52, so 8; then 11 - 10 = 1.
    Resultado mg = Validar("062.307.904/0081", "MG");
    EXPECT_TRUE(mg.ok);
    EXPECT_EQ(mg.digito, "1");
    mg = Validar("062.307.904/0071", "MG", false, true);
    EXPECT_EQ(mg.msg, Prefixo("MG") + "Dígito verificador inválido... Calculado: 8"); // second pass skipped
    mg = Validar("062.307.904/0080", "MG", false, true);
    // The twelfth digit 8 passes the first check, so the second runs and reports 1 for the last
    // place.
    EXPECT_EQ(mg.msg, Prefixo("MG") + "Dígito verificador inválido... Calculado: 1");
}

// Passes with an empty or unknown state, so the word is recognised before the state is looked at.
// Blanks around it, a dot and small letters do not matter.
TEST(ValidarIE, IsentoForAnyStateInAnyCase) {
    for (const char *ie : {"ISENTO", "isento", "  Isento  ", "ISENTO."}) {
        for (const char *uf : {"SP", "", "xx", "EX"}) {
            const Resultado r = Validar(ie, uf);
            EXPECT_TRUE(r.ok) << ie << "/" << uf << ": " << r.msg;
        }
    }
    EXPECT_FALSE(Validar("ISENTA", "SP").ok);
}

// The state is compared as given, so sp is refused, though the number itself is raised to
// capitals. A leading P is let through in longer SP numbers, but X there is refused, as are a
// letter further on and a single character, even a digit.
TEST(ValidarIE, MessagesBeforeTheRule) {
    struct Case {
        const char *ie, *uf, *msg;
    } cases[] = {
        {"110042490114", "", "Informe a UF no campo Complemento"},
        {"110042490114", "sp", "UF inválido: sp"},
        {"110042490114", "XX", "UF inválido: XX"},
        {"11004249011A", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"X10042490114", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"1", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"P", "SP", "Caracteres inválidos na Inscrição Estadual"},
        {"1100424901Ç4", "SP", "Caracteres inválidos na Inscrição Estadual"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Validar(c.ie, c.uf).msg, c.msg) << c.ie << "/" << c.uf;
}

// Positions count from 1 at the left: in 253909969 the second digit is 5 where AL wants 4. The
// wording says somente even when too many were typed, as with 18 against 12. A leading P passes
// the character check, so SC refuses P16751362 by its digit positions, while SP switches to a
// length of 13.
TEST(ValidarIE, LengthAndPositionMessages) {
    struct Case {
        const char *ie, *uf;
        bool ajustar;
        const char *msg; // after the prefix
    } cases[] = {
        {"12345678", "EX", false, "Tamanho inválido: Esperado 0 caracteres, mas foram digitados somente 8 caracteres."},
        {"12345678", "EX", true, "Tamanho inválido: Esperado 0 caracteres, mas foram digitados somente 8 caracteres."},
        {"623079040081", "MG", false,
         "Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 12 caracteres."},
        {"0152601815", "AC", false,
         "Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 10 caracteres."},
        {"123456789012345678", "SP", false,
         "Tamanho inválido: Esperado 12 caracteres, mas foram digitados somente 18 caracteres."},
        {"1725276018931", "DF", false, "Dígito 1 deveria ser 0 "},
        {"0925276018931", "DF", false, "Dígito 2 deveria ser 7,8 "},
        {"P16751362", "SC", false, "Dígito 1 deveria ser 0-9 "},
        {"P3167232698", "SP", false,
         "Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 11 caracteres."},
        {"018780171", "RO", false, "Dígito 1 deveria ser 1-9 "},
        {"18083954862053", "PE", false, "Dígito 3 deveria ser 1-9 "},
        {"29197065890", "TO", false, "Dígito 3 deveria ser 0,9 "},
        {"29047065890", "TO", false, "Dígito 4 deveria ser 1,2,3,9 "},
        {"253909969", "AL", false, "Dígito 2 deveria ser 4 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Validar(c.ie, c.uf, c.ajustar).msg, Prefixo(c.uf) + c.msg) << c.ie;
}

// MG reuses the twelve digits refused for their length above; AjustarTamanho makes the difference.
TEST(ValidarIE, NumbersAdjustedBeforeTheRule) {
    // MG with adjustment: one leading zero, then valid.
    Resultado r = Validar("623079040081", "MG", true);
    EXPECT_TRUE(r.ok) << r.msg;
    EXPECT_EQ(r.docto, "0623079040081");

    // MT: nine digits become eleven, adjustment or not, and stay so.
    r = Validar("137353790", "MT");
    EXPECT_TRUE(r.ok) << r.msg;
    // The flag is off here, so the two zeros come from the MT rule itself.
    EXPECT_EQ(r.docto, "00137353790");

    // BA: eight digits get a leading zero before the modulus is chosen.
    r = Validar("14323115", "BA");
    EXPECT_TRUE(r.ok) << r.msg;
    // Padding moves the digits one place, so the second character is 1 and not 4; the choice of
    // modulus depends on that order.
    EXPECT_EQ(r.docto, "014323115");

    // A longer number is cut to the rule's length when asked.
    r = Validar("2432909969", "AL", true);
    // Ten digits lose the last one and keep the first nine. The verdict is not checked here, only
    // the cut.
    EXPECT_EQ(r.docto, "243290996");

    // Without a rule there is nothing to adjust to: the number is kept.
    r = Validar("12345678", "EX", true);
    // The expected length of 0 for EX must not cut the number down to nothing.
    EXPECT_EQ(r.docto, "12345678");
}

} // namespace
