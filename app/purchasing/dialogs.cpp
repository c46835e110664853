#include "app/purchasing/dialogs.h"

#include "app/purchasing/data_module.h"

namespace app {

namespace {

// What the back button of a picker does: a filter no row passes.
void LeaveNoRow(TModuleTable &Table, const std::string &Filter) {
    Table.SetFilter(Filter);
    Table.SetFilteredValue(true);
}

} // namespace

void Dialogs::buscaforma(Tdm &dm) {
    LeaveNoRow(dm.tblforma, "codigo=-999");
}

void Dialogs::buscacest(Tdm &dm) {
    LeaveNoRow(dm.tblcest, "cest='*******'");
}

void Dialogs::buscasimilar(Tdm &dm) {
    LeaveNoRow(dm.tblsimilar, "codigo=-999");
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

} // namespace app
