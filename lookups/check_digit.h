// Weighted-sum check digits: the multipliers run through a cycle (ascending
// or descending) from the rightmost character leftwards, and the sum is
// reduced by modulus 11 or modulus 10.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lookups {

enum class TDfxCalcDigFormula { frModulo11 = 0, frModulo10PIS = 1, frModulo10 = 2 };

class TDfxCalcDigito {
public:
    TDfxCalcDigito() = default;

    const std::string &Documento() const { return fsDocto; }
    void SetDocumento(std::string_view value) { fsDocto = value; }

    // Multiplier of the rightmost character, and where the cycle restarts.
    int MultiplicadorInicial() const { return fsMultIni; }
    void SetMultiplicadorInicial(int value) { fsMultIni = value; }
    int MultiplicadorFinal() const { return fsMultFim; }
    void SetMultiplicadorFinal(int value) { fsMultFim = value; }
    // Starting multiplier, used only when it lies inside the ascending range.
    int MultiplicadorAtual() const { return fsMultAtu; }
    void SetMultiplicadorAtual(int value) { fsMultAtu = value; }
    TDfxCalcDigFormula FormulaDigito() const { return fsFormulaDigito; }
    void SetFormulaDigito(TDfxCalcDigFormula value) { fsFormulaDigito = value; }

    int DigitoFinal() const { return fsDigitoFinal; }
    int ModuloFinal() const { return fsModuloFinal; }
    // 64 bits wide, so that no text or multiplier range a caller sets can
    // overflow the sum.
    std::int64_t SomaDigitos() const { return fsSomaDigitos; }

    // Multipliers 2 to 9, no starting multiplier, modulus 11.
    void CalculoPadrao();
    void Calcular();

private:
    std::string fsDocto;
    int fsMultIni = 2;
    int fsMultFim = 9;
    int fsMultAtu = 0;
    TDfxCalcDigFormula fsFormulaDigito = TDfxCalcDigFormula::frModulo11;
    int fsDigitoFinal = 0;
    int fsModuloFinal = 0;
    std::int64_t fsSomaDigitos = 0;
};

// The modulus-11 digit of `texto` with multipliers `multInicial` to
// `multFinal`, as decimal text.
std::string DigitoModulo11(std::string_view texto, int multInicial, int multFinal);

} // namespace lookups
