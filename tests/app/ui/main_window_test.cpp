// The main window offscreen on the demo company: its first activation (the
// checks, the caption, the login), its keys and the buttons each grid
// enables, the drawing of items without a product, the delete command, the
// windows it opens with the purchase list given back, the grid layouts, and
// the item commands (adjust, associate, unassociate) with the real picker and
// adjustment or scripted ones.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "../purchasing/desk_windows.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/item_commands.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_import.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/schema_folder.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/system_info.h"
#include "app/ui/main_window.h"
#include "app/ui/program_ui.h"
#include "app/ui/windows_dialogs.h"
#include "company_fixture.h"
#include "current_folder.h"
#include "engine/components/components_runtime.h"
#include "engine/components/query_component.h"
#include "fake_suite_server.h"
#include "nfe/services/nfe_component.h"
#include "platform/ui/dataset_model.h"
#include "qt_application.h"
#include "scripted_ui.h"
#include "shown_columns.h"
#include "temp_folder.h"
#include "test_data.h"

namespace app {
namespace {

using testing::LoginAction;
using testing::MessageWindow;

// The shared session as the suite's client sees it: the demo company's
// local folder, unless a test makes it remote, with its data folder on the
// fake suite server.
struct SessionFacts : SharedSessionFacts {
    bool IsRemote = false;
    std::optional<std::string> Folder; // the database folder, when not the data module's
    // Filled by Start() once the data module has been created, since its data folder is not known
    // before then. It is the folder used whenever Folder holds no value.
    std::string DmFolder;
    bool Remote() const override { return IsRemote; }
    // Folder wins while it holds a value, which is how the test of refused starts sends a local
    // session to a folder that does not exist. Reset to nullopt, it brings the data module's own
    // folder back.
    std::string DatabaseFolder() const override { return Folder.value_or(DmFolder); }
    // The tests pass this same literal to FSuiteServer.LocalFolder() to create or remove the
    // matching folder on the fake server. Changing it here alone would make the client ask for a
    // folder that the tests did not prepare.
    std::string PathDados() const override { return "d:\\dados"; }
    std::string HostServer() const override { return "127.0.0.1"; }
};

// The windows the main window opens, recorded; each may act on the data
// module as its window would. The product picker chooses the products
// queued for it.
struct RecordingDialogs : testing::DeskWindows {
    std::vector<ProductHeading> Histories;
    int Express = 0, Posted = 0;
    std::function<void(Tdm &)> ExpressActs, PostedActs;
    // The invoice file "INS - Novo" is given; none while empty.
    std::function<Choice<std::string>()> OpenFile;
    Choice<std::string> Selecionar_arquivo_abrir(const TFileDialogSettings &) override {
        // Calling an empty std::function throws, so an unset script is answered here as a
        // cancelled dialog.
        return OpenFile ? OpenFile() : std::nullopt;
    }
    void historicoprod(Tdm &, const ProductHeading &Product) override { Histories.push_back(Product); }
    void compraexpressa(Tdm &dm) override {
        // Counted before the scripted act runs, so a test can count openings without setting
        // ExpressActs. The posted window below works the same way.
        ++Express;
        if (ExpressActs)
            ExpressActs(dm);
    }
    void comprasbaixadas(Tdm &dm) override {
        ++Posted;
        if (PostedActs)
            PostedActs(dm);
    }
};

std::string VersionText() {
    const FileVersion v = ProgramVersion();
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// Reads in binary mode, so line ends and tabs come back exactly as stored. A file that cannot be
// opened yields an empty string, the same as an empty file, so a test that cares about the
// difference asks std::filesystem::exists.
std::string ReadFile(const std::string &Path) {
    std::ifstream file(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &Path, const std::string &Text) {
    // Replaces whatever the file held. The stream is a temporary that closes at the end of the
    // statement, so the text is on disk before the next line opens the window that reads it.
    std::ofstream(Path, std::ios::binary) << Text;
}

class MainWindow : public ::testing::Test {
protected:
    // Qt must exist before a widget is made, and the demo folder must be built before the process
    // moves into it. The window itself is not made here: a test first changes the data through
    // LocalSql() or CompanySql() and then calls Start().
    void SetUp() override {
        testsupport::EnsureQtApplication();
        SetCurrentSystemInfo(&FMachine);
        testing::BuildDemoRunFolder(FRun.Path());
        FFolder = std::make_unique<testsupport::CurrentFolder>(FRun.Path());
    }
    // Takes things down in reverse order of use: the window holds references to the other three
    // objects, and Tdmdfx was built on the data module. FFolder goes before the FRun member it
    // stands in. The system information is cleared last, because the pointer set in SetUp() leads
    // to a member of this fixture.
    void TearDown() override {
        FWindow.reset();
        FDfx.reset();
        FSuite.reset();
        FDm.reset();
        FFolder.reset();
        SetCurrentSystemInfo(nullptr);
    }

    // Works on the tables in the run folder itself, such as configs, while CompanySql() works on
    // those in its "dados" folder, such as compra and confignf. A script given to the wrong one
    // does not reach its table.
    void LocalSql(const std::string &Script) { TSchemaFolder(FRun.Path()).Execute(Script); }
    void CompanySql(const std::string &Script) { TSchemaFolder(FRun.File("dados")).Execute(Script); }

    // The data module and a window on it, first activated; false when the
    // start was refused.
    bool Start() {
        // Replaces the data module, so a test that starts a second time drops FWindow first;
        // otherwise the old window would still refer to the module destroyed here. FUi may be
        // reset with FUi = {} between starts, since assignment keeps the object at the same
        // address.
        FDm = std::make_unique<Tdm>(FUi);
        EXPECT_TRUE(FDm->DataModuleCreate());
        FFacts.DmFolder = FDm->DataFolder();
        SuiteSettings settings;
        // The fake server's port is taken at run time and handed to the client, which together
        // with HostServer() sends the suite's requests to this process.
        settings.FileServerPort = FSuiteServer.Port();
        FSuite = std::make_unique<TSuiteClient>(settings, FFacts);
        return Reopen();
    }
    // Another window on the same data module, as the next run's.
    bool Reopen() {
        // The new window is built before the assignment destroys the old one. After this line no
        // old window is left that could use the FDfx replaced below.
        FWindow = std::make_unique<Tfrmprinc>();
        // The dialogs are chosen here, once for each window, so FWindowDialogs has to be set
        // before Start() or Reopen() is called; setting it later has no effect on a window already
        // made.
        FWindow->SetDesk(*FDm, FUi, FWindowDialogs ? *FWindowDialogs : FDialogs, *FSuite);
        FDfx = std::make_unique<Tdmdfx>(*FDm, FDialogs);
        FWindow->SetNfe(*FDfx);
        FWindow->show();
        // The first activation arrives through the event loop, so the loop waits until it has
        // ended one way or the other. With 400 rounds of 5 ms it gives up after about two seconds,
        // and the caller then sees false instead of a test that hangs.
        for (int round = 0; round < 400 && !FWindow->entrou && !FWindow->Refused(); ++round)
            QTest::qWait(5);
        // Only an entered window is waited for, as a refused one is hidden. The wait matters to
        // the tests that follow: hasFocus() is true only in the active window, and the selection
        // colour depends on it too.
        if (FWindow->entrou) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
        }
        return FWindow->entrou;
    }

    // Gives the first field of the first row as an integer. The tests use it with count(*) and
    // max(), which return one row even when no record matches, so the result is not checked for
    // being empty.
    int Count(const std::string &Sql) {
        engine::TDUVUZOQuery query;
        query.SetSessionName("sessao");
        query.SetDatabaseName("banco");
        query.SetSQL(Sql);
        query.Open();
        return query.Fields(0)->AsInteger();
    }

    // Sends a press and a release to Target, then lets the event loop run so that queued work,
    // such as a grid repopulating, is done before the test looks. Target should have the focus
    // where the key clicks a button, because the focused grid decides which buttons are enabled.
    void Key(QWidget *Target, int Key) {
        QTest::keyClick(Target, static_cast<Qt::Key>(Key));
        QApplication::processEvents();
    }
    // Giving the item grid the focus is what enables the item buttons. Without it click() on one
    // of them would do nothing, since Qt ignores click() on a disabled button, and a test would
    // fail for the wrong reason.
    void FocusItems() {
        FWindow->dbgriddetalhesprodnf->setFocus();
        QApplication::processEvents();
    }
    // The first lines of the messages shown so far, in order. Besides being compared directly,
    // they are printed when a start or a command fails, which tells what the program complained
    // about.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const testing::ShownMessage &m : FUi.Messages)
            texts.push_back(m.Line1);
        return texts;
    }

    // Members are destroyed in reverse order of declaration, so the runtime declared first
    // outlives the data module, the window and the folders below. Keep it first when adding
    // members.
    engine::TComponentsRuntime FRuntime;
    MachineSystemInfo FMachine{ProgramVersion()};
    testsupport::TempFolder FRun;
    std::unique_ptr<testsupport::CurrentFolder> FFolder;
    testing::ScriptedUi FUi;
    RecordingDialogs FDialogs;
    testsupport::TempFolder FSuiteRoot;
    // Built from FSuiteRoot's path, so it has to stay declared after that folder.
    testsupport::FakeSuiteServer FSuiteServer{FSuiteRoot.Path()};
    SessionFacts FFacts;
    std::unique_ptr<Tdm> FDm;
    std::unique_ptr<TSuiteClient> FSuite;
    std::unique_ptr<Tdmdfx> FDfx;
    std::unique_ptr<Tfrmprinc> FWindow;
    // Not owned. Left null, the window gets the recording dialogs; the test with the real picker
    // points it to its own dialogs before starting.
    Dialogs *FWindowDialogs = nullptr; // the window's dialogs, when not FDialogs
};

TEST_F(MainWindow, FirstActivationEntersAsTheAutomaticUserAndLaterOnesAskNothing) {
    // A remote workstation: the suite's file server is asked twice, whether
    // it is up and whether the data folder is there.
    FFacts.IsRemote = true;
    // Makes the second of the two questions to the server succeed. Without this folder a remote
    // start ends with the notice about a missing folder, as the test of refused starts shows.
    std::filesystem::create_directories(FSuiteServer.LocalFolder("d:\\dados"));
    ASSERT_TRUE(Start()) << ::testing::PrintToString(Texts());
    Tfrmprinc &w = *FWindow;
    EXPECT_EQ(w.windowTitle().toStdString(), "Quorvel v." + VersionText());
    EXPECT_EQ(w.Acesso().quementrou, 1);
    EXPECT_EQ(w.Acesso().nomequementrou, "AUTOMATICO");
    EXPECT_EQ(w.Acesso().quemfez, 1);
    EXPECT_EQ(w.Acesso().nomequemfez, "AUTOMATICO");
    EXPECT_FALSE(w.Acesso().pedirsenha);
    EXPECT_TRUE(FUi.Messages.empty());
    EXPECT_TRUE(FUi.LoginPrompts.empty());
    EXPECT_EQ(w.pgcdetalhes->currentWidget(), w.TabSheet1);
    EXPECT_TRUE(w.dbgridcompra->hasFocus());
    EXPECT_EQ(w.Timer->interval(), 5000);
    EXPECT_TRUE(w.Timer->isActive());
    // These tables being open shows that the activation ran on to its end, since a refused start
    // leaves the purchase table closed.
    for (db::TDataSet *table : std::initializer_list<db::TDataSet *>{&FDm->tblpath, &FDm->tblcompra, &FDm->tblcompra1,
                                                                     &FDm->tbldup, &FDm->tblconfigsenhas})
        EXPECT_TRUE(table->Active());

    // A dialog closes and the window is active again: nothing is checked or asked.
    FUi.Login({false, "GERENTE", "G123"});
    auto *dialog = new QWidget(nullptr, Qt::Dialog);
    dialog->show();
    dialog->activateWindow();
    QApplication::processEvents();
    delete dialog;
    w.activateWindow();
    // Several rounds, because handling one event may queue another and a single pass could end
    // before a late activation is delivered.
    for (int round = 0; round < 10; ++round)
        QApplication::processEvents();
    // Called directly as well, so that the check holds even if the platform sent no activation
    // event after the dialog closed.
    w.FormActivate();
    // The two connections are those of the first activation. A third would mean that the server
    // was asked again.
    EXPECT_EQ(FSuiteServer.Connections(), 2);
    EXPECT_TRUE(FUi.LoginPrompts.empty());
    // The login queued before the dialog opened is still waiting. Had a prompt been shown it would
    // have been used up, and the count would be 0.
    EXPECT_EQ(FUi.Unused(), 1u);
}

// The login at the first activation by what `configs` holds for "COMPRAS".
TEST_F(MainWindow, LoginAtTheFirstActivation) {
    struct Case {
        const char *Name;
        const char *Configs; // the script run on `configs` first
        std::optional<LoginAction> Login;
        bool Entered;
        // Both fields describe the expected session afterwards. A refused login leaves the user
        // number at 0 and the name empty.
        int Quem;
        std::string Nome;
    };
    const Case cases[] = {
        {"no row asks and the buyer enters", "DELETE FROM configs", LoginAction{false, "COMPRAS", "C456"}, true, 2,
         "COMPRADOR"},
        {"senha true asks", "UPDATE configs SET senha = TRUE", LoginAction{false, "GERENTE", "G123"}, true, 1,
         "GERENTE DA LOJA"},
        {"a user without the code is refused", "DELETE FROM configs", LoginAction{false, "ESTAG", "E789"}, false, 0,
         ""},
        {"a wrong password is refused", "DELETE FROM configs", LoginAction{false, "COMPRAS", "X"}, false, 0, ""},
        {"a cancelled login is refused", "DELETE FROM configs", LoginAction{true, "", ""}, false, 0, ""},
        {"another program's row still asks",
         "DELETE FROM configs; INSERT INTO configs (programa, senha) VALUES ('VENDAS', FALSE)",
         LoginAction{true, "", ""}, false, 0, ""},
        {"senha false enters as the automatic user", "", std::nullopt, true, 1, "AUTOMATICO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The window goes before the data module it refers to. Start() then makes both anew, so
        // that each case sees a real first activation.
        FWindow.reset();
        FDm.reset();
        FUi = {};
        // Brings configs back to one row with senha FALSE, the state that enters without asking.
        // The case's script then changes it: emptying the table, setting TRUE or leaving only the
        // row of another program each lead to a prompt.
        LocalSql("DELETE FROM configs; INSERT INTO configs (programa, senha) VALUES ('COMPRAS', FALSE)");
        // Tests the first character, so the empty script of the last case is not run and the row
        // just written stays as it is.
        if (*c.Configs)
            LocalSql(c.Configs);
        if (c.Login)
            FUi.Login(*c.Login);
        EXPECT_EQ(Start(), c.Entered);
        // Exactly one prompt is expected when a login was queued. This also shows that a wrong
        // password is not followed by a second try.
        EXPECT_EQ(FUi.LoginPrompts, c.Login ? std::vector<int>{AcessoEntrar} : std::vector<int>{});
        EXPECT_EQ(FWindow->Acesso().quementrou, c.Quem);
        EXPECT_EQ(FWindow->Acesso().nomequementrou, c.Nome);
        EXPECT_EQ(FWindow->Acesso().nomequemfez, c.Nome);
        EXPECT_EQ(FWindow->Refused(), !c.Entered);
        EXPECT_EQ(FWindow->isVisible(), c.Entered);
        if (c.Entered) {
            EXPECT_TRUE(FUi.Messages.empty());
        } else {
            ASSERT_EQ(FUi.Messages.size(), 1u);
            EXPECT_EQ(FUi.Messages[0].Line1, UsuarioNaoAutorizado);
            EXPECT_TRUE(FUi.Messages[0].Beeped);
        }
    }
}

TEST_F(MainWindow, StartWithoutFileServerOrDataFolderEndsAfterItsNotice) {
    struct Case {
        const char *Name;
        // FolderThere drives both kinds of session: it decides whether the folder exists on the
        // fake server and whether the local database folder is a real one. The flags that do not
        // matter to a case are left true.
        bool Remote, ServerUp, Answers, FolderThere;
        const char *Notice;
    };
    const Case cases[] = {
        {"remote, file server failing", true, true, false, true, ServidorInativo},
        {"remote, no data folder on the server", true, true, true, false, PastaInexistente},
        {"local, no data folder", false, true, true, false, PastaInexistente},
        {"remote, file server stopped", true, false, true, true, ServidorInativo}, // the last: it stays stopped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FWindow.reset();
        FDm.reset();
        FUi = {};
        FFacts.IsRemote = c.Remote;
        // Removed before each case, since a folder created by an earlier one would otherwise still
        // be there and hide the missing folder.
        std::filesystem::remove_all(FSuiteServer.LocalFolder("d:\\dados"));
        if (c.FolderThere)
            std::filesystem::create_directories(FSuiteServer.LocalFolder("d:\\dados"));
        // A local session is checked against the database folder, so a path that does not exist
        // stands in for the missing folder. In the cases with a folder, nullopt falls back to the
        // data module's own.
        FFacts.Folder = c.FolderThere ? std::nullopt : std::optional<std::string>(FRun.File("nao_existe"));
        // In this mode the server still accepts connections but its answers fail, which must give
        // the same notice as a server that is stopped.
        FSuiteServer.Mode = c.Answers ? testsupport::SuiteMode::Normal : testsupport::SuiteMode::Falha;
        if (!c.ServerUp)
            FSuiteServer.Shutdown();
        EXPECT_FALSE(Start());
        EXPECT_TRUE(FWindow->Refused());
        EXPECT_FALSE(FWindow->isVisible());
        ASSERT_EQ(FUi.Messages.size(), 1u);
        EXPECT_EQ(FUi.Messages[0].Line1, c.Notice);
        EXPECT_TRUE(FUi.Messages[0].Beeped);
        EXPECT_TRUE(FUi.LoginPrompts.empty());
        EXPECT_FALSE(FDm->tblcompra.Active()) << "nothing after the refusal runs";
        // The version is added to the caption only on a start that goes through, so the bare name
        // shows that the activation stopped before that step.
        EXPECT_EQ(FWindow->windowTitle(), "Quorvel");
        // Shown again, a refused window starts nothing.
        FWindow->FormActivate();
        EXPECT_EQ(FUi.Messages.size(), 1u);
    }
}

TEST_F(MainWindow, DeleteActsOnlyOnAPendingPurchaseAndTakesItsRowsAlong) {
    struct Case {
        const char *Name;
        const char *Before;
        // No value means that no question may appear and the refusal notice is expected instead.
        // False and true both expect the question, and differ in whether the rows go.
        std::optional<bool> Answer; // the question's answer, when it is asked
        bool Deleted;
    };
    const Case cases[] = {
        {"an empty list", "DELETE FROM compra", std::nullopt, false},
        {"a posted purchase", "UPDATE compra SET status = 'B'", std::nullopt, false},
        {"a pending one, not confirmed", "", false, false},
        {"a pending one, confirmed", "", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FWindow.reset();
        FDm.reset();
        FUi = {};
        // The process leaves the run folder before it is deleted, because some platforms refuse to
        // remove the current folder. It is then rebuilt in full, so a purchase deleted in one case
        // does not affect the next.
        FFolder.reset();
        std::filesystem::remove_all(FRun.Path());
        std::filesystem::create_directories(FRun.Path());
        testing::BuildDemoRunFolder(FRun.Path());
        FFolder = std::make_unique<testsupport::CurrentFolder>(FRun.Path());
        // Another purchase whose rows stay, and a billing row of the pending one.
        CompanySql("INSERT INTO compra (numero, status, codigo) VALUES (2, 'O', 1);"
                   "INSERT INTO compra1 (numero, qtde) VALUES (2, 1);"
                   "INSERT INTO compra2 (numero, dup, valor) VALUES (2, '001', 5);"
                   "INSERT INTO compra4 (numero) VALUES (1);"
                   "INSERT INTO compra4 (numero) VALUES (2)");
        // Runs after the inserts above, so "DELETE FROM compra" also removes purchase 2, and the
        // posted case marks both purchases as posted.
        if (*c.Before)
            CompanySql(c.Before);
        if (c.Answer)
            FUi.Answer(*c.Answer);
        ASSERT_TRUE(Start());
        // Stands on purchase 1, the pending one, so that the key acts on it and not on the
        // purchase 2 added above.
        FDm->tblcompra.First();
        const int before = Count("select count(*) from compra");

        Key(FWindow->dbgridcompra, Qt::Key_Delete);

        ASSERT_EQ(FUi.Messages.size(), 1u);
        EXPECT_TRUE(FUi.Messages[0].Beeped);
        EXPECT_EQ(FUi.Messages[0].Line1, c.Answer ? ApagarItem : OperacaoImpossivel);
        EXPECT_EQ(FUi.Messages[0].Tipo, c.Answer ? Question : Notice);
        EXPECT_EQ(Count("select count(*) from compra"), before - (c.Deleted ? 1 : 0));
        // Despite its name it is 1 while the rows are expected to stay and 0 once the purchase is
        // deleted. It multiplies what the demo purchase has: two items, two billing rows and the
        // one compra4 row added above, so a kept purchase gives 2, 2 and 1.
        const int gone = c.Deleted ? 0 : 1;
        // In the empty list case the script removed purchase 1 itself but not its rows in the
        // other tables. The refused command must leave those alone, so compra is expected to hold
        // 0 rows for it while compra1 still holds 2.
        const bool emptyList = std::string(c.Before).rfind("DELETE", 0) == 0;
        EXPECT_EQ(Count("select count(*) from compra where numero=1"), emptyList ? 0 : gone);
        EXPECT_EQ(Count("select count(*) from compra1 where numero=1"), 2 * gone);
        EXPECT_EQ(Count("select count(*) from compra2 where numero=1"), 2 * gone);
        EXPECT_EQ(Count("select count(*) from compra4 where numero=1"), gone);
        // Purchase 2 has one row in each table, put there to show that the delete is limited to
        // the purchase's own number. This holds in the empty list case too, where its rows outlive
        // it.
        for (const char *table : {"compra1", "compra2", "compra4"})
            EXPECT_EQ(Count(std::string("select count(*) from ") + table + " where numero=2"), 1) << table;
        // The grid must have followed the change without a refresh by the test.
        EXPECT_EQ(FWindow->PurchaseModel()->rowCount(), Count("select count(*) from compra"));
    }
}

TEST_F(MainWindow, DeleteWhoseStatementFailsLeavesEveryRow) {
    // With this table missing, one statement of the delete fails partway. Whatever was removed
    // before it has to come back, which is what the counts below check.
    CompanySql("DROP TABLE compra4");
    FUi.Answer(true);
    ASSERT_TRUE(Start());
    FWindow->btapagaClick();
    // The first message is the question, the second the error, which names the table so that the
    // user can report it.
    ASSERT_EQ(FUi.Messages.size(), 2u);
    EXPECT_NE(FUi.Messages[1].Line1.find("compra4"), std::string::npos) << FUi.Messages[1].Line1;
    EXPECT_EQ(Count("select count(*) from compra where numero=1"), 1);
    EXPECT_EQ(Count("select count(*) from compra1 where numero=1"), 2);
    EXPECT_EQ(Count("select count(*) from compra2 where numero=1"), 2);
    // The transaction was let go: the next one starts.
    EXPECT_NO_THROW(FDm->dbdados.StartTransaction());
    // Ends the transaction begun just above, which was opened only to prove that none was left
    // running.
    FDm->dbdados.Rollback();
}

TEST_F(MainWindow, F6PostsThePendingPurchaseOnceAfterItsQuestion) {
    // Gives item 2, which has no product in the demo data, product 2, so that the purchase posted
    // here has no unmatched item.
    CompanySql("UPDATE compra1 SET codigo = 2 WHERE numero = 1 AND item = 2");
    // One answer is queued and the first F6 uses it. The second F6 is turned down without a
    // question, so it needs none.
    FUi.Answer(true);
    ASSERT_TRUE(Start());
    FDm->tblcompra.First();
    Key(FWindow->dbgridcompra, Qt::Key_F6);
    EXPECT_EQ(Texts(), std::vector<std::string>{PerguntaBaixar});
    EXPECT_EQ(Count("select count(*) from compra where numero=1 and status='B'"), 1);
    EXPECT_EQ(Count("select count(*) from cp where compra=1"), 2);
    EXPECT_EQ(FDm->tblcompra.FieldByName("status")->AsString(), "B") << "the list shows it posted";
    // A second F6 is refused before anything is drawn.
    Key(FWindow->dbgridcompra, Qt::Key_F6);
    EXPECT_EQ(FUi.Messages.back().Line1, OperacaoImpossivel);
    EXPECT_EQ(Count("select count(*) from cp where compra=1"), 2);
}

// Checks the keys by the buttons they click, not by their effects. A spy on clicked() also covers
// the focus rule, because a disabled button would emit nothing.
TEST_F(MainWindow, KeysOnTheGrids) {
    ASSERT_TRUE(Start());
    Tfrmprinc &w = *FWindow;
    int novo = 0;
    Tdmdfx dfx(*FDm, FDialogs);
    const PurchaseImportPorts ports{FUi, dfx, {}, {}};
    // Counts the openings and answers as if cancelled, so Insert gets as far as the file dialog
    // and imports nothing.
    FDialogs.OpenFile = [&] {
        ++novo;
        return std::optional<std::string>();
    };
    w.SetNewPurchase(ports);
    struct Case {
        bool ItemGrid;
        int Key;
        // A pointer to member lets the table name the button before a window is involved;
        // w.*c.Clicked picks it from the window under test.
        QToolButton *Tfrmprinc::*Clicked; // the button the key clicks, if any
    };
    const Case cases[] = {
        {false, Qt::Key_F5, &Tfrmprinc::btexpressa},     {false, Qt::Key_F6, &Tfrmprinc::btbaixar},
        {false, Qt::Key_F10, &Tfrmprinc::btbaixados},    {true, Qt::Key_F3, &Tfrmprinc::btdesassociar_prod},
        {true, Qt::Key_F7, &Tfrmprinc::btassociar_prod},
    };
    FDm->tblcompra1.Last(); // item 2, without a product: F3 and F7 leave it so
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Key);
        QWidget *grid = c.ItemGrid ? static_cast<QWidget *>(w.dbgriddetalhesprodnf) : w.dbgridcompra;
        // The focus comes first since it enables the buttons of that grid. F3 on an unfocused item
        // grid would find its button disabled.
        grid->setFocus();
        QSignalSpy clicks(w.*c.Clicked, &QToolButton::clicked);
        Key(grid, c.Key);
        EXPECT_EQ(clicks.count(), 1);
    }
    EXPECT_EQ(FDialogs.Express, 1);
    EXPECT_EQ(FDialogs.Posted, 1);

    // A walk with the keyboard alone: F9 shows the other page, Enter returns to the first page and
    // moves into the items, and Escape goes back to the purchases. Each step starts from the state
    // the previous one left, so their order matters.
    w.dbgridcompra->setFocus();
    Key(w.dbgridcompra, Qt::Key_Insert);
    EXPECT_EQ(novo, 1);
    Key(w.dbgridcompra, Qt::Key_F9);
    EXPECT_EQ(w.pgcdetalhes->currentWidget(), w.TabSheet7);
    Key(w.dbgridcompra, Qt::Key_Return);
    EXPECT_EQ(w.pgcdetalhes->currentWidget(), w.TabSheet1);
    EXPECT_TRUE(w.dbgriddetalhesprodnf->hasFocus());
    Key(w.dbgriddetalhesprodnf, Qt::Key_Escape);
    EXPECT_TRUE(w.dbgridcompra->hasFocus());

    // Enter on an item: one without a product is associated (which opens the
    // adjustment itself), one with a product is adjusted; a double click adjusts.
    QSignalSpy associate(w.btassociar_prod, &QToolButton::clicked), adjust(w.btajuste, &QToolButton::clicked);
    FocusItems();
    FDm->tblcompra1.Last(); // item 2, without a product
    Key(w.dbgriddetalhesprodnf, Qt::Key_Return);
    EXPECT_EQ(associate.count(), 1);
    EXPECT_EQ(adjust.count(), 0);
    // Item 1 has a product, so Enter now clicks the adjustment button. The association count
    // staying at 1 shows that the two paths do not both run.
    FDm->tblcompra1.First();
    Key(w.dbgriddetalhesprodnf, Qt::Key_Return);
    EXPECT_EQ(associate.count(), 1);
    EXPECT_EQ(adjust.count(), 1);
    const QModelIndex cell = w.dbgriddetalhesprodnf->model()->index(0, 2);
    // The signal is emitted directly, which spares the test from finding the cell's position on
    // screen. The adjustment count goes from 1 to 2.
    Q_EMIT w.dbgriddetalhesprodnf->doubleClicked(cell);
    EXPECT_EQ(adjust.count(), 2);
}

TEST_F(MainWindow, F10IsConsumedByThePurchaseGrid) {
    ASSERT_TRUE(Start());
    // Keys that the grid lets go travel up to the window.
    struct Spy : QObject {
        std::vector<int> Keys;
        // Only records, and returns false so that each event continues on its normal way.
        bool eventFilter(QObject *, QEvent *Event) override {
            if (Event->type() == QEvent::KeyPress)
                Keys.push_back(static_cast<QKeyEvent *>(Event)->key());
            return false;
        }
    } spy;
    // Qt offers a key that a widget ignores to its parent, so the filters on the central widget
    // and on the window catch what the grid let through. The grid itself is not watched, since it
    // receives the key in either case.
    FWindow->centralWidget()->installEventFilter(&spy);
    FWindow->installEventFilter(&spy);
    Key(FWindow->dbgridcompra, Qt::Key_F10);
    EXPECT_TRUE(spy.Keys.empty());
    EXPECT_EQ(FDialogs.Posted, 1);
    // Guards the check above against passing for nothing: if the filters were not working, the
    // list would be empty for F10 too. A key that the grid does not handle must show up.
    Key(FWindow->dbgridcompra, Qt::Key_F2);
    EXPECT_FALSE(spy.Keys.empty()) << "the spy sees keys the grid does not take";
}

TEST_F(MainWindow, EachGridEnablesItsButtonsAndShowsItHasTheFocus) {
    ASSERT_TRUE(Start());
    Tfrmprinc &w = *FWindow;
    const std::vector<QToolButton *> purchaseButtons = {w.btnova,     w.btapaga, w.btbaixar,  w.btbaixados,
                                                        w.btsalvaxml, w.btdanfe, w.btexpressa};
    const std::vector<QToolButton *> itemButtons = {w.btajuste, w.btdesassociar_prod, w.btassociar_prod,
                                                    w.bthistoricoprod};
    const QColor window = QApplication::palette().color(QPalette::Base), inactiveCaption(191, 205, 219);
    struct Case {
        QTableView *Focused, *Other;
        bool PurchaseButtons;
    };
    // The purchase grid has the focus after a start, so beginning with the items makes the first
    // step a real change. Going to the purchases and back then moves each group of buttons in both
    // directions.
    for (const Case &c :
         {Case{w.dbgriddetalhesprodnf, w.dbgridcompra, false}, Case{w.dbgridcompra, w.dbgriddetalhesprodnf, true},
          Case{w.dbgriddetalhesprodnf, w.dbgridcompra, false}}) {
        SCOPED_TRACE(c.Focused->objectName().toStdString());
        c.Focused->setFocus();
        QApplication::processEvents();
        for (QToolButton *button : purchaseButtons)
            EXPECT_EQ(button->isEnabled(), c.PurchaseButtons) << button->objectName().toStdString();
        for (QToolButton *button : itemButtons)
            EXPECT_EQ(button->isEnabled(), !c.PurchaseButtons) << button->objectName().toStdString();
        EXPECT_EQ(c.Focused->palette().color(QPalette::Base), window);
        EXPECT_EQ(c.Other->palette().color(QPalette::Base), inactiveCaption);
    }
    // Leaving a grid changes only its colour.
    w.dbgriddetalhesprodnf->clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(w.dbgriddetalhesprodnf->palette().color(QPalette::Base), inactiveCaption);
    // The item buttons stay on after the grid loses the focus. Otherwise moving to a button could
    // disable it before it was pressed.
    EXPECT_TRUE(w.btajuste->isEnabled());
    EXPECT_FALSE(w.btnova->isEnabled());
}

TEST_F(MainWindow, ItemsWithoutProductAreSkyBlueUnlessSelected) {
    ASSERT_TRUE(Start());
    Tfrmprinc &w = *FWindow;
    QAbstractItemModel *items = w.dbgriddetalhesprodnf->model();
    // The rest relies on two rows: row 0 is item 1, which has a product, and row 1 is item 2,
    // which has none.
    ASSERT_EQ(items->rowCount(), 2);
    const QColor skyBlue(166, 202, 240);
    for (int column = 0; column < items->columnCount(); ++column) {
        // An invalid value leaves the cell to the grid's own base colour, so a linked item still
        // follows the colour change when the grid gains or loses the focus.
        EXPECT_FALSE(items->data(items->index(0, column), Qt::BackgroundRole).isValid()) << column;
        EXPECT_EQ(items->data(items->index(1, column), Qt::BackgroundRole).value<QColor>(), skyBlue) << column;
    }
    // As drawn: an empty cell of item 2 is sky blue until item 2 is selected.
    FocusItems();
    // Takes the colour from the centre of a cell in item 2's row. The cell has to be empty, as
    // text could cover that pixel. visualRect() is in viewport coordinates, so the viewport is
    // grabbed and not the whole grid, where the header would shift the position.
    const auto drawn = [&] {
        QApplication::processEvents();
        const QRect cell = w.dbgriddetalhesprodnf->visualRect(items->index(1, 1));
        const QImage image = w.dbgriddetalhesprodnf->viewport()->grab().toImage();
        return QColor(image.pixel(cell.center()));
    };
    FDm->tblcompra1.First();
    EXPECT_EQ(drawn(), skyBlue);
    FDm->tblcompra1.Last();
    // The selection colour wins over the sky blue even though the model still returns sky blue for
    // the row. The active palette group applies because Reopen() waited for the window to become
    // active.
    EXPECT_EQ(drawn(), w.dbgriddetalhesprodnf->palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(w.dbgriddetalhesprodnf->palette().color(QPalette::HighlightedText), QColor(Qt::white));
}

TEST_F(MainWindow, ItemGridFollowsThePurchase) {
    CompanySql("INSERT INTO compra (numero, status, codigo) VALUES (2, 'O', 1);"
               "INSERT INTO compra1 (numero, qtde, descricaonfe) VALUES (2, 1, 'X');"
               "INSERT INTO compra1 (numero, qtde, descricaonfe) VALUES (2, 2, 'Y');"
               "INSERT INTO compra1 (numero, qtde, descricaonfe) VALUES (2, 3, 'Z')");
    ASSERT_TRUE(Start());
    QAbstractItemModel *items = FWindow->dbgriddetalhesprodnf->model();
    // Down moves to purchase 2 with its three items, and Up returns to purchase 1 with two. The
    // different counts make it visible when the item grid keeps the rows of the previous purchase.
    for (const auto &[key, rows] : {std::pair{Qt::Key_Down, 3}, std::pair{Qt::Key_Up, 2}}) {
        Key(FWindow->dbgridcompra, key);
        EXPECT_EQ(items->rowCount(), rows);
    }
    // Moves the table and not the grid, to show that the items follow the data whoever moves it.
    FDm->tblcompra.Last();
    QApplication::processEvents();
    EXPECT_EQ(items->rowCount(), 3);
}

TEST_F(MainWindow, ProductHistoryOfTheCurrentItem) {
    ASSERT_TRUE(Start());
    FocusItems();
    // Item 2 has no product, so there is no history to open and only the notice may appear.
    FDm->tblcompra1.Last();
    FWindow->bthistoricoprod->click();
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Line1, HistoricoSemProduto);
    EXPECT_TRUE(FUi.Messages[0].Beeped);
    EXPECT_TRUE(FDialogs.Histories.empty());

    FDm->tblcompra1.First();
    FWindow->bthistoricoprod->click();
    ASSERT_EQ(FDialogs.Histories.size(), 1u);
    const Dialogs::ProductHeading &h = FDialogs.Histories[0];
    EXPECT_EQ(h.codigo, "1");
    EXPECT_EQ(h.ref, "ARZ5");
    EXPECT_EQ(h.descricao, "ARROZ TIPO 1 5KG");
    EXPECT_EQ(h.un, "PC");
    EXPECT_EQ(h.marca, "GRAO BOM");
}

TEST_F(MainWindow, ExpressAndPostedWindowsGiveThePurchaseListBack) {
    CompanySql("INSERT INTO compra (numero, status, codigo, data) VALUES (2, 'B', 1, '2026-11-01');"
               "INSERT INTO compra (numero, status, codigo, data) VALUES (3, 'O', 1, '2026-10-01')");
    ASSERT_TRUE(Start());
    db::TDataSet &compra = FDm->tblcompra;
    compra.SetFilter("codigo=1");
    // The filter text is set but switched off. When the window closes, the text comes back as it
    // was, yet the list is expected to be filtered with it, as the checks below show. Purchase 2
    // matches codigo=1 and so can still be found.
    compra.SetFilteredValue(false);
    compra.First();
    compra.Next();
    // Makes sure that the list stands on 2 before the windows move it. Without this the later
    // checks for 2 could pass or fail by chance of order.
    ASSERT_EQ(compra.FieldByName("numero")->AsInteger(), 2);

    // Leaves the list changed in each way that must be undone: another filter, filtering on,
    // another index and another current record.
    FDialogs.PostedActs = [](Tdm &dm) {
        dm.tblcompra.SetFilter("status='B'");
        dm.tblcompra.SetFilteredValue(true);
        dm.tblcompra.SetIndexName("data");
        dm.tblcompra.First();
    };
    FWindow->btbaixados->click();
    EXPECT_EQ(FDialogs.Posted, 1);
    EXPECT_EQ(compra.Filter(), "codigo=1");
    EXPECT_TRUE(compra.Filtered());
    EXPECT_EQ(FDm->tblcompra.IndexName(), "");
    EXPECT_EQ(compra.FieldByName("numero")->AsInteger(), 2);

    FDialogs.ExpressActs = [](Tdm &dm) {
        dm.tblcompra.SetFilter("numero=3");
        dm.tblcompra.First();
        // The express window may also filter the tables it uses. Here -1 is set on two of them to
        // see that their filters are cleared when the window closes and do not leave the main
        // window's grids empty.
        for (TModuleTable *table : {&dm.tblcli, &dm.tblcompra1}) {
            table->SetFilter("codigo=-1");
            table->SetFilteredValue(true);
        }
    };
    FWindow->dbgridcompra->setFocus();
    Key(FWindow->dbgridcompra, Qt::Key_F5);
    EXPECT_EQ(FDialogs.Express, 1);
    EXPECT_EQ(compra.Filter(), "codigo=1");
    EXPECT_TRUE(compra.Filtered());
    EXPECT_EQ(compra.FieldByName("numero")->AsInteger(), 2);
    for (TModuleTable *table : {&FDm->tblcli, &FDm->tblcompra1}) {
        EXPECT_EQ(table->Filter(), "");
        EXPECT_FALSE(table->Filtered());
    }
}

// The uncaptioned button moves the purchases' old notes into the data
// folder's notes files, here on the file server of a remote workstation,
// which already holds the pending purchase's notes file.
TEST_F(MainWindow, UncaptionedButtonExportsTheNotesThroughTheFileServer) {
    // Purchase 1 is the one whose notes file already exists and purchase 2 has none, so one run
    // covers both ways of naming the file.
    CompanySql("UPDATE compra SET obs = 'Conferir validade do lote' WHERE numero = 1;"
               "INSERT INTO compra (numero, status, codigo, obs) VALUES (2, 'B', 1, 'Pago no ato')");
    FFacts.IsRemote = true;
    const std::string notes = FSuiteServer.LocalFolder("d:\\dados\\compras");
    std::filesystem::create_directories(notes);
    WriteFile(notes + "/compra_obs_1.txt", "Notas anteriores");
    ASSERT_TRUE(Start()) << ::testing::PrintToString(Texts());

    FWindow->SpeedButton1->click();
    EXPECT_TRUE(FUi.Messages.empty()) << ::testing::PrintToString(Texts());
    // The earlier file is not overwritten or extended. The note for purchase 1 goes to a second
    // file with "(2)" in its name, while purchase 2, which had no file, gets the plain name.
    EXPECT_EQ(ReadFile(notes + "/compra_obs_1.txt"), "Notas anteriores");
    EXPECT_EQ(ReadFile(notes + "/compra_obs_1(2).txt"), "Conferir validade do lote");
    EXPECT_EQ(ReadFile(notes + "/compra_obs_2.txt"), "Pago no ato");
    db::TDataSet &compra = FDm->tblcompra;
    // The notes were moved, not copied: each purchase must end with an empty obs, so that pressing
    // the button again would not export them twice.
    for (compra.First(); !compra.Eof(); compra.Next())
        EXPECT_EQ(compra.FieldByName("obs")->AsString(), "") << compra.FieldByName("numero")->AsString();
}

// "INS - Novo" with the open dialog scripted: the invoice becomes a pending
// purchase on which the list then stands, under the please-wait notice;
// with the company registering products at once its unmatched items get
// products; a refused file registers nothing.
TEST_F(MainWindow, NewPurchaseImportsTheChosenInvoice) {
    struct Case {
        const char *Name;
        std::optional<std::string> Chosen;
        bool Automatic;
        // Null covers the cancelled dialog as well, which imports nothing; the test therefore
        // tells an import by a chosen file together with no refusal.
        const char *Refusal; // null: a new purchase
    };
    const std::string invoice = testsupport::TestDataPath("nfe/supplier/supplier_invoice_authorised.xml");
    // The order counts, because the cases run on one company without a rebuild: the invoice is
    // refused as already entered only because the case before it imported the same file.
    const Case cases[] = {
        {"cancelled", std::nullopt, true, nullptr},
        {"imported, left to the user", invoice, false, nullptr},
        {"the same invoice again", invoice, true, MsgJaLancada},
        {"missing file", FRun.File("nao_existe.xml"), true, MsgArquivoNaoEncontrado},
    };
    ASSERT_TRUE(Start());
    Tdmdfx dfx(*FDm, FDialogs);
    std::vector<std::string> uploaded;
    // The upload callback records the path and reports success, so the test can count how many
    // files were sent without any server.
    const PurchaseImportPorts ports{FUi,
                                    dfx,
                                    [&](const std::string &Path) {
                                        uploaded.push_back(Path);
                                        return true;
                                    },
                                    {}};
    // Remembered before the first dialog. The scripted dialog moves the process to another folder,
    // and the import has to bring it back, or files opened later by a relative path would be
    // looked for in the wrong place.
    const std::filesystem::path folder = std::filesystem::current_path();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FUi = {};
        CompanySql(std::string("UPDATE confignf SET COMPRA_Cadastrar_Automatico = ") +
                   (c.Automatic ? "TRUE" : "FALSE"));
        // Starts from the first purchase, so standing on the last one afterwards is the work of
        // the command and not a leftover of the case before.
        FDm->tblcompra.First();
        int chosen = 0;
        FDialogs.OpenFile = [&] {
            ++chosen;
            std::filesystem::current_path(FRun.File("dados")); // as a dialog may leave it
            return c.Chosen;
        };
        FWindow->SetNewPurchase(ports);
        const int before = Count("select count(*) from compra");
        const int unmatchedBefore = Count("select count(*) from compra1 where codigo is null");
        Key(FWindow->dbgridcompra, Qt::Key_Insert);

        EXPECT_EQ(chosen, 1);
        EXPECT_EQ(std::filesystem::current_path(), folder);
        EXPECT_FALSE(FUi.PleaseWaitShown);
        const bool imported = c.Chosen && !c.Refusal;
        EXPECT_EQ(Count("select count(*) from compra"), before + (imported ? 1 : 0));
        // A cancelled dialog ends the command before the please-wait notice, so there is no
        // message at all and the checks on the list below do not apply.
        if (!c.Chosen) {
            EXPECT_TRUE(FUi.Messages.empty());
            continue;
        }
        ASSERT_FALSE(FUi.Messages.empty());
        EXPECT_EQ(FUi.Messages[0].Window, MessageWindow::PleaseWait);
        EXPECT_EQ(FUi.Messages[0].Line1, "Carregando XML da NFe selecionada...");
        EXPECT_EQ(FUi.Messages[0].Line2, "Aguarde...");
        // After a refusal its message comes last. After an import the please-wait notice is still
        // the last one, which shows that the user was told and asked nothing more.
        EXPECT_EQ(FUi.Messages.back().Line1, c.Refusal ? c.Refusal : "Carregando XML da NFe selecionada...");
        EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsInteger(), Count("select max(numero) from compra"))
            << "the list stands on its last purchase";
        // The item grid shows that purchase's items.
        const int numero = FDm->tblcompra.FieldByName("numero")->AsInteger();
        QApplication::processEvents();
        EXPECT_EQ(FWindow->ItemModel()->rowCount(),
                  Count("select count(*) from compra1 where numero=" + std::to_string(numero)));
        EXPECT_EQ(FDm->tblcompra1.RecordCount(),
                  Count("select count(*) from compra1 where numero=" + std::to_string(numero)));
        // Only the new purchase's items could have been registered.
        const int unmatchedAfter = Count("select count(*) from compra1 where codigo is null");
        if (imported) {
            EXPECT_GT(unmatchedAfter, unmatchedBefore) << "the sample's items match no product of the demo company";
        } else {
            EXPECT_EQ(unmatchedAfter, unmatchedBefore) << "nothing is registered after a refused file";
        }
    }

