// Plain routines that the NF-e writer, the document set and the services
// share: checks of four invoice fields, municipality look-ups through one
// look-up object for the process, the hash of the technical-responsible
// group and the cutting of a document element out of a wrapper with its
// namespace. None of the checks raises; the look-ups pass on the look-up
// object's own errors.
#pragma once

#include <string>
#include <string_view>

#include "lookups/municipality_lookup.h"

namespace nfe {

// Export registration (nRE): empty, twelve zeros, or twelve digits whose
// year lies within one of this year and whose last three are 1 to 999.
bool RegistroExportacaoValido(std::string_view nRE);
// Drawback act (nDraw): 9 digits (11 with the first two dropped), a year
// within two of this one, and a modulus-11 check digit.
bool AtoDrawbackValido(std::string_view nDraw);
// RECOPI number: 20 digits with two modulus-11 check digits.
bool NumeroRECOPIValido(std::string_view nRECOPI);
// NVE code: two letters and four digits.
bool CodigoNVEValido(std::string_view NVE);

// The process's one municipality look-up, made on first use.
lookups::TDfxIBGE &IBGECompartilhado();
// By the shared look-up, whose cache file moves to `PastaCache` (the
// program's folder when empty): the name of the municipality, or empty.
std::string NomeMunicipioDoCodigo(int CodigoMunicipio, std::string_view PastaCache = "");
// The code of the first municipality whose name begins so in that state, or 0.
int CodigoMunicipioDoNome(std::string_view Nome, std::string_view UF, std::string_view PastaCache = "");

// Base64 of the SHA-1 of the CSRT followed by the access key, both taken as
// Windows-1252 text: 28 characters.
std::string HashCSRT(std::string_view CSRT, std::string_view ChaveAcesso);

// The element `Elemento` cut out of `XML` with its namespace, behind the
// text's XML declaration: the element as written when it declares one, else
// its content wrapped in a start tag that declares `Namespace`. Empty when
// the element is absent or empty.
std::string ElementoDocumentoComNamespace(std::string_view XML, std::string_view Elemento, std::string_view Namespace);

} // namespace nfe
