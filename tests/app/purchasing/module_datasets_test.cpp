// The data module's datasets over a small company: every one opens with its
// fields, details follow their masters, lookups follow what they look into,
// the fixed queries give their columns, and supplied numbers are kept.
#include <algorithm>
#include <string>
#include <vector>

#include "data_module_fixture.h"

namespace app::testing {
namespace {

// Checks the data module's datasets against a small company database that each test opens afresh
// through SetUp. Tests that need data call TwoPurchases first, then open the datasets they look at
// and move a master such as tblcompra or tblprod; the details and lookup fields are read
// afterwards without being repositioned by hand. All the datasets belong to the one FDm of the
// fixture, so a filter, a closed table or a cursor moved by one step is still in force at the
// next. Column turns a dataset into a list of numbers so that its whole visible content can be
// compared at once.
class ModuleDatasets : public Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
    }

    // Two purchases of one supplier: 10 with two items and one installment,
    // 20 with one item and two installments; products 1 (similar code
    // "000007") and 2 (no similar code), product 3 similar to 1.
    void TwoPurchases() {
        // The rows go in as one script, parents before the rows that name them. Item numbers run
        // on across purchases: purchase 20 holds item 3, not a new item 1, and the master/detail
        // test relies on that to tell the two sets apart.
        CompanySql("INSERT INTO cliente (codigo, nome, fantasia, cnpj) VALUES (5, 'Fornecedor Sul', 'Sul', "
                   "'11222333000181');"
                   "INSERT INTO produtos (codigo, ref, descricao, un, venda, custo, similar) VALUES "
                   "(1, 'PAR-1', 'Parafuso sextavado', 'UN', 2.5, 1.2, '000007');"
                   "INSERT INTO produtos (codigo, ref, descricao, un, venda, custo) VALUES "
                   "(2, 'POR-2', 'Porca', 'UN', 0.5, 0.2);"
                   "INSERT INTO produtos (codigo, ref, descricao, un, similar) VALUES "
                   "(3, 'PAR-3', 'Parafuso allen', 'UN', '000007');"
                   "INSERT INTO compra (numero, codigo, documento, ICMS_VlNF) VALUES (10, 5, '1010', 110);"
                   "INSERT INTO compra (numero, codigo, documento, ICMS_VlNF) VALUES (20, 5, '2020', 50);"
                   "INSERT INTO compra1 (numero, item, codigo, qtde) VALUES (10, 1, 1, 2);"
                   "INSERT INTO compra1 (numero, item, codigo, qtde) VALUES (10, 2, 2, 4);"
                   "INSERT INTO compra1 (numero, item, codigo, qtde) VALUES (20, 3, 2, 1);"
                   "INSERT INTO compra2 (numero, dup, valor) VALUES (10, '1/1', 110);"
                   "INSERT INTO compra2 (numero, dup, valor) VALUES (20, '1/2', 25);"
                   "INSERT INTO compra2 (numero, dup, valor) VALUES (20, '2/2', 25);");
    }

    // Walks the dataset from its first row and gives the field of every row it shows, in the
    // dataset's own order. It moves the real cursor and leaves it at the end, so a caller that
    // next reads single fields has to position the dataset again.
    static std::vector<int> Column(db::TDataSet &DataSet, const char *Field) {
        std::vector<int> values;
        for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
            values.push_back(DataSet.FieldByName(Field)->AsInteger());
        return values;
    }
};

