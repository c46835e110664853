// A product's movement history built from a small company: which movements
// each scope takes in, how each source's row lands in histprod, what is left
// out, what a failing build leaves, the figures, and the sales statement the
// SQL engine must run in every scope.
#include "app/purchasing/product_history.h"

#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "app/purchasing/formats.h"
#include "data_module_fixture.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace app {
namespace {

// Product 10 shares its similar code with 11; kit 20 is made of 10 among
// others; 10 is made of 30.
constexpr const char *Company[] = {
    "INSERT INTO produtos (codigo, descricao, ref, similar, qtde, custo, venda, linha) VALUES "
    "(10, 'PARAFUSO A', 'PA', '000010', 12, 5, 10, 'FIXACAO')",
    "INSERT INTO produtos (codigo, descricao, ref, similar) VALUES (11, 'PARAFUSO B', 'PB', '000010')",
    "INSERT INTO produtos (codigo, descricao, ref, similar) VALUES (20, 'KIT FIXACAO', 'KT', '')",
    "INSERT INTO produtos (codigo, descricao, ref, similar) VALUES (30, 'ARRUELA', 'AR', '')",
    "INSERT INTO prod1 (produto, codigo, qtde) VALUES (20, 10, 4)",
    "INSERT INTO prod1 (produto, codigo, qtde) VALUES (10, 30, 1)",
    "INSERT INTO cliente (codigo, nome) VALUES (7, 'CLIENTE SETE')",
    "INSERT INTO funcion (codigo, nome) VALUES (3, 'ANA')",
    "INSERT INTO funcion (codigo, nome) VALUES (4, 'BETO')",
    // Sales: 100 of 10, 102 of 11, 103 of 20, 99 before the start, 101 undated.
    "INSERT INTO cupom (numero, data, hora, codigo, vendedor, atendente) VALUES "
    "(100, '2026-03-01', '10:00:00', 7, 4, 3)",
    "INSERT INTO cupom1 (numero, item, codigo, qtde, valor, desconto) VALUES (100, 1, 10, 2, 10, 10)",
    "INSERT INTO cupom (numero, data, codigo) VALUES (102, '2026-03-02', 7)",
    "INSERT INTO cupom1 (numero, item, codigo, qtde, valor) VALUES (102, 2, 11, 1, 12)",
    "INSERT INTO cupom (numero, data, codigo) VALUES (103, '2026-03-03', 7)",
    "INSERT INTO cupom1 (numero, item, codigo, qtde, valor) VALUES (103, 3, 20, 1, 50)",
    "INSERT INTO cupom (numero, data, codigo) VALUES (99, '2025-01-01', 7)",
    "INSERT INTO cupom1 (numero, item, codigo, qtde, valor) VALUES (99, 4, 10, 1, 10)",
    "INSERT INTO cupom (numero, codigo) VALUES (101, 7)",
    "INSERT INTO cupom1 (numero, item, codigo, qtde, valor) VALUES (101, 5, 10, 1, 10)",
    // Purchase items: 500 posted (10 and 30), 501 not posted.
    "INSERT INTO compra (numero, codigo, documento, status) VALUES (500, 7, '123', 'B')",
    "INSERT INTO compra (numero, codigo, documento, status) VALUES (501, 7, '124', 'O')",
    "INSERT INTO compra1 (numero, item, codigo, qtde, custoreal, venda, baixado, data_compra, data_entrada) VALUES "
    "(500, 1, 10, 5, 4, 10, TRUE, '2026-02-20', '2026-02-21')",
    "INSERT INTO compra1 (numero, item, codigo, qtde, custoreal, venda, baixado, data_compra, data_entrada, "
    "hora_entrada) VALUES (500, 2, 30, 8, 1, 2, TRUE, '2026-02-20', '2026-02-21', '08:30:00')",
    "INSERT INTO compra1 (numero, item, codigo, qtde, custoreal, venda, baixado) VALUES "
    "(501, 3, 10, 9, 4, 10, FALSE)",
    "INSERT INTO compra1 (numero, item, codigo, qtde, custoreal, venda, baixado, data_compra, data_entrada) VALUES "
    "(500, 4, 11, 6, 4, 10, TRUE, '2026-02-20', '2026-02-21')",
    // A return, a loss of its own and a loss that came from the return, a stock count.
    "INSERT INTO devolve (numero, data, hora, codigo, ref, descricao, qtde, custo, venda, cliente, funcion, nrvenda, "
    "codigo_atendente, codigo_vendedor, dt_lcto) VALUES "
    "(1, '2026-03-04', '11:00:00', 10, 'PA', 'PARAFUSO A', 1, 5, 10, 7, 3, 100, 3, 4, '2026-03-05')",
    "INSERT INTO perdas (numero, data, hora, codigo, ref, descricao, qtde, custo, venda, funcion) VALUES "
    "(1, '2026-03-06', '12:00:00', 10, 'PA', 'PARAFUSO A', 2, 5, 10, 4)",
    "INSERT INTO perdas (numero, data, hora, codigo, qtde, venda, devolucao) VALUES "
    "(2, '2026-03-06', '12:00:00', 10, 1, 10, 1)",
    "INSERT INTO estoque (numero, data, hora, codigo, ref, descricao, contagem, estoque, custo, venda, atendente) "
    "VALUES (1, '2026-03-07', '13:00:00', 10, 'PA', 'PARAFUSO A', 12, 10, 5, 10, 3)",
};

rtl::TDateTime Day(int Year, int Month, int DayOfMonth) {
    return rtl::EncodeDate(static_cast<rtl::Word>(Year), static_cast<rtl::Word>(Month),
                           static_cast<rtl::Word>(DayOfMonth));
}

// Sale 99 of January 2025 lies before this date and must stay out; the other dated rows of Company
// come after it.
const rtl::TDateTime Start = Day(2026, 1, 1);

// A movement as a test names it: its kind and the product it moved.
using Movement = std::tuple<int, std::string>;

// SetUp loads Company for each test, so a test may add rows of its own without disturbing the
// others. Tests that build a history call montarhistorico and read the result from histprod
// through Hist.
class ProductHistory : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        for (const char *row : Company)
            CompanySql(row);
    }
    db::TDataSet &Hist() { return FDm->tblhistprod; }
    std::string Text(const char *Field) { return Hist().FieldByName(Field)->AsString(); }
    double Number(const char *Field) { return Hist().FieldByName(Field)->AsFloat(); }
    // Every row of histprod, whatever filter it has.
    std::multiset<Movement> Rows() {
        // Switches the filter off and leaves it off, so a test that wants to see the effect of a
        // filter has to walk Hist itself.
        Hist().SetFilteredValue(false);
        // A multiset, because two movements of the same kind and product must count twice; a set
        // would hide a row that was built double.
        std::multiset<Movement> rows;
        for (Hist().First(); !Hist().Eof(); Hist().Next())
            rows.insert({Hist().FieldByName("tipo_operacao")->AsInteger(), Text("ref")});
        return rows;
    }
    // Puts histprod on the first row of a kind.
    void At(int Kind) {
        // The filter goes off first, or a hidden row would look like a missing one. The cursor
        // stays on the row found, which is what Text and Number read next.
        Hist().SetFilteredValue(false);
        ASSERT_TRUE(Hist().Locate("tipo_operacao", db::Variant(Kind))) << Kind;
    }
};

