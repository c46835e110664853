// The data module's fields show their display rules, read from the fields
// of the current row and through the grid model as a grid shows them: an
// invoice item's shares of its purchase, empty and unknown kinds, history
// figures, the missing quantity and the item's position.
#include <string>
#include <vector>

#include "data_module_fixture.h"
#include "platform/ui/dataset_model.h"
#include "qt_application.h"

namespace app::testing {
namespace {

std::string R(const std::string &Text) {
    return std::string(14 - Text.size(), ' ') + Text;
}

struct Shown {
    int Row;
    const char *Field;
    std::string Text;
};

class FieldDisplay : public Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        testsupport::EnsureQtApplication();
        OpenLocalCompany();
    }

    // Each case read by moving the dataset to the row, then through a grid
    // model over Source with the case's field as its one column.
    static void ExpectShown(db::TDataSource &Source, const std::vector<Shown> &Cases) {
        db::TDataSet &dataset = *Source.DataSet();
        for (const Shown &c : Cases) {
            SCOPED_TRACE(std::string(c.Field) + " row " + std::to_string(c.Row));
            dataset.First();
            dataset.MoveBy(c.Row);
            EXPECT_EQ(dataset.FieldByName(c.Field)->DisplayText(), c.Text);
            ui::DatasetModel model(&Source);
            ui::TGridColumn column;
            column.FieldName = c.Field;
            model.SetColumns({column});
            while (model.canFetchMore({}))
                model.fetchMore({});
            ASSERT_GT(model.rowCount(), c.Row);
            EXPECT_EQ(model.data(model.index(c.Row, 0), Qt::DisplayRole).toString(), QString::fromLatin1(c.Text));
        }
    }
};

TEST_F(FieldDisplay, PurchaseItemsShowTheirSharesOfThePurchase) {
    CompanySql("INSERT INTO compra (numero, tipo, lctofinanceiro, ICMS_VlNF, despesas_acessorias_compra) VALUES "
               "(1, 2, TRUE, 110, 11);"
               "INSERT INTO compra (numero, tipo, ICMS_VlNF, despesas_acessorias_compra) VALUES (2, 0, 0, 11);"
               "INSERT INTO compra1 (numero, item, qtde, custo, VL_Frete, VL_Seguro, VL_Despesas, ICMS_VL_ICMSST, "
               "IPI_valor, VL_Desconto, custoreal, calcular_custo_medio) VALUES "
               "(1, 1, 2, 10, 1, 0.5, 0.25, 0, 0, 0.75, 11, TRUE);"
               "INSERT INTO compra1 (numero, item, qtde, custo) VALUES (1, 2, 0, 10);"
               "INSERT INTO compra1 (numero, item, qtde, custo, VL_Frete) VALUES (2, 3, 2, 10, 1)");
    FDm->tblcompra.Open();
    FDm->tblcompra1.Open();
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(1)));
    ExpectShown(FDm->dtscompra, {{0, "desc_tipo", ""},
                                 {0, "desc_financeiro",
                                  "Lan\xE7"
                                  "ada"},
                                 {0, "ICMS_VlNF", R("110,00")},
                                 {1, "desc_tipo", "Normal"},
                                 {1, "desc_financeiro", "Pendente"},
                                 {1, "valor_adicional", R("0,00")}});
    FDm->tblcompra.First();
    ExpectShown(FDm->dtscompra1, {{0, "percentual_na_compra", R("20,00")},
                                  {0, "custo_despesas_adicionais", R("1,10")},
                                  {0, "total", R("22,00")},
                                  {0, "qtde", R("2,000")},
                                  {0, "qtde_nfe", R("0,00")},
                                  {0, "item_na_nf", "001"},
                                  {0, "calculo_custo",
                                   "Custo m\xE9"
                                   "dio"},
                                  {1, "custo_despesas_adicionais", R("0,00")},
                                  {1, "item_na_nf", "002"},
                                  {1, "calculo_custo", "Custo desta compra"}});
    // Calculated fields hold nothing: only their text is made.
    FDm->tblcompra1.First();
    EXPECT_TRUE(FDm->tblcompra1.FieldByName("total")->IsNull());
    EXPECT_TRUE(FDm->tblcompra1.FieldByName("item_na_nf")->IsNull());
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(2)));
    ExpectShown(FDm->dtscompra1, {{0, "percentual_na_compra", R("0,00")}, {0, "custo_despesas_adicionais", R("0,00")}});
}