    // Registered at once: the same invoice as a new file, with the company's setting on.
    FUi = {};
    // Removes the earlier import, so the invoice is no longer refused as already entered, and
    // turns on automatic registration, which has been tried so far only with files that were
    // cancelled or refused.
    CompanySql(
        "DELETE FROM compra WHERE tipo = 0 AND numero > 1; UPDATE confignf SET COMPRA_Cadastrar_Automatico = TRUE");
    // The script ran beside the data module, so its list still holds the removed purchase until it
    // is read again.
    FDm->tblcompra.Refresh();
    // Replaces the script left by the loop, which refers to variables that ended with it and must
    // not run again.
    FDialogs.OpenFile = [&] { return std::optional<std::string>(invoice); };
    FWindow->SetNewPurchase(ports);
    const int products = Count("select count(*) from produtos");
    Key(FWindow->dbgridcompra, Qt::Key_Insert);
    const int numero = Count("select max(numero) from compra");
    EXPECT_EQ(Count("select count(*) from compra1 where numero=" + std::to_string(numero) + " and codigo is null"), 0);
    // One product more for each item of the invoice: with 3 items, 10 products would become 13.
    // Together with the check above, this shows that each item got a product of its own.
    EXPECT_EQ(Count("select count(*) from produtos"),
              products + Count("select count(*) from compra1 where numero=" + std::to_string(numero)));
    // Five attempts, three uploads: the cancelled dialog and the missing file had nothing to send,
    // while the refused duplicate was sent before it was turned down.
    EXPECT_EQ(uploaded.size(), 3u) << "the import, the duplicate and the last import sent the file";
}

