#include "lookups/check_digit.h"

#include <algorithm>

namespace lookups {

void TDfxCalcDigito::CalculoPadrao() {
    fsMultIni = 2;
    fsMultFim = 9;
    fsMultAtu = 0;
    fsFormulaDigito = TDfxCalcDigFormula::frModulo11;
}

namespace {

// The sum of the first two digits of `product` (above 9). Kept out of line
// so that the summing loops stay small.
[[gnu::noinline]] std::int64_t DoisPrimeirosAlgarismos(std::int64_t product) {
    const std::string text = std::to_string(product);
    return (text[0] - '0') + (text[1] - '0');
}

// The weighted sum of `docto` from its rightmost character leftwards, the
// multiplier starting at `m` and cycling from `ini` to `fim`: between two
// restarts it only counts up or down. Products are reduced to the sum of
// their first two digits when SomaAlgarismos (a compile-time choice, which
// keeps that test out of the usual loop).
template <bool SomaAlgarismos> std::int64_t Somar(std::string_view docto, std::int64_t m, int ini, int fim) {
    const bool descending = fim < ini;
    const std::int64_t step = descending ? -1 : 1;
    std::int64_t soma = 0;
    const char *p = docto.data() + docto.size();
    std::int64_t left = static_cast<std::int64_t>(docto.size());
    while (left > 0) {
        // m starts within the cycle, so it restarts right after being `fim`.
        const std::int64_t run = std::min(left, (descending ? m - fim : fim - m) + 1);
        const char *stop = p - run;
        for (std::int64_t weight = m; p != stop; weight += step) {
            // Anything but a digit weighs nothing, yet still takes its multiplier.
            const unsigned digit = static_cast<unsigned char>(*--p) - unsigned{'0'};
            std::int64_t product = weight * (digit < 10 ? digit : 0);
            if constexpr (SomaAlgarismos) {
                if (product > 9)
                    product = DoisPrimeirosAlgarismos(product);
            }
            soma += product;
        }
        left -= run;
        m = m + step * (run - 1) == fim ? ini : m + step * run;
    }
    return soma;
}

// The first multiplier: the starting one when it lies inside the ascending
// range, else the initial one. Stepped in 64 bits: a cycle ending at the
// largest integer still wraps.
std::int64_t PrimeiroMultiplicador(int ini, int fim, int atual) {
    return atual >= ini && atual <= fim ? atual : ini;
}

int DigitoDoModulo11(int modulo) {
    return modulo > 1 ? 11 - modulo : 0;
}

} // namespace

void TDfxCalcDigito::Calcular() {
    fsDigitoFinal = 0;
    fsModuloFinal = 0;

    const std::int64_t m = PrimeiroMultiplicador(fsMultIni, fsMultFim, fsMultAtu);
    fsSomaDigitos = fsFormulaDigito == TDfxCalcDigFormula::frModulo10 ? Somar<true>(fsDocto, m, fsMultIni, fsMultFim)
                                                                      : Somar<false>(fsDocto, m, fsMultIni, fsMultFim);

    switch (fsFormulaDigito) {
    case TDfxCalcDigFormula::frModulo11:
        fsModuloFinal = static_cast<int>(fsSomaDigitos % 11);
        fsDigitoFinal = DigitoDoModulo11(fsModuloFinal);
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
    // What a calculator with these multipliers and no starting one gives,
    // without copying the text into one.
    const std::int64_t soma =
        Somar<false>(texto, PrimeiroMultiplicador(multInicial, multFinal, 0), multInicial, multFinal);
    return std::to_string(DigitoDoModulo11(static_cast<int>(soma % 11)));
}

} // namespace lookups
