#include "nfe/services/service_answer.h"

#include <optional>

#include "platform/rtl/ascii_text.h"

namespace nfe {

namespace {

std::string Baixa(std::string_view texto) {
    std::string s(texto);
    for (char &c : s)
        c = rtl::LowerAscii(c);
    return s;
}

// Content between "<" + nome ... ">" and "</" + nome + ">" in the lower-cased
// copy `baixa` of `texto`; none when an end is missing or out of order.
std::optional<std::string> Conteudo(std::string_view texto, const std::string &baixa, std::string_view nome) {
    const std::string nomeBaixo = Baixa(nome);
    const std::size_t abre = baixa.find("<" + nomeBaixo);
    if (abre == std::string::npos)
        return std::nullopt;
    const std::size_t fimAbre = baixa.find('>', abre + 1 + nomeBaixo.size());
    const std::size_t fecha = baixa.find("/" + nomeBaixo + ">");
    if (fimAbre == std::string::npos || fecha == std::string::npos)
        return std::nullopt;
    // The "/" of an end tag follows its "<".
    if (fecha == 0)
        return std::nullopt;
    const std::size_t inicio = fimAbre + 1, fim = fecha - 1;
    if (fim < inicio)
        return std::string();
    return std::string(texto.substr(inicio, fim - inicio));
}

} // namespace

std::string ExtractElementContent(std::string_view Resposta, std::string_view Nome) {
    if (Nome.empty())
        return "";
    const std::string baixa = Baixa(Resposta);
    if (auto c = Conteudo(Resposta, baixa, Nome))
        return *c;
    // The result element may carry the answer's namespace prefix.
    const std::size_t doisPontos = Resposta.find(":" + std::string(Nome));
    if (doisPontos == std::string_view::npos)
        return "";
    const std::size_t menor = Resposta.rfind('<', doisPontos);
    if (menor == std::string_view::npos)
        return "";
    const std::string prefixado =
        std::string(Resposta.substr(menor + 1, doisPontos - menor - 1)) + ":" + std::string(Nome);
    return Conteudo(Resposta, baixa, prefixado).value_or("");
}

std::string ExtractServiceAnswer(std::string_view Resposta, std::initializer_list<std::string_view> Nomes) {
    for (std::string_view nome : Nomes) {
        std::string c(rtl::TrimXmlSpace(ExtractElementContent(Resposta, nome)));
        if (!c.empty())
            return c;
    }
    return "";
}

} // namespace nfe
