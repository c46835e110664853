// The table and query components on a remote session against the database
// server program on a loopback port: what a program built on the components
// does with a database on the server, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/remote/request_codes.h"
#include "index_maintenance_steps.h"
#include "platform/db/data_links.h"
#include "server_program.h"
#include "temp_folder.h"

namespace engine::testing {
namespace {

// The server program serving the folder "data" as "Work"; a remote session
// "remote" logged in as its administrator, and the database component
// "dados" on "Work" holding the table "itens".
class ServerComponents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FServer.Listening());
        FSession = std::make_unique<TDUVUZOSession>(nullptr);
        FSession->SetSessionName("remote");
        FSession->SetSessionType(stRemote);
        FSession->SetRemoteAddress("127.0.0.1");
        FSession->SetRemotePort(FServer.Port);
        FSession->SetRemoteUser("Admin");
        FSession->SetRemotePassword("KZWorby");
        FSession->Open();
        FDatabase = std::make_unique<TDUVUZODatabase>(nullptr);
        FDatabase->SetSessionName("remote");
        FDatabase->SetDatabaseName("dados");
        FDatabase->SetRemoteDatabase("Work");
        FDatabase->Open();
        Query("CREATE TABLE itens (Code INTEGER, Name VARCHAR(20), Notes MEMO, PRIMARY KEY (Code))")->ExecSQL();
    }
    void TearDown() override {
        FDatabase.reset();
        FSession.reset();
    }

    std::unique_ptr<TDUVUZOQuery> Query(const std::string &SQL) {
        auto query = std::make_unique<TDUVUZOQuery>();
        query->SetSessionName("remote");
        query->SetDatabaseName("dados");
        query->SetSQL(SQL);
        return query;
    }
    std::unique_ptr<TDUVUZOTable> Table() {
        auto table = std::make_unique<TDUVUZOTable>();
        table->SetSessionName("remote");
        table->SetDatabaseName("dados");
        table->SetTableName("itens");
        return table;
    }
    // Code, Name and Notes of each row from the first.
    static std::string Rows(db::TDataSet &DataSet) {
        std::string text;
        DataSet.First();
        for (; !DataSet.Eof(); DataSet.Next())
            text += std::to_string(DataSet.FieldByName("Code")->AsInteger()) + " " +
                    DataSet.FieldByName("Name")->AsString() + " " + DataSet.FieldByName("Notes")->AsString() + "; ";
        return text;
    }
    // A file of the server's database folder.
    std::string FolderFile(const std::string &Name) const { return FData + "/" + Name; }

    TComponentsRuntime FRuntime;
    testsupport::TempFolder FServerFolder;
    std::string FData = [this] {
        std::filesystem::create_directories(FServerFolder.File("data"));
        return FServerFolder.File("data");
    }();
    testsupport::ServerProgram FServer{FServerFolder.Path(), "Work", FData};
    std::unique_ptr<TDUVUZOSession> FSession;
    std::unique_ptr<TDUVUZODatabase> FDatabase;
};

// A table component opens the server's table, appends, edits, deletes and
// finds through it; a second table component sees what the first posted.
TEST_F(ServerComponents, ATableComponentOpensEditsAndPostsOnTheServer) {
    auto table = Table();
    table->Open();
    EXPECT_TRUE(FSession->Handle()->IsRemote());
    for (int code : {3, 1, 2}) {
        table->Append();
        table->FieldByName("Code")->SetAsInteger(code);
        table->FieldByName("Name")->SetAsString("item " + std::to_string(code));
        table->FieldByName("Notes")->SetAsString(std::string(size_t(code) * 1000, char('a' + code)));
        table->Post();
    }
    ASSERT_TRUE(table->Locate("Code", db::Variant(2)));
    table->Edit();
    table->FieldByName("Name")->SetAsString("two");
    table->FieldByName("Notes")->SetAsString("short");
    table->Post();
    ASSERT_TRUE(table->Locate("Code", db::Variant(3)));
    table->Delete();
    EXPECT_EQ(table->RecordCount(), 2);
    const std::string expected = "1 item 1 " + std::string(1000, 'b') + "; 2 two short; ";
    EXPECT_EQ(Rows(*table), expected);
    auto other = Table();
    other->Open();
    EXPECT_EQ(Rows(*other), expected);
    table->Close();
    other->Close();
    EXPECT_TRUE(std::filesystem::exists(FolderFile("itens" + FSession->Handle()->DataEngine().DataExtension())));
}

