// The main window's purchase list until the data module opens it: the
// purchases of the local data folder, read-only for grids; a path that
// names a database server is refused with a message that says so.
#include "app/purchasing/purchase_list_source.h"

#include <gtest/gtest.h>

#include "app/purchasing/company_schema.h"
#include "app/purchasing/schema_folder.h"
#include "company_fixture.h"
#include "engine/components/components_runtime.h"
#include "engine/components/table_component.h"
#include "platform/db/data_links.h"
#include "platform/db/fields.h"
#include "temp_folder.h"

namespace app {
namespace {

class PurchaseListSource : public ::testing::Test {
protected:
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
};

TEST_F(PurchaseListSource, OpensThePurchasesOfTheLocalDataFolder) {
    testing::BuildDemoRunFolder(FRun.Path());
    TPurchaseListSource source(FRun.Path());
    db::TDataSet *purchases = source.Purchases().DataSet();
    ASSERT_NE(purchases, nullptr);
    EXPECT_TRUE(purchases->Active());
    EXPECT_FALSE(source.Purchases().AutoEdit) << "a grid never starts an edit by itself";
    ASSERT_EQ(purchases->RecordCount(), 1);
    EXPECT_EQ(purchases->FieldByName("numero")->AsInteger(), testing::PendingPurchase);
}

TEST_F(PurchaseListSource, DatabaseServerIsRefusedWithItsReason) {
    InstallLocalTables(FRun.Path());
    {
        TSchemaFolder local(FRun.Path());
        auto path = local.Table("path");
        path->Open();
        path->Append();
        path->FieldByName("local")->SetAsBoolean(false);
        path->FieldByName("ipserver")->SetAsString("127.0.0.1");
        path->Post();
    }
    try {
        TPurchaseListSource source(FRun.Path());
        FAIL() << "a database server was taken for a local folder";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("database server"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace app