std::vector<std::pair<std::string, int>> Shown(const QTableView &Grid, const ui::DatasetModel &Model) {
    return testing::ShownColumns(Grid, Model);
}

TEST_F(MainWindow, GridLayoutsAreSavedOnCloseAndLoadedAtTheNextStart) {
    ASSERT_TRUE(Start());
    const auto designedPurchases = Shown(*FWindow->dbgridcompra, *FWindow->PurchaseModel());
    const auto designedItems = Shown(*FWindow->dbgriddetalhesprodnf, *FWindow->ItemModel());
    // The moves below use fixed positions, up to 19 in the item grid, so the counts are checked
    // first. A column added to a grid has to be reflected here.
    ASSERT_EQ(designedPurchases.size(), 13u);
    ASSERT_EQ(designedItems.size(), 20u);
    EXPECT_FALSE(std::filesystem::exists(PurchaseGridLayoutFile));

    QHeaderView &purchases = *FWindow->dbgridcompra->horizontalHeader();
    // moveSection() takes visual positions, while resizeSection() and hideSection() take logical
    // ones. The move therefore does not change which columns the next two lines touch.
    purchases.moveSection(4, 0); // the supplier's name first
    purchases.resizeSection(1, 123);
    purchases.hideSection(10); // the access key
    QHeaderView &items = *FWindow->dbgriddetalhesprodnf->horizontalHeader();
    items.moveSection(0, 19);
    items.resizeSection(2, 321);
    const auto arrangedPurchases = Shown(*FWindow->dbgridcompra, *FWindow->PurchaseModel());
    const auto arrangedItems = Shown(*FWindow->dbgriddetalhesprodnf, *FWindow->ItemModel());
    ASSERT_EQ(arrangedPurchases[0].first, "nome");
    // Closing is what writes both layout files. The new window made by Reopen() then has to read
    // them to arrive at the same arrangement.
    FWindow->close();
    EXPECT_TRUE(std::filesystem::exists(PurchaseGridLayoutFile));
    EXPECT_TRUE(std::filesystem::exists(ItemGridLayoutFile));

    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Shown(*FWindow->dbgridcompra, *FWindow->PurchaseModel()), arrangedPurchases);
    EXPECT_EQ(Shown(*FWindow->dbgriddetalhesprodnf, *FWindow->ItemModel()), arrangedItems);
    // Moving to another purchase refreshes the items and keeps their layout.
    FDm->tblcompra.Refresh();
    FDm->tblcompra1.Refresh();
    QApplication::processEvents();
    EXPECT_EQ(Shown(*FWindow->dbgriddetalhesprodnf, *FWindow->ItemModel()), arrangedItems);

    // A file that is not a layout of the grid leaves the designed columns.
    const std::string saved = ReadFile(PurchaseGridLayoutFile);
    // Each replacement spoils one name in an otherwise good file; 9 is the length of "documento".
    // The first makes a column appear twice and the second names one that does not exist.
    std::string duplicated = saved, unknown = saved;
    duplicated.replace(duplicated.find("documento"), 9, "emissao");
    unknown.replace(unknown.find("documento"), 9, "naoexiste");
    // Besides these two the list covers an empty file, plain text, too few columns, one column too
    // many, a last value of 7 where 1 was saved, a space in place of a tab and a negative number.
    // A single bad line must discard the whole layout, not just its own column.
    const std::string unreadable[] = {
        "",
        "nonsense",
        saved.substr(0, saved.find('\n') + 1), // one column only
        duplicated,
        unknown,
        saved + "nome\t10\t0\t1\n",
        std::string(saved).replace(saved.find("\t1\n"), 3, "\t7\n"),
        std::string(saved).replace(saved.find('\t'), 1, " "),
        "emissao\t-5\t0\t1\n" + saved.substr(saved.find('\n') + 1),
    };
    for (const std::string &text : unreadable) {
        SCOPED_TRACE(text);
        // The order is essential: closing saves the current layout, so the spoiled text is written
        // only after the old window has closed and gone. Written earlier, it would be overwritten
        // with a good layout and the case would prove nothing.
        FWindow->close();
        FWindow.reset();
        WriteFile(PurchaseGridLayoutFile, text);
        ASSERT_TRUE(Reopen());
        EXPECT_EQ(Shown(*FWindow->dbgridcompra, *FWindow->PurchaseModel()), designedPurchases);
    }
    (void)designedItems;
}

