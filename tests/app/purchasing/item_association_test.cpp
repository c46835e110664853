// Linking purchase items to products: the exact statements each way of
// linking runs, what they leave in the item and the product, and that an
// item of a posted purchase never changes.
#include "app/purchasing/item_association.h"

#include <gtest/gtest.h>

#include "app/purchasing/nfe_data_module.h"
#include "data_module_fixture.h"
#include "desk_windows.h"

namespace app {
namespace {

using testing::DeskWindows;
using Statements = std::vector<std::string>;

// Purchase 1 is pending, 2 posted. Product 1 has barcode 7891000000014,
// cost 10 and price 15; product 2 cost 0; product 3 a CEST and full
// references.
constexpr const char *Rows[] = {
    "INSERT INTO produtos (codigo, ref, ref1, ref2, ref3, ref4, descricao, barra, custo, venda, CEST) VALUES "
    "(1, 'PS14', '', '', '', '', 'PARAFUSO', '7891000000014', 10, 15, '')",
    "INSERT INTO produtos (codigo, ref, ref1, ref2, ref3, ref4, descricao, barra, custo, venda, CEST) VALUES "
    "(2, 'PC1', '', '', '', '', 'PORCA', '7891000000021', 0, 4, '0300700')",
    "INSERT INTO produtos (codigo, ref, ref1, ref2, ref3, ref4, descricao, barra, custo, venda, CEST) VALUES "
    "(3, 'AR1', 'A', 'B', 'C', 'D', 'ARRUELA', '7891000000038', 1, 2, '1700100')",
    "INSERT INTO compra (numero, codigo, status) VALUES (1, 1, 'O')",
    "INSERT INTO compra (numero, codigo, status) VALUES (2, 1, 'B')",
    "INSERT INTO compra1 (numero, item, qtde, custo, custoreal, margem, venda, refnfe, barranfe, descricaonfe, unnfe, "
    "CEST) VALUES (1, 1, 2, 20, 10.004, 1, 11, 'FORN''A-1', '7891000000014', 'PARAF SEXT', 'PC', '')",
    "INSERT INTO compra1 (numero, item, qtde, custo, custoreal, margem, venda, refnfe, barranfe, descricaonfe, unnfe, "
    "CEST) VALUES (1, 2, 1, 8, 8, 25, 10, 'X-2', '7891000000015', 'PORCA', 'UN', '2106900')",
    "INSERT INTO compra1 (numero, item, codigo, qtde, custo, custoreal, margem, venda, refnfe, barranfe, CEST) "
    "VALUES (2, 1, 1, 1, 9, 9, 10, 12, 'Y-1', '7891000000014', '')",
    "INSERT INTO confignf (Compra_Atualizar_Preco_Pela_Venda) VALUES (FALSE)",
};

// A workstation seeded with Rows and scripted windows. The functions under test return the
// statements they ran, so each test can compare the exact SQL and then read back what it left in
// the tables.
class ItemAssociation : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        CompanyRows(Rows);
        FDmdfx = std::make_unique<Tdmdfx>(*FDm, FWindows);
        FDm->tblprod.Open();
    }
    void TearDown() override {
        // It was built on *FDm, so it has to go before the base class takes the workstation down.
        FDmdfx.reset();
        Workstation::TearDown();
    }
    // The purchase is located first, then the item by its number within that purchase: item 1
    // exists in both purchases.
    void OnItem(int Numero, int Item) {
        FDm->tblcompra.Open();
        ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(Numero)));
        FDm->tblcompra1.Open();
        ASSERT_TRUE(FDm->tblcompra1.Locate("item", db::Variant(Item)));
    }
    // A column of the item as stored, read afresh.
    std::string Stored(int Numero, int Item, const std::string &Column) {
        return Select("select " + Column + " from compra1 where numero=" + std::to_string(Numero) +
                      " and item=" + std::to_string(Item));
    }
    // Returns the first field of the first row as text. A null reads as an empty text here, which
    // is how the tests below see an item without a product.
    std::string Select(const std::string &Sql) {
        FDm->qrul.Close();
        engine::TDUVUZOQuery &query = FDm->qru;
        query.Close();
        query.SetSQL(Sql);
        query.Open();
        const std::string value = query.Fields(0)->AsString();
        query.Close();
        return value;
    }
    // Switches associar between leaving the item's margin and price alone and taking the margin of
    // the product's register.
    void PriceByRegister(bool On) {
        CompanySql(std::string("UPDATE confignf SET Compra_Atualizar_Preco_Pela_Venda = ") + (On ? "TRUE" : "FALSE"));
    }

    // Products queues what the picker returns, one entry for each call, and an empty queue is
    // leaving it with ESC. Opened and Requests record which windows came up and what the picker
    // was shown.
    DeskWindows FWindows;
    std::unique_ptr<Tdmdfx> FDmdfx;
};

