// Pieces cut out of XML texts by their tags, for the services that embed one
// message in another (a signed event in its procEventoNFe, a request and its
// answer in ProcInutNFe) and for names taken from an answer, which are never
// trusted to stay inside a folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nfe {

// The n-th (from 1) element `Tag`, start tag through end tag; empty when
// absent or unended. A longer name that begins alike ("eventoX") is no match.
std::string RecortarElemento(std::string_view Xml, std::string_view Tag, int n = 1);
// The content of the first element `Tag`; empty when absent or unended.
std::string ConteudoDoElemento(std::string_view Xml, std::string_view Tag);
// The digits of the first Id attribute's value past its letters ("ID" in
// "ID110111…"), when they are all digits and exactly `Tamanho` of them;
// otherwise empty. File names built from it stay inside their folder.
std::string DigitosDoId(std::string_view Xml, std::size_t Tamanho);
// The digits of `Texto` when there are exactly `Tamanho` of them; else empty.
std::string DigitosExatos(std::string_view Texto, std::size_t Tamanho);

} // namespace nfe
