#include "app/purchasing/lookups.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/text_routines.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/number_format.h"

namespace app {

namespace {

using db::Variant;

// Closes Table, gives it an index and a filter (switched on when not
// empty) and opens it again.
void Reopen(TModuleTable &Table, const std::string &IndexName, const std::string &Filter) {
    Table.Close();
    Table.SetIndexName(IndexName);
    Table.SetFilter(Filter);
    Table.SetFilteredValue(!Filter.empty());
    Table.Open();
}

bool Blank(const db::TField *Field) {
    return !Field || rtl::TrimControls(Field->AsString()).empty();
}

// The product a picker or the similar window left current: none when it
// went back and its filter leaves tblprod without a row.
bool ProdutoChosen(Tdm &dm) {
    return dm.tblprod.Active() && !dm.tblprod.IsEmpty() && !Blank(dm.tblprod.FieldByName("codigo"));
}

// A code read as the desk reads codes typed by people: "0" before it, so
// that "" is 0; a text that is no whole number is no code.
std::optional<std::int64_t> CodeOf(const std::string &texto) {
    std::int64_t value = 0;
    if (!rtl::TryStrToInt64("0" + std::string(rtl::TrimControls(texto)), value))
        return std::nullopt;
    return value;
}

// The similar group ".12" names ("000012"), nothing when the rest is no number.
std::optional<std::string> SimilarKey(const std::string &texto) {
    std::int64_t value = 0;
    if (!rtl::TryStrToInt64(texto.substr(1), value))
        return std::nullopt;
    return zeros(value, 6);
}

// Finds a similar group's key on tblprod and shows the group; true when
// the user took a product of it.
bool ShowSimilarGroup(Tdm &dm, Dialogs &janelas, const std::string &texto) {
    const std::optional<std::string> key = SimilarKey(texto);
    dm.tblprod.SetIndexName("similar");
    if (!key || !dm.tblprod.FindKey({Variant(*key)}))
        return false;
    janelas.buscasimilar(dm);
    return dm.tblsimilar.Active() && !dm.tblsimilar.IsEmpty() && !Blank(dm.tblsimilar.FieldByName("codigo"));
}

// The rows tblprod shows under its filter: none is false, one is the
// answer, several go to the product picker restricted by that filter.
bool OneOrPicked(Tdm &dm, Dialogs &janelas, const std::string &Filter) {
    const int rows = dm.tblprod.RecordCount();
    if (rows == 0)
        return false;
    if (rows == 1)
        return true;
    TProductPickerRequest request;
    request.filtroprod = Filter;
    request.filtrado = true;
    const Choice<int> chosen = janelas.buscaprod(dm, request);
    return chosen.has_value() && ProdutoChosen(dm);
}

} // namespace

bool localizaproduto(Tdm &dm, Dialogs &janelas, const std::string &texto) {
    Reopen(dm.tblprod, "", "");
    dm.tblprod.SetFilteredValue(true);
    if (!texto.empty() && texto[0] == '.')
        return ShowSimilarGroup(dm, janelas, texto);
    dm.tblprod.SetFilteredValue(false);
    dm.tblprod.SetIndexName("barra");
    if (dm.tblprod.FindKey({Variant(texto)}))
        return true;
    dm.tblprod.SetIndexName("ref");
    if (dm.tblprod.FindKey({Variant(texto)}))
        return true;
    const std::string filter = "TEXTSEARCH (" + filterString("%" + texto + "%") + " in produto)";
    Reopen(dm.tblprod, "descricao", filter);
    return OneOrPicked(dm, janelas, filter);
}

bool localizabarra(Tdm &dm, Dialogs &janelas, const std::string &texto, bool similar, bool busca) {
    Reopen(dm.tblprod, "barra", "");
    bool found = dm.tblprod.Locate("barra", Variant(texto));
    if (!found)
        found = dm.tblprod.Locate("ref", Variant(texto));
    if (!found && busca)
        found = localizaref(dm, janelas, texto);
    if (found || !similar)
        return found;
    if (texto.empty() || texto[0] != '.')
        return false;
    if (dm.tblprod.Filtered())
        Reopen(dm.tblprod, "barra", "");
    return ShowSimilarGroup(dm, janelas, texto);
}

bool localizaref(Tdm &dm, Dialogs &janelas, const std::string &texto) {
    const std::string filter =
        "ref+ref1+ref2+ref3+ref4+descricao+marca+linha+aplicacao like " + filterString("%" + texto + "%");
    Reopen(dm.tblprod, "descricao", filter);
    return OneOrPicked(dm, janelas, filter);
}

bool localizacliente(Tdm &dm, Tdmdfx &dmdfx, const std::string &texto) {
    TModuleTable &cli = dm.tblcli;
    Reopen(cli, "", "");
    auto at = [&cli](const char *Field, const std::string &Value) { return cli.Locate(Field, Variant(Value)); };
    bool found = false;
    if (texto.size() <= 8) {
        // A short text that is no number is no code: a registration such
        // as "ISENTO" may still name the partner.
        const std::optional<std::int64_t> code = CodeOf(texto);
        found = code && cli.Locate("codigo", Variant(*code));
    } else if (texto.size() == 13 && validagtin(dmdfx, texto))
        found = at("id", texto);
    else {
        const std::string digits = sonumeros(texto);
        found = at("cnpj", texto) || at("cnpj", digits);
        if (!found && digits.size() == 14)
            found = at("cnpj", formatacnpj(dmdfx, digits));
        else if (!found && digits.size() == 11)
            found = at("cnpj", formatacpf(dmdfx, digits));
    }
    return found || at("ie", texto);
}

std::string nomecliente(Tdm &dm, const std::string &codigo) {
    Reopen(dm.tblcli, "", "");
    const std::optional<std::int64_t> code = CodeOf(codigo);
    if (!code || !dm.tblcli.FindKey({Variant(*code)}))
        return "";
    return dm.tblcli.FieldByName("nome")->AsString();
}

bool cidaderepetida(Tdm &dm, const std::string &cidade) {
    Reopen(dm.tblcidades, "cidade", "cidade=" + filterString(cidade));
    return dm.tblcidades.RecordCount() > 1;
}

bool existefuncionario(Tdm &dm, const std::string &codigo) {
    Reopen(dm.tblfunc, "", "");
    const std::optional<std::int64_t> code = CodeOf(codigo);
    return code && dm.tblfunc.FindKey({Variant(*code)});
}

std::string nomefuncionario(Tdm &dm, const std::string &codigo) {
    return existefuncionario(dm, codigo) ? dm.tblfunc.FieldByName("nome")->AsString() : std::string();
}

bool localizagrupo(Tdm &dm, const std::string &texto, bool prefixo) {
    if (prefixo) {
        Reopen(dm.tblgrupos, "descricao", "descricao like " + filterString(texto + "%"));
        return dm.tblgrupos.RecordCount() == 1;
    }
    Reopen(dm.tblgrupos, "descricao", "");
    return dm.tblgrupos.FindKey({Variant(texto)});
}

bool existegrupo(Tdm &dm, const std::string &codigo) {
    // The groups' table has no index on its code: a search, not a key.
    Reopen(dm.tblgrupos, "", "");
    const std::optional<std::int64_t> code = CodeOf(codigo);
    return code && dm.tblgrupos.Locate("codigo", Variant(*code));
}

void escolheforma(Tdm &dm, Dialogs &janelas, std::string &forma) {
    janelas.buscaforma(dm);
    if (dm.tblforma.Active() && !dm.tblforma.IsEmpty() && !dm.tblforma.FieldByName("codigo")->IsNull())
        forma = dm.tblforma.FieldByName("descricao")->AsString();
    dm.tblforma.SetFilter("");
    dm.tblforma.SetFilteredValue(false);
}

bool usapreview(Tdm &dm) {
    dm.tblpath.Close();
    dm.tblpath.Open();
    return textobool(dm.tblpath.FieldByName("preview")->AsString());
}

} // namespace app
