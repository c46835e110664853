// The desk's main road without a display, on the demo company: a supplier's
// invoice imported, its items linked by barcode and by the product picker,
// a margin adjusted, the total split in three, the purchase posted, reversed and posted again, with
// stock, cost, price and payables checked against values computed here from
// the rows the road wrote.
#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/installment_form.h"
#include "app/purchasing/item_adjustment.h"
#include "app/purchasing/item_association.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_import.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/purchase_reversal.h"
#include "company_fixture.h"
#include "data_module_fixture.h"
#include "desk_windows.h"
#include "scripted_ui.h"
#include "test_data.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A product of the demo company as the road leaves it.
struct ProductRow {
    double Qtde, Custo, Venda;
    std::string Ncm, Cest;
    // Compares the doubles exactly, so expected rows must be worked out to the very value posting
    // stores; the product checks have no tolerance.
    bool operator==(const ProductRow &) const = default;
};

class MainRoad : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        // The demo company takes the place of the dados folder, which has to happen before
        // OpenLocalCompany runs.
        fs::remove_all(FFolder.File("dados"));
        testing::BuildDemoCompany(FFolder.File("dados"));
        fs::create_directory(FFolder.File("dados/xml"));
        OpenLocalCompany();
        FDfx = std::make_unique<Tdmdfx>(*FDm, FWindows);
    }
    void TearDown() override {
        // Built on *FDm, so it goes before the base class tears down.
        FDfx.reset();
        Workstation::TearDown();
    }

    // A null and a missing row both read as 0, so a product that does not exist comes back from
    // Product as zeros and empty texts, not as a failure.
    double Float(const std::string &Sql, const char *Column) {
        return CompanyField(Sql, Column, [](db::TField *F) { return F && !F->IsNull() ? F->AsFloat() : 0.0; });
    }
    bool Bool(const std::string &Sql, const char *Column) {
        return CompanyField(Sql, Column, [](db::TField *F) { return F && !F->IsNull() && F->AsBoolean(); });
    }
    std::string Text(const std::string &Sql, const char *Column) {
        return CompanyField(Sql, Column, [](db::TField *F) { return F && !F->IsNull() ? F->AsString() : ""; });
    }
    ProductRow Product(int Codigo) {
        const std::string row = "select * from produtos where codigo=" + std::to_string(Codigo);
        return {Float(row, "qtde"), Float(row, "custo"), Float(row, "venda"), Text(row, "ncm"), Text(row, "CEST")};
    }
    std::map<int, ProductRow> Products(std::initializer_list<int> Codes) {
        std::map<int, ProductRow> rows;
        for (int codigo : Codes)
            rows[codigo] = Product(codigo);
        return rows;
    }
    // Puts both cursors where the linking and adjusting calls read them. The item is sought by its
    // number alone, so tblcompra must first stand on the purchase whose items tblcompra1 shows.
    void OnItem(int Numero, int Item) {
        FDm->tblcompra.Close();
        OpenPurchaseTables(*FDm);
        ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(Numero)));
        ASSERT_TRUE(FDm->tblcompra1.Locate("item", db::Variant(Item)));
    }
    // Payables of the purchase as "dup|venc|valor|numero" lines, and their sum.
    std::string Payables(int Compra, double &Sum) {
        FDm->qru.Close();
        FDm->qru.SetSQL("select * from cp where compra=" + std::to_string(Compra) + " order by documento");
        FDm->qru.Open();
        std::string rows;
        Sum = 0;
        for (FDm->qru.First(); !FDm->qru.Eof(); FDm->qru.Next()) {
            // A line is documento, numero and descricao. The amount goes into Sum only, where the
            // caller can compare it with a tolerance.
            rows += FDm->qru.FieldByName("documento")->AsString() + "|" + FDm->qru.FieldByName("numero")->AsString() +
                    "|" + FDm->qru.FieldByName("descricao")->AsString() + "\n";
            Sum += FDm->qru.FieldByName("valor")->AsFloat();
        }
        FDm->qru.Close();
        return rows;
    }
    Estorno Reverse(int Numero) {
        FDm->tblcompra.Close();
        OpenPurchaseTables(*FDm);
        // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(Numero)));
        TAccessControl acesso(FDm->qru, FScripted);
        acesso.quementrou = testing::Manager.Codigo;
        // Queued beforehand, since the answer has to be there when estornacompra asks.
        FScripted.Answer(true);
        return estornacompra(*FDm, FScripted, acesso);
    }

    testing::ScriptedUi FScripted;
    testing::DeskWindows FWindows;
    std::unique_ptr<Tdmdfx> FDfx;
};

