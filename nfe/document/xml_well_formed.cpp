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
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool ParteDeNome(char32_t c) {
    return InicioDeNome(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

class Verificador {
public:
    explicit Verificador(std::string_view s) : s_(s) {}

    bool Verificar(std::string &motivo) {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF")
            p_ = 3;
        const bool ok = Documento();
        if (!ok)
            motivo = motivo_ + " (byte " + std::to_string(p_) + ")";
        return ok;
    }

private:
    bool Falha(const char *m) {
        motivo_ = m;
        return false;
    }
    bool Fim() const { return p_ >= s_.size(); }
    bool Vem(std::string_view t) const { return s_.substr(p_, t.size()) == t; }
    void PularBrancos() {
        while (!Fim() && Branco(s_[p_]))
            ++p_;
    }

    // A name read character by character, so that a malformed byte never
    // passes as part of one.
    bool Nome(std::string_view &nome) {
        const std::size_t i = p_;
        char32_t c = 0;
        std::size_t n = Fim() ? 0 : rtl::DecodeUtf8(s_, p_, c);
        if (n == 0 || !InicioDeNome(c))
            return Falha("nome esperado");
        do {
            p_ += n;
            n = Fim() ? 0 : rtl::DecodeUtf8(s_, p_, c);
        } while (n != 0 && ParteDeNome(c));
        nome = s_.substr(i, p_ - i);
        return true;
    }

    // Characters up to (not including) `fim`, each one valid.
    bool TextoAte(std::string_view fim, const char *erro) {
        const std::size_t f = s_.find(fim, p_);
        if (f == std::string_view::npos)
            return Falha(erro);
        while (p_ < f) {
            char32_t c;
            if (!LerCaractere(s_, p_, c))
                return Falha("caractere inválido");
        }
        p_ = f + fim.size();
        return true;
    }

    bool Comentario() { // after "<!--"
        const std::size_t f = s_.find("--", p_);
        if (f == std::string_view::npos || f + 2 >= s_.size() || s_[f + 2] != '>')
            return Falha("comentário sem fim");
        return TextoAte("-->", "comentário sem fim");
    }

    bool Instrucao() { // after "<?"
        std::string_view alvo;
        if (!Nome(alvo))
            return false;
        if (alvo.size() == 3 && (alvo[0] | 0x20) == 'x' && (alvo[1] | 0x20) == 'm' && (alvo[2] | 0x20) == 'l')
            return Falha("declaração XML fora do início");
        if (!Vem("?>") && (Fim() || !Branco(s_[p_])))
            return Falha("instrução mal formada");
        return TextoAte("?>", "instrução sem fim");
    }

    bool Referencia() { // at "&"
        ++p_;
        const std::size_t f = s_.find(';', p_);
        if (f == std::string_view::npos)
            return Falha("referência sem ';'");
        const std::string_view ref = s_.substr(p_, f - p_);
        p_ = f + 1;
        if (ref == "lt" || ref == "gt" || ref == "amp" || ref == "quot" || ref == "apos")
            return true;
        if (ref.size() < 2 || ref[0] != '#')
            return Falha("entidade desconhecida");
        const bool hex = ref[1] == 'x';
        const std::string_view digitos = ref.substr(hex ? 2 : 1);
        if (digitos.empty() || digitos.size() > 8)
            return Falha("referência numérica inválida");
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
        }
        if (!rtl::IsXmlChar(v))
            return Falha("referência a caractere inválido");
        return true;
    }

    bool ValorDeAtributo() {
        if (Fim() || (s_[p_] != '"' && s_[p_] != '\''))
            return Falha("valor de atributo sem aspas");
        const char aspas = s_[p_++];
        while (true) {
            if (Fim())
                return Falha("valor de atributo sem fim");
            const char c = s_[p_];
            if (c == aspas)
                break;
            if (c == '<')
                return Falha("'<' em valor de atributo");
            if (c == '&') {
                if (!Referencia())
                    return false;
                continue;
            }
            char32_t u;
            if (!LerCaractere(s_, p_, u))
                return Falha("caractere inválido");
        }
        ++p_;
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
            const std::size_t antes = p_;
            PularBrancos();
            if (Fim())
                return Falha("tag sem fim");
            if (Vem("/>")) {
                p_ += 2;
                return true;
            }
            if (s_[p_] == '>') {
                ++p_;
                abertos_.push_back(nome);
                return true;
            }
            if (p_ == antes)
                return Falha("falta branco entre atributos");
            std::string_view atributo;
            if (!Nome(atributo))
                return false;
            if (!atributos.insert(atributo).second)
                return Falha("atributo repetido");
            PularBrancos();
            if (Fim() || s_[p_] != '=')
                return Falha("'=' esperado");
            ++p_;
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
        if (Fim() || s_[p_] != '>')
            return Falha("tag de fechamento mal formada");
        ++p_;
        if (abertos_.empty() || abertos_.back() != nome)
            return Falha("tag de fechamento não corresponde");
        abertos_.pop_back();
        return true;
    }

    // Comments, instructions and blanks around the root element.
    bool Diversos() {
        while (!Fim()) {
            if (Branco(s_[p_]))
                ++p_;
            else if (Vem("<!--")) {
                p_ += 4;
                if (!Comentario())
                    return false;
            } else if (Vem("<?")) {
                p_ += 2;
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
        if (Fim() || !Branco(s_[p_]))
            return Falha("declaração XML mal formada");
        PularBrancos();
        if (!Vem(nome))
            return Falha("declaração XML mal formada");
        p_ += nome.size();
        PularBrancos();
        if (Fim() || s_[p_] != '=')
            return Falha("declaração XML mal formada");
        ++p_;
        PularBrancos();
        if (Fim() || (s_[p_] != '"' && s_[p_] != '\''))
            return Falha("declaração XML mal formada");
        const char aspas = s_[p_++];
        const std::size_t fim = s_.find(aspas, p_);
        if (fim == std::string_view::npos || !aceita(s_.substr(p_, fim - p_)))
            return Falha("declaração XML mal formada");
        p_ = fim + 1;
        return true;
    }

    // After "<?xml": version, then optional encoding and standalone, in
    // this order.
    bool Declaracao() {
        const auto versao = [](std::string_view v) {
            if (v.size() < 3 || v.substr(0, 2) != "1.")
                return false;
            for (char c : v.substr(2))
                if (c < '0' || c > '9')
                    return false;
            return true;
        };
        const auto codificacao = [](std::string_view v) {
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
            std::size_t q = p_;
            while (q < s_.size() && Branco(s_[q]))
                ++q;
            return q > p_ && s_.substr(q, nome.size()) == nome;
        };
        if (segue("encoding") && !Pseudoatributo("encoding", codificacao))
            return false;
        if (segue("standalone") && !Pseudoatributo("standalone", sozinho))
            return false;
        PularBrancos();
        if (!Vem("?>"))
            return Falha("declaração XML mal formada");
        p_ += 2;
        return true;
    }

    bool Documento() {
        if (Vem("<?xml") && p_ + 5 < s_.size() && Branco(s_[p_ + 5])) {
            p_ += 5;
            if (!Declaracao())
                return false;
        }
        if (!Diversos())
            return false;
        if (Vem("<!DOCTYPE"))
            return Falha("declaração de tipo não aceita");
        if (Fim() || s_[p_] != '<')
            return Falha("elemento raiz esperado");
        ++p_;
        if (!TagDeAbertura())
            return false;
        while (!abertos_.empty()) {
            if (Fim())
                return Falha("elemento sem fim");
            const char c = s_[p_];
            if (c == '<') {
                if (Vem("</")) {
                    p_ += 2;
                    if (!TagDeFechamento())
                        return false;
                } else if (Vem("<!--")) {
                    p_ += 4;
                    if (!Comentario())
                        return false;
                } else if (Vem("<![CDATA[")) {
                    p_ += 9;
                    if (!TextoAte("]]>", "CDATA sem fim"))
                        return false;
                } else if (Vem("<?")) {
                    p_ += 2;
                    if (!Instrucao())
                        return false;
                } else {
                    ++p_;
                    if (!TagDeAbertura())
                        return false;
                }
            } else if (c == '&') {
                if (!Referencia())
                    return false;
            } else {
                if (Vem("]]>"))
                    return Falha("']]>' em texto");
                char32_t u;
                if (!LerCaractere(s_, p_, u))
                    return Falha("caractere inválido");
            }
        }
        if (!Diversos())
            return false;
        if (!Fim())
            return Falha("conteúdo após o elemento raiz");
        return true;
    }

    std::string_view s_;
    std::size_t p_ = 0;
    std::vector<std::string_view> abertos_;
    std::string motivo_;
};

} // namespace

bool XmlBemFormado(std::string_view Texto, std::string *Motivo) {
    std::string motivo;
    const bool ok = Verificador(Texto).Verificar(motivo);
    if (Motivo)
        *Motivo = ok ? std::string() : motivo;
    return ok;
}

} // namespace nfe