TEST_F(FieldDisplay, CalculatedFieldsWithoutARuleShowNothing) {
    CompanySql("INSERT INTO contas (codigo, descricao) VALUES (1, 'Caixa')");
    FDm->tblcontas.Open();
    ExpectShown(FDm->dtscontas, {{0, "saldo", ""}, {0, "descricao", "Caixa"}});
}

TEST_F(FieldDisplay, HistoryShowsPositiveFiguresAndKnownOperations) {
    FDm->qrul.SetSQL("INSERT INTO histprod (data, qtde_compra, tipo_operacao) VALUES ('2026-01-01', 0, 0);"
                     "INSERT INTO histprod (data, qtde_compra, tipo_operacao) VALUES ('2026-01-02', -1, 6);"
                     "INSERT INTO histprod (data, qtde_compra, tipo_operacao) VALUES ('2026-01-03', 0.5, 2);"
                     "INSERT INTO histprod (data, tipo_operacao) VALUES ('2026-01-04', 4)");
    FDm->qrul.ExecSQL();
    FDm->tblhistprod.SetIndexName("data");
    FDm->tblhistprod.Open();
    ExpectShown(FDm->dtshistprod, {{0, "qtde_compra", ""},
                                   {0, "descricao_operacao", ""},
                                   {1, "qtde_compra", ""},
                                   {1, "descricao_operacao", ""},
                                   {2, "qtde_compra", R("0,50")},
                                   {2, "descricao_operacao", "COMPRA"},
                                   {3, "qtde_compra", ""},
                                   {3, "descricao_operacao", "PERDA"}});
}

TEST_F(FieldDisplay, ProductsInstallmentsAndCompositionsShowTheirRules) {
    CompanySql("INSERT INTO produtos (codigo, qtde, minimo, medio, venda, desconto) VALUES (1, 5, 5, 9, 50, 10);"
               "INSERT INTO produtos (codigo, qtde, minimo, medio) VALUES (2, 2, 5, 9);"
               "INSERT INTO compra2 (numero, dup, valor, pgto) VALUES (1, '1/2', 12.5, TRUE);"
               "INSERT INTO compra2 (numero, dup, pgto) VALUES (1, '2/2', FALSE);"
               "INSERT INTO prod1 (produto, codigo, qtde) VALUES (9, 1, 1);"
               "INSERT INTO prod1 (produto, codigo, qtde) VALUES (9, 2, 1)");
    FDm->tblprod.Open();
    ExpectShown(FDm->dtsprod, {{0, "falta", R("0,00")},
                               {0, "vlminimo", R("45,00")},
                               {0, "qtde", R("5,000")},
                               {1, "falta", R("7,00")},
                               {1, "desconto", R("0,00")}});
    FDm->tbldup.Open();
    ExpectShown(FDm->dtsdup,
                {{0, "pgto", " CAIXA  "}, {0, "valor", R("12,50")}, {1, "pgto", "Ct.Pagar"}, {1, "valor", R("0,00")}});
    FDm->tblprod1_compra.Open();
    ExpectShown(FDm->dtsprod1_compra, {{0, "custo_cadastro", R("0,00")},
                                       {0, "margem", R("0,00")},
                                       {0, "lucro", R("50,00")},
                                       {1, "lucro", R("0,00")}});
}

} // namespace
} // namespace app::testing