// The expected rows also show what stays out in each scope: sale 99 before the start, sale 101
// without a date, the item of the unposted purchase 501, and loss 2, which came from the return.
TEST_F(ProductHistory, EachScopeTakesItsProducts) {
    const struct {
        int Scope;
        std::multiset<Movement> Rows;
    } cases[] = {
        {Individual, {{Venda, "PA"}, {Compra, "PA"}, {Devolucao, "PA"}, {Perda, "PA"}, {Inventario, "PA"}}},
        // The similar product 11 joins; 30 and 20 share nothing.
        {Similares,
         {{Venda, "PA"},
          {Venda, "PB"},
          {Compra, "PA"},
          {Compra, "PB"},
          {Devolucao, "PA"},
          {Perda, "PA"},
          {Inventario, "PA"}}},
        // Sales of the product and of the kit that holds it; purchases of its component.
        {Composicao, {{Venda, "PA"}, {Venda, "KT"}, {Compra, "AR"}}},
    };
    for (const auto &c : cases) {
        // Each call builds over the rows of the previous scope with nothing cleared in between, so
        // a build has to replace what it finds in histprod.
        EXPECT_TRUE(montarhistorico(*FDm, 10, c.Scope, Start));
        EXPECT_EQ(Rows(), c.Rows) << "scope " << c.Scope;
    }
}

