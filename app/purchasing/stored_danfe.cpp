#include "app/purchasing/stored_danfe.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/layer_messages.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/user_interface.h"
#include "platform/rtl/ascii_text.h"

namespace app {

void imprimirdanfe(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui) {
    db::TDataSet &compra = Dm.tblcompra;
    if (!compra.Active() || compra.IsEmpty() || rtl::TrimControls(compra.FieldByName("numero")->AsString()).empty()) {
        Ui.beep();
        Ui.alerta(SemCompraParaDanfe, Notice);
        return;
    }
    const std::string arquivo(rtl::TrimControls(compra.FieldByName("Arquivo_XML")->AsString()));
    // A purchase naming no file reads as a missing one: asking for the
    // folder itself would read nothing useful, locally or remotely.
    const std::string texto =
        arquivo.empty() ? std::string() : Suite.recebetexto(Suite.pastadados() + "\\xml\\compras", arquivo);
    // Emptied first, so that only this purchase's invoice prints, never the
    // one printed or imported before it.
    nfe::TNotasFiscais &notas = *Dmdfx.nfe.NotasFiscais();
    notas.Clear();
    FromNfe([&] { notas.LoadFromString(texto, false); });
    if (notas.Count() == 0) {
        Ui.beep();
        Ui.alerta(SemXmlParaDanfe, Notice);
        return;
    }
    FromNfe([&] { notas.Imprimir(); });
}

} // namespace app
