// The data module's creation: the local tables, the `path` upgrade, the
// company database in a folder or on a server, and start-up stopped, with
// the message shown, when a step fails.
#include <filesystem>

#include "data_module_fixture.h"

namespace app::testing {
namespace {

namespace fs = std::filesystem;

using DataModule = Workstation;

TEST_F(DataModule, LocalCompanyDatabaseOpensWithTempAndInvoiceFolders) {
    WriteLocalPath();
    ASSERT_TRUE(CreateModule()) << (FUi.Messages.empty() ? "" : FUi.Messages[0]);
    EXPECT_TRUE(FUi.Messages.empty());
    EXPECT_TRUE(FDm->dbdados.Connected());
    EXPECT_EQ(FDm->sessao.SessionType(), engine::stLocal);
    EXPECT_TRUE(fs::is_directory(FFolder.File("temp")));
    EXPECT_EQ(fs::path(FDm->sessao.PrivateDir()), fs::path(FFolder.File("temp")));
    // SetUp made only "dados/xml"; the "compras" folder below it is the creation's work.
    EXPECT_TRUE(fs::is_directory(FFolder.File("dados/xml/compras")));
    FDm->tblsistema.Open();
    EXPECT_EQ(FDm->tblsistema.RecordCount(), 1);
    // The users table is encrypted with the second password.
    FDm->tblfunc.Open();
    EXPECT_TRUE(FDm->tblfunc.Active());
}

TEST_F(DataModule, BackslashesOfTheDataFolderAreAccepted) {
    // The rename needs the parent folders to exist already. The data folder then lies two levels
    // down, so the path holds separators for the module to turn: "loja\empresa\dados" must come
    // back from DataFolder as "loja/empresa/dados".
    fs::create_directories(FFolder.File("loja/empresa"));
    fs::rename(FFolder.File("dados"), FFolder.File("loja/empresa/dados"));
    WriteLocalPath("loja\\empresa\\dados");
    ASSERT_TRUE(CreateModule()) << (FUi.Messages.empty() ? "" : FUi.Messages[0]);
    EXPECT_EQ(FDm->DataFolder(), "loja/empresa/dados");
    FDm->tblconfignf.Open();
    EXPECT_EQ(FDm->tblconfignf.RecordCount(), 1);
}

TEST_F(DataModule, DataFolderWithoutXmlGetsNoInvoiceFolderAndNoError) {
    // SetUp makes this folder for each test, so the case has to take it away again. The creation
    // must then neither bring it back nor complain.
    fs::remove_all(FFolder.File("dados/xml"));
    WriteLocalPath();
    ASSERT_TRUE(CreateModule());
    EXPECT_TRUE(FUi.Messages.empty());
    EXPECT_FALSE(fs::exists(FFolder.File("dados/xml")));
}

TEST_F(DataModule, OldPathGainsTheInvoiceFolderColumnAndOpensAgain) {
    // The table is made again without pasta_nfe_compra, the column that the creation has to add.
    // The first module meets the old table and the second the upgraded one, which must open
    // without a second attempt to add the column showing a message.
    LocalSql("DROP TABLE path");
    LocalSql("CREATE TABLE path (dados VARCHAR(200), local BOOLEAN, preview BOOLEAN, ipserver VARCHAR(30), "
             "hostserver VARCHAR(30), banco VARCHAR(30), portabanco VARCHAR(10), \"user\" VARCHAR(30), "
             "pw VARCHAR(30), id VARCHAR(20), modelo_etiquetadora INTEGER, porta_etiquetadora VARCHAR(100), "
             "CAMERA_Host_IP VARCHAR(100), Alterar_qtde_produto BOOLEAN, PHP_Pasta VARCHAR(20))");
    WriteLocalPath();
    ASSERT_TRUE(CreateModule()) << (FUi.Messages.empty() ? "" : FUi.Messages[0]);
    // Assigning a new module would build it before the old one is destroyed. Resetting first makes
    // the second creation a real reopening of the local tables.
    FDm.reset();
    ASSERT_TRUE(CreateModule()) << (FUi.Messages.empty() ? "" : FUi.Messages[0]);
    EXPECT_TRUE(FUi.Messages.empty());
    FDm->qrul.SetSQL("select pasta_nfe_compra from path");
    FDm->qrul.Open();
    EXPECT_EQ(FDm->qrul.RecordCount(), 1);
    EXPECT_EQ(FDm->qrul.Fields(0)->DataType(), db::ftFixedChar);
}

TEST_F(DataModule, EmptyLocalMakesTheSessionRemoteAndAClosedPortStopsStartUp) {
    // Nothing listens on this port, so the connection fails on the machine itself, without a
    // server or a network.
    const int port = testsupport::ClosedLoopbackPort();
    // The `local` column is left out and so stays null, which must count as remote. The connection
    // then fails, but the session has to hold every setting of the row by that time, as the checks
    // below read them after the failure.
    LocalSql("INSERT INTO path (dados, ipserver, hostserver, banco, portabanco, \"user\", pw) VALUES "
             "('dados', '127.0.0.1', 'servidor', 'empresa', '" +
             std::to_string(port) + "', 'caixa', 'segredo')");
    EXPECT_FALSE(CreateModule());
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_FALSE(FUi.Messages[0].empty());
    EXPECT_EQ(FDm->sessao.SessionType(), engine::stRemote);
    EXPECT_EQ(FDm->sessao.RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(FDm->sessao.RemoteHost(), "servidor");
    EXPECT_EQ(FDm->sessao.RemotePort(), port);
    EXPECT_EQ(FDm->sessao.RemoteUser(), "caixa");
    EXPECT_EQ(FDm->sessao.RemotePassword(), "segredo");
    EXPECT_EQ(FDm->dbdados.RemoteDatabase(), "empresa");
    EXPECT_FALSE(FDm->dbdados.Connected());
}

// Each failing step is shown once and the creation reports failure, so
// that start-up ends instead of going on half done.
TEST_F(DataModule, FailingStepsStopStartUpWithTheirMessage) {
    struct Case {
        const char *Name;
        std::function<void(Workstation &)> Arrange;
        const char *MessagePart;
    };
    const Case cases[] = {
        {"no path table",
         [](Workstation &) {
             // The table's files are found by their stem, whatever their extensions. The search
             // starts at the current folder because FFolder is protected and can't be reached
             // through a Workstation reference here; LocalSql, used by the next case, is public.
             for (const auto &entry : fs::directory_iterator(fs::current_path()))
                 if (entry.path().stem() == "path")
                     fs::remove(entry.path());
         },
         "path"},
        {"port no number",
         [](Workstation &W) {
             // With `local` null the row takes the remote way, where the port is needed as a
             // number; "12x5" starts with digits but must be refused whole, and the message must
             // quote it.
             W.LocalSql("INSERT INTO path (dados, ipserver, portabanco) VALUES ('dados', '127.0.0.1', '12x5')");
         },
         "12x5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a new workstation, the first included, although the framework has
        // already set one up. The order matters: TearDown destroys the module and leaves the
        // folder before it is deleted, and SetUp needs the empty folder back to copy the templates
        // into. The last case is torn down by the framework.
        TearDown();
        // FUi lives as long as the whole test, so the messages of the case before would spoil the
        // count of one.
        FUi.Messages.clear();
        fs::remove_all(FFolder.Path());
        fs::create_directory(FFolder.Path());
        SetUp();
        c.Arrange(*this);
        EXPECT_FALSE(CreateModule());
        ASSERT_EQ(FUi.Messages.size(), 1u);
        EXPECT_NE(FUi.Messages[0].find(c.MessagePart), std::string::npos) << FUi.Messages[0];
        EXPECT_FALSE(FDm->dbdados.Connected());
    }
}

} // namespace
} // namespace app::testing
