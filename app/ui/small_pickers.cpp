#include "app/ui/small_pickers.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"

namespace app {

Tfrmbuscaforma::Tfrmbuscaforma(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscaforma", "Formas de Pagamento", "Formas de Pagamento", Dm.dtsforma,
                   {{"descricao", "Forma", 0, true}}, Parent),
      FDm(Dm) {
    resize(460, 520);
}

void Tfrmbuscaforma::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    FDm.tblforma.Close();
    FDm.tblforma.SetFilter("");
    FDm.tblforma.SetFilteredValue(false);
    FDm.tblforma.Open();
}

void Tfrmbuscaforma::LeaveNoRow() {
    NoFormaChosen(FDm);
}

Tfrmbuscacest::Tfrmbuscacest(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscacest", "Pesquisa CEST", "PESQUISA NA TABELA DE CEST", Dm.dtscest,
                   {{"CEST", "CEST", 10}, {"NCM", "NCM", 10}, {"CONTEUDO", "Descrição do ítem", 90}}, Parent),
      FDm(Dm) {
    resize(900, 520);
}

void Tfrmbuscacest::LeaveNoRow() {
    NoCestChosen(FDm);
}

void OpenBuscaForma(Tdm &Dm, QWidget *Parent) {
    Tfrmbuscaforma window(Dm, Parent);
    window.exec();
}

void OpenBuscaCest(Tdm &Dm, QWidget *Parent) {
    Tfrmbuscacest window(Dm, Parent);
    window.exec();
}

} // namespace app