// Opens the datasets one after another and leaves each open, then spot-checks the field
// definitions that differ from the plain table columns.
TEST_F(ModuleDatasets, EveryDatasetOpensWithItsDeclaredFields) {
    std::vector<db::TDataSet *> all = {
        &FDm->tblcompra,      &FDm->tblcompra1,      &FDm->tbldup,        &FDm->tblcompra3,
        &FDm->tblprodcompra,  &FDm->tblprodcompra1,  &FDm->tblprod,       &FDm->tblprodutos,
        &FDm->tblsimilar,     &FDm->tblsimilares,    &FDm->tblprod1,      &FDm->tblprod_composicao,
        &FDm->tblprod1compra, &FDm->tblprod1_compra, &FDm->tblcomposicao, &FDm->tblgrupos,
        &FDm->tblanp,         &FDm->tblcf,           &FDm->tblcest,       &FDm->tblcli,
        &FDm->tblcli1,        &FDm->tblcidades,      &FDm->tblcp,         &FDm->tblpgto,
        &FDm->tblforma,       &FDm->tblcc,           &FDm->tblcontas,     &FDm->tblfunc,
        &FDm->tblsistema,     &FDm->tblconfignf,     &FDm->tblperdas,     &FDm->tbldevolucao,
        &FDm->tblinventario,  &FDm->tblcupom14,      &FDm->tblpath,       &FDm->tblconfigsenhas,
        &FDm->tblhist,        &FDm->tblhistprod,     &FDm->qrhistoricov,  &FDm->qrhistcompra,
        &FDm->qrcompras,      &FDm->qrsimilares,     &FDm->qrprod1,       &FDm->qrcp,
        &FDm->qrprodvendas};
    // Ties the list to its length, so that an entry dropped by accident is noticed. A dataset
    // added to the module has to be added to the list and counted here by hand.
    EXPECT_EQ(all.size(), 45u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        db::TDataSet *dataset = all[i];
        // The trace shows only the zero-based place in the list: a failure marked 6 is about
        // tblprod.
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(dataset->Open());
        EXPECT_TRUE(dataset->Active());
    }
    // Columns left out, and the fields that stand in their place.
    EXPECT_EQ(FDm->tblcompra.FindField("Valor_Soma_Produtos"), nullptr);
    // The description is not stored with the item; it is looked up, which is why the lookup test
    // below sees it go empty when its product is hidden.
    EXPECT_EQ(FDm->tblcompra1.FieldByName("descricao")->FieldKind(), db::TFieldKind::fkLookup);
    EXPECT_EQ(FDm->tblprod.FindField("foto"), nullptr);
    EXPECT_EQ(FDm->tblcli.FindField("im"), nullptr);
    EXPECT_EQ(FDm->tblsistema.FindField("COMPRA_Numero_sequencial"), nullptr);
    EXPECT_EQ(FDm->tblpath.FindField("pasta_nfe_compra"), nullptr);
    EXPECT_EQ(FDm->tblcp.FieldCount(), 19);
    EXPECT_EQ(FDm->tblcompra.FieldByName("emissao")->EditMask(), "99/99/9999");
    EXPECT_EQ(FDm->tblcli1.FieldByName("nome")->DisplayWidth(), 80);
    // With AutoEdit off, typing in a bound control does not put the dataset into edit mode; a
    // window has to call Edit itself.
    for (db::TDataSource *source : {&FDm->dtscompra, &FDm->dtsprod, &FDm->dtsprodvendas})
        EXPECT_FALSE(source->AutoEdit);
}

// Only the master is moved here. Locate on tblcompra alone must refill both details: purchase 10
// shows items 1 and 2 with one installment, purchase 20 shows item 3 with two.
TEST_F(ModuleDatasets, MovingThePurchaseCarriesItsItemsAndInstallments) {
    TwoPurchases();
    FDm->tblcompra.Open();
    FDm->tblcompra1.Open();
    FDm->tbldup.Open();
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(10)));
    EXPECT_EQ(Column(FDm->tblcompra1, "item"), (std::vector<int>{1, 2}));
    EXPECT_EQ(FDm->tbldup.RecordCount(), 1);
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(20)));
    EXPECT_EQ(Column(FDm->tblcompra1, "item"), (std::vector<int>{3}));
    EXPECT_EQ(FDm->tbldup.RecordCount(), 2);
}