TEST_F(MainWindow, RefusedStartLeavesTheSavedLayoutsAlone) {
    WriteFile(PurchaseGridLayoutFile, "kept as it was\n");
    // Without its row in configs the program asks for a login, and the cancelled one queued next
    // refuses the start. The window then ends without having loaded a layout, so saving one would
    // destroy what the user had.
    LocalSql("DELETE FROM configs");
    FUi.Login({true, "", ""});
    EXPECT_FALSE(Start());
    EXPECT_EQ(ReadFile(PurchaseGridLayoutFile), "kept as it was\n");
    EXPECT_FALSE(std::filesystem::exists(ItemGridLayoutFile));
}

// The demo company afresh with Script run on it, the window started on it
// with the item grid focused on item Item of the pending purchase.
class ItemCommands : public MainWindow {
protected:
    // What Read makes of the first field of Sql's first row (null: no row or a null value).
    template <typename TRead> auto CompanyField(const std::string &Sql, TRead Read) {
        engine::TDUVUZOQuery query;
        query.SetSessionName("sessao");
        query.SetDatabaseName("banco");
        query.SetSQL(Sql);
        query.Open();
        // The field belongs to the local query, so Read has to return a value and not keep the
        // pointer. One null covers both a missing row and a null column, and each caller decides
        // what that means.
        return Read(query.IsEmpty() || query.Fields(0)->IsNull() ? nullptr : query.Fields(0));
    }
    // Rebuilds everything, so each case begins with the same demo purchase. The script runs before
    // the window opens and reads the data. An ASSERT that fails in here leaves only this method,
    // and the calling test goes on with its next line.
    void StartOn(const std::string &Script, int Item) {
        FWindow.reset();
        FDfx.reset();
        FDm.reset();
        FUi = {};
        FDialogs.Opened.clear();
        FFolder.reset();
        std::filesystem::remove_all(FRun.Path());
        std::filesystem::create_directories(FRun.Path());
        testing::BuildDemoRunFolder(FRun.Path());
        FFolder = std::make_unique<testsupport::CurrentFolder>(FRun.Path());
        if (!Script.empty())
            CompanySql(Script);
        ASSERT_TRUE(Start());
        FocusItems();
        // Finds the item by its number, not by its position, and must come after the focus so that
        // the command under test acts on this item with its buttons enabled.
        ASSERT_TRUE(FDm->tblcompra1.Locate("item", db::Variant(Item)));
        QApplication::processEvents();
    }
    // A column of the item as stored ("" for null).
    std::string Stored(int Item, const char *Column) {
        return CompanyField("select " + std::string(Column) +
                            " from compra1 where numero=1 and item=" + std::to_string(Item));
    }
    // The item's invoice data and prices as stored.
    std::vector<std::string> InvoiceDataAndPrices(int Item) {
        std::vector<std::string> values;
        for (const char *column :
             {"refnfe", "descricaonfe", "barranfe", "custo", "custoreal", "margem", "venda", "CEST"})
            values.push_back(Stored(Item, column));
        return values;
    }
    bool Editado(int Item) {
        // A null or a missing row counts as not edited.
        return CompanyField("select editado from compra1 where numero=1 and item=" + std::to_string(Item),
                            [](db::TField *Field) { return Field && Field->AsBoolean(); });
    }
    std::string CompanyField(const std::string &Sql) {
        return CompanyField(Sql, [](db::TField *Field) { return Field ? Field->AsString() : std::string(); });
    }
    double Amount(int Item, const char *Column) {
        // Gives -1 for a null or a missing row, so that an amount never stored is not taken for a
        // stored 0.
        return CompanyField("select " + std::string(Column) +
                                " from compra1 where numero=1 and item=" + std::to_string(Item),
                            [](db::TField *Field) { return Field ? Field->AsFloat() : -1.0; });
    }
    // Whether the item grid draws the item's row sky blue (the demo
    // purchase's items are its rows in order).
    bool SkyBlue(int Item) {
        QApplication::processEvents();
        const QAbstractItemModel &model = *FWindow->dbgriddetalhesprodnf->model();
        EXPECT_EQ(model.rowCount(), 2);
        // Item 2 is row 1, as rows count from 0. A linked item has no background value, which
        // converts to an invalid colour and so compares as different.
        return model.data(model.index(Item - 1, 0), Qt::BackgroundRole).value<QColor>() == QColor(166, 202, 240);
    }
};

