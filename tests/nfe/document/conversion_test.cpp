#include "nfe/document/conversion.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace nfe {

namespace {

enum Colour : std::uint8_t { Red, Green, Blue, Grey };

// Blue leads, so it is the fallback; "G" stands twice and "b" holds two
// values, to show which row wins in each direction.
constexpr TCodigoEnumerado<Colour> Colours[] = {
    {"B", Blue}, {"r", Red}, {"G", Green}, {"g", Blue}, {"", Red}, {"x", Green},
};

TEST(CodigoParaEnumerado, ReadsCaseInsensitivelyLastMatchWinsAndFallsBackToFirstRow) {
    struct Case {
        const char *code;
        Colour expected;
        bool ok;
    };
    const Case cases[] = {
        {"R", Red, true},    {"r", Red, true},    {"b", Blue, true},     {"G", Blue, true},
        {"g", Blue, true},   {"", Red, true},     {"X", Green, true},    {" r", Blue, false},
        {"r ", Blue, false}, {"rr", Blue, false}, {"Grey", Blue, false},
    };
    for (const auto &c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(CodigoParaEnumerado(ok, c.code, Colours), c.expected) << '"' << c.code << '"';
        EXPECT_EQ(ok, c.ok) << '"' << c.code << '"';
    }
}

TEST(CodigoParaEnumerado, CaseFoldTouchesOnlyAsciiLetters) {
    constexpr TCodigoEnumerado<Colour> table[] = {{"a@[", Red}, {"\xC3\xA7", Green}};
    bool ok = false;
    EXPECT_EQ(CodigoParaEnumerado(ok, "A@[", table), Red);
    EXPECT_TRUE(ok);
    // '`' and '{' sit next to the letters and must not fold onto '@' or '['.
    CodigoParaEnumerado(ok, "a`{", table);
    EXPECT_FALSE(ok);
    // A non-ASCII byte matches only itself.
    EXPECT_EQ(CodigoParaEnumerado(ok, "\xC3\x87", table), Red);
    EXPECT_FALSE(ok);
}

TEST(EnumeradoParaCodigo, WritesTheLastRowHoldingTheValueOrNothing) {
    EXPECT_EQ(EnumeradoParaCodigo(Blue, Colours), "g");
    EXPECT_EQ(EnumeradoParaCodigo(Red, Colours), "");
    EXPECT_EQ(EnumeradoParaCodigo(Green, Colours), "x");
    EXPECT_EQ(EnumeradoParaCodigo(Grey, Colours), "");
}

TEST(EnumeradoParaCodigo, MapsValuesToAnyTypeWithItsDefaultForAbsentValues) {
    constexpr TCodigoEnumerado<Colour, int> table[] = {{7, Red}, {9, Green}};
    EXPECT_EQ(EnumeradoParaCodigo(Green, table), 9);
    EXPECT_EQ(EnumeradoParaCodigo(Blue, table), 0);
}

} // namespace

} // namespace nfe
