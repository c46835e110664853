#include "lookups/check_digit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using lookups::TDfxCalcDigFormula;
using lookups::TDfxCalcDigito;

TDfxCalcDigito Calculated(const char *docto, int first, int last, TDfxCalcDigFormula formula, int current = 0) {
    TDfxCalcDigito calc;
    calc.SetDocumento(docto);
    calc.SetMultiplicadorInicial(first);
    calc.SetMultiplicadorFinal(last);
    calc.SetMultiplicadorAtual(current);
    calc.SetFormulaDigito(formula);
    calc.Calcular();
    return calc;
}

TEST(TDfxCalcDigito, StartsWithStandardSetUp) {
    TDfxCalcDigito calc;
    EXPECT_EQ(calc.MultiplicadorInicial(), 2);
    EXPECT_EQ(calc.MultiplicadorFinal(), 9);
    EXPECT_EQ(calc.MultiplicadorAtual(), 0);
    EXPECT_EQ(calc.FormulaDigito(), TDfxCalcDigFormula::frModulo11);
    calc.SetMultiplicadorInicial(5);
    calc.SetMultiplicadorFinal(15);
    calc.SetMultiplicadorAtual(7);
    calc.SetFormulaDigito(TDfxCalcDigFormula::frModulo10);
    calc.SetDocumento("123");
    calc.CalculoPadrao();
    EXPECT_EQ(calc.MultiplicadorInicial(), 2);
    EXPECT_EQ(calc.MultiplicadorFinal(), 9);
    EXPECT_EQ(calc.MultiplicadorAtual(), 0);
    EXPECT_EQ(calc.FormulaDigito(), TDfxCalcDigFormula::frModulo11);
    EXPECT_EQ(calc.Documento(), "123");
}

TEST(TDfxCalcDigito, EmptyTextGivesZeroUnderEveryFormula) {
    for (auto formula :
         {TDfxCalcDigFormula::frModulo11, TDfxCalcDigFormula::frModulo10PIS, TDfxCalcDigFormula::frModulo10}) {
        TDfxCalcDigito calc = Calculated("", 2, 9, formula);
        EXPECT_EQ(calc.SomaDigitos(), 0);
        EXPECT_EQ(calc.ModuloFinal(), 0);
        EXPECT_EQ(calc.DigitoFinal(), 0);
    }
}

// Ones make the sum equal to the sum of the weights, so each case shows the
// weight cycle directly.
TEST(TDfxCalcDigito, WeightCycles) {
    struct Case {
        const char *docto;
        int first, last, current;
        int sum;
    } cases[] = {
        {"1", 2, 9, 0, 2},
        {"100000000", 2, 9, 0, 2},     // the ninth from the right is back at 2
        {"10000000", 2, 9, 0, 9},      // the eighth from the right weighs 9
        {"10000000000", 5, 15, 0, 15}, // 11 characters over 5..15: first weighs 15
        {"00000000001", 5, 15, 0, 5},
        {"100000000000000", 1, 15, 0, 15}, // 15 characters over 1..15
        {"1", 9, 2, 0, 9},                 // descending: the last weighs 9
        {"11", 9, 2, 0, 17},
        {"100000000", 9, 2, 0, 9}, // after 2 it returns to 9
        {"1", 9, 2, 5, 9},         // descending ranges ignore the current one
        {"1", 2, 9, 5, 5},         // ascending ranges start at the current one
        {"11", 2, 9, 9, 11},       // ... and wrap from there
        {"1", 2, 9, 10, 2},        // outside the range it is ignored
        {"1A1", 2, 9, 0, 6},       // a letter weighs 0 but takes its multiplier
    };
    for (const Case &c : cases) {
        TDfxCalcDigito calc = Calculated(c.docto, c.first, c.last, TDfxCalcDigFormula::frModulo11, c.current);
        EXPECT_EQ(calc.SomaDigitos(), c.sum) << c.docto << " " << c.first << ".." << c.last;
    }
}

TEST(TDfxCalcDigito, Reductions) {
    // 2*7 = 14 becomes 1 + 4 under modulus 10.
    TDfxCalcDigito m10 = Calculated("7", 2, 2, TDfxCalcDigFormula::frModulo10);
    EXPECT_EQ(m10.SomaDigitos(), 5);
    EXPECT_EQ(m10.ModuloFinal(), 5);
    EXPECT_EQ(m10.DigitoFinal(), 5);
    EXPECT_EQ(Calculated("5", 2, 2, TDfxCalcDigFormula::frModulo10).DigitoFinal(), 9); // 10 -> 1

    struct Case {
        const char *docto;
        int remainder, digit;
    } cases[] = {
        {"", 0, 0},         // remainder 0 -> 0
        {"3", 6, 5},        // 6 -> 11 - 6
        {"50000000", 1, 0}, // 5*9 = 45, 45 mod 11 = 1 -> 0
        {"5", 10, 1},       // 10 -> 1
    };
    for (const Case &c : cases) {
        for (auto formula : {TDfxCalcDigFormula::frModulo11, TDfxCalcDigFormula::frModulo10PIS}) {
            TDfxCalcDigito calc = Calculated(c.docto, 2, 9, formula);
            EXPECT_EQ(calc.ModuloFinal(), c.remainder) << c.docto;
            EXPECT_EQ(calc.DigitoFinal(), c.digit) << c.docto;
        }
    }
}

// Multipliers at the ends of the integer range: the cycle still wraps and
// the sum is exact, whatever the caller set.
TEST(TDfxCalcDigito, MultipliersAtTheLimitsOfTheIntegerRange) {
    constexpr int maximum = std::numeric_limits<int>::max();
    constexpr int minimum = std::numeric_limits<int>::min();
    const std::int64_t max = maximum, min = minimum;

    TDfxCalcDigito subindo = Calculated("999", maximum - 1, maximum, TDfxCalcDigFormula::frModulo11);
    const std::int64_t somaSubindo = 9 * ((max - 1) + max + (max - 1));
    EXPECT_EQ(subindo.SomaDigitos(), somaSubindo);
    EXPECT_EQ(subindo.ModuloFinal(), somaSubindo % 11);

    TDfxCalcDigito descendo = Calculated("111", minimum + 1, minimum, TDfxCalcDigFormula::frModulo11);
    EXPECT_EQ(descendo.SomaDigitos(), (min + 1) + min + (min + 1));
}

TEST(DigitoModulo11, AccessKeyAndCnpjDigits) {
    // Access keys of real invoices: 43 digits and their check digit.
    EXPECT_EQ(lookups::DigitoModulo11("4318090692938300016355001000000026100001030", 2, 9), "1");
    EXPECT_EQ(lookups::DigitoModulo11("4120032328508900018565001000001305181782249", 2, 9), "6");
    EXPECT_EQ(lookups::DigitoModulo11("112223330001", 2, 9), "8");
    EXPECT_EQ(lookups::DigitoModulo11("1122233300018", 2, 9), "1");
}

} // namespace
