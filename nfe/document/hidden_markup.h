// Comments, CDATA sections and processing instructions: markup that a text
// scanner must not take tags from. A comment holding "<xNome>...</xNome>"
// is no name, and a CDATA section holding "</infCpl>" does not end the
// field. Canonicalisation drops comments, so a signed invoice still
// verifies with any comment added: reading one as data would show values
// other than the signed ones.
//
// The declaration that opens a text ("<?xml ...?>") is left where it is:
// it holds no tags, and texts that have nothing else of the kind are then
// never copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nfe {

// True when the text holds a comment, a CDATA section or a processing
// instruction other than its opening declaration.
bool TemMarcacaoOculta(std::string_view Texto);

// The text as a scanner may read it: comments and processing instructions
// dropped, and every CDATA section turned into the character data it holds
// ("&", "<" and ">" written as entities), so that the section reads as text
// once its entities are decoded. An unended one runs to the end of the text.
std::string TextoSemMarcacaoOculta(std::string_view Texto);

// A text of the same length in which every byte of a comment, a CDATA
// section or a processing instruction is a blank: positions found in it are
// positions of the text itself, so a piece can be cut from the text as it
// was written.
std::string MascaraDeMarcacaoOculta(std::string_view Texto);

// The first start tag of element `Nome` at or after `De`: "<" + `Nome`
// followed by a blank or ">" (so that infNFe is not taken for infNFeSupl,
// nor NFe for NFeX); npos when there is none.
std::size_t MarcaDeAbertura(std::string_view Texto, std::string_view Nome, std::size_t De = 0);

} // namespace nfe
