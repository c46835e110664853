// The tag writer cleans text in one pass and rounds numbers in place; here
// both are compared with the plain step-by-step forms of the same rules
// over many generated values, so that no written byte depends on the faster
// way.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "nfe/document/code_rules.h"
#include "nfe/document/field_value.h"
#include "platform/rtl/xml_text.h"

namespace nfe {
namespace {

// The cast keeps bytes from 0x80 up out of the blanks: where char is signed, '\xC3' would compare
// as -61 and be trimmed off the ends of accented text. Tabs, breaks and other control bytes do
// count as blank.
bool Branco(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Each step on a text of its own: fold, escape, collapse, break lines, trim.
std::string LimparPassoAPasso(bool RetirarEspacos, std::string_view Texto, bool RetirarAcentos, bool Quebras,
                              std::string_view QuebraDeLinha) {
    std::string s = RetirarAcentos ? rtl::RemoverAcentosASCII(Texto) : std::string(Texto);
    s = rtl::ConverterEntidadesXML(s, true);
    // Joins runs of spaces alone. A tab or a break between two spaces keeps them apart, so " \t "
    // passes through this step unchanged.
    if (RetirarEspacos) {
        std::string junto;
        for (char c : s)
            if (!(c == ' ' && !junto.empty() && junto.back() == ' '))
                junto += c;
        s = junto;
    }
    // Text that is blank throughout skips the replacement. Otherwise "\r\n" with ";" would turn
    // into a visible ";" instead of being trimmed to nothing. Empty text counts as blank here too.
    if (Quebras && !std::all_of(s.begin(), s.end(), Branco)) {
        // Two passes: the first turns "\r\n" and a lone "\r" into "\n", the second puts in the
        // caller's break. A break that itself holds "\r" or "\n" is therefore not replaced again,
        // and "a\r\n\rb" with ";" gives "a;;b".
        std::string lf;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r') {
                lf += '\n';
                if (i + 1 < s.size() && s[i + 1] == '\n')
                    ++i;
            } else {
                lf += s[i];
            }
        }
        s.clear();
        for (char c : lf) {
            if (c == '\n')
                s += QuebraDeLinha;
            else
                s += c;
        }
    }
    // Trimming comes last because the inserted breaks can leave blanks at the ends: "a\n" with " ;
    // " becomes "a ; " and then "a ;".
    size_t b = 0, e = s.size();
    while (b < e && Branco(s[b]))
        ++b;
    while (e > b && Branco(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

TEST(WriterFormats, TextCleaningMatchesTheSteps) {
    const std::vector<std::string> pecas = {
        "a",        "Z",    "0",    " ",    "  ",   "\t",       "\r",           "\n",       "\r\n",
        "&",        "<",    ">",    "\"",   "'",    "\xC3\xA7", "\xC3\x83",     "\xC3\x97", "\xC2\xAA",
        "\xC2\xBA", "\x7F", "\xFF", "\xC3", "\x01", "&amp;",    "\xE2\x82\xAC",
    };
    const std::string_view quebras[] = {"", ";", "\n", " ; ", "\r"};
    // The standard fixes the sequence of mt19937 for a given seed, so a failing text comes back on
    // each run.
    std::mt19937 sorte(20210615);
    for (int caso = 0; caso < 4000; ++caso) {
        std::string texto;
        const int n = static_cast<int>(sorte() % 12);
        for (int i = 0; i < n; ++i)
            texto += pecas[sorte() % pecas.size()];
        const bool espacos = sorte() % 2, acentos = sorte() % 2, substituir = sorte() % 2;
        const std::string_view quebra = quebras[sorte() % std::size(quebras)];
        const std::string esperado = LimparPassoAPasso(espacos, texto, acentos, substituir, quebra);
        EXPECT_EQ(LimparTextoParaXML(espacos, texto, acentos, substituir, quebra), esperado) << texto;
        // Appended after text already in the output, which stays as it was.
        std::string saida = " x ";
        // The text already there ends in a space, so a collapse or a trim that looked back past
        // its own start would change the result.
        AcrescentarTextoParaXML(saida, espacos, texto, acentos, substituir, quebra);
        EXPECT_EQ(saida, " x " + esperado) << texto;
    }
}

// The exact expansion and rounding of each kind of value, on texts.
std::string ArredondarPassoAPasso(const FieldValue &Valor, int Casas) {
    bool negativo = false;
    std::string inteiro, fracao;
    switch (Valor.kind()) {
    case FieldValue::Kind::Integer:
        negativo = Valor.RawInteger() < 0;
        // Negating as unsigned covers the lowest 64-bit value, whose magnitude,
        // 9223372036854775808, does not fit in a signed integer.
        inteiro = std::to_string(negativo ? 0 - static_cast<std::uint64_t>(Valor.RawInteger())
                                          : static_cast<std::uint64_t>(Valor.RawInteger()));
        break;
    case FieldValue::Kind::Currency: {
        negativo = Valor.RawInteger() < 0;
        const std::uint64_t m = negativo ? 0 - static_cast<std::uint64_t>(Valor.RawInteger())
                                         : static_cast<std::uint64_t>(Valor.RawInteger());
        inteiro = std::to_string(m / 10000);
        fracao = std::to_string(m % 10000);
        // The remainder loses its leading zeros as a number: raw 10005 gives 1 and "5", which must
        // read "0005".
        fracao.insert(0, 4 - fracao.size(), '0');
        break;
    }
    default: {
        int expoente = 0;
        std::frexp(Valor.RawFloat(), &expoente);
        // A double has 53 significant bits, so 53 - expoente decimals write it exactly; 0.125 is
        // 0.5 * 2^-2 and asks for 55. The cap of 1100 still covers the smallest double, which
        // needs 1074. With no rounding in the print, the one below is the sole rounding: 2.675 is
        // stored slightly under its name and gives 2.67.
        const int precisao = std::min(1100, std::max(Casas + 1, 53 - expoente));
        // The largest double has 309 integer digits, so 400 extra bytes leave room for them, the
        // sign and the point.
        std::vector<char> b(static_cast<size_t>(precisao) + 400);
        const auto fim =
            std::to_chars(b.data(), b.data() + b.size(), Valor.RawFloat(), std::chars_format::fixed, precisao).ptr;
        std::string t(b.data(), fim);
        negativo = t[0] == '-';
        if (negativo)
            t.erase(0, 1);
        const size_t ponto = t.find('.');
        inteiro = t.substr(0, ponto);
        fracao = ponto == std::string::npos ? "" : t.substr(ponto + 1);
        break;
    }
    }
    // One digit decides, since those after it cannot bring it below half. It must be read before
    // the resize cuts it off. The sign is held apart, so ties go away from zero: -0.125 at 2
    // places gives -0.13.
    const bool sobe = static_cast<int>(fracao.size()) > Casas && fracao[static_cast<size_t>(Casas)] >= '5';
    fracao.resize(static_cast<size_t>(Casas), '0');
    std::string todos = inteiro + fracao;
    if (sobe) {
        // The digits are joined without the point so that a carry can cross it. Raw Currency
        // -99995 at 3 places is "9999" with a 5 next: the nines turn to zeros, a 1 goes in front,
        // and "10000" splits from the right into 10.000.
        int k = static_cast<int>(todos.size()) - 1;
        while (k >= 0 && todos[static_cast<size_t>(k)] == '9')
            todos[static_cast<size_t>(k--)] = '0';
        if (k >= 0)
            ++todos[static_cast<size_t>(k)];
        else
            todos.insert(todos.begin(), '1');
    }
    std::string parteInteira = todos.substr(0, todos.size() - static_cast<size_t>(Casas));
    const size_t zeros = parteInteira.find_first_not_of('0');
    parteInteira = zeros == std::string::npos ? "0" : parteInteira.substr(zeros);
    const std::string parteFracao = todos.substr(todos.size() - static_cast<size_t>(Casas));
    // A value that rounds to zero loses its sign: -0.001 gives "0.00" at 2 places but "-0.001" at
    // 3.
    const bool zero = parteInteira == "0" && parteFracao.find_first_not_of('0') == std::string::npos;
    return (negativo && !zero ? "-" : "") + parteInteira + (Casas > 0 ? "." + parteFracao : "");
}

TEST(WriterFormats, DecimalsMatchTheExactExpansion) {
    std::mt19937_64 sorte(20210615);
    std::vector<FieldValue> valores = {
        FieldValue(0.125),
        FieldValue(-0.125),
        FieldValue(2.675),
        FieldValue(99.999),
        FieldValue(-0.001),
        FieldValue(1e300),
        FieldValue(5e-11),
        FieldValue(0.0),
        FieldValue(-0.0),
        FieldValue(999.99999999995),
        FieldValue(std::int64_t{-9223372036854775807 - 1}),
        FieldValue(rtl::Currency::FromRaw(-99995)),
    };
    for (int i = 0; i < 3000; ++i) {
        const double mantissa = static_cast<double>(sorte() % 100000000) / 1e4;
        const int escala = static_cast<int>(sorte() % 24) - 12;
        const double d = mantissa * std::pow(10.0, escala) * (sorte() % 2 ? 1 : -1);
        valores.emplace_back(d);
        // The cast comes before the subtraction, so the raw value can be negative; the range is
        // -100000000000.0000 up to just under its opposite.
        valores.emplace_back(
            rtl::Currency::FromRaw(static_cast<std::int64_t>(sorte() % 2000000000000000) - 1000000000000000));
        valores.emplace_back(static_cast<std::int64_t>(sorte()));
    }
    for (const FieldValue &v : valores) {
        for (int casas = 0; casas <= 10; ++casas) {
            std::string texto = "antes";
            ASSERT_TRUE(v.FormatDecimal(casas, '.', texto));
            EXPECT_EQ(texto, ArredondarPassoAPasso(v, casas)) << v.AsString() << " at " << casas;
        }
    }
    // Text is read as written, with either separator.
    std::string texto;
    // Text has to be rounded on its own digits: as a double, 0.995 lies just below the tie and
    // would give 0,99.
    ASSERT_TRUE(FieldValue("  -0,995 ").FormatDecimal(2, ',', texto));
    EXPECT_EQ(texto, "-1,00");
    ASSERT_TRUE(FieldValue("000123").FormatDecimal(1, '.', texto));
    EXPECT_EQ(texto, "123.0");
    EXPECT_FALSE(FieldValue("1.2.3").FormatDecimal(2, '.', texto));
    EXPECT_EQ(texto, "123.0"); // left as it was
}

} // namespace
} // namespace nfe
