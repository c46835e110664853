/*
 * Checks the conversion between state abbreviations and numeric codes in both directions, driven
 * by one table of 27 pairs.
 */
#include "nfe/document/state_codes.h"

#include <gtest/gtest.h>

namespace nfe {

namespace {

struct Unit {
    const char *sigla;
    int codigo;
};

const Unit AllUnits[] = {
    {"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53}, {"ES", 32}, {"GO", 52},
    {"MA", 21}, {"MT", 51}, {"MS", 50}, {"MG", 31}, {"PA", 15}, {"PB", 25}, {"PR", 41}, {"PE", 26}, {"PI", 22},
    {"RJ", 33}, {"RN", 24}, {"RS", 43}, {"RO", 11}, {"RR", 14}, {"SC", 42}, {"SP", 35}, {"SE", 28}, {"TO", 17},
};

TEST(StateCodes, EveryUnitConvertsBothWays) {
    // The abbreviation is streamed into the message so that a failure names its row.
    for (const auto &unit : AllUnits) {
        EXPECT_EQ(SiglaParaCodigoUF(unit.sigla), unit.codigo) << unit.sigla;
        EXPECT_EQ(CodigoUFParaSigla(unit.codigo), unit.sigla) << unit.codigo;
    }
}

TEST(StateCodes, UnlistedInputGivesMinusOneOrEmpty) {
    // The match is exact: lower case, surrounding blanks and extra letters are refused, not
    // corrected.
    for (const char *sigla : {"df", "Sp", "EX", "", " SP", "SP ", "SPX"}) {
        EXPECT_EQ(SiglaParaCodigoUF(sigla), -1) << '"' << sigla << '"';
    }
    // An unlisted number gives empty text, without an exception.
    for (int codigo : {0, 10, 90, 91, 99, -1}) {
        EXPECT_EQ(CodigoUFParaSigla(codigo), "") << codigo;
    }
}

} // namespace

} // namespace nfe
