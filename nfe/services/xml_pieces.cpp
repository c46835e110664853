/*
 * Cuts elements and identifiers out of XML by plain text search, without parsing it.
 * ConteudoDoElemento builds on RecortarElemento, which finds its start through InicioElemento; a
 * failed search gives an empty string, not an exception.
 */
#include "nfe/services/xml_pieces.h"

#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// Where the n-th start tag of `Tag` begins, or npos.
std::size_t InicioElemento(std::string_view Xml, std::string_view Tag, int n) {
    const std::string abre = "<" + std::string(Tag);
    // Only a match followed by a character that can end a tag name counts towards n. In
    // "<eventoX/><evento>" the match at 0 is passed over because of the X, and the one at 10 is
    // the first.
    for (std::size_t p = Xml.find(abre); p != std::string_view::npos; p = Xml.find(abre, p + 1)) {
        const std::size_t depois = p + abre.size();
        if (depois < Xml.size() && (Xml[depois] == '>' || Xml[depois] == ' ' || Xml[depois] == '/' ||
                                    Xml[depois] == '\t' || Xml[depois] == '\r' || Xml[depois] == '\n'))
            if (--n == 0)
                return p;
    }
    return std::string_view::npos;
}

} // namespace

std::string RecortarElemento(std::string_view Xml, std::string_view Tag, int n) {
    const std::size_t inicio = n < 1 ? std::string_view::npos : InicioElemento(Xml, Tag, n);
    if (inicio == std::string_view::npos)
        return "";
    const std::string fecha = "</" + std::string(Tag) + ">";
    // The first end tag after the start closes the cut, so Tag must not contain an element of its
    // own name.
    const std::size_t fim = Xml.find(fecha, inicio);
    if (fim == std::string_view::npos)
        return "";
    return std::string(Xml.substr(inicio, fim + fecha.size() - inicio));
}

std::string ConteudoDoElemento(std::string_view Xml, std::string_view Tag) {
    const std::string elemento = RecortarElemento(Xml, Tag);
    const std::size_t abre = elemento.find('>');
    // Searching from the end skips the end tags of children: "<a><b>1</b></a>" gives "<b>1</b>".
    const std::size_t fecha = elemento.rfind("</");
    if (abre == std::string::npos || fecha == std::string::npos || fecha < abre)
        return "";
    return elemento.substr(abre + 1, fecha - abre - 1);
}

std::string DigitosDoId(std::string_view Xml, std::size_t Tamanho) {
    const std::size_t p = Xml.find("Id=");
    if (p == std::string_view::npos || p + 3 >= Xml.size())
        return "";
    const char aspa = Xml[p + 3];
    if (aspa != '"' && aspa != '\'')
        return "";
    const std::size_t fim = Xml.find(aspa, p + 4);
    if (fim == std::string_view::npos)
        return "";
    std::string_view valor = Xml.substr(p + 4, fim - p - 4);
    while (!valor.empty() &&
           ((valor.front() >= 'A' && valor.front() <= 'Z') || (valor.front() >= 'a' && valor.front() <= 'z')))
        valor.remove_prefix(1);
    // Both sizes must agree, so no other character slips in: for Tamanho 3, "ID123" gives "123",
    // while "ID12-" has two digits and gives nothing.
    if (valor.size() != Tamanho || rtl::SomenteDigitos(valor).size() != Tamanho)
        return "";
    return std::string(valor);
}

std::string DigitosExatos(std::string_view Texto, std::size_t Tamanho) {
    std::string digitos = rtl::SomenteDigitos(Texto);
    return digitos.size() == Tamanho ? digitos : std::string();
}

} // namespace nfe
