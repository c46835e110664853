// The demo company holds what its header promises the later tests: the users'
// logins and which access codes each holds, the supplier code, the
// composition, the payment plans and the pending purchase's items.
#include "company_fixture.h"

#include <set>

#include <gtest/gtest.h>

#include "app/purchasing/schema_folder.h"
#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/db/fields.h"
#include "temp_folder.h"

namespace app::testing {
namespace {

// The suite fills one temporary folder with the demo company before its first test, and each test
// then reads it through a TSchemaFolder of its own, opening tables by name. The runtime is created
// before the company is built and deleted after the folder, so it exists as long as the data does.
// Both tests share the folder and just read it; a test that wrote to it would change what the
// other one finds.
class DemoCompany : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Runtime = new engine::TComponentsRuntime();
        Data = new testsupport::TempFolder();
        BuildDemoCompany(Data->Path());
    }
    static void TearDownTestSuite() {
        delete Data;
        delete Runtime;
    }
    static inline engine::TComponentsRuntime *Runtime = nullptr;
    static inline testsupport::TempFolder *Data = nullptr;
};

TEST_F(DemoCompany, AccessCodesAreHeldAsPromised) {
    const struct {
        int Code;
        std::set<int> Holders;
    } codes[] = {{1300, {Manager.Codigo, Buyer.Codigo}}, {1310, {Manager.Codigo}}, {1320, {Manager.Codigo}}};
    TSchemaFolder company(Data->Path());
    for (const auto &code : codes) {
        SCOPED_TRACE(code.Code);
        // Collected over all three users and compared as a set, so a user who holds a code without
        // being listed fails the test too: for 1310 the set must be the manager alone.
        std::set<int> holders;
        for (const DemoUser &user : {Manager, Buyer, Trainee}) {
            auto users = company.Table("funcion");
            users->Open();
            // Stops the test when the login is missing, since the password check below reads
            // whatever row is current.
            ASSERT_TRUE(users->Locate("codenome", db::Variant(std::string(user.Login)), {}));
            EXPECT_EQ(users->FieldByName("senha")->AsString(), user.Password);
            auto access = company.Table("acessos");
            access->SetFilter("codigo = " + std::to_string(user.Codigo) + " and acesso = " + std::to_string(code.Code));
            access->SetFilteredValue(true);
            access->Open();
            if (access->RecordCount() > 0)
                holders.insert(user.Codigo);
        }
        EXPECT_EQ(holders, code.Holders);
    }
}

TEST_F(DemoCompany, ProductsPlansAndPurchaseAreThere) {
    TSchemaFolder company(Data->Path());
    auto products = company.Table("produtos");
    products->Open();
    ASSERT_TRUE(products->Locate("ref3", db::Variant(std::string(BeansSupplierCode)), {}));
    EXPECT_EQ(products->FieldByName("codigo")->AsInteger(), Beans);
    EXPECT_EQ(products->FieldByName("barra")->AsString(), BeansGtin);

    auto components = company.Table("prod1");
    components->SetIndexName("produto");
    components->Open();
    // The same value at both ends narrows the produto index to the rows of one basket, so the
    // count is of its components; the index has to be chosen first.
    components->SetRange({db::Variant(BasicBasket)}, {db::Variant(BasicBasket)});
    EXPECT_EQ(components->RecordCount(), 2);

    auto plans = company.Table("desdobra");
    plans->Open();
    // No index name is set, so the search goes by the primary key, the plan's code.
    ASSERT_TRUE(plans->FindKey({db::Variant(ThreeTimesThirty)}));
    EXPECT_EQ(plans->FieldByName("parcelas")->AsInteger(), 3);
    EXPECT_EQ(plans->FieldByName("periodo")->AsInteger(), 30);
    ASSERT_TRUE(plans->FindKey({db::Variant(Cash)}));
    EXPECT_EQ(plans->FieldByName("parcelas")->AsInteger(), 1);
    EXPECT_EQ(plans->FieldByName("periodo")->AsInteger(), 0);

    auto items = company.Table("compra1");
    items->SetIndexName("numero");
    items->Open();
    items->SetRange({db::Variant(PendingPurchase)}, {db::Variant(PendingPurchase)});
    // An assertion, because the steps below need two rows: First must land on one item and Next on
    // another.
    ASSERT_EQ(items->RecordCount(), 2);
    items->First();
    EXPECT_EQ(items->FieldByName("codigo")->AsInteger(), Rice);
    items->Next();
    EXPECT_TRUE(items->FieldByName("codigo")->IsNull()) << "the second item has no product yet";
}

} // namespace
} // namespace app::testing
