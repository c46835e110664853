/*
 * Translates between unit abbreviations and numeric codes by scanning one constant table in either
 * direction, so a row added there serves both lookups.
 */
#include "nfe/document/state_codes.h"

namespace nfe {

namespace {

struct UnitRow {
    std::string_view Sigla;
    int Codigo;
};

// No abbreviation or code appears twice, so the first match is the only one and a round trip is
// exact: "SP" gives 35, and 35 gives "SP".
constexpr UnitRow Units[] = {
    {"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53}, {"ES", 32}, {"GO", 52},
    {"MA", 21}, {"MT", 51}, {"MS", 50}, {"MG", 31}, {"PA", 15}, {"PB", 25}, {"PR", 41}, {"PE", 26}, {"PI", 22},
    {"RJ", 33}, {"RN", 24}, {"RS", 43}, {"RO", 11}, {"RR", 14}, {"SC", 42}, {"SP", 35}, {"SE", 28}, {"TO", 17},
};

} // namespace

int SiglaParaCodigoUF(std::string_view sigla) {
    for (const auto &unit : Units) {
        if (unit.Sigla == sigla)
            return unit.Codigo;
    }
    return -1;
}

std::string CodigoUFParaSigla(int codigo) {
    for (const auto &unit : Units) {
        if (unit.Codigo == codigo)
            return std::string(unit.Sigla);
    }
    return {};
}

} // namespace nfe