// Follows one item through three states of tblprod: product visible, product filtered out, table
// closed. The lookup fields must go null in the last two cases, not keep the earlier value or
// raise.
TEST_F(ModuleDatasets, ItemLookupsFollowTheVisibleProducts) {
    TwoPurchases();
    // The tables looked into are opened before the purchase tables, so the first item read already
    // finds its supplier and product.
    FDm->tblcli.Open();
    FDm->tblprod.Open();
    FDm->tblcompra.Open();
    FDm->tblcompra1.Open();
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(10)));
    EXPECT_EQ(FDm->tblcompra.FieldByName("fantasia")->AsString(), "Sul");
    EXPECT_EQ(FDm->tblcompra1.FieldByName("descricao")->AsString(), "Parafuso sextavado");
    EXPECT_EQ(FDm->tblcompra1.FieldByName("ref")->AsString(), "PAR-1");
    EXPECT_DOUBLE_EQ(FDm->tblcompra1.FieldByName("preco_cadastro")->AsFloat(), 2.5);

    // Hides product 1 only. Item 1 then has nothing to look up, while item 2, which names product
    // 2, still finds "Porca".
    FDm->tblprod.SetFilter("codigo <> 1");
    FDm->tblprod.SetFilteredValue(true);
    // Moving the cursor after the filter change makes the item's lookup fields be read anew
    // against the filtered products.
    FDm->tblcompra1.First();
    for (const char *field : {"descricao", "ref", "preco_cadastro", "un", "classe"})
        EXPECT_TRUE(FDm->tblcompra1.FieldByName(field)->IsNull()) << field;
    FDm->tblcompra1.Next();
    EXPECT_EQ(FDm->tblcompra1.FieldByName("descricao")->AsString(), "Porca");

    FDm->tblprod.Close();
    EXPECT_TRUE(FDm->tblcompra1.FieldByName("descricao")->IsNull()) << "lookup into a closed dataset";
}

// The group contains the product itself: standing on product 1, the detail shows 1 and 3, both
// with "000007". Product 2 has no code and must give no rows, not every other product without one.
TEST_F(ModuleDatasets, SimilarProductsShareTheirNonEmptyCode) {
    TwoPurchases();
    FDm->tblprod.Open();
    FDm->tblsimilar.Open();
    ASSERT_TRUE(FDm->tblprod.Locate("codigo", db::Variant(1)));
    EXPECT_EQ(Column(FDm->tblsimilar, "codigo"), (std::vector<int>{1, 3}));
    ASSERT_TRUE(FDm->tblprod.Locate("codigo", db::Variant(2)));
    EXPECT_EQ(FDm->tblsimilar.RecordCount(), 0);
    EXPECT_TRUE(FDm->tblsimilar.Eof());
}