TEST_F(ProductHistory, AProductWithoutSimilarsOrCompositionKeepsItsOwnMovements) {
    // The similar code is empty, as it is for 20 and 30. If an empty code counted as shared,
    // Similares would take in their movements too.
    CompanySql("INSERT INTO produtos (codigo, descricao, ref, similar) VALUES (40, 'PREGO', 'PR', '')");
    CompanySql("INSERT INTO cupom (numero, data, codigo) VALUES (104, '2026-03-08', 7)");
    CompanySql("INSERT INTO cupom1 (numero, item, codigo, qtde, valor) VALUES (104, 6, 40, 3, 2)");
    CompanySql("INSERT INTO compra1 (numero, item, codigo, qtde, baixado, data_compra) VALUES "
               "(500, 7, 40, 5, TRUE, '2026-02-20')");
    const std::multiset<Movement> own = {{Venda, "PR"}, {Compra, "PR"}};
    montarhistorico(*FDm, 40, Similares, Start);
    EXPECT_EQ(Rows(), own);
    montarhistorico(*FDm, 40, Individual, Start);
    EXPECT_EQ(Rows(), own);
    // Made of nothing: no component's purchase; held by no kit: its own sales.
    montarhistorico(*FDm, 40, Composicao, Start);
    // The purchase is gone although the product was bought, because Composicao takes purchases of
    // the components and not of the product itself.
    EXPECT_EQ(Rows(), (std::multiset<Movement>{{Venda, "PR"}}));
}

