// Rules of the kinds whose validity rests on check digits.
#include <cstdint>
#include <string>

#include "lookups/latin_text.h"
#include "lookups/validator.h"

namespace lookups {

namespace {

// Eleven times the same digit; `docto` holds digits only.
bool DigitoRepetido(std::string_view docto) {
    // The length test comes first, so docto[0] is never read on empty text.
    return docto.size() == 11 && docto.find_first_not_of(docto[0]) == std::string_view::npos;
}

// Also true for empty text; the callers have already required 14 digits.
bool SoZeros(std::string_view docto) {
    return docto.find_first_not_of('0') == std::string_view::npos;
}

// Whether the number ends with the two check digits.
bool TerminaCom(std::string_view docto, std::string_view digitos) {
    // The size tests run before the indexing, because size() - 2 would wrap round on a shorter
    // text.
    return docto.size() >= 2 && digitos.size() == 2 && docto[docto.size() - 2] == digitos[0] &&
           docto.back() == digitos[1];
}

// The calculator's modulus-11 digit of `docto` followed by `digito`, as one
// character (modulus 11 leaves 0 to 9); the calculator keeps that number and
// its sums. The first digit needs no calculator: the second one overwrites
// whatever the first would leave in it.
char DigitoSeguinte(TDfxCalcDigito &modulo, std::string_view docto, char digito) {
    // Room for 15 characters and the added digit; anything longer would be cut by copy. The
    // callers pass 9 or 12 characters.
    char texto[16];
    const std::size_t tamanho = docto.copy(texto, sizeof texto - 1);
    texto[tamanho] = digito;
    // The calculator copies the view into its own string, so the local buffer may go out of scope
    // afterwards.
    modulo.SetDocumento(std::string_view(texto, tamanho + 1));
    modulo.Calcular();
    return static_cast<char>('0' + modulo.DigitoFinal());
}

// Meaningful for '0' to '9' only, so callers run OnlyDigits first.
int Digito(char c) {
    return c - '0';
}

} // namespace

void TDfxValidador::ValidarCPF() {
    AjustarDocto(11);
    if (fsDocto.size() != 11 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "CPF deve ter 11 dígitos. (Apenas números)";
        return;
    }
    // Such numbers satisfy both check digits and need their own refusal: nine ones weigh 54,
    // remainder 10, digit 1; ten ones weigh 65, again remainder 10, digit 1.
    if (DigitoRepetido(fsDocto)) {
        fsMsgErro = "CPF inválido !";
        return;
    }

    // A starting multiplier left by an earlier use would shift the weights.
    fsModulo->SetMultiplicadorInicial(2);
    // The second sum covers ten digits, so weights 2 to 11 are each used once; a cycle ending at 9
    // would restart and give other digits.
    fsModulo->SetMultiplicadorFinal(11);
    fsModulo->SetMultiplicadorAtual(0);
    fsModulo->SetFormulaDigito(TDfxCalcDigFormula::frModulo11);
    const std::string_view base = std::string_view(fsDocto).substr(0, 9);
    // For base 111444777 the first sum is 162, remainder 8, digit 3. With that 3 appended the sum
    // is 204, remainder 6, digit 5, so the number must end in 35.
    const char d1 = DigitoModulo11(base, 2, 11)[0];
    const char d2 = DigitoSeguinte(*fsModulo, base, d1);
    fsDigitoCalculado.assign({d1, d2});

    if (!TerminaCom(fsDocto, fsDigitoCalculado))
        MensagemDigito("CPF inválido.", ".. Dígito calculado: ");
}

namespace {

// The two CNPJ-style digits of the first 12 characters of `docto`.
std::string DigitosCNPJ(TDfxCalcDigito &modulo, const std::string &docto) {
    // The calculator is shared by the validation methods and keeps its last settings, such as the
    // CPF range up to 11, so it is reset to 2 to 9 here.
    modulo.CalculoPadrao();
    const std::string_view base = std::string_view(docto).substr(0, 12);
    // For 112223330001 the first sum is 102, remainder 3, digit 8; with the 8 appended it is 120,
    // remainder 10, digit 1, giving "81".
    const char d1 = DigitoModulo11(base, 2, 9)[0];
    return {d1, DigitoSeguinte(modulo, base, d1)};
}

} // namespace

void TDfxValidador::ValidarCNPJ() {
    AjustarDocto(14);
    if (fsDocto.size() != 14 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "CNPJ deve ter 14 dígitos. (Apenas números)";
        return;
    }
    // All zeros give a sum of 0 and the digits 00, which would match the number's own ending.
    if (SoZeros(fsDocto)) {
        fsMsgErro = "CNPJ inválido.";
        return;
    }
    fsDigitoCalculado = DigitosCNPJ(*fsModulo, fsDocto);
    if (!TerminaCom(fsDocto, fsDigitoCalculado))
        MensagemDigito("CNPJ inválido.", ".. Digito calculado: ");
}

void TDfxValidador::ValidarCAEPF() {
    AjustarDocto(14);
    if (fsDocto.size() != 14 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "CAEPF deve ter 14 dígitos. (Apenas números)";
        return;
    }
    if (SoZeros(fsDocto)) {
        fsMsgErro = "CAEPF inválido.";
        return;
    }
    // The CAEPF digits are the CNPJ-style pair, read as a number, plus 12
    // (modulo 100), which keeps a CAEPF from passing as a CNPJ.
    const std::string cnpj = DigitosCNPJ(*fsModulo, fsDocto);
    const int caepf = (std::stoi(cnpj) + 12) % 100;
    // Built digit by digit to keep a leading zero: a pair of 95 becomes 107, then 7, and must read
    // "07".
    fsDigitoCalculado = std::string(1, static_cast<char>('0' + caepf / 10)) + static_cast<char>('0' + caepf % 10);
    if (fsDocto.substr(12, 2) != fsDigitoCalculado)
        MensagemDigito("CAEPF inválido.", ".. Digito calculado: ");
}

void TDfxValidador::ValidarPIS() {
    AjustarDocto(11);
    if (fsDocto.size() != 11 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "PIS deve ter 11 dígitos. (Apenas números)";
        return;
    }
    fsModulo->CalculoPadrao();
    // Set after CalculoPadrao, which would put the formula back to frModulo11. This formula also
    // divides by 11: 1234567890 sums to 231, remainder 0, digit 0.
    fsModulo->SetFormulaDigito(TDfxCalcDigFormula::frModulo10PIS);
    fsModulo->SetDocumento(fsDocto.substr(0, 10));
    fsModulo->Calcular();
    fsDigitoCalculado = std::to_string(fsModulo->DigitoFinal());
    if (fsDocto.substr(10, 1) != fsDigitoCalculado)
        MensagemDigito("PIS inválido.", ".. Dígito calculado: ");
}

void TDfxValidador::ValidarCheque() {
    if (!OnlyDigits(fsDocto)) {
        fsMsgErro = "Digite apenas os números do Cheque";
        return;
    }
    fsModulo->CalculoPadrao();
    // The last digit is the check digit and all before it are weighed, with no fixed length. For
    // 12343, 1234 sums to 30, remainder 8, digit 3.
    fsModulo->SetDocumento(fsDocto.substr(0, fsDocto.size() - 1));
    fsModulo->Calcular();
    fsDigitoCalculado = std::to_string(fsModulo->DigitoFinal());
    if (fsDocto.substr(fsDocto.size() - 1) != fsDigitoCalculado)
        MensagemDigito("Número de Cheque inválido.", ".. Dígito correto: ");
}

void TDfxValidador::ValidarSuframa() {
    if (fsDocto.size() < 9 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)";
        return;
    }
    fsModulo->CalculoPadrao();
    // The ninth digit checks the first eight; digits after it take no part in the comparison.
    fsModulo->SetDocumento(fsDocto.substr(0, 8));
    fsModulo->Calcular();
    fsDigitoCalculado = std::to_string(fsModulo->DigitoFinal());
    if (fsDocto.substr(8, 1) != fsDigitoCalculado)
        MensagemDigito("Número SUFRAMA inválido.", " Dígito calculado: ");
}