// Item 1 is linked to Rice; item 2 has no product and no GTIN.
TEST_F(ItemCommands, OnAPendingPurchase) {
    const std::string beansGtin(testing::BeansGtin);
    struct Case {
        const char *Name;
        std::string Script;
        int Item;
        std::function<void(Tfrmprinc &)> Act;
        // Left empty, the picker is gone back from without a choice, and the item must then stay
        // without a product and without an adjustment.
        std::deque<int> Picked;     // what the picker chooses
        std::optional<bool> Answer; // to the registration question, when asked
        std::vector<std::string> Opened;
        std::string Codigo; // the item's product afterwards ("new" for a registered one)
        bool Editado;
        // False only where the adjustment links a product by the invoice's GTIN; there the invoice
        // data and prices are not compared.
        bool KeepsPrices = true;
    };
    // Builds the action of a case from a key code. The window is passed in when the case runs,
    // since StartOn() replaces it each time and a window captured here would be gone.
    const auto key = [this](int Pressed) {
        return [this, Pressed](Tfrmprinc &w) { Key(w.dbgriddetalhesprodnf, Pressed); };
    };
    const auto click = [](QToolButton *Tfrmprinc::*Button) { return [Button](Tfrmprinc &w) { (w.*Button)->click(); }; };
    const auto doubleClick = [](Tfrmprinc &w) {
        Q_EMIT w.dbgriddetalhesprodnf->doubleClicked(w.dbgriddetalhesprodnf->currentIndex());
    };
    // Opened is compared in full and in order, so the cases also show what must not happen: Enter
    // on an unmatched item lists the adjustment once, though association opens it by itself, and
    // declining registration opens no window.
    const Case cases[] = {
        {"F7 picks a product", "", 2, key(Qt::Key_F7), {testing::Beans}, {}, {"buscaprod", "ajusteprod"}, "2", true},
        {"F7 going back from the picker", "", 2, key(Qt::Key_F7), {}, {}, {"buscaprod"}, "", false},
        {"Enter on an unmatched item associates, adjusting once",
         "",
         2,
         key(Qt::Key_Return),
         {testing::Beans},
         {},
         {"buscaprod", "ajusteprod"},
         "2",
         true},
        {"Enter on a linked item adjusts it", "", 1, key(Qt::Key_Return), {}, {}, {"ajusteprod"}, "1", true},
        {"the adjustment links a registered invoice GTIN",
         "UPDATE compra1 SET barranfe = '" + beansGtin + "' WHERE numero = 1 AND item = 2",
         2,
         click(&Tfrmprinc::btajuste),
         {},
         {},
         {"ajusteprod"},
         "2",
         true,
         false},
        {"a double click registers the unmatched item when asked to",
         "",
         2,
         doubleClick,
         {},
         true,
         {"ajusteprod"},
         "new",
         true},
        {"registration declined", "", 2, click(&Tfrmprinc::btajuste), {}, false, {}, "", false},
        {"F3 unlinks", "", 1, key(Qt::Key_F3), {}, {}, {}, "", false},
        {"F3 on an unmatched item", "", 2, key(Qt::Key_F3), {}, {}, {}, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        StartOn(c.Script, c.Item);
        // Counted after the restart, on the rebuilt company, so a product registered by an earlier
        // case is not included.
        const int products = Count("select count(*) from produtos");
        const std::vector<std::string> before = InvoiceDataAndPrices(c.Item);
        FDialogs.Products = c.Picked;
        if (c.Answer)
            FUi.Answer(*c.Answer);

        c.Act(*FWindow);

        EXPECT_EQ(FDialogs.Opened, c.Opened);
        if (c.Answer) {
            ASSERT_EQ(FUi.Messages.size(), 1u);
            EXPECT_EQ(FUi.Messages[0].Line1, CadastrarAutomaticamente);
            EXPECT_EQ(FUi.Messages[0].Tipo, Question);
            EXPECT_TRUE(FUi.Messages[0].Beeped);
        } else {
            EXPECT_TRUE(FUi.Messages.empty()) << ::testing::PrintToString(Texts());
        }
        const bool registered = c.Codigo == "new";
        EXPECT_EQ(Count("select count(*) from produtos"), products + (registered ? 1 : 0));
        // A registered product gets the highest code, so the item is expected to carry the maximum
        // in produtos. In the other cases it must carry the code given in the table, or none.
        EXPECT_EQ(Stored(c.Item, "codigo"), registered ? CompanyField("select max(codigo) from produtos") : c.Codigo);
        EXPECT_EQ(Editado(c.Item), c.Editado);
        EXPECT_EQ(SkyBlue(c.Item), c.Codigo.empty()) << "the grid follows the item's link";
        if (c.KeepsPrices) {
            EXPECT_EQ(InvoiceDataAndPrices(c.Item), before) << "invoice data and prices stay";
        }
    }
}

TEST_F(ItemCommands, ChangeNothingOnAPostedPurchase) {
    for (const int item : {1, 2}) {
        // Each of the three commands is tried on a linked and on an unmatched item, six fresh
        // starts in all, because a command could reach its check for a posted purchase by a
        // different path for each kind.
        for (QToolButton *Tfrmprinc::*button :
             {&Tfrmprinc::btajuste, &Tfrmprinc::btassociar_prod, &Tfrmprinc::btdesassociar_prod}) {
            StartOn("UPDATE compra SET status = 'B' WHERE numero = 1", item);
            SCOPED_TRACE((FWindow.get()->*button)->objectName().toStdString() + " on item " + std::to_string(item));
            // A product and a yes are queued although neither should be used. A command that
            // wrongly went on would then succeed and change the item, and the comparison below
            // would catch it.
            FDialogs.Products = {testing::Beans};
            FUi.Answer(true);
            std::vector<std::string> before = InvoiceDataAndPrices(item);
            // Adds the link and the edited mark to the invoice data, since these are what the
            // three commands change.
            before.push_back(Stored(item, "codigo"));
            before.push_back(Stored(item, "editado"));
            (FWindow.get()->*button)->click();
            EXPECT_TRUE(FDialogs.Opened.empty());
            ASSERT_EQ(FUi.Messages.size(), 1u);
            EXPECT_EQ(FUi.Messages[0].Line1, OperacaoImpossivel);
            EXPECT_EQ(FUi.Messages[0].Tipo, Notice);
            EXPECT_TRUE(FUi.Messages[0].Beeped);
            std::vector<std::string> after = InvoiceDataAndPrices(item);
            after.push_back(Stored(item, "codigo"));
            after.push_back(Stored(item, "editado"));
            EXPECT_EQ(after, before);
        }
    }
}

// Runs Act on the modal window named Name once it is the active modal
// window: a state the test waits for, whatever the machine's pace.
void WhenModal(const char *Name, std::function<void(QWidget &)> Act) {
    // Call it before the key that opens the window: a modal window keeps the caller waiting in its
    // own event loop, and only a timer already running can act inside it.
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, Name, Act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != Name || !modal->isVisible())
            return;
        // Stopped before Act runs, since Act may let the event loop run again, and the timer would
        // otherwise fire a second time on the same window. The poll deletes itself later, not here
        // inside its own signal.
        poll->stop();
        poll->deleteLater();
        Act(*modal);
    });
    poll->start();
}

