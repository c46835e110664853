// A price desk as a new user would write it: a trigger stamps the day of
// each product update, and prices edited in a cached copy are applied, a
// product another desk registered meanwhile being skipped.
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/components/record_dataset.h"
#include "engine/components/table_component.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/values/data_types.h"
#include "platform/db/fields.h"
#include "platform/rtl/date_time.h"
#include "table_fixture.h"

namespace engine::testing {
namespace {

// The fixture makes a product table with three products, registered before any trigger is set, so
// their "Alterado" starts as NULL. Products opens a new table component on each call, which lets a
// test play several desks on the same data.
class PriceDesk : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        CreateTable(*FDatabase->Handle(), "produtos",
                    {{"Codigo", dtInteger}, {"Descricao", dtString, 30}, {"Preco", dtFloat}, {"Alterado", dtDate}},
                    {{"", {"Codigo"}, false, true}});
        auto products = Products();
        for (const auto &[code, name, price] : std::vector<std::tuple<int, std::string, double>>{
                 {1, "Arroz 5 kg", 25.0}, {2, "Feijao 1 kg", 8.0}, {3, "Cafe 500 g", 16.0}})
            Register(*products, code, name, price);
    }
    // The caller owns the table, which comes back open. Its cached updates are its own: another
    // table from here writes straight to the database.
    std::unique_ptr<TDUVUZOTable> Products() {
        auto table = std::make_unique<TDUVUZOTable>();
        table->SetDatabaseName("dados");
        table->SetTableName("produtos");
        table->Open();
        return table;
    }
    // "Alterado" is left unset, so a product registered here has no date unless something else
    // stamps it.
    static void Register(TDUVUZOTable &Table, int Code, const std::string &Name, double Price) {
        Table.Append();
        Table.FieldByName("Codigo")->SetAsInteger(Code);
        Table.FieldByName("Descricao")->SetAsString(Name);
        Table.FieldByName("Preco")->SetAsFloat(Price);
        Table.Post();
    }
};

TEST_F(PriceDesk, UpdatesAreStampedAndCachedPricesApplyAroundAnotherDesksProduct) {
    // The day is read once, so the stamp and the comparison at the end agree even when the test
    // runs across midnight.
    const rtl::TDateTime today = rtl::Date();
    // The trigger is set on the engine, not on a table, so it checks the table name before it
    // touches a field that other tables may lack.
    GetGlobalEngine()->BeforeUpdateTrigger = [&](TDUVUZOEngine &, TDUVUZOSession &, TDUVUZODatabase &,
                                                 const std::string &TableName, TDUVUZORecord &Product) {
        if (TableName == "produtos")
            Product.FieldByName("Alterado")->SetAsDateTime(today);
    };

    auto desk = Products();
    // From here the edits and the new product 4 stay in this desk's cache until
    // ApplyCachedUpdates.
    desk->BeginCachedUpdates();
    for (int code : {1, 2}) {
        ASSERT_TRUE(desk->Locate("Codigo", db::Variant(code)));
        desk->Edit();
        // 25.0 becomes 27.5 and 8.0 becomes 8.8.
        desk->FieldByName("Preco")->SetAsFloat(desk->FieldByName("Preco")->AsFloat() * 1.1);
        desk->Post();
    }
    // This product is only in the cache, so the other desk can still take code 4 and the clash
    // appears when the cache is applied.
    Register(*desk, 4, "Oleo 900 ml", 7.5);
    // Meanwhile another desk registers product 4 straight away.
    Register(*Products(), 4, "Acucar 1 kg", 5.0);

    std::vector<std::string> skipped;
    desk->OnCachedUpdateError = [&](TDUVUZODataSet &, TDUVUZORecord &Product, const std::exception &E, TUpdateType,
                                    db::TUpdateAction &Action) {
        // Only a key violation is skipped. For another error the handler returns with Action as it
        // came.
        auto *error = dynamic_cast<const EDUVUZOEngineError *>(&E);
        if (!error || error->ErrorCode() != DUVUZO_KEYVIOL)
            return;
        skipped.push_back(Product.FieldByName("Descricao")->AsString());
        Action = db::uaSkip;
    };
    desk->ApplyCachedUpdates();
    EXPECT_EQ(skipped, std::vector<std::string>{"Oleo 900 ml"});

    auto check = Products();
    struct Expected {
        int Code;
        std::string Name;
        double Price;
        bool Stamped;
    };
    // Products 1 and 2 were updated and carry the stamp. Product 3 was not touched, and product 4
    // is the other desk's, which came in by an append and not by an update.
    const std::vector<Expected> expected = {{1, "Arroz 5 kg", 27.5, true},
                                            {2, "Feijao 1 kg", 8.8, true},
                                            {3, "Cafe 500 g", 16.0, false},
                                            {4, "Acucar 1 kg", 5.0, false}};
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.Code);
        ASSERT_TRUE(check->Locate("Codigo", db::Variant(e.Code)));
        EXPECT_EQ(check->FieldByName("Descricao")->AsString(), e.Name);
        // The tolerance is needed because 8.0 * 1.1 has no exact binary form.
        EXPECT_NEAR(check->FieldByName("Preco")->AsFloat(), e.Price, 1e-9);
        EXPECT_EQ(check->FieldByName("Alterado")->IsNull(), !e.Stamped);
        if (e.Stamped) {
            EXPECT_EQ(check->FieldByName("Alterado")->AsDateTime(), today);
        }
    }
}

} // namespace
} // namespace engine::testing
