// A price desk tried as a new user would: a margin function serves a query
// and a table's filter, and the price table is verified and optimized from
// its component while the progress shows.
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/sql_params.h"
#include "engine/components/table_component.h"

namespace engine::testing {
namespace {

// One function registered with the engine is used in two places, a SELECT column and a table
// filter, and both must agree on the same three rows. The table is then closed, verified and
// optimized, and reopened to show that no row was lost.
TEST_F(DataSetTest, APriceDeskRunsItsMarginFunctionAndKeepsItsTableSound) {
    // The margin in percent of the sale price; NULL without a price.
    FDatabase->Close();
    TDUVUZOEngine &engine = FRuntime->Engine();
    // The function, its two parameters and its handler are set while the engine is stopped. The
    // database is closed before that and opened again once the engine runs.
    engine.SetActive(false);
    TDUVUZOFunction *margin = engine.Functions().CreateFunction(db::ftFloat, "MARGEM");
    margin->Params().CreateFunctionParam(db::ftBCD);
    margin->Params().CreateFunctionParam(db::ftBCD);
    engine.SetOnCustomFunction([](TDUVUZOEngine &, const std::string &, TDUVUZOParams &Params, db::Variant &Result) {
        TDUVUZOParam *cost = Params.Items(0);
        TDUVUZOParam *sale = Params.Items(1);
        // Returning without touching Result gives NULL. The zero test also keeps the division
        // below from running on a price of 0, as for "Sal".
        if (cost->IsNull() || sale->IsNull() || sale->AsFloat() == 0)
            return;
        // "Arroz" gives (5 - 4) / 5 * 100 = 20 and "Feijão" (10 - 6) / 10 * 100 = 40.
        Result = db::Variant((sale->AsFloat() - cost->AsFloat()) / sale->AsFloat() * 100);
    });
    engine.SetActive(true);
    FDatabase->Open();

    TDUVUZOTable prices;
    prices.SetDatabaseName("dados");
    prices.SetTableName("precos");
    prices.FieldDefs().Add("Produto", db::ftString, 30, true);
    prices.FieldDefs().Add("Custo", db::ftBCD, 2);
    prices.FieldDefs().Add("Venda", db::ftBCD, 2);
    prices.IndexDefs().Add("", "Produto", {db::ixPrimary, db::ixUnique});
    prices.CreateTable(0, 1, 0, false, "", "Tabela de preços", 4096, 512, 0, "", nullptr, "", "");
    prices.Open();
    // Cost and sale price are in cents.
    const std::vector<std::tuple<std::string, int64_t, int64_t>> rows = {
        {"Arroz", 400, 500}, {"Feijão", 600, 1000}, {"Sal", 100, 0}};
    for (const auto &[name, cost, sale] : rows) {
        prices.Append();
        prices.FieldByName("Produto")->SetAsString(name);
        // Currency counts in ten-thousandths, so cents are multiplied by 100: 400 becomes raw
        // 40000, which is 4.00.
        prices.FieldByName("Custo")->SetAsCurrency(rtl::Currency::FromRaw(cost * 100));
        prices.FieldByName("Venda")->SetAsCurrency(rtl::Currency::FromRaw(sale * 100));
        prices.Post();
    }

    TDUVUZOQuery query;
    query.SetDatabaseName("dados");
    query.SetSQL("SELECT Produto, MARGEM(Custo, Venda) AS Pct FROM precos ORDER BY Produto");
    query.Open();
    std::vector<std::string> seen;
    for (; !query.Eof(); query.Next())
        seen.push_back(query.FieldByName("Produto")->AsString() + " " +
                       (query.FieldByName("Pct")->IsNull() ? "-" : query.FieldByName("Pct")->AsString()));
    query.Close();
    EXPECT_EQ(seen, (std::vector<std::string>{"Arroz 20", "Feijão 40", "Sal -"}));

    // Of the margins 20, 40 and NULL only 40 passes, since a NULL compared with 30 does not let
    // its row through.
    prices.SetFilter("MARGEM(Custo, Venda) >= 30");
    prices.SetFilteredValue(true);
    prices.First();
    EXPECT_EQ(prices.RecordCount(), 1);
    EXPECT_EQ(prices.FieldByName("Produto")->AsString(), "Feijão");
    prices.Close();
    // The filter is taken off so that the count after the maintenance sees all three rows.
    prices.SetFilteredValue(false);

    std::vector<std::string> shown;
    // Both progress handlers add to one list. OptimizeTable runs last, so the last entry has to be
    // its 100%.
    prices.OnVerifyProgress = [&](TDUVUZODataSet &, const std::string &Step, uint16_t Percent) {
        shown.push_back(Step + " " + std::to_string(Percent) + "%");
    };
    prices.OnOptimizeProgress = [&](TDUVUZODataSet &, uint16_t Percent) {
        shown.push_back("otimizando " + std::to_string(Percent) + "%");
    };
    EXPECT_TRUE(prices.VerifyTable());
    prices.OptimizeTable("", true);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "otimizando 100%");
    prices.Open();
    EXPECT_EQ(prices.RecordCount(), 3);
    prices.Close();
}

} // namespace
} // namespace engine::testing