TEST_F(ProductHistory, EachSourceRowLandsInItsColumns) {
    montarhistorico(*FDm, 10, Individual, Start);

    // Sale 100 has 2 units at 10 with a discount of 10 percent: 1 off each, 9 net, 20 gross and 18
    // net in total.
    At(Venda);
    EXPECT_EQ(Hist().FieldByName("data")->AsDateTime(), Day(2026, 3, 1));
    EXPECT_EQ(Hist().FieldByName("data_lcto")->AsDateTime(), Day(2026, 3, 1));
    EXPECT_EQ(Text("nome_cliente"), "CLIENTE SETE");
    EXPECT_EQ(Number("qtde_venda"), 2);
    EXPECT_EQ(Number("venda"), 10);
    EXPECT_EQ(Number("custo"), 0);
    EXPECT_DOUBLE_EQ(Number("liquido"), 9);
    EXPECT_DOUBLE_EQ(Number("vl_desconto"), 1);
    EXPECT_DOUBLE_EQ(Number("total_bruto"), 20);
    EXPECT_DOUBLE_EQ(Number("total_liquido"), 18);
    EXPECT_EQ(Number("numero_venda"), 100);
    EXPECT_EQ(Text("nome_atendente"), "ANA");
    EXPECT_EQ(Text("nome_vendedor"), "BETO");
    // The operator of a sale is its attendant, employee 3, and not the seller, employee 4.
    EXPECT_EQ(Text("nome_operador"), "ANA");
    EXPECT_TRUE(Hist().FieldByName("documento")->IsNull());

    At(Compra);
    EXPECT_EQ(Hist().FieldByName("data")->AsDateTime(), Day(2026, 2, 20));
    EXPECT_EQ(Hist().FieldByName("data_entrega")->AsDateTime(), Day(2026, 2, 21));
    // For a purchase data_lcto takes the entry date, not the purchase date a day earlier.
    EXPECT_EQ(Hist().FieldByName("data_lcto")->AsDateTime(), Day(2026, 2, 21));
    // This item has no hora_entrada, so the last second of the day stands in for it.
    EXPECT_EQ(Hist().FieldByName("hora")->AsDateTime(), rtl::EncodeTime(23, 59, 59, 0));
    EXPECT_EQ(Text("documento"), "123");
    EXPECT_EQ(Text("nome_cliente"), "CLIENTE SETE");
    EXPECT_EQ(Number("qtde_compra"), 5);
    EXPECT_DOUBLE_EQ(Number("total_bruto"), 20); // quantity times cost
    EXPECT_EQ(Number("numero_compra"), 500);

    At(Devolucao);
    // For a return data_lcto comes from dt_lcto, March 5, and not from data, March 4.
    EXPECT_EQ(Hist().FieldByName("data_lcto")->AsDateTime(), Day(2026, 3, 5));
    EXPECT_EQ(Number("qtde_devolucao"), 1);
    EXPECT_EQ(Number("numero_venda"), 100);
    EXPECT_EQ(Text("nome_operador"), "ANA");
    EXPECT_EQ(Text("nome_vendedor"), "BETO");
    EXPECT_EQ(Text("nome_cliente"), "CLIENTE SETE");

    At(Perda);
    // Loss 1 has 2 units at a price of 10, so 20 in total below, and its operator is employee 4
    // from funcion.
    EXPECT_EQ(Number("qtde_perdas"), 2);
    EXPECT_EQ(Text("nome_operador"), "BETO");
    EXPECT_DOUBLE_EQ(Number("total_liquido"), 20);

    At(Inventario);
    EXPECT_EQ(Number("qtde_inventario"), 12);
    EXPECT_EQ(Number("qtde_estoque"), 10);
    // The total uses the count and not the stock on record: 12 times 10 is 120, where the stock of
    // 10 would give 100.
    EXPECT_DOUBLE_EQ(Number("total_bruto"), 120);
    EXPECT_EQ(Number("numero_inventario"), 1);
    EXPECT_EQ(Text("nome_operador"), "ANA");
}

TEST_F(ProductHistory, AFailingBuildKeepsTheRowsOfTheLastOne) {
    montarhistorico(*FDm, 10, Individual, Start);
    const std::multiset<Movement> before = Rows();
    CompanySql("INSERT INTO devolve (numero, codigo, qtde) VALUES (2, 10, 1)"); // no date
    // One return without a date makes the whole build fail. For the earlier rows to survive, they
    // may not be given up for good until the new ones are complete.
    EXPECT_THROW(montarhistorico(*FDm, 10, Individual, Start), rtl::EConvertError);
    EXPECT_EQ(Rows(), before);
}