TEST_F(ItemAssociation, AssociarbarraTakesThePriceAndItsMarginOverTheShownCost) {
    OnItem(1, 1);
    // The margin is that of 15 over 10, which is 50. Over the stored custoreal of 10.004 it would
    // be about 49.94.
    EXPECT_EQ(associarbarra(*FDm, *FDmdfx),
              Statements{"update compra1 set codigo=1,venda=15.00000,margem=50.00000 where numero=1 and item=1;"});
    EXPECT_EQ(Stored(1, 1, "codigo"), "1");
    EXPECT_EQ(FDm->tblcompra1.FieldByName("item")->AsInteger(), 1); // back on its row

    // For 789100000001 the weighted sum is 7 + 8*3 + 9 + 1*3 + 1*3 = 46, so the check digit has to
    // be 4, and this item's barcode ends in 5.
    OnItem(1, 2); // a GTIN with a wrong check digit
    EXPECT_EQ(associarbarra(*FDm, *FDmdfx), Statements{});
    EXPECT_EQ(Stored(1, 2, "codigo"), "");
}

TEST_F(ItemAssociation, F7LinksThePickedProductWithTheSupplierCodeAmongItsReferences) {
    OnItem(1, 1);
    FWindows.Products = {1};
    // Two statements: the link in the item, then the supplier's code in ref4 of the product, the
    // first reference tried. The apostrophe in FORN'A-1 is doubled in the SQL, while the picker
    // below is shown it as it is.
    EXPECT_EQ(associar(*FDm, FWindows),
              (Statements{"update compra1 set codigo=1,editado=true,CEST='', Usar_Margem_do_Cadastro=False where "
                          "numero=1 and item=1",
                          "update produtos set ref4='FORN''A-1' where codigo=1"}));
    // The adjustment window follows the picker once a product was chosen.
    EXPECT_EQ(FWindows.Opened, (std::vector<std::string>{"buscaprod", "ajusteprod"}));
    const TProductPickerRequest &shown = FWindows.Requests.at(0);
    EXPECT_EQ(shown.edtref, "FORN'A-1");
    EXPECT_EQ(shown.edtbarra, "7891000000014");
    EXPECT_EQ(shown.edtdescricao, "PARAF SEXT");
    EXPECT_EQ(shown.edtun, "PC");
    EXPECT_EQ(rtl::TrimControls(shown.edtcusto), "10,00");
    EXPECT_FALSE(shown.filtrado);
    EXPECT_EQ(Stored(1, 1, "editado"), "True");

    // Another supplier's code goes to ref3; the code carried already is not written again.
    OnItem(1, 2);
    CompanySql("UPDATE compra1 SET refnfe = 'OUTRO-7' WHERE numero=1 AND item=2");
    OnItem(1, 2);
    FWindows.Products = {1, 1};
    // ref4 is taken by the first supplier's code, so this one goes to ref3.
    EXPECT_EQ(associar(*FDm, FWindows).back(), "update produtos set ref3='OUTRO-7' where codigo=1");
    // The second link of the same item finds OUTRO-7 among the references already, so only the
    // item is updated.
    EXPECT_EQ(associar(*FDm, FWindows).size(), 1u);
    EXPECT_EQ(Select("select ref4 from produtos where codigo=1"), "FORN'A-1");
    EXPECT_EQ(Select("select ref3 from produtos where codigo=1"), "OUTRO-7");
    EXPECT_EQ(Select("select ref2 from produtos where codigo=1"), "");
}

TEST_F(ItemAssociation, F7KeepsTheInvoiceCestAndTakesTheProductsOnlyWhenItHasNone) {
    const struct {
        const char *ItemCest;
        int Produto; // 1 has no CEST, 2 has 0300700
        // The CEST the item should end up with. The last case is the one that matters most: both
        // sides have a code, and the invoice's wins.
        const char *Expected;
    } cases[] = {{"", 1, ""}, {"", 2, "0300700"}, {"2106900", 1, "2106900"}, {"2106900", 2, "2106900"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ItemCest) + " / " + std::to_string(c.Produto));
        CompanySql(std::string("UPDATE compra1 SET CEST = '") + c.ItemCest + "' WHERE numero=1 AND item=2");
        OnItem(1, 2);
        FWindows.Products = {c.Produto};
        const Statements ran = associar(*FDm, FWindows);
        ASSERT_FALSE(ran.empty());
        // Only the CEST part of the statement is compared, with its closing quote, so that an
        // empty code does not match a filled one.
        EXPECT_NE(ran[0].find(std::string("CEST='") + c.Expected + "'"), std::string::npos) << ran[0];
        EXPECT_EQ(Stored(1, 2, "CEST"), c.Expected);
    }
}

