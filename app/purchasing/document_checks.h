// Checks and formats of document numbers through the NF-e data module's
// validator. The validator is shared, so every routine sets the document
// kind, the state and whether an empty number passes on each call: no
// routine sees what an earlier one left.
#pragma once

#include <string>
#include <string_view>

namespace app {

class Tdmdfx;

// Whether the text is a valid GTIN (GTIN-8, 12, 13 or 14 with its check
// digit). An empty text is not.
bool validagtin(Tdmdfx &dmdfx, std::string_view texto);
// Whether the text's digits are a valid CPF (11 digits) or CNPJ (14): the
// punctuation is ignored, an empty text is valid, digits of any other
// count are not. Never raises.
bool validadocumento(Tdmdfx &dmdfx, std::string_view texto);
// The number as "99.999.999/9999-99" (padded with zeros to 14 digits).
std::string formatacnpj(Tdmdfx &dmdfx, std::string_view texto);
// The number as "999.999.999-99" (padded with zeros to 11 digits).
std::string formatacpf(Tdmdfx &dmdfx, std::string_view texto);
// A state registration with the mask of the state `uf` (its sigla);
// "ISENTO" in any case stays as given.
std::string formataie(Tdmdfx &dmdfx, std::string_view ie, std::string_view uf);

} // namespace app
