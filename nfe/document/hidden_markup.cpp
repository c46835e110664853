/*
 * Finds comments, CDATA sections and processing instructions by byte search, without parsing the
 * XML, and can remove or blank them. Proximo does the finding; the three public functions that use
 * it start past the opening declaration, and the two that rewrite the text resume from the end of
 * each piece found. MarcaDeAbertura does not know of hidden markup: it also finds tags inside
 * comments unless its text went through one of those two first.
 */
#include "nfe/document/hidden_markup.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/xml_declaration.h"

namespace nfe {

namespace {

// Byte offsets into the scanned text, each pair half-open. In "<a><!--x--></a>" the comment gives
// Inicio 3, ConteudoInicio 7, ConteudoFim 8 and Fim 11.
struct Trecho {
    std::size_t Inicio = 0, Fim = 0;                 // the whole markup, its end mark included
    std::size_t ConteudoInicio = 0, ConteudoFim = 0; // what a CDATA section holds
    bool CDATA = false;
};

// The position just past the opening declaration; 0 when there is none.
std::size_t FimDaDeclaracao(std::string_view texto) {
    const std::string_view declaracao = rtl::XmlDeclaration(texto);
    if (declaracao.empty())
        return 0;
    // The view must point into `texto` for this subtraction to hold; the difference counts
    // whatever stands before the declaration.
    return static_cast<std::size_t>(declaracao.data() - texto.data()) + declaracao.size();
}

std::size_t Procurar(std::string_view texto, std::string_view marca, std::size_t de) {
    // Keeps the length below from wrapping round when `de` is past the end.
    if (de >= texto.size())
        return std::string_view::npos;
    const void *p = memmem(texto.data() + de, texto.size() - de, marca.data(), marca.size());
    return p == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char *>(p) - texto.data());
}

// The next comment, CDATA section or processing instruction at or after
// `de`. Markup starts with "<!" or "<?" ("<!DOCTYPE" and the like are left);
// memmem leaps to each, so a text without any is scanned at memory speed.
bool Proximo(std::string_view texto, std::size_t de, Trecho &t) {
    for (std::size_t p = de;;) {
        // npos is the largest size_t, so min picks the mark that exists when only one of the two
        // is found.
        p = std::min(Procurar(texto, "<!", p), Procurar(texto, "<?", p));
        if (p == std::string_view::npos)
            return false;
        const std::string_view resto = texto.substr(p);
        std::string_view abre, fecha;
        if (resto.starts_with("<!--"))
            abre = "<!--", fecha = "-->";
        else if (resto.starts_with("<![CDATA["))
            abre = "<![CDATA[", fecha = "]]>";
        else if (resto.starts_with("<?"))
            abre = "<?", fecha = "?>";
        if (abre.empty()) {
            p += 2;
            continue;
        }
        // Searched from past the opening mark, so that "<!-->" does not close itself with its own
        // dashes.
        const std::size_t fim = Procurar(texto, fecha, p + abre.size());
        t.Inicio = p;
        t.ConteudoInicio = p + abre.size();
        t.ConteudoFim = fim == std::string_view::npos ? texto.size() : fim;
        t.Fim = fim == std::string_view::npos ? texto.size() : fim + fecha.size();
        t.CDATA = abre == "<![CDATA[";
        return true;
    }
}

} // namespace

bool TemMarcacaoOculta(std::string_view Texto) {
    Trecho t;
    return Proximo(Texto, FimDaDeclaracao(Texto), t);
}

std::string TextoSemMarcacaoOculta(std::string_view Texto) {
    std::size_t p = FimDaDeclaracao(Texto);
    Trecho t;
    if (!Proximo(Texto, p, t))
        return std::string(Texto);
    std::string limpo;
    limpo.reserve(Texto.size());
    limpo.append(Texto, 0, p);
    // Everything before `p` has been dealt with; each round copies the plain text up to the
    // markup, then moves `p` past it.
    do {
        limpo.append(Texto, p, t.Inicio - p);
        if (t.CDATA) {
            for (std::size_t i = t.ConteudoInicio; i < t.ConteudoFim; ++i) {
                switch (Texto[i]) {
                // An entity spelled inside CDATA is literal text: "&amp;" becomes "&amp;amp;",
                // which decodes back to the same five characters.
                case '&':
                    limpo += "&amp;";
                    break;
                case '<':
                    limpo += "&lt;";
                    break;
                case '>':
                    limpo += "&gt;";
                    break;
                default:
                    limpo += Texto[i];
                }
            }
        }
        p = t.Fim;
    } while (Proximo(Texto, p, t));
    limpo.append(Texto, p);
    return limpo;
}

std::string MascaraDeMarcacaoOculta(std::string_view Texto) {
    std::string mascara(Texto);
    Trecho t;
    for (std::size_t p = FimDaDeclaracao(Texto); Proximo(Texto, p, t); p = t.Fim)
        std::memset(mascara.data() + t.Inicio, ' ', t.Fim - t.Inicio);
    return mascara;
}

std::size_t MarcaDeAbertura(std::string_view Texto, std::string_view Nome, std::size_t De) {
    const std::string abre = "<" + std::string(Nome);
    for (std::size_t p = Texto.find(abre, De); p != std::string_view::npos; p = Texto.find(abre, p + 1)) {
        const std::size_t q = p + abre.size();
        // The cast keeps UTF-8 bytes from 0x80 up from counting as blanks where char is signed. A
        // tag cut off at the end of the text does not match, nor does "<NFe/>".
        if (q < Texto.size() && (Texto[q] == '>' || static_cast<unsigned char>(Texto[q]) <= ' '))
            return p;
    }
    return std::string_view::npos;
}

} // namespace nfe
