#include "app/purchasing/dialogs.h"

#include "app/purchasing/data_module.h"

namespace app {

namespace {

// What the back button of a picker does: a filter no row passes. A filter
// with "*" is compared whole, since "*" in a compared text otherwise matches
// any ending and "cest='*******'" would pass every row; the others leave the
// table's options as the caller had them, so that its next "cidade='BOM*'"
// still compares a beginning.
template <class DataSet> void LeaveNoRow(DataSet &Table, const std::string &Filter) {
    if (Filter.find('*') != std::string::npos) {
        db::TFilterOptions options = Table.FilterOptions();
        options.Include(db::foNoPartialCompare);
        Table.SetFilterOptionsValue(options);
    }
    Table.SetFilter(Filter);
    Table.SetFilteredValue(true);
}

} // namespace

void NoFormaChosen(Tdm &dm) {
    LeaveNoRow(dm.tblforma, "codigo=-999");
}

void NoCestChosen(Tdm &dm) {
    LeaveNoRow(dm.tblcest, "cest='*******'");
}

void NoSimilarChosen(Tdm &dm) {
    LeaveNoRow(dm.tblsimilar, "codigo=-999");
}

void NoProdutoChosen(Tdm &dm) {
    LeaveNoRow(dm.tblprod, "codigo=-999999");
}

void NoClienteChosen(Tdm &dm) {
    LeaveNoRow(dm.tblcli, "codigo<0");
}

void NoCidadeChosen(Tdm &dm) {
    LeaveNoRow(dm.tblcidades, "id='xxxxxx'");
}

void NoPgtoChosen(Tdm &dm) {
    LeaveNoRow(dm.tblpgto, "codigo=-999999");
}

void NoCfChosen(Tdm &dm) {
    LeaveNoRow(dm.tblcf, "codigo=-999");
}

void NoAnpChosen(Tdm &dm) {
    LeaveNoRow(dm.tblanp, "codigo='*********'");
}

void NoGrupoChosen(Tdm &dm) {
    LeaveNoRow(dm.tblgrupos, "codigo<0");
}

void NoCompraChosen(Tdm &dm) {
    LeaveNoRow(dm.qrcompras, "numero<0");
}

void Dialogs::buscacli(Tdm &dm, const std::string &, int) {
    NoClienteChosen(dm);
}

void Dialogs::buscacidades(Tdm &dm, const std::string &) {
    NoCidadeChosen(dm);
}

void Dialogs::buscapgto(Tdm &dm) {
    NoPgtoChosen(dm);
}

void Dialogs::buscacf(Tdm &dm) {
    NoCfChosen(dm);
}

void Dialogs::buscaanp(Tdm &dm) {
    NoAnpChosen(dm);
}

void Dialogs::buscagrupo(Tdm &dm) {
    NoGrupoChosen(dm);
}

void Dialogs::buscacompras(Tdm &dm, const std::string &) {
    NoCompraChosen(dm);
}

Choice<int> Dialogs::buscaprod(Tdm &dm, const TProductPickerRequest &) {
    NoProdutoChosen(dm);
    return std::nullopt;
}

bool Dialogs::cadastroproduto(Tdm &, bool, bool) {
    return false;
}

void Dialogs::buscaforma(Tdm &dm) {
    NoFormaChosen(dm);
}

void Dialogs::buscacest(Tdm &dm) {
    NoCestChosen(dm);
}

void Dialogs::buscasimilar(Tdm &dm) {
    NoSimilarChosen(dm);
}

Choice<std::string> Dialogs::Selecionar_arquivo_abrir(const TFileDialogSettings &) {
    return std::nullopt;
}

Choice<std::string> Dialogs::Selecionar_arquivo_salvar(const TFileDialogSettings &) {
    return std::nullopt;
}

Choice<std::string> Dialogs::selecionar_imagem(const TFileDialogSettings &) {
    return std::nullopt;
}

Choice<std::string> Dialogs::Selecionar_pasta(const TFileDialogSettings &) {
    return std::nullopt;
}

TRegistryQueryEdits Dialogs::buscacnpjsefaz(Tdmdfx &, const TRegistryQueryEdits &Edits) {
    return Edits;
}

TRegistryQueryEdits Dialogs::consultacnpjcaptcha(const TRegistryQueryEdits &Edits) {
    return Edits;
}

} // namespace app
