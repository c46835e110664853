// The windows offscreen: every window opens on the demo company, the main
// window lists its purchases, and the program stays up until it is closed,
// or ends with a message when its folder was never set up.
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/purchasing/schema_folder.h"
#include "app/ui/main_window.h"
#include "company_fixture.h"
#include "engine/components/table_component.h"
#include "loopback_port.h"
#include "platform/ui/dataset_model.h"
#include "qt_application.h"
#include "server_program.h"
#include "temp_folder.h"
#include "window_catalog.h"

namespace app {
namespace {

class Windows : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtApplication(); }
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
};

TEST_F(Windows, EveryWindowOpensOnTheDemoCompany) {
    testing::DemoDesk desk(FRun.Path());
    for (const testing::WindowEntry &entry : testing::Windows()) {
        SCOPED_TRACE(entry.Name);
        std::unique_ptr<QWidget> window = entry.Open(desk);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName().toStdString(), entry.Name);
        window->show();
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->windowTitle().isEmpty());
        // Every window can fit a common laptop screen (scripts/screenshots
        // checks the sizes they open at on one).
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
        EXPECT_LE(least.width(), 1366);
        EXPECT_LE(least.height(), 768);
        window->close();
    }
}

TEST_F(Windows, MainWindowListsThePurchases) {
    testing::DemoDesk desk(FRun.Path());
    Tfrmprinc window;
    EXPECT_EQ(window.windowTitle(), "Quorvel");
    window.SetDesk(desk.Dm(), desk.Ui(), desk.Dlg(), desk.Suite());
    window.show();
    for (int round = 0; round < 20 && !window.entrou; ++round)
        QApplication::processEvents();
    ASSERT_TRUE(window.entrou) << desk.LastMessage();

    QAbstractItemModel *model = window.dbgridcompra->model();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->rowCount(), 1);
    // The grid's columns that the purchase dataset has keep their order and
    // titles; the partner's columns come from the lookups into `tblcli`.
    std::vector<std::string> titles;
    for (int column = 0; column < model->columnCount(); ++column)
        titles.push_back(model->headerData(column, Qt::Horizontal).toString().toStdString());
    const std::vector<std::string> expected = {
        "Dt.Emissão",    "Nf.Nro",        "Valor R$", "Código",   "Nome / Razão Social",
        "Nome Fantasia", "Insc.Estadual", "CNPJ",     "Despesas", "Outros",
        "Chave da NFe",  "Data",          " "};
    EXPECT_EQ(titles, expected);
    const auto text = [&](int Column) { return model->data(model->index(0, Column)).toString().toStdString(); };
    EXPECT_EQ(text(0), "01/12/2026");
    EXPECT_EQ(text(1), "4521");
    EXPECT_EQ(text(2), "        260,00");
    EXPECT_EQ(text(4), "DISTRIBUIDORA EXEMPLO LTDA");
    EXPECT_EQ(text(5), "DISTRIBUIDORA EXEMPLO");
    EXPECT_EQ(text(6), "110.042.490.114");
    EXPECT_EQ(text(7), "11.222.333/0001-81");
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable) << "the grid is read-only";
}

// The program run in a folder offscreen, its message boxes turned off; what
// it wrote on standard error is kept.
struct ProgramRun {
    int Code = -1;        // the exit code, -1 when it was still running after the wait
    bool Stopped = false; // it was still running and the test stopped it
    std::string Errors;
};

