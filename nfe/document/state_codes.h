// The 27 federation units with their numeric codes. Unlike the state rules
// of the access key, this table knows no pseudo-codes (90, 91) and compares
// abbreviations exactly, letter case included.
#pragma once

#include <string>
#include <string_view>

namespace nfe {

// The unit's code, or -1 when the text is no abbreviation of the table.
int SiglaParaCodigoUF(std::string_view sigla);

// The unit's abbreviation, or the empty text when no unit has the code.
std::string CodigoUFParaSigla(int codigo);

} // namespace nfe
