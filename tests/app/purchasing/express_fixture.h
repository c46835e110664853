// The posting company ready for express purchases: a suite client over the
// local data folder (where the notes files go), the NF-e data module the
// supplier look-up needs, and the rice described as a product of a similar
// group with a brand (rice: ref "ARZ-5", similar "000012", brand
// "TIO D'OURO"). Items are typed by supplier 7 on document "NF-77" issued on
// 10/12/2026 unless a test says otherwise.
#pragma once

#include <memory>
#include <string>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/express_items.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/suite_client.h"
#include "posting_fixture.h"

namespace app::testing {

// Dialogs whose pickers a test steers: the partner and product pickers take
// the codes queued (going back once none is left), the purchase picker
// records its filter and goes back.
class ExpressDialogs : public Dialogs {
public:
    void buscacli(Tdm &dm, const std::string &filtro, int codigo) override;
    Choice<int> buscaprod(Tdm &dm, const TProductPickerRequest &Request) override;
    void buscacompras(Tdm &dm, const std::string &filtro) override;

    std::vector<int> Partners, Products;
    // The purchase the purchase picker chooses; 0 goes back.
    int Purchase = 0;
    std::vector<std::string> Opened;
    std::string PurchaseFilter;
    int PartnerShownFirst = -1;
};

class ExpressDesk : public PostingDesk {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    static ExpressItem Item(const std::string &Produto, const std::string &Qtde, const std::string &Custo,
                            const std::string &Venda, const std::string &Documento = "NF-77",
                            const std::string &Fornecedor = "7");
    // lancaritem with the fixture's ports.
    std::optional<ExpressAdded> Add(const ExpressItem &Item);
    // The notes file of a purchase as the suite client reads it.
    std::string Notes(const std::string &Numero);
    double Stock(int Codigo) { return Float(Product(Codigo), "qtde"); }

protected:
    ExpressDialogs FWindows;
    std::unique_ptr<Tdmdfx> FDmdfx;
    std::unique_ptr<TdmSessionFacts> FFacts;
    std::unique_ptr<TSuiteClient> FSuite;
};

} // namespace app::testing