TEST_F(ItemAssociation, F7UnderTheRegistersMarginPricesTheInvoiceCostAndACostOfZeroKeepsTheItemsPrice) {
    PriceByRegister(true);
    OnItem(1, 1);
    FWindows.Products = {1};
    // The product's own cost of 10 and price of 15 give a margin of 50, which is put on the item's
    // invoice cost: 20 * 1.5 = 30. Only the first statement is compared, as the reference update
    // is tested above.
    EXPECT_EQ(associar(*FDm, FWindows).at(0),
              "update compra1 set codigo=1,editado=true,CEST='', Usar_Margem_do_Cadastro=True,"
              "calcular_custo_medio=false,margem=50.00000,venda=30.00000 where numero=1 and item=1");

    OnItem(1, 2);
    FWindows.Products = {2};
    // Product 2 has a cost of 0, over which no margin can be worked out. The statement then leaves
    // out margin and venda, and the item keeps its 25 and 10.
    EXPECT_EQ(associar(*FDm, FWindows).at(0),
              "update compra1 set codigo=2,editado=true,CEST='2106900', Usar_Margem_do_Cadastro=True,"
              "calcular_custo_medio=false where numero=1 and item=2");
    EXPECT_EQ(Stored(1, 2, "margem"), "25");
    EXPECT_EQ(Stored(1, 2, "venda"), "10");
}

TEST_F(ItemAssociation, F7WithNothingPickedAndAProductWithFullReferences) {
    OnItem(1, 1);
    EXPECT_EQ(associar(*FDm, FWindows), Statements{}); // the picker left with ESC
    // After ESC the adjustment window does not open.
    EXPECT_EQ(FWindows.Opened, std::vector<std::string>{"buscaprod"});
    EXPECT_EQ(Stored(1, 1, "codigo"), "");

    FWindows.Products = {3};
    // The link itself is still made. Only the second statement is missing, since the supplier's
    // code finds no free reference and must not push out another one.
    EXPECT_EQ(associar(*FDm, FWindows).size(), 1u); // ref4, ref3 and ref2 are taken
}

TEST_F(ItemAssociation, F3RemovesOnlyTheLink) {
    OnItem(1, 1);
    FWindows.Products = {1};
    associar(*FDm, FWindows);
    // Back on the item before unlinking, because desassociar works on the current row.
    OnItem(1, 1);
    EXPECT_EQ(desassociar(*FDm), Statements{"update compra1 set codigo=null where numero=1 and item=1"});
    EXPECT_EQ(Stored(1, 1, "codigo"), "");
    // What came from the invoice, and the margin and price, stay as they were seeded; only codigo
    // goes back to null.
    for (const auto &[column, value] : {std::pair{"refnfe", "FORN'A-1"}, std::pair{"barranfe", "7891000000014"},
                                        std::pair{"custo", "20"}, std::pair{"margem", "1"}, std::pair{"venda", "11"}})
        EXPECT_EQ(Stored(1, 1, column), value) << column;
    EXPECT_EQ(desassociar(*FDm), Statements{}); // no product any more
}

// The item has a valid barcode, a product is queued in the picker and a link is there to remove,
// so each of the three calls would have work to do on a pending purchase.
TEST_F(ItemAssociation, NothingChangesOnAPostedPurchase) {
    OnItem(2, 1);
    FWindows.Products = {2};
    EXPECT_EQ(associar(*FDm, FWindows), Statements{});
    EXPECT_EQ(associarbarra(*FDm, *FDmdfx), Statements{});
    EXPECT_EQ(desassociar(*FDm), Statements{});
    // The posted purchase is refused before the picker opens, not after a product was chosen.
    EXPECT_TRUE(FWindows.Opened.empty());
    EXPECT_EQ(Stored(2, 1, "codigo"), "1");
    EXPECT_EQ(Stored(2, 1, "venda"), "12");
}

} // namespace
} // namespace app