// F7 with the real windows: the picker, searched by typing and left with
// Enter, links the product; the adjustment follows, and Enter in its typed
// price saves it; the item is then drawn as linked.
TEST_F(ItemCommands, F7GoesThroughThePickerToTheAdjustment) {
    WindowsDialogs windows(nullptr, &FUi);
    // Set before StartOn(), because the window receives its dialogs while it is being made.
    FWindowDialogs = &windows;
    StartOn("", 2);
    // Only possible now: StartOn() has just made the Tdmdfx and the suite client that the dialogs
    // need, and any earlier ones are gone.
    windows.SetDesk(*FDfx, *FSuite);
    ASSERT_TRUE(SkyBlue(2));
    std::vector<std::string> seen;
    WhenModal("frmbuscaprod", [&](QWidget &picker) {
        seen.push_back("frmbuscaprod");
        auto *grid = picker.findChild<QTableView *>("dbgridrefs");
        grid->setFocus();
        // Typed into the grid itself, whose search moves to the product, so that Enter takes the
        // row found.
        QTest::keyClicks(grid, "FEIJAO C");
        QTest::keyClick(grid, Qt::Key_Return);
        // Set up from within the picker's event loop, so the poll is already running when the
        // adjustment opens. While the picker is still closing, the name does not match and the
        // poll keeps waiting.
        WhenModal("frmajusteprod", [&](QWidget &adjustment) {
            seen.push_back("frmajusteprod");
            auto *venda = adjustment.findChild<QLineEdit *>("edtvenda");
            venda->setFocus();
            // Emptied first, so that the typed 9 becomes the whole price and is not added to the
            // digits already there.
            venda->clear();
            QTest::keyClicks(venda, "9");
            QTest::keyClick(venda, Qt::Key_Return);
        });
    });
    // Returns only when both windows have closed, which is why the actions above may refer to the
    // local list seen.
    Key(FWindow->dbgriddetalhesprodnf, Qt::Key_F7);

    EXPECT_EQ(seen, (std::vector<std::string>{"frmbuscaprod", "frmajusteprod"}));
    EXPECT_EQ(Stored(2, "codigo"), std::to_string(testing::Beans));
    EXPECT_TRUE(Editado(2));
    EXPECT_DOUBLE_EQ(Amount(2, "venda"), 9);
    EXPECT_DOUBLE_EQ(Amount(2, "margem"), 50);
    EXPECT_FALSE(SkyBlue(2));
    EXPECT_TRUE(FUi.Messages.empty()) << ::testing::PrintToString(Texts());
}

} // namespace
} // namespace app
