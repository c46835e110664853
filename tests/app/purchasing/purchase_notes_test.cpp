// The purchase notes files and the notes export: an `obs` longer than two
// characters moves into its notes file, or into the "(2)" file when the notes
// file is there (on the file server too), and every `obs` ends empty; a
// second run writes nothing; a write that fails raises and keeps the notes.
#include "app/purchasing/purchase_notes.h"

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/suite_client.h"
#include "data_module_fixture.h"
#include "fake_suite_server.h"
#include "file_bytes.h"
#include "platform/rtl/exceptions.h"
#include "suite_fakes.h"
#include "temp_folder.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The data folder of the remote workstation, as the file server names it.
constexpr const char *ServerData = "d:\\dados";

class PurchaseNotes : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        for (const char *row : {
                 "INSERT INTO cliente (codigo, nome) VALUES (1, 'DISTRIBUIDORA EXEMPLO')",
                 "INSERT INTO compra (numero, codigo, status, obs) VALUES (1, 1, 'B', 'Entregar na loja 2')",
                 "INSERT INTO compra (numero, codigo, status, obs) VALUES (2, 1, 'O', 'ok')",
                 "INSERT INTO compra (numero, codigo, status) VALUES (3, 1, 'B')",
                 "INSERT INTO compra (numero, codigo, status, obs) VALUES (4, 1, 'B', 'Boleto com 5 dias')",
                 "INSERT INTO compra (numero, codigo, status, obs) VALUES (5, 1, 'B', 'x')",
             })
            CompanySql(row);
        FDm->tblcompra.Open();
    }

    // The notes folder of the local company, as the disk has it.
    std::string LocalNotes() const { return FDm->DataFolder() + "/compras"; }
    // The suite client of the local workstation.
    TSuiteClient &Local() {
        FFacts.Database = FDm->DataFolder();
        FSuite = std::make_unique<TSuiteClient>(SuiteSettings{}, FFacts);
        return *FSuite;
    }
    // The suite client of a remote workstation, whose data folder is the
    // fake file server's.
    TSuiteClient &Remote() {
        FFacts.IsRemote = true;
        FFacts.Dados = ServerData;
        FFacts.Host = "127.0.0.1";
        SuiteSettings settings;
        settings.FileServerPort = FServer.Port();
        FSuite = std::make_unique<TSuiteClient>(settings, FFacts);
        return *FSuite;
    }

    // Each file of a folder with its bytes.
    static std::map<std::string, std::string> Files(const std::string &Folder) {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry &entry : fs::directory_iterator(Folder))
            files[entry.path().filename().string()] = testing::FileBytes(entry.path());
        return files;
    }
    // The purchases' `obs` by number.
    std::map<int, std::string> Obs() {
        std::map<int, std::string> obs;
        FDm->qru.Close();
        FDm->qru.SetSQL("select numero, obs from compra");
        FDm->qru.Open();
        for (; !FDm->qru.Eof(); FDm->qru.Next())
            obs[FDm->qru.FieldByName("numero")->AsInteger()] = FDm->qru.FieldByName("obs")->AsString();
        FDm->qru.Close();
        return obs;
    }
    std::set<std::string> RequestTypes() const {
        std::set<std::string> types;
        for (const testsupport::SuiteRequest &request : FServer.Requests())
            types.insert(request.Tipo);
        return types;
    }

    testsupport::TempFolder FServerRoot;
    testsupport::FakeSuiteServer FServer{FServerRoot.Path()};
    testing::FakeSessionFacts FFacts;
    std::unique_ptr<TSuiteClient> FSuite;
};

TEST_F(PurchaseNotes, ReadingAPurchaseWithoutNotesFileGivesNoNotes) {
    fs::create_directories(LocalNotes());
    const TSuiteClient &suite = Local();
    EXPECT_EQ(ReadPurchaseNotes(suite, "1"), "");
    ASSERT_TRUE(WritePurchaseNotes(suite, "1", "Conferir lote\nPagar no dia 10"));
    EXPECT_EQ(testing::FileBytes(LocalNotes() + "/compra_obs_1.txt"), "Conferir lote\r\nPagar no dia 10");
    EXPECT_EQ(ReadPurchaseNotes(suite, "1"), "Conferir lote\r\nPagar no dia 10\r\n");
    EXPECT_EQ(ReadPurchaseNotes(suite, "10"), "") << "another purchase's file is not this one's";
}

