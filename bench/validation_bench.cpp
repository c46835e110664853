// CPF and CNPJ validation by the validator component, reused as a form reuses
// it, against a plain loop that strips the punctuation and checks the two
// digits. ChecarCPF and ChecarCNPJ build a validator per call and are shown
// against the same loop.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lookups/validator.h"
#include "side_by_side.h"

namespace {

using lookups::TDfxValidador;
using lookups::TDfxValTipoDocto;

// The modulus-11 digit of `digits` under weights counted down from `first`
// (CPF) or cycling 2..9 from the right (CNPJ).
int Mod11(const int *digits, int count, bool cnpj) {
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        const int weight = cnpj ? 2 + (count - 1 - i) % 8 : count + 1 - i;
        sum += digits[i] * weight;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

// The peer: digits out of the formatted text, then both check digits.
bool PlainCheck(std::string_view text, int length, bool cnpj) {
    int digits[14];
    int count = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (count == length)
                return false;
            digits[count++] = c - '0';
        }
    }
    if (count != length)
        return false;
    return Mod11(digits, length - 2, cnpj) == digits[length - 2] &&
           Mod11(digits, length - 1, cnpj) == digits[length - 1];
}

// Valid numbers with their usual punctuation, from a fixed seed.
std::vector<std::string> Numbers(bool cnpj) {
    const int length = cnpj ? 14 : 11;
    std::vector<std::string> numbers;
    std::uint32_t seed = 12345;
    for (int n = 0; n < 64; ++n) {
        int digits[14];
        for (int i = 0; i < length - 2; ++i) {
            seed = seed * 1103515245u + 12345u;
            digits[i] = static_cast<int>(seed >> 16) % 10;
        }
        digits[length - 2] = Mod11(digits, length - 2, cnpj);
        digits[length - 1] = Mod11(digits, length - 1, cnpj);
        std::string text;
        for (int i = 0; i < length; ++i) {
            if (cnpj ? (i == 2 || i == 5) : (i == 3 || i == 6))
                text += '.';
            if (cnpj && i == 8)
                text += '/';
            if (i == length - 2)
                text += '-';
            text += static_cast<char>('0' + digits[i]);
        }
        numbers.push_back(text);
    }
    return numbers;
}

void Component(benchmark::State &state, bool cnpj) {
    const std::vector<std::string> numbers = Numbers(cnpj);
    TDfxValidador validador;
    validador.SetTipoDocto(cnpj ? TDfxValTipoDocto::docCNPJ : TDfxValTipoDocto::docCPF);
    std::size_t i = 0;
    for (auto _ : state) {
        validador.SetDocumento(numbers[i++ % numbers.size()]);
        if (!validador.Validar())
            state.SkipWithError("a valid number was refused");
    }
}

void FreeFunction(benchmark::State &state, bool cnpj) {
    const std::vector<std::string> numbers = Numbers(cnpj);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string &number = numbers[i++ % numbers.size()];
        if (!(cnpj ? lookups::ChecarCNPJ(number) : lookups::ChecarCPF(number)).empty())
            state.SkipWithError("a valid number was refused");
    }
}

void Plain(benchmark::State &state, bool cnpj) {
    const std::vector<std::string> numbers = Numbers(cnpj);
    std::size_t i = 0;
    for (auto _ : state) {
        bool valid = PlainCheck(numbers[i++ % numbers.size()], cnpj ? 14 : 11, cnpj);
        benchmark::DoNotOptimize(valid);
        if (!valid)
            state.SkipWithError("the plain loop refused a valid number");
    }
}

const bool registered = [] {
    for (bool cnpj : {false, true}) {
        const std::string kind = cnpj ? "CNPJ" : "CPF";
        bench::SideBySide("Validation/" + kind + " component", [=](benchmark::State &s) { Component(s, cnpj); },
                          {{"plain loop", [=](benchmark::State &s) { Plain(s, cnpj); }, 3.0}});
        bench::SideBySide("Validation/Checar" + kind, [=](benchmark::State &s) { FreeFunction(s, cnpj); },
                          {{"plain loop", [=](benchmark::State &s) { Plain(s, cnpj); }}});
    }
    return true;
}();

} // namespace