void TDfxValidador::ValidarRenavam() {
    AjustarDocto(11);
    if (fsDocto.size() != 11 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "RENAVAM deve ter 11 dígitos. (Apenas números)";
        return;
    }
    // Weights from left to right, the same as a 2 to 9 cycle counted from the right. The eleventh
    // digit is the check digit and has no weight.
    static constexpr std::string_view pesos = "3298765432";
    int soma = 0;
    for (std::size_t i = 0; i < pesos.size(); ++i)
        soma += Digito(fsDocto[i]) * Digito(pesos[i]);
    // Multiplying by 10 modulo 11 gives 11 minus the remainder directly: a sum of 24 gives 240 %
    // 11 = 9, as does 11 - 2. A remainder of 1 gives 10, which is no single digit and becomes 0.
    int digito = (soma * 10) % 11;
    if (digito == 10)
        digito = 0;
    fsDigitoCalculado = std::to_string(digito);
    if (fsDocto.substr(10, 1) != fsDigitoCalculado)
        MensagemDigito("RENAVAM inválido.", ".. Dígito calculado: ");
}

void TDfxValidador::ValidarCartaoCredito() {
    if (!OnlyDigits(fsDocto)) {
        fsMsgErro = "Cartão deve ter apenas Números";
        return;
    }
    // Weights count from the check digit leftwards (2 next to it, then 1,
    // 2, ...), so that cards of odd length validate too.
    std::int64_t soma = 0;
    int peso = 2;
    // The decrement happens in the condition, so the first digit weighed is the one left of the
    // check digit.
    for (std::size_t i = fsDocto.size() - 1; i-- > 0;) {
        const int produto = Digito(fsDocto[i]) * peso;
        // A product is at most 18, so adding its tens and units covers every case: 9 * 2 counts as
        // 1 + 8 = 9.
        soma += produto / 10 + produto % 10;
        peso = peso == 2 ? 1 : 2;
    }
    // The outer modulo turns 10 into 0 when the sum is already a multiple of 10.
    fsDigitoCalculado = std::to_string((10 - soma % 10) % 10);
    if (fsDocto.substr(fsDocto.size() - 1) != fsDigitoCalculado)
        MensagemDigito("Numero do Cartão Inválido.", ".. Dígito calculado: ");
}

