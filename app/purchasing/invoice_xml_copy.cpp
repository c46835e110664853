#include "app/purchasing/invoice_xml_copy.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/text_files.h"
#include "app/purchasing/user_interface.h"
#include "platform/rtl/ascii_text.h"

namespace app {

bool salvaxmlnfe(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui) {
    db::TDataSet &compra = Dm.tblcompra;
    if (!compra.Active() || compra.IsEmpty() || rtl::TrimControls(compra.FieldByName("numero")->AsString()).empty()) {
        Ui.beep();
        Ui.alerta(SemCompraParaXml, Notice);
        return false;
    }
    const std::string destino = salvararquivo(Dmdfx, "");
    if (destino.empty())
        return false;
    const std::string arquivo(rtl::TrimControls(compra.FieldByName("Arquivo_XML")->AsString()));
    // An empty text is what a missing file reads as, locally and remotely;
    // writing it would empty the chosen file for nothing.
    const std::string texto =
        arquivo.empty() ? std::string() : Suite.recebetexto(Suite.pastadados() + "\\xml\\compras", arquivo);
    if (texto.empty()) {
        Ui.beep();
        Ui.alerta(XmlNaoEncontrado, Notice);
        return false;
    }
    return gravatexto(texto, destino);
}

} // namespace app