TEST_F(PurchaseNotes, ExportMovesLongNotesIntoFilesAndEmptiesEveryField) {
    fs::create_directories(LocalNotes());
    FDm->tblcompra.Locate("numero", db::Variant(4));

    exportaobs(*FDm, Local());

    const std::map<std::string, std::string> written = {
        {"compra_obs_1.txt", "Entregar na loja 2"},
        {"compra_obs_4.txt", "Boleto com 5 dias"},
    };
    EXPECT_EQ(Files(LocalNotes()), written) << "two characters or fewer are dropped without a file";
    EXPECT_EQ(Obs(), (std::map<int, std::string>{{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}}));
    EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsInteger(), 4) << "the list stays on its purchase";

    // A second run finds nothing to move: the files taken away stay away.
    for (const auto &[file, text] : written)
        fs::remove(LocalNotes() + "/" + file);
    exportaobs(*FDm, Local());
    EXPECT_TRUE(Files(LocalNotes()).empty());
}

TEST_F(PurchaseNotes, ExportOnARemoteWorkstationKeepsTheServersNotesFile) {
    // The file server holds purchase 1's notes; this machine's disk has no
    // such folder, so only the server can tell that the file is there.
    const std::string notes = FServer.LocalFolder(std::string(ServerData) + "\\compras");
    fs::create_directories(notes);
    testing::WriteBytes(notes + "/compra_obs_1.txt", "Notas do pedido");

    exportaobs(*FDm, Remote());

    const std::map<std::string, std::string> files = {
        {"compra_obs_1.txt", "Notas do pedido"},
        {"compra_obs_1(2).txt", "Entregar na loja 2"},
        {"compra_obs_4.txt", "Boleto com 5 dias"},
    };
    EXPECT_EQ(Files(notes), files);
    EXPECT_EQ(Obs(), (std::map<int, std::string>{{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}}));
    EXPECT_EQ(RequestTypes(), (std::set<std::string>{"RECTXT", "ENVIO"}));
}

TEST_F(PurchaseNotes, AFailedWriteRaisesAndKeepsTheNotes) {
    const std::map<int, std::string> before = Obs();
    struct Case {
        const char *Name;
        std::function<const TSuiteClient &()> Suite;
    };
    const Case cases[] = {
        // No "compras" in the local data folder: the disk refuses the file.
        {"local", [&]() -> const TSuiteClient & { return Local(); }},
        {"remote, the file server failing",
         [&]() -> const TSuiteClient & {
             FServer.Mode = testsupport::SuiteMode::Falha;
             return Remote();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(exportaobs(*FDm, c.Suite()), rtl::EStreamError);
        EXPECT_EQ(Obs(), before);
        EXPECT_EQ(FDm->tblcompra.State(), db::dsBrowse);
    }
}

TEST_F(PurchaseNotes, ARunStoppedByAFailureGoesOnWhereItStopped) {
    // Purchase 4's notes file cannot be read or written: a folder stands in its place.
    fs::create_directories(LocalNotes() + "/compra_obs_4.txt");
    EXPECT_THROW(exportaobs(*FDm, Local()), rtl::EStreamError);
    EXPECT_EQ(Obs(), (std::map<int, std::string>{{1, ""}, {2, ""}, {3, ""}, {4, "Boleto com 5 dias"}, {5, "x"}}));

    fs::remove(LocalNotes() + "/compra_obs_4.txt");
    exportaobs(*FDm, Local());
    EXPECT_EQ(Files(LocalNotes()), (std::map<std::string, std::string>{{"compra_obs_1.txt", "Entregar na loja 2"},
                                                                       {"compra_obs_4.txt", "Boleto com 5 dias"}}));
    EXPECT_EQ(Obs(), (std::map<int, std::string>{{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}}));
}

} // namespace
} // namespace app