TEST_F(ProductHistory, OperationFiltersKeepTheStartDate) {
    // This purchase is posted and belongs to product 10, so nothing but its date can keep it out
    // of item 1.
    CompanySql("INSERT INTO compra1 (numero, item, codigo, qtde, custoreal, venda, baixado, data_compra) VALUES "
               "(500, 9, 10, 1, 4, 10, TRUE, '2025-06-01')");
    montarhistorico(*FDm, 10, Individual, Start);
    const struct {
        // Item 0 shows sales, 1 purchases, 3 losses, and 5 the five kinds together.
        int Item;
        std::multiset<Movement> Shown;
    } cases[] = {
        {1, {{Compra, "PA"}}}, // neither the purchase before the start nor the unposted item
        {0, {{Venda, "PA"}}},
        {3, {{Perda, "PA"}}},
        {5, {{Venda, "PA"}, {Compra, "PA"}, {Devolucao, "PA"}, {Perda, "PA"}, {Inventario, "PA"}}},
    };
    for (const auto &c : cases) {
        // The effect of ShowOperation is read as a filter on histprod, with no new build. The rows
        // are walked here instead of through Rows(), which would switch that filter off.
        ShowOperation(*FDm, c.Item, Start);
        std::multiset<Movement> shown;
        for (Hist().First(); !Hist().Eof(); Hist().Next())
            shown.insert({Hist().FieldByName("tipo_operacao")->AsInteger(), Text("ref")});
        EXPECT_EQ(shown, c.Shown) << "item " << c.Item;
    }
}

TEST_F(ProductHistory, TheStatisticsReadTheRowsFromTheStartDate) {
    montarhistorico(*FDm, 10, Individual, Day(2026, 3, 1));
    // Four rows are expected: the sale, the return, the loss of its own and the stock count.
    const std::vector<HistoryMovement> rows = MovementsSince(*FDm, Day(2026, 3, 1));
    // The purchase of February is before the start; the rest in date order.
    ASSERT_EQ(rows.size(), 4u);
    // The sale falls on the start date itself, so the limit is inclusive. The date is optional
    // because a movement may have none, hence the dereference.
    EXPECT_EQ(*rows.front().data, Day(2026, 3, 1));
    EXPECT_EQ(rows.front().qtde_venda, 2);
    EXPECT_EQ(*rows.back().data, Day(2026, 3, 7));
    for (const HistoryMovement &row : rows)
        EXPECT_EQ(row.qtde_compra, 0);
}

TEST_F(ProductHistory, AnUnknownProductReadsAsEmpty) {
    // An unknown code raises nothing: the record comes back with definido false and codigo 0, so a
    // caller has to look at definido.
    const TCadastro_prod none = HistoryProduct(*FDm, 999);
    EXPECT_FALSE(none.definido);
    EXPECT_EQ(none.codigo, 0);
    const TCadastro_prod known = HistoryProduct(*FDm, 10);
    EXPECT_TRUE(known.definido);
    EXPECT_EQ(known.similar, "000010");
    // The group comes from the column linha, and the stock below from qtde.
    EXPECT_EQ(known.grupo, "FIXACAO");
    EXPECT_EQ(known.estoque, 12);
    // An unknown product is no failure for the build, which returns true and leaves histprod
    // empty.
    EXPECT_TRUE(montarhistorico(*FDm, 999, Individual, Start));
    EXPECT_TRUE(Rows().empty());
}

// Every scope's sales statement runs and gives the columns the build reads.
TEST_F(ProductHistory, TheSalesStatementRunsInEveryScope) {
    const TCadastro_prod produto = HistoryProduct(*FDm, 10);
    // A copy with the similar code taken away, to show that Similares then gives sale 100 alone
    // instead of matching products whose code is empty too.
    TCadastro_prod alone = produto;
    alone.similar = "";
    const struct {
        const TCadastro_prod &Product;
        int Scope;
        // SalesSql is given the kits by its caller. With 20 in the list sale 103 joins, and with
        // an empty list just the product's own sale is left, which also checks that an empty list
        // still makes a statement the engine accepts.
        std::vector<int> Composites;
        std::set<int> Sales;
    } cases[] = {
        {produto, Individual, {}, {100}},        {produto, Similares, {}, {100, 102}}, {alone, Similares, {}, {100}},
        {produto, Composicao, {20}, {100, 103}}, {produto, Composicao, {}, {100}},
    };
    for (const auto &c : cases) {
        const std::set<int> sales =
            CompanyField(SalesSql(c.Product, c.Scope, c.Composites, Start), "numero", [this](const db::TField *) {
                // The field handed over is ignored, because the callback needs the whole result.
                // It reads FDm->qru, which holds the statement's rows while the callback runs.
                std::set<int> numbers;
                db::TDataSet &q = FDm->qru;
                for (const char *column : {"numero", "codigo", "qtde", "valor", "desconto", "data", "hora", "vendedor",
                                           "cliente", "atendente", "ref", "descricao"})
                    EXPECT_NE(q.FindField(column), nullptr) << column;
                for (q.First(); !q.Eof(); q.Next())
                    numbers.insert(q.FieldByName("numero")->AsInteger());
                return numbers;
            });
        EXPECT_EQ(sales, c.Sales) << "scope " << c.Scope;
    }
}