// Each fixed query gives the columns windows read from it.
TEST_F(ModuleDatasets, QueriesGiveTheirDeclaredColumns) {
    TwoPurchases();
    // Adds what the purchases lack: a sale of three units of product 2 to client 5, an account
    // payable for that client, and a prod1 row joining products 1 and 2. Without them the sales,
    // payable and prod1 queries would have no row to show.
    CompanySql("INSERT INTO cupom (numero, data, codigo) VALUES (1, '2026-03-02', 5);"
               "INSERT INTO cupom1 (numero, item, codigo, qtde, valor) VALUES (1, 1, 2, 3, 1.5);"
               "INSERT INTO cp (codigo, valor) VALUES (5, 25);"
               "INSERT INTO prod1 (produto, codigo, qtde) VALUES (1, 2, 2)");
    // A query and the field names it must offer. The first name also labels the case in a failure,
    // so the list may not be empty.
    struct Columns {
        db::TDataSet *Query;
        std::vector<const char *> Names;
    };
    const Columns cases[] = {
        {&FDm->qrhistoricov, {"data", "cliente", "nome", "qtde", "custo", "valor"}},
        {&FDm->qrhistcompra, {"fornecedor", "refnfe", "produto", "emissao", "ref", "descricao", "similar"}},
        {&FDm->qrcompras, {"numero", "emissao", "icms_vlnf", "codigo", "documento", "nome"}},
        {&FDm->qrsimilares,
         {"ref", "barra", "descricao", "un", "qtde", "custo", "venda", "marca", "data_ultima_compra",
          "data_ultima_venda"}},
        {&FDm->qrprod1, {"codigo", "qtde", "barra"}},
        {&FDm->qrcp, {"nro", "codigo", "valor", "compra", "filial", "cnpj", "id_cliente"}},
        {&FDm->qrprodvendas,
         {"numero", "codigo",   "qtde",      "valor",          "desconto", "item",        "data",
          "hora",   "vendedor", "produtos",  "arredondamento", "ref",      "descricao",   "un",
          "marca",  "cliente",  "atendente", "qtde_devolvida", "nome",     "saldo_venda", "liquido_unitario"}},
    };
    FDm->tblprod.Open();
    FDm->tblcli.Open();
    FDm->tblcupom14.Open();
    for (const Columns &c : cases) {
        SCOPED_TRACE(c.Names.front());
        // An assertion, since the field checks below mean nothing on a query that failed to open;
        // it ends the whole test, leaving later cases unrun.
        ASSERT_NO_THROW(c.Query->Open());
        // At least one row is asked for, because a query whose joins match nothing would still
        // list all its columns.
        EXPECT_GT(c.Query->RecordCount(), 0);
        for (const char *name : c.Names)
            EXPECT_NE(c.Query->FindField(name), nullptr) << name;
    }
    FDm->qrcompras.First();
    EXPECT_EQ(FDm->qrcompras.FieldByName("nome")->AsString(), "Fornecedor Sul");
    // Amounts are shown with a decimal comma and padded on the left to 14 characters: eight blanks
    // and "110,00" here, ten blanks and "3,00" for the quantity below.
    EXPECT_EQ(FDm->qrcompras.FieldByName("icms_vlnf")->DisplayText(), "        110,00");
    EXPECT_EQ(FDm->qrprodvendas.FieldByName("nome")->AsString(), "Fornecedor Sul");
    EXPECT_EQ(FDm->qrhistoricov.FieldByName("qtde")->DisplayText(), "          3,00");
}

// The import and registration scripts write the numbers they drew.
TEST_F(ModuleDatasets, InsertsThatSupplyTheNumberKeepIt) {
    // An insert that names its own key, the query that reads the key back, and the number
    // expected.
    struct Insert {
        const char *Sql;
        const char *Check;
        int Number;
    };
    const Insert cases[] = {
        {"INSERT INTO compra (numero, documento) VALUES (4711, 'x')", "select numero from compra", 4711},
        {"INSERT INTO compra1 (numero, item, codigo) VALUES (4711, 815, 1)", "select item from compra1", 815},
        {"INSERT INTO produtos (codigo, descricao) VALUES (90001, 'x')", "select codigo from produtos", 90001},
        {"INSERT INTO cliente (codigo, nome) VALUES (3003, 'x')", "select codigo from cliente", 3003},
        {"INSERT INTO cp (nro, codigo, valor) VALUES (777, 3003, 1)", "select nro from cp", 777},
    };
    for (const Insert &c : cases) {
        SCOPED_TRACE(c.Sql);
        CompanySql(c.Sql);
        FDm->qru.SetSQL(c.Check);
        FDm->qru.Open();
        // Only the first row is read and the queries have no condition, so each case counts on its
        // table holding nothing but the row just inserted.
        EXPECT_EQ(FDm->qru.Fields(0)->AsInteger(), c.Number);
        FDm->qru.Close();
    }
    // The next number drawn by the table follows the supplied one.
    CompanySql("INSERT INTO compra (documento) VALUES ('y')");
    FDm->tblcompra.Open();
    FDm->tblcompra.Last();
    // Had the counter stayed at its start, the second purchase would have got a low number and the
    // last row could not exceed 4711, whichever of the two rows came last.
    EXPECT_GT(FDm->tblcompra.FieldByName("numero")->AsInteger(), 4711);
}

} // namespace
} // namespace app::testing
