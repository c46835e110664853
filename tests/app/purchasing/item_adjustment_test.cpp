// The adjustment over the company database: the item and product it reads,
// the similar products it lists (none for an empty code, an apostrophe kept
// as text), and the one update it saves, only into a pending purchase.
#include "app/purchasing/item_adjustment.h"

#include <filesystem>

#include "app/purchasing/formats.h"
#include "data_module_fixture.h"
#include "file_bytes.h"
#include "platform/db/fields.h"

namespace app::testing {
namespace {

// A workstation whose company has four products and two purchases, one pending and one posted,
// with a single item each. Both items are of product 1.
class ItemAdjustment : public Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        std::filesystem::create_directory("temp");
        OpenLocalCompany();
        // Products 1 and 2 share the similar code PREGOS, product 3 has an empty one, and product
        // 4 has D'AGUA, its apostrophe doubled for SQL. Product 1 has 10 in stock at a cost of 5,
        // and each item buys 10 more at 7.
        CompanySql("insert into produtos (ref,descricao,custo,qtde,venda,similar) values "
                   "('P1','PREGO',5,10,8,'PREGOS');"
                   "insert into produtos (ref,descricao,custo,qtde,venda,similar) values "
                   "('P2','PREGO 2',5,0,9,'PREGOS');"
                   "insert into produtos (ref,descricao,custo,qtde,venda,similar) values "
                   "('P3','TACHA',1,0,2,'');"
                   "insert into produtos (ref,descricao,custo,qtde,venda,similar) values "
                   "('P4','GOTA',1,0,2,'D''AGUA');"
                   "insert into compra (status) values ('O');"
                   "insert into compra (status) values ('F');"
                   "insert into compra1 (numero,codigo,qtde,custo,VL_Frete,VL_Seguro,VL_Desconto,VL_Despesas,"
                   "IPI_valor,ICMS_VL_ICMSST,custoreal,margem,venda,editado,calcular_custo_medio,atualizarcusto,"
                   "atualizarpreco,Usar_Margem_do_Cadastro) values (1,1,10,7,0,0,0,0,0,0,7,0,10,false,true,true,"
                   "false,false);"
                   "insert into compra1 (numero,codigo,qtde,custo,custoreal,venda,editado) values "
                   "(2,1,10,7,7,10,false);");
        FDm->tblcompra.Open();
        FDm->tblcompra1.Open();
    }
    // Besides moving to the purchase it makes sure that tblcompra1 has a row, since the functions
    // under test work on its current item.
    void OnPurchase(int numero) {
        ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(numero)));
        ASSERT_FALSE(FDm->tblcompra1.IsEmpty());
    }
    // Reads the stored value through a query and not through tblcompra1. The first row is enough
    // because each purchase has one item.
    std::string Item(int numero, const char *column) {
        engine::TDUVUZOQuery &query = FDm->qru;
        query.Close();
        query.SetSQL(std::string("select ") + column + " from compra1 where numero=" + std::to_string(numero));
        query.Open();
        const std::string value = query.Fields(0)->AsString();
        query.Close();
        return value;
    }
};

TEST_F(ItemAdjustment, OpensOnTheItemAndSavesIntoAPendingPurchase) {
    OnPurchase(1);
    EXPECT_TRUE(MarcaEditado(*FDm));
    const auto produto = ProdutoParaAjuste(*FDm);
    ASSERT_TRUE(produto);
    EXPECT_EQ(produto->custo, 5);
    EXPECT_EQ(produto->qtde, 10);
    AdjustmentForm form;
    const AdjustmentTexts &t = form.Open(ItemParaAjuste(*FDm), *produto);
    EXPECT_TRUE(t.cbcustomedio);
    EXPECT_TRUE(t.cbatualizar_custo);
    // The average over stock and purchase: (10 * 5 + 10 * 7) / 20 = 6.
    EXPECT_EQ(valornumerico(t.edtnovocusto), 6);
    form.Type(AdjustmentField::venda, "14,00");
    // Leaving the price field is what works out the margin from it: 14 over the item's cost of 7
    // is 100 percent. Over the average of 6 it would be about 133.
    form.Leave(AdjustmentField::venda);
    ASSERT_TRUE(SalvaAjuste(*FDm, form));
    EXPECT_EQ(Item(1, "venda"), "14");
    EXPECT_EQ(Item(1, "margem"), "100");
    EXPECT_EQ(Item(1, "editado"), "True");
    // The open table shows the saved price as well, without a refresh by the test.
    EXPECT_EQ(FDm->tblcompra1.FieldByName("venda")->AsFloat(), 14);
    EXPECT_EQ(testing::FilesLeftIn("temp"), std::vector<std::string>{});
}

TEST_F(ItemAdjustment, APostedPurchaseIsNeitherMarkedNorWritten) {
    OnPurchase(2);
    EXPECT_FALSE(MarcaEditado(*FDm));
    AdjustmentForm form;
    // The form still opens on a posted purchase and accepts a price. It is SalvaAjuste that
    // refuses, and the item keeps its price of 10.
    form.Open(ItemParaAjuste(*FDm), *ProdutoParaAjuste(*FDm));
    form.Type(AdjustmentField::venda, "14,00");
    form.Leave(AdjustmentField::venda);
    EXPECT_FALSE(SalvaAjuste(*FDm, form));
    EXPECT_EQ(Item(2, "venda"), "10");
    EXPECT_EQ(Item(2, "editado"), "False");
}

TEST_F(ItemAdjustment, SimilarProductsOfTheProductsCode) {
    const struct {
        int produto;
        int linhas; // -1: the list stays closed
    } cases[] = {{1, 2}, {3, -1}, {4, 1}};
    // The product itself counts among its similar ones: product 1 lists itself and product 2, and
    // product 4 only itself. Product 3 comes right after a case that opened the list, so its empty
    // code must also close what was open before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.produto);
        FDm->tblprod.Open();
        ASSERT_TRUE(FDm->tblprod.Locate("codigo", db::Variant(c.produto)));
        AbreSimilares(*FDm);
        if (c.linhas < 0)
            EXPECT_FALSE(FDm->qrsimilares.Active());
        else
            EXPECT_EQ(FDm->qrsimilares.RecordCount(), c.linhas);
    }
}

TEST_F(ItemAdjustment, AnItemWithAMissingProductCannotBeAdjusted) {
    OnPurchase(1);
    // The item keeps its code 1 while the product is gone, and the result is empty instead of a
    // product with blank values.
    CompanySql("delete from produtos where codigo=1;");
    EXPECT_FALSE(ProdutoParaAjuste(*FDm));
}

} // namespace
} // namespace app::testing
