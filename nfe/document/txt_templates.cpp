/*
 * Parses the template lines once into lookup tables that copies of the object share. The
 * constructor first goes through the lines, recording beginnings, placeholders and the group key
 * of each, then adds the lines that aliases bring in by record name. The queries afterwards are
 * plain lookups in that data. Many tables hold views into the stored lines, so those strings have
 * to stay in place for as long as the data lives.
 */
#include "nfe/document/txt_templates.h"

#include <algorithm>

#include "platform/rtl/ascii_text.h"

namespace nfe {

namespace {

// The key of a template line: the text between its first "<" and ">".
std::string_view KeyOf(std::string_view Linha) {
    const std::size_t abre = Linha.find('<');
    // When there is no opening sign, the "not found" value is carried on, so one test below covers
    // both signs. An empty key gives the same result as a missing one.
    const std::size_t fecha = abre == std::string_view::npos ? abre : Linha.find('>', abre + 1);
    if (fecha == std::string_view::npos)
        return {};
    return Linha.substr(abre + 1, fecha - abre - 1);
}

// The record identifier: the trimmed text after the key, up to the first bar.
std::string_view RecordOf(std::string_view Linha) {
    const std::size_t fecha = Linha.find('>');
    // A line without a key is read from its start, so its record can still be matched by an alias.
    std::string_view resto = fecha == std::string_view::npos ? Linha : Linha.substr(fecha + 1);
    return rtl::TrimControls(resto.substr(0, resto.find('|')));
}

// Every "|NAME¨" of a line.
std::vector<std::string_view> PlaceholdersOf(std::string_view Linha) {
    std::vector<std::string_view> lugares;
    for (std::size_t marca = Linha.find(TxtPlaceholderMark); marca != std::string_view::npos;
         marca = Linha.find(TxtPlaceholderMark, marca + 1)) {
        // The nearest bar to the left starts the placeholder, and the view includes both bar and
        // mark. A line "REC|A¨|B¨|" yields "|A¨" and "|B¨"; a mark with no bar before it is
        // skipped.
        const std::size_t bar = Linha.rfind('|', marca);
        if (bar != std::string_view::npos)
            lugares.push_back(Linha.substr(bar, marca + TxtPlaceholderMark.size() - bar));
    }
    return lugares;
}

} // namespace

TxtTemplates::TxtTemplates(std::vector<std::string> Linhas, const std::vector<Alias> &Apelidos) {
    auto dados = std::make_shared<Dados>();
    // The lines move in before any view is taken. Resizing this vector later would break the
    // views, since a short string keeps its text inside the string object.
    dados->Linhas = std::move(Linhas);
    const std::size_t n = dados->Linhas.size();
    dados->Inicios.resize(n);
    dados->Unicos.resize(n);
    dados->LugaresDe.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string &linha = dados->Linhas[i];
        const std::size_t bar = linha.find('|');
        // The bar is kept so that a beginning cannot also match a longer record name; a line with
        // no bar is kept whole.
        dados->Inicios[i] = linha.substr(0, bar == std::string::npos ? linha.size() : bar + 1);
        const std::vector<std::string_view> lugares = PlaceholdersOf(linha);
        // Occurrences are counted, not names: a placeholder that appears twice in a line leaves
        // this entry empty.
        if (lugares.size() == 1)
            dados->Unicos[i] = lugares[0];
        // The set stores a view of the line, so it must be given the stored string and not a copy.
        if (!lugares.empty())
            dados->ComLugares.insert(linha);
        dados->Lugares.insert(lugares.begin(), lugares.end());
        dados->LugaresDe[i].insert(lugares.begin(), lugares.end());
        const std::string_view chave = KeyOf(linha);
        // Keys are folded to upper case here, while LinesOf looks up its argument as given. Lines
        // are added in ascending order, which is the template order.
        if (!chave.empty())
            dados->PorAbertura[rtl::UpperAscii(chave)].push_back(static_cast<std::uint32_t>(i));
    }
    for (const Alias &a : Apelidos) {
        const std::string registro = rtl::UpperAscii(a.Registro);
        // An alias that matches no record leaves an empty list under its group; LinesOf reports
        // that as null.
        std::vector<std::uint32_t> &linhas = dados->PorAbertura[rtl::UpperAscii(a.Abertura)];
        for (std::size_t i = 0; i < n; ++i) {
            if (rtl::UpperAscii(RecordOf(dados->Linhas[i])) == registro)
                linhas.push_back(static_cast<std::uint32_t>(i));
        }
        // A line may already be listed through its own key or an earlier alias, and appended
        // numbers break the order. Sorting restores template order and brings duplicates together,
        // which unique needs.
        std::sort(linhas.begin(), linhas.end());
        linhas.erase(std::unique(linhas.begin(), linhas.end()), linhas.end());
    }
    FDados = std::move(dados);
}

TxtTemplates TxtTemplates::FromText(std::string_view Texto, const std::vector<Alias> &Apelidos) {
    std::vector<std::string> linhas;
    std::size_t i = 0;
    while (i < Texto.size()) {
        // Either line-end character ends a line, so a CR LF pair leaves an empty piece between
        // them, which the length test below drops.
        std::size_t fim = Texto.find_first_of("\r\n", i);
        if (fim == std::string_view::npos)
            fim = Texto.size();
        if (fim > i)
            linhas.emplace_back(Texto.substr(i, fim - i));
        i = fim + 1;
    }
    return TxtTemplates(std::move(linhas), Apelidos);
}

const std::vector<std::uint32_t> *TxtTemplates::LinesOf(const std::string &Id) const {
    if (!FDados)
        return nullptr;
    const auto it = FDados->PorAbertura.find(Id);
    // The pointer leads into the shared data, so it is valid only while some copy of the object
    // still holds that data.
    return it == FDados->PorAbertura.end() || it->second.empty() ? nullptr : &it->second;
}

bool TxtTemplates::IsUnfilledTemplate(std::string_view Linha) const {
    // The whole line is compared, so a line stops matching as soon as one of its placeholders is
    // replaced by a different text.
    return FDados && FDados->ComLugares.count(Linha) != 0;
}

bool TxtTemplates::IsPlaceholder(std::string_view Lugar) const {
    return FDados && FDados->Lugares.count(Lugar) != 0;
}

} // namespace nfe