TEST(HistoryStatistics, FiguresOfTheMovements) {
    const rtl::TDateTime today = Day(2026, 3, 11);
    const auto sold = [&](int DaysAgo, double Quantity) { return HistoryMovement{today - DaysAgo, Quantity, 0}; };
    // With stock, the period runs from the first movement to today: 30 sold in 10 days is 3 a day
    // and 90 a month, and a stock of 12 lasts 4 days. Without stock it ends at the last movement,
    // 4 days ago, so 30 over 6 days is 5 a day and 150 a month.
    const struct {
        const char *Name;
        std::vector<HistoryMovement> Rows;
        double Shown, Stock;
        // In the purchase case the period starts with the purchase 2 days ago, so 1 sold is 0.5 a
        // day and 5 in stock last 10 days. An undated row adds to the quantity bought but gives no
        // period, and the averages are then 0 instead of a division by zero.
        HistoryFigures Expected;
    } cases[] = {
        {"no movement", {}, 12, 12, {0, 0, 0, 0, 0, 0}},
        {"30 over 10 days, stock 12", {sold(10, 10), sold(5, 10), sold(0, 10)}, 12, 12, {0, 30, 10, 3, 90, 4}},
        {"no stock ends at the last movement", {sold(10, 10), sold(4, 20)}, 0, 0, {0, 30, 6, 5, 150, 0}},
        {"purchases count apart", {{today - 2, 0, 7}, sold(1, 1)}, 5, 5, {7, 1, 2, 0.5, 15, 10}},
        {"an undated row still counts", {{std::nullopt, 0, 3}}, 0, 1, {3, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const HistoryFigures got = HistoryStatistics(c.Rows, c.Shown, c.Stock, today);
        EXPECT_DOUBLE_EQ(got.comprado, c.Expected.comprado) << c.Name;
        EXPECT_DOUBLE_EQ(got.vendido, c.Expected.vendido) << c.Name;
        EXPECT_DOUBLE_EQ(got.dias, c.Expected.dias) << c.Name;
        EXPECT_DOUBLE_EQ(got.media_diaria, c.Expected.media_diaria) << c.Name;
        EXPECT_DOUBLE_EQ(got.media_mes, c.Expected.media_mes) << c.Name;
        EXPECT_DOUBLE_EQ(got.estoque_dias, c.Expected.estoque_dias) << c.Name;
    }
}

TEST(HistoryStatistics, TheAutonomyUsesTheDailyAverageAsShown) {
    // 10 over 3 days shows 3,33 a day; 10 in stock last 10 / 3,33 days.
    const rtl::TDateTime today = Day(2026, 3, 11);
    // The average 10 / 3 is rounded to 3.33 before it is used again. The month is therefore 99.9
    // and not 100, and the stock lasts about 3.003 days and not 3.
    const HistoryFigures got = HistoryStatistics({{today - 3, 10, 0}}, 10, 10, today);
    EXPECT_DOUBLE_EQ(got.media_mes, 3.33 * 30);
    EXPECT_DOUBLE_EQ(got.estoque_dias, 10 / 3.33);
}

} // namespace
} // namespace app
