#include "lookups/check_digit.h"

namespace lookups {

void TDfxCalcDigito::CalculoPadrao() {
    fsMultIni = 2;
    fsMultFim = 9;
    fsMultAtu = 0;
    fsFormulaDigito = TDfxCalcDigFormula::frModulo11;
}

void TDfxCalcDigito::Calcular() {
    fsSomaDigitos = 0;
    fsDigitoFinal = 0;
    fsModuloFinal = 0;

    // Stepped in 64 bits: a cycle ending at the largest integer still wraps.
    std::int64_t m = fsMultIni;
    if (fsMultAtu >= fsMultIni && fsMultAtu <= fsMultFim)
        m = fsMultAtu;
    const bool descending = fsMultFim < fsMultIni;

    for (auto it = fsDocto.rbegin(); it != fsDocto.rend(); ++it) {
        // Anything but a digit weighs nothing, yet still takes its multiplier.
        const int value = (*it >= '0' && *it <= '9') ? *it - '0' : 0;
        std::int64_t product = m * value;
        if (fsFormulaDigito == TDfxCalcDigFormula::frModulo10 && product > 9) {
            const std::string text = std::to_string(product);
            product = (text[0] - '0') + (text[1] - '0');
        }
        fsSomaDigitos += product;

        if (descending) {
            if (--m < fsMultFim)
                m = fsMultIni;
        } else {
            if (++m > fsMultFim)
                m = fsMultIni;
        }
    }

    switch (fsFormulaDigito) {
    case TDfxCalcDigFormula::frModulo11:
        fsModuloFinal = static_cast<int>(fsSomaDigitos % 11);
        fsDigitoFinal = fsModuloFinal > 1 ? 11 - fsModuloFinal : 0;
        break;
    case TDfxCalcDigFormula::frModulo10PIS:
        fsModuloFinal = static_cast<int>(fsSomaDigitos % 11);
        fsDigitoFinal = fsModuloFinal < 2 ? 0 : 11 - fsModuloFinal;
        break;
    case TDfxCalcDigFormula::frModulo10:
        fsModuloFinal = static_cast<int>(fsSomaDigitos % 10);
        fsDigitoFinal = fsModuloFinal == 0 ? 0 : 10 - fsModuloFinal;
        break;
    }
}

std::string DigitoModulo11(std::string_view texto, int multInicial, int multFinal) {
    TDfxCalcDigito calc;
    calc.SetDocumento(texto);
    calc.SetMultiplicadorInicial(multInicial);
    calc.SetMultiplicadorFinal(multFinal);
    calc.SetFormulaDigito(TDfxCalcDigFormula::frModulo11);
    calc.Calcular();
    return std::to_string(calc.DigitoFinal());
}

} // namespace lookups
