// Cutting a service's answer out of the SOAP answer that carries it. The
// authorities differ in the envelope's prefix, the result element's name and
// prefix, and whether the answer inside is markup or entity-escaped text; this
// rule finds the content whatever the case and never trusts the answer's shape.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace nfe {

// The content of element `Nome` in `Resposta`, compared without regard to
// ASCII case: from just after the first ">" that follows the first "<" + Nome
// (so a longer name that begins alike also matches) to just before the "<"
// of the first "/" + Nome + ">". When either end is missing, the search runs
// once more with the prefix that the first ":" + Nome (exact case) carries,
// back to its "<". Empty when no content is found, and also when the end tag
// comes before the start: such an answer has no content.
std::string ExtractElementContent(std::string_view Resposta, std::string_view Nome);

// The first non-empty content, trimmed, of the names in order; empty when
// none yields any.
std::string ExtractServiceAnswer(std::string_view Resposta, std::initializer_list<std::string_view> Nomes);

} // namespace nfe