void TDfxValidador::ValidarCNS() {
    AjustarDocto(15);
    // The published check weighs digits only; a letter is no digit to weigh.
    if (fsDocto.size() != 15 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "O número do Cartão Nacional do SUS deve ter 15 dígitos";
        return;
    }
    // The first digit selects the rule: 1 and 2 have the last four digits rebuilt from the first
    // eleven, while 7, 8 and 9 only need a divisible weighted sum.
    switch (fsDocto[0]) {
    case '1':
    case '2':
        ValidarCNSDefinitivo();
        break;
    case '7':
    case '8':
    case '9':
        ValidarCNSProvisorio();
        break;
    default:
        fsMsgErro = "O número do Cartão Nacional do SUS informado é inválido!";
        break;
    }
}

void TDfxValidador::ValidarCNSDefinitivo() {
    const std::string base = fsDocto.substr(0, 11);
    // Eleven digits take weights 5 to 15 from the right, leaving 4 to 1 for the four digits
    // appended below.
    fsModulo->SetMultiplicadorInicial(5);
    fsModulo->SetMultiplicadorFinal(15);
    fsModulo->SetMultiplicadorAtual(0);
    fsModulo->SetFormulaDigito(TDfxCalcDigFormula::frModulo11);
    fsModulo->SetDocumento(base);
    fsModulo->Calcular();
    const std::int64_t soma = fsModulo->SomaDigitos();
    const int resto = static_cast<int>(soma % 11);

    std::string esperado;
    // A remainder of 1 would need the digit 10. The suffix then starts with 001, whose 1 has
    // weight 2 and raises the sum by 2; the remainder becomes 3 and the last digit 8.
    if (11 - resto == 10) {
        esperado = base + "001" + std::to_string(11 - ((soma + 2) % 11));
    } else {
        // A remainder of 0 is handled apart, since 11 - 0 would append two characters.
        esperado = base + "000" + std::to_string(resto == 0 ? 0 : 11 - resto);
    }
    if (fsDocto != esperado)
        fsMsgErro = "O número do Cartão Nacional do SUS informado é inválido!";
}

void TDfxValidador::ValidarCNSProvisorio() {
    // Weight 1 falls on the last digit and 15 on the first, and the total must divide by 11:
    // 700000000000005 gives 105 + 5 = 110 and passes.
    fsModulo->SetMultiplicadorInicial(1);
    fsModulo->SetMultiplicadorFinal(15);
    fsModulo->SetMultiplicadorAtual(0);
    fsModulo->SetFormulaDigito(TDfxCalcDigFormula::frModulo11);
    fsModulo->SetDocumento(fsDocto);
    fsModulo->Calcular();
    if (fsModulo->SomaDigitos() % 11 != 0)
        fsMsgErro = "O número do Cartão Nacional do SUS informado é inválido!";
}

void TDfxValidador::ValidarCNH() {
    if (fsDocto.size() != 11 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "C.N.H. deve ter 11 dígitos. (Apenas números)";
        return;
    }
    // Nine equal digits weigh 45 times the digit in both sums, which leaves that digit as
    // remainder, so these numbers would pass the check below.
    if (DigitoRepetido(fsDocto)) {
        fsMsgErro = "C.N.H. não deve conter números repetidos !";
        return;
    }
    int s1 = 0, s2 = 0;
    for (int i = 0; i < 9; ++i) {
        s1 += Digito(fsDocto[i]) * (9 - i);
        s2 += Digito(fsDocto[i]) * (i + 1);
    }
    int d1 = s1 % 11;
    // Must be read before d1 is set to 0, because a first remainder of 10 also lowers the second
    // digit by 2. For 100000001 both sums are 10, so the digits are 0 and 8.
    const int correcao = d1 == 10 ? -2 : 0;
    if (d1 > 9)
        d1 = 0;
    int d2 = s2 % 11 + correcao;
    // The correction can go below zero: a remainder of 1 becomes -1, then 10, and the next test
    // makes it 0. The two tests must stay in this order.
    if (d2 < 0)
        d2 += 11;
    if (d2 > 9)
        d2 = 0;
    if (Digito(fsDocto[9]) != d1 || Digito(fsDocto[10]) != d2)
        fsMsgErro = "C.N.H. Inválida !!";
}

} // namespace lookups