// Runs the program in Folder and stops it after Wait ms, or as soon as Done
// says so (checked every 50 ms), when it has not ended by itself. Environment
// is set in the program's environment on top of the test's.
ProgramRun RunProgram(const std::string &Folder, int Wait, const std::function<bool()> &Done = {},
                      const std::vector<std::pair<std::string, std::string>> &Environment = {}) {
    const std::string log = Folder + "/quorvel-errors.txt";
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(Folder.c_str()) != 0 || !freopen(log.c_str(), "w", stderr))
            _exit(126);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QUORVEL_NO_MESSAGE_BOX", "1", 1);
        for (const auto &[name, value] : Environment)
            setenv(name.c_str(), value.c_str(), 1);
        execl(QUORVEL_PROGRAM, QUORVEL_PROGRAM, static_cast<char *>(nullptr));
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < Wait && !ended; waited += 50) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended && Done && Done())
            break;
        if (!ended)
            usleep(50 * 1000);
    }
    if (ended) {
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
        run.Stopped = true;
    }
    std::ifstream errors(log);
    run.Errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    return run;
}

// Runs a script on the machine-local tables of a run folder.
void LocalSql(const std::string &RunFolder, const std::string &Script) {
    TSchemaFolder(RunFolder).Execute(Script);
}

// Runs quorvel-setup in Folder, as `make run` does in a folder without the
// machine-local tables; its exit code.
int RunSetupProgram(const std::string &Folder) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(Folder.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
            _exit(126);
        execl(QUORVEL_SETUP_PROGRAM, QUORVEL_SETUP_PROGRAM, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The README's first command on a new machine: quorvel-setup makes a new run
// folder, and the built program opens its main window there, titled with its
// version, over the new company's empty purchase list. The start probe loaded
// into the program reports what the screen shows and closes the window as a
// user would; the program then saves its grid layouts and ends with code 0.
TEST_F(Windows, TheProgramOpensItsWindowOnAFolderTheSetupProgramMade) {
    const std::string run = FRun.File("run");
    ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
    ASSERT_EQ(RunSetupProgram(run), 0);

    const std::string seen = FRun.File("seen.txt");
    // Under the sanitizers the probe is loaded ahead of their run-time, which
    // they accept once told so.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    const ProgramRun program = RunProgram(
        run, 120000, {},
        {{"LD_PRELOAD", QUORVEL_START_PROBE}, {"QUORVEL_START_PROBE_FILE", seen}, {"ASAN_OPTIONS", asanOptions}});
    ASSERT_FALSE(program.Stopped) << "no main window with its purchase list within the wait: " << program.Errors;
    EXPECT_EQ(program.Code, 0) << program.Errors;

    std::ifstream report(seen);
    std::string title, rows, columns;
    ASSERT_TRUE(std::getline(report, title) && std::getline(report, rows) && std::getline(report, columns))
        << "the probe saw no main window: " << program.Errors;
    EXPECT_EQ(title, "Quorvel v." QUORVEL_PROJECT_VERSION);
    EXPECT_EQ(rows, "0") << "a new company has no purchase";
    EXPECT_NE(columns, "0");
    EXPECT_EQ(access((run + "/gridnf.cnf").c_str(), F_OK), 0) << "closed without saving its grid layout";
}

TEST_F(Windows, ProgramStaysUpUntilClosed) {
    { testing::DemoDesk desk(FRun.Path()); }
    const ProgramRun run = RunProgram(FRun.Path(), 3000);
    EXPECT_TRUE(run.Stopped) << "the program ended by itself: " << run.Errors;
    EXPECT_EQ(run.Errors.find("quorvel: "), std::string::npos) << run.Errors;
}

// Without a display nobody can log in: a workstation that asks for
// passwords ends after the refusal's notice.
TEST_F(Windows, ProgramWhoseLoginIsRefusedEndsAfterItsNotice) {
    { testing::DemoDesk desk(FRun.Path()); }
    LocalSql(FRun.Path(), "DELETE FROM configs");
    const ProgramRun run = RunProgram(FRun.Path(), 20000);
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Errors.find("quorvel: Usuário não autorizado a realizar a operação !"), std::string::npos)
        << run.Errors;
}

TEST_F(Windows, ProgramInAFolderNeverSetUpEndsWithItsMessage) {
    const ProgramRun run = RunProgram(FRun.Path(), 20000);
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Errors.find("quorvel: "), std::string::npos);
}

