/*
 * Scripts the pickers and prepares the company for the tests of express purchases. A picker takes
 * its next answer from what the test queued and leaves the dataset on that row, as callers read
 * the choice from there; with nothing queued it falls back to the base Dialogs, which goes back.
 * ExpressDesk adds the NF-e module, the session facts and the suite client on top of the posting
 * company, and Add and Notes run the code under test through them.
 */
#include "express_fixture.h"

#include <filesystem>

#include "app/purchasing/purchase_notes.h"

namespace app::testing {

void ExpressDialogs::buscacli(Tdm &dm, const std::string &filtro, int codigo) {
    Opened.push_back("buscacli");
    // Kept even when the picker goes back. It starts at -1, so a test can tell a picker never
    // opened from one opened with code 0.
    PartnerShownFirst = codigo;
    if (Partners.empty())
        return Dialogs::buscacli(dm, filtro, codigo);
    // An earlier visit that went back leaves the table filtered to no row, and Locate would then
    // find nothing.
    dm.tblcli.SetFilteredValue(false);
    dm.tblcli.Open();
    dm.tblcli.Locate("codigo", db::Variant(Partners.front()));
    Partners.erase(Partners.begin());
}

Choice<int> ExpressDialogs::buscaprod(Tdm &dm, const TProductPickerRequest &Request) {
    Opened.push_back("buscaprod");
    if (Products.empty())
        return Dialogs::buscaprod(dm, Request);
    const int chosen = Products.front();
    Products.erase(Products.begin());
    dm.tblprod.Close();
    dm.tblprod.SetFilteredValue(false);
    dm.tblprod.Open();
    dm.tblprod.Locate("codigo", db::Variant(chosen));
    return chosen;
}

// As the picker opens its query: the posted purchases under the caller's
// condition.
void ExpressDialogs::buscacompras(Tdm &dm, const std::string &filtro) {
    Opened.push_back("buscacompras");
    PurchaseFilter = filtro;
    dm.tblcli.SetFilteredValue(false);
    dm.tblcli.Open();
    dm.qrcompras.Close();
    dm.qrcompras.SetFilteredValue(false);
    // The caller's condition follows "and", so it can't be empty; "tipo=1" gives "where status='B'
    // and tipo=1".
    dm.qrcompras.SetSQL("select numero,emissao,icms_vlnf,codigo,documento from compra where status='B' and " + filtro);
    dm.qrcompras.Open();
    // A number the query doesn't hold, such as a purchase not posted, also goes back. Unlike the
    // queued partners and products, Purchase is not used up, so a later opening chooses it again.
    if (Purchase == 0 || !dm.qrcompras.Locate("numero", db::Variant(Purchase)))
        Dialogs::buscacompras(dm, filtro);
}

void ExpressDesk::SetUp() {
    // Comes first because the steps below already use FDm.
    PostingDesk::SetUp();
    // Where the notes files go, as the workstation's setup leaves the data folder.
    std::filesystem::create_directory(FFolder.File("dados/compras"));
    CompanySql("update produtos set ref='ARZ-5',barra='7891234567895',un='PC',ncm='10063021',"
               "marca='TIO D''OURO',similar='000012',linha='GRAOS' where codigo=1");
    FDmdfx = std::make_unique<Tdmdfx>(*FDm, FWindows);
    FFacts = std::make_unique<TdmSessionFacts>(*FDm);
    FSuite = std::make_unique<TSuiteClient>(SuiteSettings{}, *FFacts);
}

void ExpressDesk::TearDown() {
    // Undone in reverse: the client was given the facts, and the facts and FDmdfx were given the
    // data module, so they all go before the base's teardown.
    FSuite.reset();
    FFacts.reset();
    FDmdfx.reset();
    PostingDesk::TearDown();
}

ExpressItem ExpressDesk::Item(const std::string &Produto, const std::string &Qtde, const std::string &Custo,
                              const std::string &Venda, const std::string &Documento, const std::string &Fornecedor) {
    ExpressItem item;
    item.codigocli = Fornecedor;
    item.documento = Documento;
    item.data = "10/12/2026";
    // Padded to 14 characters, the form in which an amount column shows its text.
    item.vlfrete = "          0,00";
    item.obs = "ENTREGA PARCIAL";
    item.codigo_produto = Produto;
    item.qtde = Qtde;
    item.custo = Custo;
    item.venda = Venda;
    return item;
}

std::optional<ExpressAdded> ExpressDesk::Add(const ExpressItem &Item) {
    return lancaritem(*FDm, FScripted, *FSuite, Item);
}

std::string ExpressDesk::Notes(const std::string &Numero) {
    return ReadPurchaseNotes(*FSuite, Numero);
}

} // namespace app::testing
