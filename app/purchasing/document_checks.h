// Checks and formats of document numbers through the NF-e data module's
// validator, the NCM and CEST look-ups and the shared save dialog. The
// validator is shared, so every routine sets the document kind, the state
// and whether an empty number passes on each call: no routine sees what an
// earlier one left.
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
// Whether the state registration is valid for the state `uf` (its sigla).
// An empty registration is not. Never raises.
bool validaie(Tdmdfx &dmdfx, std::string_view ie, std::string_view uf);
// Whether the text is a postal code (8 digits, punctuation ignored). Never
// raises.
bool validacep(Tdmdfx &dmdfx, std::string_view cep);
// The number as "99.999.999/9999-99" (padded with zeros to 14 digits).
std::string formatacnpj(Tdmdfx &dmdfx, std::string_view texto);
// The number as "999.999.999-99" (padded with zeros to 11 digits).
std::string formatacpf(Tdmdfx &dmdfx, std::string_view texto);
// A state registration with the mask of the state `uf` (its sigla);
// "ISENTO" in any case stays as given.
std::string formataie(Tdmdfx &dmdfx, std::string_view ie, std::string_view uf);

// Whether table `cf` holds the NCM code; tblcf is left open on the index
// "cf", unfiltered, on that row when there is one.
bool existencm(Tdmdfx &dmdfx, std::string_view ncm);
// The CEST of an NCM from table `cest`: the rows of the whole code, else of
// its prefixes down to 4 characters. One row gives its CEST; several are
// offered in the CEST picker, whose choice gives the CEST (nothing chosen
// gives ""); none gives "". tblcest stays filtered on the rows found.
std::string cestdoncm(Tdmdfx &dmdfx, std::string_view ncm);
// The path chosen in the save dialog ("Salvar arquivo..."), which starts on
// the suggested name, or in the folder "Desktop" without one; "" when
// nothing was chosen, even with a suggestion. The current directory is the same afterwards.
std::string salvararquivo(Tdmdfx &dmdfx, std::string_view sugestao);

} // namespace app
