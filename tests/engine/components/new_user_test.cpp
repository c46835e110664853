// What a new user does first, end to end through the components: a new
// database folder, a table and an index made through queries, rows inserted
// with parameters in one transaction guard, the table browsed by that index
// in an offscreen grid, one row found, edited and posted, then scripts that
// change rows and fail, which leave the files as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>

#include "component_fixture.h"
#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/components/transaction_guard.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/ui/dataset_model.h"
#include "qt_application.h"
#include "temp_folder.h"

namespace engine::testing {
namespace {

class NewUser : public ::testing::Test {
protected:
    void SetUp() override {
        FRuntime = std::make_unique<TComponentsRuntime>();
        FDatabase = std::make_unique<TDUVUZODatabase>(nullptr);
        FDatabase->SetDatabaseName("loja");
        FDatabase->SetDirectory(FFolder.Path());
        FDatabase->Open();
        // Canned results go to the session's private folder, not the process's.
        FDatabase->Handle()->DataSession().SetPrivateDirectory(FPrivate.Path());
    }
    void TearDown() override {
        FDatabase.reset();
        FRuntime.reset();
    }
    std::unique_ptr<TDUVUZOQuery> NewQuery(const std::string &SQL) {
        auto query = std::make_unique<TDUVUZOQuery>();
        query->SetDatabaseName("loja");
        query->SetSQL(SQL);
        return query;
    }
    // The customers table with its name index and Rows rows ("D'AVILA n" for
    // every tenth), inserted through one prepared query in one guard.
    void MakeCustomers(int Rows) {
        NewQuery("CREATE TABLE clientes (Code INTEGER, Name CHAR(30), PRIMARY KEY (Code))")->ExecSQL();
        NewQuery("CREATE INDEX porNome ON clientes (Name)")->ExecSQL();
        auto insert = NewQuery("INSERT INTO clientes (Code, Name) VALUES (:code, :name)");
        insert->Prepare();
        TTransactionGuard guard(*FDatabase);
        for (int32_t code = 1; code <= Rows; ++code) {
            insert->ParamByName("code")->SetAsInteger(code);
            insert->ParamByName("name")->SetAsString((code % 10 == 0 ? "D'AVILA " : "CLIENTE ") + std::to_string(code));
            insert->ExecSQL();
            EXPECT_EQ(insert->RowsAffected(), 1);
        }
        guard.Commit();
    }

    std::unique_ptr<TComponentsRuntime> FRuntime;
    testsupport::TempFolder FFolder, FPrivate;
    std::unique_ptr<TDUVUZODatabase> FDatabase;
};

TEST_F(NewUser, MakesATableFillsItAndEditsARowInAGrid) {
    MakeCustomers(1000);
    testsupport::EnsureQtApplication();
    TDUVUZOTable table;
    table.SetDatabaseName("loja");
    table.SetTableName("clientes");
    table.SetIndexName("porNome");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1000);
    db::TDataSource source;
    source.SetDataSet(&table);
    ui::DatasetModel model(&source);
    QTableView view;
    ui::AttachDatasetView(view, model);
    view.resize(500, 300);
    view.show();
    QCoreApplication::processEvents();
    // By name: "CLIENTE 1" first, the names with apostrophes after all "CLIENTE" ones.
    EXPECT_EQ(model.data(model.index(0, 1)).toString().toStdString(), "CLIENTE 1");
    ASSERT_TRUE(table.FindKey({"D'AVILA 10"}));
    EXPECT_EQ(table.FieldByName("Code")->AsInteger(), 10);

    table.SetIndexName("");
    ASSERT_TRUE(table.FindKey({730}));
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "D'AVILA 730");
    table.Edit();
    table.FieldByName("Name")->SetAsString("O'NEIL 730");
    table.Post();
    QCoreApplication::processEvents();
    auto check = NewQuery("SELECT Name FROM clientes WHERE Code = :code");
    check->ParamByName("code")->SetAsInteger(730);
    check->Open();
    EXPECT_EQ(check->FieldByName("Name")->AsString(), "O'NEIL 730");
}

TEST_F(NewUser, FailingScriptsLeaveTheFilesAsTheyWere) {
    MakeCustomers(50);
    const auto before = FolderFiles(FFolder.Path());
    // The script starts its own transaction: its failure rolls it back.
    auto own = NewQuery("START TRANSACTION;\n"
                        "UPDATE clientes SET Name = 'X' WHERE Code < 10;\n"
                        "DELETE FROM clientes WHERE Code > 40;\n"
                        "SELECT nada.x FROM nada");
    EXPECT_THROW(own->ExecSQL(), EDUVUZOEngineError);
    EXPECT_FALSE(FDatabase->InTransaction());
    EXPECT_EQ(FolderFiles(FFolder.Path()), before);

    // Inside the application's guard the transaction stays for the guard.
    {
        TTransactionGuard guard(*FDatabase);
        auto inside = NewQuery("UPDATE clientes SET Name = 'Y';\nSELECT nada.x FROM nada");
        EXPECT_THROW(inside->ExecSQL(), EDUVUZOEngineError);
        EXPECT_TRUE(FDatabase->InTransaction());
    }
    EXPECT_EQ(FolderFiles(FFolder.Path()), before);
}

TEST_F(NewUser, ScriptRowsAddUpAndADeleteOpenedRunsThenRefuses) {
    MakeCustomers(20);
    auto script = NewQuery("INSERT INTO clientes (Code, Name) VALUES (101, 'A');\n"
                           "INSERT INTO clientes (Code, Name) VALUES (102, 'B');\n"
                           "UPDATE clientes SET Name = 'C' WHERE Code <= 5");
    script->ExecSQL();
    EXPECT_EQ(script->RowsAffected(), 7);
    EXPECT_FALSE(script->Active());
    EXPECT_EQ(script->Text().substr(0, 11), "INSERT INTO");

    auto remove = NewQuery("DELETE FROM clientes WHERE Code > 100");
    try {
        remove->Open();
        ADD_FAILURE();
    } catch (const db::EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Error creating table handle");
    }
    auto count = NewQuery("SELECT Code FROM clientes");
    count->Open();
    EXPECT_EQ(count->RecordCount(), 20);
}

} // namespace
} // namespace engine::testing