// A query component runs statements with parameters on the server: an
// INSERT, a canned SELECT and a live one whose row is changed through it.
TEST_F(ServerComponents, AQueryComponentRunsStatementsWithParametersOnTheServer) {
    auto insert = Query("INSERT INTO itens (Code, Name, Notes) VALUES (:code, :name, :notes)");
    for (int code : {1, 2, 3}) {
        insert->ParamByName("code")->SetAsInteger(code);
        insert->ParamByName("name")->SetAsString("n" + std::to_string(code));
        insert->ParamByName("notes")->SetAsString("memo " + std::to_string(code));
        insert->ExecSQL();
        EXPECT_EQ(insert->RowsAffected(), 1);
    }
    auto canned = Query("SELECT Code, Name, Notes FROM itens WHERE Code >= :low ORDER BY Name DESC");
    canned->ParamByName("low")->SetAsInteger(2);
    canned->Open();
    EXPECT_FALSE(canned->ResultIsLive());
    EXPECT_EQ(Rows(*canned), "3 n3 memo 3; 2 n2 memo 2; ");
    canned->Close();

    auto live = Query("SELECT * FROM itens WHERE Code <= :high");
    live->SetRequestLive(true);
    live->ParamByName("high")->SetAsInteger(2);
    live->Open();
    EXPECT_TRUE(live->ResultIsLive());
    EXPECT_EQ(Rows(*live), "1 n1 memo 1; 2 n2 memo 2; ");
    ASSERT_TRUE(live->Locate("Code", db::Variant(2)));
    live->Edit();
    live->FieldByName("Name")->SetAsString("changed");
    live->Post();
    live->Close();

    auto table = Table();
    table->Open();
    EXPECT_EQ(Rows(*table), "1 n1 memo 1; 2 changed memo 2; 3 n3 memo 3; ");
}

// The open table's cursor on the server and the client's copy of its
// definitions follow indexes added and deleted through the table.
TEST_F(ServerComponents, IndexesAddedOrDeletedOnTheOpenTableLeaveTheNamedIndexInForce) {
    CheckIndexStepsKeepNameAndOrder([this] { return Table(); });
}

// Filling a grid's thirty buffers from a table on the server takes one
// record request, as a read size of thirty would, whatever RemoteReadSize
// says; the read size holds again once the buffers are full.
TEST_F(ServerComponents, FillingTheBuffersReadsThemInOneRequest) {
    auto insert = Query("INSERT INTO itens (Code, Name) VALUES (:code, 'n')");
    for (int code = 1; code <= 70; ++code) {
        insert->ParamByName("code")->SetAsInteger(code);
        insert->ExecSQL();
    }
    std::map<uint16_t, int> requests;
    FSession->OnRemoteTrace = [&](TDUVUZOSession &, TDataTraceRecord Record) {
        if (Record.EventType == TTraceEventType::teRequest)
            ++requests[Record.RemoteRequestID];
    };
    FSession->SetRemoteTrace(true);
    struct GridLink : db::TDataLink {};
    auto table = Table();
    db::TDataSource source;
    source.SetDataSet(table.get());
    GridLink grid;
    grid.SetBufferCount(30);
    grid.SetDataSource(&source);
    table->Open();
    EXPECT_EQ(requests[REQUEST_GETNEXTRECORD], 1);
    EXPECT_EQ(grid.RecordCount(), 30);
    EXPECT_EQ(table->RemoteReadSize(), 1);

    // Past the buffered rows each step reads one record at the read size
    // of one; the end of the table refills the buffers backwards at once.
    requests.clear();
    table->MoveBy(35);
    EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 36);
    EXPECT_EQ(requests[REQUEST_GETNEXTRECORD], 6);
    requests.clear();
    table->Last();
    EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 70);
    EXPECT_EQ(requests[REQUEST_GETPRIORRECORD], 1);
    EXPECT_EQ(grid.RecordCount(), 30);
    FSession->SetRemoteTrace(false);
    FSession->OnRemoteTrace = nullptr;
}

} // namespace
} // namespace engine::testing
