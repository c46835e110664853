/*
 * Checks in one forward pass whether a text is well-formed XML, without building a tree. Documento
 * drives the reading: an optional declaration, comments and instructions, the root element with
 * its content, then comments and instructions again. The methods share one byte position, and each
 * moves it past what it has accepted. Names of open elements sit on a stack that closing tags must
 * match in reverse order. The first failure records a reason, and every caller then returns false
 * at once, so the position reported is where reading stopped.
 */
#include "nfe/document/xml_well_formed.h"

#include "platform/rtl/encoding.h"
#include "platform/rtl/xml_text.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace nfe {

namespace {

// Decodes one UTF-8 character at `p`; false for a malformed or overlong
// sequence, a surrogate or a code point that XML 1.0 does not allow.
bool LerCaractere(std::string_view s, std::size_t &p, char32_t &c) {
    const std::size_t n = rtl::DecodeUtf8(s, p, c);
    // The position moves only for an accepted character, so after a failure it still marks the
    // offending byte.
    if (n == 0 || !rtl::IsXmlChar(c))
        return false;
    p += n;
    return true;
}

bool Branco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The name characters of XML 1.0 (fifth edition), by code point.
bool InicioDeNome(char32_t c) {
    // The gaps between ranges are deliberate parts of the rule: 0xD7 and 0xF7, the multiplication
    // and division signs, lie among accented letters but cannot be in a name.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool ParteDeNome(char32_t c) {
    // Digits, the hyphen and the dot may continue a name but not begin one: "a1" is a name, "1a"
    // is not.
    return InicioDeNome(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Checks one text per object, since neither position nor stack is reset. Names are kept as views,
// so the text must outlive the object. Methods that read a construct start just after its opening
// marker, unless noted, and on success leave the position just past its end.
class Verificador {
public:
    explicit Verificador(std::string_view s) : FTexto(s) {}

    bool Verificar(std::string &motivo) {
        // A byte order mark is accepted only at the very start. Its three bytes still count in the
        // reported position, which is measured from the first byte of the text.
        if (FTexto.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
        const bool ok = Documento();
        if (!ok)
            motivo = FMotivo + " (byte " + std::to_string(FPos) + ")";
        return ok;
    }

private:
    // Returns false in all cases, so that a caller can record the reason and leave in one
    // statement.
    bool Falha(const char *m) {
        FMotivo = m;
        return false;
    }
    bool Fim() const { return FPos >= FTexto.size(); }
    // Near the end substr gives a shorter piece, which simply compares unequal. It would throw for
    // a position beyond the size, so FPos must not pass the end of the text.
    bool Vem(std::string_view t) const { return FTexto.substr(FPos, t.size()) == t; }
    void PularBrancos() {
        while (!Fim() && Branco(FTexto[FPos]))
            ++FPos;
    }

    // A name read character by character, so that a malformed byte never
    // passes as part of one.
    bool Nome(std::string_view &nome) {
        const std::size_t i = FPos;
        char32_t c = 0;
        std::size_t n = Fim() ? 0 : rtl::DecodeUtf8(FTexto, FPos, c);
        // Nothing has been consumed at this point, so a failure leaves the position where the name
        // should have begun.
        if (n == 0 || !InicioDeNome(c))
            return Falha("nome esperado");
        // A character is consumed only after it has been accepted. A malformed byte therefore ends
        // the name and is left for the caller to meet as unexpected input.
        do {
            FPos += n;
            n = Fim() ? 0 : rtl::DecodeUtf8(FTexto, FPos, c);
        } while (n != 0 && ParteDeNome(c));
        nome = FTexto.substr(i, FPos - i);
        return true;
    }

    // Characters up to (not including) `fim`, each one valid.
    bool TextoAte(std::string_view fim, const char *erro) {
        const std::size_t f = FTexto.find(fim, FPos);
        if (f == std::string_view::npos)
            return Falha(erro);
        // The end marker is searched first, then the text before it is decoded. The markers passed
        // in are ASCII, and no byte of a multi-byte UTF-8 character is ASCII, so decoding valid
        // characters stops exactly at the marker.
        while (FPos < f) {
            char32_t c;
            if (!LerCaractere(FTexto, FPos, c))
                return Falha("caractere inválido");
        }
        FPos = f + fim.size();
        return true;
    }

    bool Comentario() { // after "<!--"
        // XML allows two hyphens in a comment only as part of its end, so the first pair found
        // must be followed by the closing sign. This also refuses a comment whose text ends in a
        // hyphen, because the pair is then followed by a third one. The size test guards the
        // index.
        const std::size_t f = FTexto.find("--", FPos);
        if (f == std::string_view::npos || f + 2 >= FTexto.size() || FTexto[f + 2] != '>')
            return Falha("comentário sem fim");
        return TextoAte("-->", "comentário sem fim");
    }

    bool Instrucao() { // after "<?"
        std::string_view alvo;
        if (!Nome(alvo))
            return false;
        // Setting bit 0x20 lowers ASCII letters, so the reserved target is refused in any mix of
        // case. The length test lets longer targets such as "xml-stylesheet" through.
        if (alvo.size() == 3 && (alvo[0] | 0x20) == 'x' && (alvo[1] | 0x20) == 'm' && (alvo[2] | 0x20) == 'l')
            return Falha("declaração XML fora do início");
        // The target must be followed by the end marker or a blank; otherwise a character that
        // cannot be in a name would be taken as the start of the instruction's data.
        if (!Vem("?>") && (Fim() || !Branco(FTexto[FPos])))
            return Falha("instrução mal formada");
        return TextoAte("?>", "instrução sem fim");
    }

    bool Referencia() { // at "&"
        ++FPos;
        const std::size_t f = FTexto.find(';', FPos);
        if (f == std::string_view::npos)
            return Falha("referência sem ';'");
        const std::string_view ref = FTexto.substr(FPos, f - FPos);
        // The position passes the semicolon before the content is judged, so an error here is
        // reported just behind the reference.
        FPos = f + 1;
        // Only the five names built into XML can be known, because Documento refuses the type
        // declaration that could define others.
        if (ref == "lt" || ref == "gt" || ref == "amp" || ref == "quot" || ref == "apos")
            return true;
        if (ref.size() < 2 || ref[0] != '#')
            return Falha("entidade desconhecida");
        // Only a lower-case x marks hexadecimal. With an upper-case X the text is taken as
        // decimal, and the X then fails as a digit.
        const bool hex = ref[1] == 'x';
        const std::string_view digitos = ref.substr(hex ? 2 : 1);
        if (digitos.empty())
            return Falha("referência numérica inválida");
        // Any number of leading zeros is allowed, so the value, not the
        // count of digits, is what is bounded.
        std::uint32_t v = 0;
        for (char d : digitos) {
            int n;
            if (d >= '0' && d <= '9')
                n = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                n = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                n = d - 'A' + 10;
            else
                return Falha("referência numérica inválida");
            v = v * (hex ? 16u : 10u) + static_cast<std::uint32_t>(n);
            // Testing after each digit also prevents overflow: a value of at most 0x10FFFF times
            // 16 plus 15 still fits in 32 bits. For "x41" the value goes from 4 to 65.
            if (v > 0x10FFFF)
                return Falha("referência a caractere inválido");
        }
        // Being within the Unicode range is not enough: a reference to character 0 gets this far
        // and is refused here.
        if (!rtl::IsXmlChar(v))
            return Falha("referência a caractere inválido");
        return true;
    }

    bool ValorDeAtributo() {
        if (Fim() || (FTexto[FPos] != '"' && FTexto[FPos] != '\''))
            return Falha("valor de atributo sem aspas");
        const char aspas = FTexto[FPos++];
        while (true) {
            if (Fim())
                return Falha("valor de atributo sem fim");
            const char c = FTexto[FPos];
            // Only the kind of quote that opened the value closes it, so the other kind is
            // ordinary text inside.
            if (c == aspas)
                break;
            if (c == '<')
                return Falha("'<' em valor de atributo");
            if (c == '&') {
                if (!Referencia())
                    return false;
                // Referencia has already moved past the semicolon, so the loop goes straight on to
                // the next character.
                continue;
            }
            char32_t u;
            if (!LerCaractere(FTexto, FPos, u))
                return Falha("caractere inválido");
        }
        ++FPos;
        return true;
    }

    // After "<"; pushes the name unless the tag closes itself.
    bool TagDeAbertura() {
        std::string_view nome;
        if (!Nome(nome))
            return false;
        // A set, so that a tag with very many attributes costs no more than
        // reading them.
        std::unordered_set<std::string_view> atributos;
        while (true) {
            // Remembered to learn whether any blank was skipped. The tag endings are tested before
            // that result is used, since they may directly follow a name or a value; an attribute
            // may not.
            const std::size_t antes = FPos;
            PularBrancos();
            if (Fim())
                return Falha("tag sem fim");
            if (Vem("/>")) {
                // A self-closing tag has no content to wait for, so its name does not reach the
                // stack. For a root of this kind the stack stays empty and the content loop in
                // Documento does not run.
                FPos += 2;
                return true;
            }
            if (FTexto[FPos] == '>') {
                ++FPos;
                FAbertos.push_back(nome);
                return true;
            }
            if (FPos == antes)
                return Falha("falta branco entre atributos");
            std::string_view atributo;
            if (!Nome(atributo))
                return false;
            // Names are compared as written, prefix included, and insert reports false for one
            // already present in this tag.
            if (!atributos.insert(atributo).second)
                return Falha("atributo repetido");
            PularBrancos();
            if (Fim() || FTexto[FPos] != '=')
                return Falha("'=' esperado");
            ++FPos;
            PularBrancos();
            if (!ValorDeAtributo())
                return false;
        }
    }

    bool TagDeFechamento() { // after "</"
        std::string_view nome;
        if (!Nome(nome))
            return false;
        PularBrancos();
        if (Fim() || FTexto[FPos] != '>')
            return Falha("tag de fechamento mal formada");
        ++FPos;
        // The innermost open element must be the one closed: with a open and b open inside it,
        // closing a first is refused because b is on top.
        if (FAbertos.empty() || FAbertos.back() != nome)
            return Falha("tag de fechamento não corresponde");
        FAbertos.pop_back();
        return true;
    }

    // Comments, instructions and blanks around the root element.
    bool Diversos() {
        // Stops without error at the first thing of another kind and leaves the position on it.
        // Documento decides what may follow: the root element after the first call, the end of the
        // text after the second.
        while (!Fim()) {
            if (Branco(FTexto[FPos]))
                ++FPos;
            else if (Vem("<!--")) {
                FPos += 4;
                if (!Comentario())
                    return false;
            } else if (Vem("<?")) {
                FPos += 2;
                if (!Instrucao())
                    return false;
            } else
                break;
        }
        return true;
    }

    // One pseudo-attribute of the declaration: blanks, the name, "=" and a
    // quoted value whose every character passes `aceita`.
    template <class Aceita> bool Pseudoatributo(std::string_view nome, Aceita aceita) {
        if (Fim() || !Branco(FTexto[FPos]))
            return Falha("declaração XML mal formada");
        PularBrancos();
        // This matches only the beginning of a word, but the equals sign required next refuses a
        // longer one such as "versions".
        if (!Vem(nome))
            return Falha("declaração XML mal formada");
        FPos += nome.size();
        PularBrancos();
        if (Fim() || FTexto[FPos] != '=')
            return Falha("declaração XML mal formada");
        ++FPos;
        PularBrancos();
        if (Fim() || (FTexto[FPos] != '"' && FTexto[FPos] != '\''))
            return Falha("declaração XML mal formada");
        const char aspas = FTexto[FPos++];
        const std::size_t fim = FTexto.find(aspas, FPos);
        // The value is taken raw up to the matching quote, with no references resolved; the rules
        // given in aceita admit none.
        if (fim == std::string_view::npos || !aceita(FTexto.substr(FPos, fim - FPos)))
            return Falha("declaração XML mal formada");
        FPos = fim + 1;
        return true;
    }

    // After "<?xml": version, then optional encoding and standalone, in
    // this order.
    bool Declaracao() {
        const auto versao = [](std::string_view v) {
            // At least one digit must follow the dot: "1.0" and "1.1" pass, while "1." and "2.0"
            // do not.
            if (v.size() < 3 || v.substr(0, 2) != "1.")
                return false;
            for (char c : v.substr(2))
                if (c < '0' || c > '9')
                    return false;
            return true;
        };
        const auto codificacao = [](std::string_view v) {
            // Only the form of the encoding name is checked. The text is decoded as UTF-8 whatever
            // name stands here.
            if (v.empty() || !((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z')))
                return false;
            for (char c : v)
                if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-'))
                    return false;
            return true;
        };
        const auto sozinho = [](std::string_view v) { return v == "yes" || v == "no"; };
        if (!Pseudoatributo("version", versao))
            return false;
        const auto segue = [this](std::string_view nome) {
            // Looks ahead on a copy of the position. If the word is absent nothing has been
            // consumed, and if it is present Pseudoatributo still finds the blank that it
            // requires.
            std::size_t q = FPos;
            while (q < FTexto.size() && Branco(FTexto[q]))
                ++q;
            return q > FPos && FTexto.substr(q, nome.size()) == nome;
        };
        if (segue("encoding") && !Pseudoatributo("encoding", codificacao))
            return false;
        // The order is enforced by testing each word once. If standalone comes first, it is read
        // here, and an encoding after it then fails the test for the end marker.
        if (segue("standalone") && !Pseudoatributo("standalone", sozinho))
            return false;
        PularBrancos();
        if (!Vem("?>"))
            return Falha("declaração XML mal formada");
        FPos += 2;
        return true;
    }

    bool Documento() {
        // The blank is required so that an instruction whose target merely begins with these
        // letters is left to Diversos. A declaration after a leading blank or comment also goes
        // there, and Instrucao refuses it.
        if (Vem("<?xml") && FPos + 5 < FTexto.size() && Branco(FTexto[FPos + 5])) {
            FPos += 5;
            if (!Declaracao())
                return false;
        }
        if (!Diversos())
            return false;
        // Tested after Diversos because comments may come before a type declaration. Without this
        // test it would fail anyway as a bad element name, with a less exact reason.
        if (Vem("<!DOCTYPE"))
            return Falha("declaração de tipo não aceita");
        if (Fim() || FTexto[FPos] != '<')
            return Falha("elemento raiz esperado");
        ++FPos;
        if (!TagDeAbertura())
            return false;
        // The stack takes the place of recursion, so nesting depth does not use up the call stack.
        // The loop ends when the root's own closing tag empties it.
        while (!FAbertos.empty()) {
            if (Fim())
                return Falha("elemento sem fim");
            const char c = FTexto[FPos];
            if (c == '<') {
                if (Vem("</")) {
                    FPos += 2;
                    if (!TagDeFechamento())
                        return false;
                } else if (Vem("<!--")) {
                    FPos += 4;
                    if (!Comentario())
                        return false;
                } else if (Vem("<![CDATA[")) {
                    FPos += 9;
                    if (!TextoAte("]]>", "CDATA sem fim"))
                        return false;
                } else if (Vem("<?")) {
                    FPos += 2;
                    if (!Instrucao())
                        return false;
                } else {
                    // The more specific markers have been ruled out above. Any other construct
                    // starting with an exclamation mark fails here, since that character cannot
                    // begin a name.
                    ++FPos;
                    if (!TagDeAbertura())
                        return false;
                }
            } else if (c == '&') {
                if (!Referencia())
                    return false;
            } else {
                // XML reserves this sequence for the end of a CDATA section, so in plain text it
                // is refused even though each of its characters is valid.
                if (Vem("]]>"))
                    return Falha("']]>' em texto");
                char32_t u;
                if (!LerCaractere(FTexto, FPos, u))
                    return Falha("caractere inválido");
            }
        }
        if (!Diversos())
            return false;
        // Diversos skips what is allowed after the root, so anything left, such as a second
        // element or loose text, is an error.
        if (!Fim())
            return Falha("conteúdo após o elemento raiz");
        return true;
    }

    std::string_view FTexto;
    std::size_t FPos = 0;
    // Names of the elements still open, innermost last, as views into FTexto.
    std::vector<std::string_view> FAbertos;
    std::string FMotivo;
};

} // namespace

// Motivo may be null when the caller needs only the answer; otherwise it is overwritten, with an
// empty text on success. For an a holding an open b that is closed by a's tag, ten bytes in all,
// it reads "tag de fechamento não corresponde (byte 10)", since the closing tag is read in full
// before names are compared.
bool XmlBemFormado(std::string_view Texto, std::string *Motivo) {
    std::string motivo;
    const bool ok = Verificador(Texto).Verificar(motivo);
    if (Motivo)
        *Motivo = ok ? std::string() : motivo;
    return ok;
}

} // namespace nfe
