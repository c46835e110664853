// The kinds checked by their check digits. Valid numbers come from published
// examples and from an independent implementation of each published rule.
#include <gtest/gtest.h>

#include "lookups/validator.h"

namespace {

using lookups::TDfxValidador;
using lookups::TDfxValTipoDocto;
using T = TDfxValTipoDocto;

// Tables of document numbers are run through TDfxValidador, each row giving a kind, a number, the
// exact message expected and two options. Check passes every row to Mensagem, which sets up a
// fresh validator, validates and returns the message, so no row depends on the one before it.
// Tests that need the adjusted number or the computed digit call Mensagem directly with output
// pointers. Messages are compared in full, so their punctuation and spacing are part of what the
// tables fix.
struct Case {
    TDfxValTipoDocto tipo;
    const char *documento;
    const char *mensagem; // "" = valid
    // Asks for the computed digits in the message, for the kinds that support it.
    bool exibeDigito = false;
    // Lets a number of the wrong length be padded with zeros on the left or cut on the right
    // before it is judged.
    bool ajustar = false;
};

// The options and the kind must be set before Validar runs. Either output pointer may be null when
// the caller does not need that value.
std::string Mensagem(const Case &c, std::string *docto = nullptr, std::string *digito = nullptr) {
    TDfxValidador v;
    v.SetTipoDocto(c.tipo);
    v.SetExibeDigitoCorreto(c.exibeDigito);
    v.SetAjustarTamanho(c.ajustar);
    v.SetDocumento(c.documento);
    const bool ok = v.Validar();
    // Ties the two ways of reporting together: true must come with an empty message and false with
    // a non-empty one, whatever the row expects.
    EXPECT_EQ(ok, v.MsgErro().empty()) << c.documento;
    if (docto)
        *docto = v.DoctoValidado();
    if (digito)
        *digito = v.DigitoCalculado();
    return v.MsgErro();
}

void Check(const std::vector<Case> &cases) {
    for (const Case &c : cases)
        EXPECT_EQ(Mensagem(c), c.mensagem) << c.documento;
}

TEST(ValidarCPF, Table) {
    // For 123456789 the first weighted sum is 210, remainder 1, digit 0; the second is 255,
    // remainder 2, digit 9. Eleven equal digits satisfy this arithmetic, so they need a refusal of
    // their own, with its own message.
    Check({
        {T::docCPF, "123.456.789-09", ""},
        {T::docCPF, "78932879265", ""},
        {T::docCPF, "174.218.096-51", ""},
        {T::docCPF, "123.456.789-00", "CPF inválido."},
        {T::docCPF, "123.456.789-00", "CPF inválido... Dígito calculado: 09", true},
        {T::docCPF, "123.456.789-19", "CPF inválido."}, // second digit right, first wrong
        {T::docCPF, "111.111.111-11", "CPF inválido !"},
        {T::docCPF, "000.000.000-00", "CPF inválido !"},
        {T::docCPF, "1234567890", "CPF deve ter 11 dígitos. (Apenas números)"},
        {T::docCPF, "123456789012", "CPF deve ter 11 dígitos. (Apenas números)"},
        {T::docCPF, "1234567890A", "CPF deve ter 11 dígitos. (Apenas números)"},
        {T::docCPF, "1234567890¹", "CPF deve ter 11 dígitos. (Apenas números)"},
        {T::docCPF, "1234567890٩", "CPF deve ter 11 dígitos. (Apenas números)"}, // Arabic-Indic nine
        {T::docCPF, "1234567890", "", false, true},                              // 01234567890 is valid
        {T::docCPF, "1234567890900", "", false, true},                           // first 11 kept
    });
}

// A starting multiplier left on the shared calculator by its user must not
// shift the weights of any kind.
TEST(TDfxValidador, RulesIgnoreAStartingMultiplierLeftOnTheCalculator) {
    const Case cases[] = {
        {T::docCPF, "123.456.789-09", ""},  {T::docCNPJ, "11.222.333/0001-81", ""}, {T::docPIS, "32661663041", ""},
        {T::docNumCheque, "4588894", ""},   {T::docSuframa, "420780238", ""},       {T::docCNS, "130689857530004", ""},
        {T::docCNS, "702660560951367", ""},
    };
    for (const Case &c : cases) {
        // Each starting value gets a fresh validator, so an earlier validation cannot have reset
        // the calculator. The value is set before the kind and the number, as a user's leftover
        // would be.
        for (int atual : {3, 7, 10}) {
            TDfxValidador v;
            v.Modulo().SetMultiplicadorAtual(atual);
            v.SetTipoDocto(c.tipo);
            v.SetDocumento(c.documento);
            EXPECT_TRUE(v.Validar()) << c.documento << " " << atual << ": " << v.MsgErro();
        }
    }
}

TEST(ValidarCNPJ, Table) {
    // Blanks at the end are trimmed, but blanks between the digits are not treated as punctuation
    // and make the number malformed. All zeros would pass the arithmetic, so they are refused
    // separately, and that message shows no digits even when they are asked for.
    Check({
        {T::docCNPJ, "11.222.333/0001-81", ""},
        {T::docCNPJ, "79290810033940", ""},
        {T::docCNPJ, "11.222.333/0001-82", "CNPJ inválido."},
        {T::docCNPJ, "11.222.333/0001-91", "CNPJ inválido... Digito calculado: 81", true},
        {T::docCNPJ, "00.000.000/0000-00", "CNPJ inválido."},
        {T::docCNPJ, "1122233300018", "CNPJ deve ter 14 dígitos. (Apenas números)"},
        {T::docCNPJ, "11222333000181 ", ""},
        {T::docCNPJ, "11 222 333 0001 81", "CNPJ deve ter 14 dígitos. (Apenas números)"},
        {T::docCNPJ, "11222333A00181", "CNPJ deve ter 14 dígitos. (Apenas números)"},
        {T::docCNPJ, "00000000000000", "CNPJ inválido.", true},
    });
}

TEST(ValidarCNPJ, AdjustedLengths) {
    std::string docto;
    // Without punctuation this has ten digits, so four zeros go in front; the padded number then
    // passes the ordinary digit check.
    Case curto{T::docCNPJ, "398.259.79-88", "", false, true};
    EXPECT_EQ(Mensagem(curto, &docto), "");
    EXPECT_EQ(docto, "00003982597988");
    // Fifteen digits are cut to the first fourteen, which drops the final 9 and leaves a valid
    // number.
    Case longo{T::docCNPJ, "11.222.333/0001-819", "", false, true};
    EXPECT_EQ(Mensagem(longo, &docto), "");
    EXPECT_EQ(docto, "11222333000181");
}

// The CAEPF digits are the CNPJ-style pair plus 12, modulo 100.
TEST(ValidarCAEPF, Table) {
    std::string digito;
    Check({
        {T::docCAEPF, "075.793.834/001-80", ""},
        {T::docCAEPF, "70174681400116", ""},
        {T::docCAEPF, "538.401.916/001-10", ""},
        {T::docCAEPF, "007.728.378/001-10", ""}, // pair 98 + 12 wraps to 10
        // The plain CNPJ digits of the same numbers are refused.
        {T::docCAEPF, "07579383400168", "CAEPF inválido."},
        {T::docCAEPF, "00772837800198", "CAEPF inválido... Digito calculado: 10", true},
        {T::docCAEPF, "00000000000000", "CAEPF inválido."},
        {T::docCAEPF, "0757938340018", "CAEPF deve ter 14 dígitos. (Apenas números)"},
        {T::docCAEPF, "0757938340018X", "CAEPF deve ter 14 dígitos. (Apenas números)"},
    });
    // The plain pair for this number is 04, and 04 + 12 gives 16. The document ends in 10 and is
    // refused, but the computed digits can still be read; its expected message is not compared
    // here.
    Case c{T::docCAEPF, "70174681400110", ""};
    Mensagem(c, nullptr, &digito);
    EXPECT_EQ(digito, "16");
}

TEST(ValidarPIS, Table) {
    // For 3266166304 the weighted sum is 208, which leaves 10 modulo 11, and 11 - 10 gives the
    // digit 1.
    Check({
        {T::docPIS, "326.61663.04-1", ""},
        {T::docPIS, "94032699105", ""},
        {T::docPIS, "32661663042", "PIS inválido."},
        {T::docPIS, "32661663042", "PIS inválido... Dígito calculado: 1", true},
        {T::docPIS, "3266166304", "PIS deve ter 11 dígitos. (Apenas números)"},
        {T::docPIS, "3266166304X", "PIS deve ter 11 dígitos. (Apenas números)"},
    });
}

TEST(ValidarCheque, Table) {
    // The last digit checks those before it, with weights rising from 2 at the right: 458889 sums
    // to 172, remainder 7, digit 4. A lone "5" has nothing before it, so its digit should be 0 and
    // it is refused.
    Check({
        {T::docNumCheque, "458889-4", ""},
        {T::docNumCheque, "2631662770", ""},
        {T::docNumCheque, "0", ""}, // the digit of nothing is 0
        {T::docNumCheque, "5", "Número de Cheque inválido."},
        {T::docNumCheque, "4588895", "Número de Cheque inválido... Dígito correto: 4", true},
        {T::docNumCheque, "45888A4", "Digite apenas os números do Cheque"},
    });
}

TEST(ValidarSuframa, Table) {
    // Extra digits after the ninth are ignored, but extra letters are not: the text must be
    // numeric throughout before its first nine digits are judged. For 42078023 the sum is 146,
    // remainder 3, digit 8.
    Check({
        {T::docSuframa, "42.0780.238", ""},
        {T::docSuframa, "4207802389", ""}, // judged on its first nine
        {T::docSuframa, "420780237", "Número SUFRAMA inválido."},
        {T::docSuframa, "420780237", "Número SUFRAMA inválido. Dígito calculado: 8", true},
        {T::docSuframa, "42078023", "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)"},
        {T::docSuframa, "420780238AB", "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)"},
    });
}

TEST(ValidarRenavam, Table) {
    // The padded case depends on its leading zero: 1718513370 has ten digits and is accepted only
    // once it becomes 01718513370, whose sum of 199 gives 1990 modulo 11 = 10.
    Check({
        {T::docRenavam, "23740954619", ""},
        {T::docRenavam, "01718513370", ""}, // (sum x 10) mod 11 is 10: the digit is 0
        {T::docRenavam, "1718513370", "", false, true},
        {T::docRenavam, "01718513371", "RENAVAM inválido... Dígito calculado: 0", true},
        {T::docRenavam, "23740954618", "RENAVAM inválido."},
        {T::docRenavam, "2374095461", "RENAVAM deve ter 11 dígitos. (Apenas números)"},
        {T::docRenavam, "2374095461O", "RENAVAM deve ter 11 dígitos. (Apenas números)"},
    });
}

// Public test card numbers of 13, 15, 16 and 19 digits.
TEST(ValidarCartaoCredito, WeightsCountFromTheCheckDigit) {
    // The lengths are mixed because doubling has to start next to the check digit; counted from
    // the left, odd and even lengths would double different digits. For 4222222222222 the doubled
    // digits give 24 and the others 14, so 38 needs a 2. Hyphens are removed, blanks are not.
    Check({
        {T::docCartaoCredito, "4222222222222", ""},
        {T::docCartaoCredito, "378282246310005", ""},
        {T::docCartaoCredito, "3714-4963-5398-431", ""},
        {T::docCartaoCredito, "4111111111111111", ""},
        {T::docCartaoCredito, "5555555555554444", ""},
        {T::docCartaoCredito, "6011111111111117", ""},
        {T::docCartaoCredito, "6011000990139424", ""},
        {T::docCartaoCredito, "4000000000000000006", ""},
        {T::docCartaoCredito, "0", ""},
        {T::docCartaoCredito, "4222222222223", "Numero do Cartão Inválido."},
        {T::docCartaoCredito, "378282246310004", "Numero do Cartão Inválido... Dígito calculado: 5", true},
        {T::docCartaoCredito, "4111 1111 1111 1111", "Cartão deve ter apenas Números"},
    });
}

TEST(ValidarCNS, Table) {
    // Two rules apply by first digit. Numbers starting with 1 or 2 are rebuilt from their first
    // eleven digits: 15259533312 sums to 408, remainder 1, so 2 is added and 410 gives the digit 8
    // after "001". Those starting with 7, 8 or 9 need a weighted sum divisible by 11, such as 473
    // for 702660560951367. Other first digits are refused, including the 0 that padding puts in
    // front.
    Check({
        {T::docCNS, "130689857530004", ""},
        {T::docCNS, "211336148540008", ""},
        {T::docCNS, "152595333120018", ""}, // remainder 1: "001" and the corrected digit
        {T::docCNS, "152595333120008", "O número do Cartão Nacional do SUS informado é inválido!"},
        {T::docCNS, "130689857530104", "O número do Cartão Nacional do SUS informado é inválido!"},
        {T::docCNS, "702660560951367", ""},
        {T::docCNS, "808294061984815", ""},
        {T::docCNS, "939397983724624", ""},
        {T::docCNS, "939397983724625", "O número do Cartão Nacional do SUS informado é inválido!"},
        {T::docCNS, "330689857530004", "O número do Cartão Nacional do SUS informado é inválido!"},
        {T::docCNS, "030689857530004", "O número do Cartão Nacional do SUS informado é inválido!"},
        {T::docCNS, "13068985753000", "O número do Cartão Nacional do SUS deve ter 15 dígitos"},
        {T::docCNS, "30689857530004", "O número do Cartão Nacional do SUS informado é inválido!", false, true},
        {T::docCNS, "1306898575300041", "O número do Cartão Nacional do SUS deve ter 15 dígitos"},
        {T::docCNS, "13068985753000A", "O número do Cartão Nacional do SUS deve ter 15 dígitos"},
        // A letter where the valid provisional number has a 0 would weigh the same.
        {T::docCNS, "70266O560951367", "O número do Cartão Nacional do SUS deve ter 15 dígitos"},
    });
}

TEST(ValidarCNH, Table) {
    // For 631730868 the first sum is 186, remainder 10, so the digit is 0 and 2 is taken from the
    // second: 234 leaves 3, giving 1. Equal digits such as eleven nines satisfy the arithmetic and
    // are refused by a separate rule. Neither option has an effect on this kind: the message shows
    // no digits and a short number is not padded.
    Check({
        {T::docCNH, "88747658139", ""},
        {T::docCNH, "63173086801", ""}, // first digit 10: 0, and the second corrected by -2
        {T::docCNH, "63173086802", "C.N.H. Inválida !!"},
        {T::docCNH, "88747658149", "C.N.H. Inválida !!"},
        {T::docCNH, "88747658149", "C.N.H. Inválida !!", true},
        {T::docCNH, "00000000000", "C.N.H. não deve conter números repetidos !"},
        {T::docCNH, "99999999999", "C.N.H. não deve conter números repetidos !"},
        {T::docCNH, "8874765813", "C.N.H. deve ter 11 dígitos. (Apenas números)"},
        {T::docCNH, "8874765813", "C.N.H. deve ter 11 dígitos. (Apenas números)", false, true},
        {T::docCNH, "8874765813X", "C.N.H. deve ter 11 dígitos. (Apenas números)"},
    });
}

} // namespace
