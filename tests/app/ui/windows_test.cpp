// The windows offscreen: every window opens on the demo company, the main
// window lists its purchases, and the program stays up until it is closed,
// or ends with a message when its folder was never set up.
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/ui/main_window.h"
#include "company_fixture.h"
#include "platform/ui/dataset_model.h"
#include "qt_application.h"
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
        window->close();
    }
}

TEST_F(Windows, MainWindowListsThePurchases) {
    testing::DemoDesk desk(FRun.Path());
    Tfrmprinc window;
    EXPECT_EQ(window.windowTitle(), "Quorvel");
    window.ShowPurchases(desk.Data().Purchases());
    window.show();
    QApplication::processEvents();

    QAbstractItemModel *model = window.dbgridcompra()->model();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->rowCount(), 1);
    // Columns the purchase table lacks until its lookups exist are left out;
    // the others keep their order and titles.
    std::vector<std::string> titles;
    for (int column = 0; column < model->columnCount(); ++column)
        titles.push_back(model->headerData(column, Qt::Horizontal).toString().toStdString());
    const std::vector<std::string> expected = {"Dt.Emissão", "Nf.Nro",       "Valor R$", "Código", "Despesas",
                                               "Outros",     "Chave da NFe", "Data",     " "};
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(model->data(model->index(0, 1)).toString().toStdString(), "4521");
    EXPECT_EQ(model->data(model->index(0, 0)).toString().toStdString(), "01/12/2026");
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable) << "the grid is read-only";
}

// Runs the program in Folder offscreen; its exit code, or -1 when it was
// still running after Wait milliseconds (it is then stopped).
int RunProgram(const std::string &Folder, int Wait, bool &StoppedBySignal) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(Folder.c_str()) != 0)
            _exit(126);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(QUORVEL_PROGRAM, QUORVEL_PROGRAM, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    for (int waited = 0; waited < Wait; waited += 50) {
        if (waitpid(child, &status, WNOHANG) == child) {
            StoppedBySignal = false;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(50 * 1000);
    }
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
    StoppedBySignal = true;
    return -1;
}

TEST_F(Windows, ProgramStaysUpUntilClosed) {
    { testing::DemoDesk desk(FRun.Path()); }
    bool stopped = false;
    EXPECT_EQ(RunProgram(FRun.Path(), 3000, stopped), -1);
    EXPECT_TRUE(stopped) << "the program ended by itself";
}

TEST_F(Windows, ProgramInAFolderNeverSetUpEndsWithItsMessage) {
    bool stopped = false;
    EXPECT_EQ(RunProgram(FRun.Path(), 20000, stopped), 1);
    EXPECT_FALSE(stopped);
}

} // namespace
} // namespace app