TEST_F(MainRoad, ImportLinkAdjustPostReverseAndPostAgain) {
    const PurchaseImportPorts ports{FScripted, *FDfx, {}, {}};
    const ImportOutcome imported =
        importarxml(*FDm, ports, testsupport::TestDataPath("nfe/supplier/supplier_invoice_authorised.xml"));
    // Fatal, because the next line dereferences the purchase number, which needs an import that
    // went through.
    ASSERT_TRUE(imported.Imported()) << imported.Recusa;
    const int numero = *imported.Compra;

    // The coffee of item 1 joins the register and is linked by its barcode;
    // the sugar goes into the basic basket and the oil is black beans, by
    // the picker.
    CompanySql("insert into produtos (codigo,descricao,barra,qtde,custo,venda) "
               "values (10,'CAFE 500G','7896005800027',30,14,21)");
    OnItem(numero, 1);
    ASSERT_FALSE(associarbarra(*FDm, *FDfx).empty());
    // The picker's choices in the order they are asked for: the basket for item 2, the black beans
    // for item 3.
    FWindows.Products = {testing::BasicBasket, testing::BlackBeans};
    OnItem(numero, 2);
    ASSERT_FALSE(associar(*FDm, FWindows).empty());
    OnItem(numero, 3);
    ASSERT_FALSE(associar(*FDm, FWindows).empty());

    // Coffee: a margin of 50 % over its real cost, price and cost taken.
    OnItem(numero, 1);
    AdjustmentForm form;
    // Relies on the barcode link made above: ProdutoParaAjuste is dereferenced, so item 1 must
    // have a product by now.
    form.Open(ItemParaAjuste(*FDm), *ProdutoParaAjuste(*FDm));
    form.Type(AdjustmentField::margem, "50,00");
    form.Leave(AdjustmentField::margem);
    // Toggle flips a box, so each is read first; the result is cost on, price on and average cost
    // off whatever the form opened with. With averaging off, posting is expected to store the real
    // cost itself.
    if (!form.Texts().cbatualizar_custo)
        form.Toggle(AdjustmentBox::atualizar_custo);
    if (!form.Texts().cbatualizar_venda)
        form.Toggle(AdjustmentBox::atualizar_venda);
    if (form.Texts().cbcustomedio)
        form.Toggle(AdjustmentBox::customedio);
    ASSERT_TRUE(SalvaAjuste(*FDm, form));

    // Three installments thirty days apart in place of the invoice's.
    CompanySql("insert into desdobra (descricao,parcelas,periodo,partida) values ('3X30',3,30,0)");
    // The insert leaves codigo out, so the plan's key is read back by its description.
    const auto plan = static_cast<long long>(Float("select * from desdobra where descricao='3X30'", "codigo"));
    OnItem(numero, 1);
    InstallmentForm split(*FDm, FScripted, FWindows);
    ASSERT_TRUE(split.desdobrar(plan));

    // What posting must do, computed from the items as they now stand.
    const std::string items = "select * from compra1 where numero=" + std::to_string(numero) + " and item=";
    const double coffeeCost = shown2(Float(items + "1", "custoreal"));
    const double coffeePrice = shown2(Float(items + "1", "venda"));
    EXPECT_NEAR(coffeePrice, coffeeCost * 1.5, 0.01);
    const double sugar = shown3(Float(items + "2", "qtde")), oil = shown3(Float(items + "3", "qtde"));
    // Taken after linking and adjusting but before posting; it is the base for the posted stock
    // and later the stock the reversal must restore.
    const std::map<int, ProductRow> before =
        Products({10, testing::Rice, testing::Beans, testing::BlackBeans, testing::BasicBasket});
    std::map<int, ProductRow> posted = before;
    posted[10].Qtde += shown3(Float(items + "1", "qtde"));
    posted[10].Custo = coffeeCost;
    posted[10].Venda = coffeePrice;
    posted[10].Ncm = Text(items + "1", "ncmnfe");
    posted[10].Cest = Text(items + "1", "CEST");
    // Item 2 is linked to the basket, but its stock lands on the parts, one rice and two beans
    // each: 10 baskets would add 10 and 20. The basket's own quantity stays as it was.
    posted[testing::Rice].Qtde += 1 * sugar;
    posted[testing::Beans].Qtde += 2 * sugar;
    posted[testing::BlackBeans].Qtde += oil;
    // The linked product is updated only where the item's own flags say so; the basket can thus
    // change price or cost though its stock does not move.
    for (int item : {2, 3}) {
        const int codigo = static_cast<int>(Float(items + std::to_string(item), "codigo"));
        if (Bool(items + std::to_string(item), "atualizarpreco"))
            posted[codigo].Venda = shown2(Float(items + std::to_string(item), "venda"));
        if (Bool(items + std::to_string(item), "atualizarcusto"))
            posted[codigo].Custo = shown2(Float(items + std::to_string(item), "custoreal"));
    }
    // The payables: one per installment, in the invoice's amounts.
    std::string installments;
    double invoiceTotal = 0;
    FDm->qru.Close();
    FDm->qru.SetSQL("select * from compra2 where numero=" + std::to_string(numero) + " order by dup");
    FDm->qru.Open();
    for (FDm->qru.First(); !FDm->qru.Eof(); FDm->qru.Next()) {
        // Same shape and order as Payables: dup is expected as documento, the installment's id as
        // numero.
        installments += FDm->qru.FieldByName("dup")->AsString() + "|" + FDm->qru.FieldByName("id")->AsString() +
                        "|COMPRA COMERCIO D AVILA E FILHOS LTDA\n";
        invoiceTotal += FDm->qru.FieldByName("valor")->AsFloat();
    }
    FDm->qru.Close();
    EXPECT_EQ(std::count(installments.begin(), installments.end(), '\n'), 3);
    // Three equal shares rounded to cents, 1278.82 each, would add up to 3836.46 and fail here, so
    // the split has to account for the odd cent.
    ASSERT_NEAR(invoiceTotal, 3836.45, 1e-6);

    // Reopens the tables for each posting, so the second one works on the rows the reversal wrote
    // and not on an old cursor.
    const auto post = [&] {
        TAccessControl acesso(FDm->qru, FScripted);
        acesso.quementrou = testing::Manager.Codigo;
        FDm->tblcompra.Close();
        OpenPurchaseTables(*FDm);
        EXPECT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(numero)));
        FScripted.Answer(true);
        return baixardocumento(*FDm, FScripted, acesso);
    };
    const auto expectPosted = [&] {
        EXPECT_EQ(Products({10, testing::Rice, testing::Beans, testing::BlackBeans, testing::BasicBasket}), posted);
        double sum = 0;
        EXPECT_EQ(Payables(numero, sum), installments);
        EXPECT_NEAR(sum, invoiceTotal, 1e-6);
        EXPECT_EQ(Text("select * from compra where numero=" + std::to_string(numero), "status"), "B");
    };

    // The streamed text is evaluated only on failure, so Messages.back() is not reached when
    // posting succeeds.
    ASSERT_TRUE(post()) << ::testing::PrintToString(FScripted.Messages.back().Line1);
    expectPosted();

    ASSERT_EQ(Reverse(numero), Estorno::Estornada);
    // Reversal is expected to restore stock only: each quantity returns to its value in before,
    // while cost, price, NCM and CEST keep what posting gave them.
    std::map<int, ProductRow> reversed = posted;
    for (const auto &[codigo, row] : before)
        reversed[codigo].Qtde = row.Qtde;
    EXPECT_EQ(Products({10, testing::Rice, testing::Beans, testing::BlackBeans, testing::BasicBasket}), reversed);
    double sum = 0;
    EXPECT_EQ(Payables(numero, sum), "");
    EXPECT_EQ(Text("select * from compra where numero=" + std::to_string(numero), "status"), "O");

    // Stock starts again from the values in before, so the same posted map must hold; a quantity
    // added twice would show.
    ASSERT_TRUE(post());
    expectPosted();
}

} // namespace
} // namespace app