TEST_F(Windows, ProgramOnAClosedServerPortShowsTheConnectErrorAndEnds) {
    { testing::DemoDesk desk(FRun.Path()); }
    // An empty `local` names a database server.
    LocalSql(FRun.Path(), "UPDATE path SET local = NULL, ipserver = '127.0.0.1', hostserver = '', "
                          "portabanco = '" +
                              std::to_string(testsupport::ClosedLoopbackPort()) + "', banco = 'rg34-m'");
    const ProgramRun run = RunProgram(FRun.Path(), 20000);
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Errors.find("quorvel: "), std::string::npos) << run.Errors;
    EXPECT_NE(run.Errors.find("database server at '127.0.0.1' cannot be established"), std::string::npos) << run.Errors;
}

// The data module logs in on the server and opens the company database
// there. A server that does not serve database requests yet refuses the
// last step: the login is then all that is checked.
TEST_F(Windows, DataModuleOpensTheCompanyDatabaseOnALoopbackServer) {
    { testing::DemoDesk desk(FRun.Path()); }
    testsupport::TempFolder serverFolder;
    testsupport::ServerProgram server(serverFolder.Path(), "rg34-m", FRun.File("dados"));
    ASSERT_TRUE(server.Listening());
    LocalSql(FRun.Path(), "UPDATE path SET local = NULL, ipserver = '127.0.0.1', hostserver = '', "
                          "portabanco = '" +
                              std::to_string(server.Port) + "', \"user\" = 'Admin', pw = 'KZWorby', banco = 'rg34-m'");
    testsupport::CurrentFolder run(FRun.Path());
    struct : UserInterface {
        void alerta(const std::string &Message) override { Messages.push_back(Message); }
        std::vector<std::string> Messages;
    } ui;
    Tdm dm(ui);
    EXPECT_TRUE(dm.DataModuleCreate());
    EXPECT_EQ(dm.sessao.SessionType(), engine::stRemote);
    EXPECT_TRUE(dm.sessao.Active()) << "the session logs in on the server";
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_TRUE(dm.dbdados.Connected());
    EXPECT_EQ(dm.DataFolder(), "");
}

TEST_F(Windows, OldPathGainsTheInvoiceFolderOnTheFirstStartAndOpensOnTheSecond) {
    { testing::DemoDesk desk(FRun.Path()); }
    // `path` as older versions made it, without the folder of purchase invoices.
    LocalSql(FRun.Path(),
             "DROP TABLE path;"
             "CREATE TABLE path (dados VARCHAR(200), local BOOLEAN, preview BOOLEAN, ipserver VARCHAR(30), "
             "hostserver VARCHAR(30), banco VARCHAR(30), portabanco VARCHAR(10), \"user\" VARCHAR(30), "
             "pw VARCHAR(30));"
             "INSERT INTO path (dados, local, preview) VALUES ('" +
                 FRun.File("dados") + "', TRUE, TRUE)");
    const auto upgraded = [&] {
        TSchemaFolder local(FRun.Path());
        std::unique_ptr<engine::TDUVUZOTable> path = local.Table("path");
        path->Open();
        return path->FindField("pasta_nfe_compra") != nullptr;
    };
    // The first start upgrades the table; a busy machine may take a while to
    // get there, so the run waits for the new column in the table's file
    // (read as plain bytes: opening the table would keep the program from
    // altering it) rather than for a fixed time.
    const auto columnWritten = [&] {
        std::ifstream file(FRun.File("path.dat"), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return bytes.find("pasta_nfe_compra") != std::string::npos;
    };
    const ProgramRun first = RunProgram(FRun.Path(), 60000, columnWritten);
    EXPECT_TRUE(first.Stopped) << first.Errors;
    EXPECT_TRUE(upgraded());
    const ProgramRun second = RunProgram(FRun.Path(), 3000);
    EXPECT_TRUE(second.Stopped) << "the second start opens the upgraded table: " << second.Errors;
    EXPECT_TRUE(upgraded());
}

} // namespace
} // namespace app
