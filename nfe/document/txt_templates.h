// TxtTemplates: the record templates of the TXT image of a document, parsed
// once. A template line reads "<KEY>RECORD|FIELD¨|FIELD¨|...|": the key is
// the ID of the group whose opening brings the record in, each "|NAME¨" a
// placeholder that the field of that tag fills, any other text between bars
// a fixed value; placeholders are written in upper case, and keys and record
// names match in any case. The parsed form is shared
// and immutable, so a copy costs a pointer and every document of a version
// uses the same one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nfe {

// The placeholder mark, U+00A8 in UTF-8.
inline constexpr std::string_view TxtPlaceholderMark = "\xC2\xA8";

class TxtTemplates {
public:
    // An opening of group `Abertura` also brings the records named `Registro`.
    struct Alias {
        std::string_view Abertura;
        std::string_view Registro;
    };

    TxtTemplates() = default;
    TxtTemplates(std::vector<std::string> Linhas, const std::vector<Alias> &Apelidos = {});
    TxtTemplates(std::initializer_list<std::string> Linhas) : TxtTemplates(std::vector<std::string>(Linhas)) {}
    // The templates of a text with one line per template; empty lines are no
    // templates.
    static TxtTemplates FromText(std::string_view Texto, const std::vector<Alias> &Apelidos = {});

    bool empty() const { return !FDados || FDados->Linhas.empty(); }
    void clear() { FDados.reset(); }
    std::size_t size() const { return FDados ? FDados->Linhas.size() : 0; }
    const std::string &operator[](std::size_t i) const { return FDados->Linhas[i]; }

    // The template lines an opening of `Id` (upper case) brings, in template
    // order; null when none.
    const std::vector<std::uint32_t> *LinesOf(const std::string &Id) const;
    // The "<KEY>RECORD|" beginning of line `i`.
    std::string_view Beginning(std::size_t i) const { return FDados->Inicios[i]; }
    // The only placeholder of line `i`, or empty when it has none or several.
    std::string_view OnlyPlaceholder(std::size_t i) const { return FDados->Unicos[i]; }
    // True when line `i` holds the placeholder `Lugar` ("|NAME¨").
    bool LineHas(std::size_t i, std::string_view Lugar) const { return FDados->LugaresDe[i].count(Lugar) != 0; }
    // True when `Linha` is still a template line with a placeholder.
    bool IsUnfilledTemplate(std::string_view Linha) const;
    // True when `Lugar` ("|NAME¨") is a placeholder of some template.
    bool IsPlaceholder(std::string_view Lugar) const;

private:
    struct Dados {
        std::vector<std::string> Linhas;
        std::vector<std::string> Inicios;
        std::vector<std::string_view> Unicos; // views into Linhas
        std::vector<std::unordered_set<std::string_view>> LugaresDe;
        std::unordered_map<std::string, std::vector<std::uint32_t>> PorAbertura;
        std::unordered_set<std::string_view> ComLugares; // views into Linhas
        std::unordered_set<std::string_view> Lugares;    // views into Linhas
    };
    std::shared_ptr<const Dados> FDados;
};

} // namespace nfe
