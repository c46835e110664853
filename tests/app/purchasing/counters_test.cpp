// The numbering counters: consecutive values, a null counter that starts at
// 1, whole numbers as floating point, and workstations in other processes
// that share one folder and never draw the same number, even when one of
// them dies in the middle of a draw.
#include "app/purchasing/counters.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "folder_database.h"

namespace app {
namespace {

// The tests draw numbers from a one-row sistema table through TCounters and compare them with the
// values the fixture put there. Draws within one process check the arithmetic, nulls, reservations
// and recovery after an error. Draws in forked children check that processes sharing the folder
// keep to one sequence; a child reopens the database for itself and reports through a text file
// and its exit code. Each test has its own folder, so the counters start from the same values each
// time.
class CountersTest : public ::testing::Test {
protected:
    void Run(const std::string &Sql) { FData.Run(Sql); }

    // Draws Count numbers of the purchase counter in a fork of its own,
    // which writes them, one a line, to File. Returns the child's id.
    pid_t DrawInChild(int Count, const std::string &File, int ReadyPipe = -1) {
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        int code = 0;
        try {
            // The child starts with copies of the parent's open query, database and engine. It
            // closes them and starts the engine again, so that it draws as a separate workstation
            // with a connection of its own.
            FQuery.Close();
            FDatabase->Close();
            FRuntime.Engine().SetActive(false);
            FRuntime.Engine().SetActive(true);
            FDatabase->Open();
            TCounters counters(*FDatabase, FQuery);
            std::ofstream out(File);
            for (int i = 0; i < Count; ++i) {
                // Flushed after each number, so what was drawn is in the file even if the child is
                // killed before the next draw.
                out << counters.sequenciacompra() << "\n" << std::flush;
                // Signals the parent once, after the first number has been written, so the parent
                // may then count on a file that isn't empty.
                if (ReadyPipe >= 0 && i == 0 && write(ReadyPipe, "x", 1) != 1)
                    code = 97;
            }
        } catch (...) {
            // Differs from 97, the failed signal, so the exit code tells which of the two went
            // wrong.
            code = 98;
        }
        // Leaves at once, without destructors or exit handlers, so the child neither returns into
        // the test body nor tears down the fixture that the parent is still using.
        _exit(code);
    }

    engine::TComponentsRuntime FRuntime;
    testing::FolderDatabase FData{
        "create table sistema (codigo integer, CLI_Numero_sequencial integer, COMPRA_Numero_sequencial integer, "
        "PROD_Numero_sequencial integer, CR_Numero_sequencial float, movimento float);"
        "insert into sistema (codigo,CLI_Numero_sequencial,COMPRA_Numero_sequencial,PROD_Numero_sequencial,"
        "CR_Numero_sequencial,movimento) values (1,41,7,100,9,0)"};
    // Both are shortcuts into FData, which must stay declared before them.
    engine::TDUVUZODatabase *FDatabase = FData.Database.get();
    engine::TDUVUZOQuery &FQuery = FData.Query;
};

// Waits for the child and gives -1 if it was ended by a signal, so a crash can't be taken for the
// 0 of a good run.
int ExitCode(pid_t Pid) {
    int status = 0;
    waitpid(Pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<int> ReadNumbers(const std::string &File) {
    std::ifstream in(File);
    std::vector<int> numbers;
    for (int n; in >> n;)
        numbers.push_back(n);
    return numbers;
}

TEST(CounterStatementsTest, TextsAreTheOnesTheDeskAlwaysRan) {
    const struct {
        Counter Which;
        const char *Update, *Select;
    } cases[] = {
        {Counter::Cli, "update sistema set CLI_Numero_sequencial=CLI_Numero_sequencial+1;",
         "select CLI_Numero_sequencial from sistema;"},
        {Counter::Compra, "update sistema set COMPRA_Numero_sequencial=COMPRA_Numero_sequencial+1;",
         "select COMPRA_Numero_sequencial from sistema;"},
        {Counter::Prod, "update sistema set PROD_Numero_sequencial=PROD_Numero_sequencial+1;",
         "select PROD_Numero_sequencial from sistema;"},
        {Counter::Cr, "update sistema set CR_Numero_sequencial=CR_Numero_sequencial+1;",
         "select CR_Numero_sequencial from sistema;"},
        {Counter::Movimento, "update sistema set movimento=movimento+1", "select movimento from sistema;"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CounterSql(c.Which).Update, c.Update);
        EXPECT_EQ(CounterSql(c.Which).Select, c.Select);
    }
}

TEST_F(CountersTest, SuccessiveDrawsAreConsecutive) {
    TCounters counters(*FDatabase, FQuery);
    EXPECT_EQ(counters.sequenciacli(), 42);
    EXPECT_EQ(counters.sequenciacli(), 43);
    EXPECT_EQ(counters.sequenciacompra(), 8);
    EXPECT_EQ(counters.sequenciaprod(), 101);
    EXPECT_EQ(counters.sequenciamovimento(), 1.0);
    EXPECT_EQ(counters.sequenciamovimento(), 2.0);
    // Each counter advanced alone.
    EXPECT_EQ(counters.sequenciacompra(), 9);
}

TEST_F(CountersTest, CrIsAWholeNumberAsFloatingPoint) {
    TCounters counters(*FDatabase, FQuery);
    const double value = counters.sequenciacr();
    EXPECT_EQ(value, 10.0);
    EXPECT_EQ(value, std::trunc(value));
}

TEST_F(CountersTest, NullCountersStartAtOne) {
    // In SQL null plus 1 is null again, so the plain update would never move these counters; the
    // draw has to handle null itself.
    Run("update sistema set CLI_Numero_sequencial=null, CR_Numero_sequencial=null, movimento=null");
    TCounters counters(*FDatabase, FQuery);
    EXPECT_EQ(counters.sequenciacli(), 1);
    EXPECT_EQ(counters.sequenciacli(), 2);
    EXPECT_EQ(counters.sequenciacli(), 3);
    EXPECT_EQ(counters.sequenciacr(), 1.0);
    EXPECT_EQ(counters.sequenciamovimento(), 1.0);
    EXPECT_EQ(counters.sequenciamovimento(), 2.0);
}

// A movement number with the numbers after it reserved is one draw: the
// next draw comes after the reserved ones, also from a null counter.
TEST_F(CountersTest, AReservationTakesTheMovementAndTheNumbersAfterIt) {
    TCounters counters(*FDatabase, FQuery);
    // From 0 the movement is 1 and the numbers 2 and 3 are reserved, so the next draw gives 4.
    // From null, with three reserved, 2 to 4 are taken and the next is 5.
    EXPECT_EQ(counters.reservamovimento(2), 1.0);
    EXPECT_EQ(counters.sequenciamovimento(), 4.0);
    Run("update sistema set movimento=null");
    EXPECT_EQ(counters.reservamovimento(3), 1.0);
    EXPECT_EQ(counters.sequenciamovimento(), 5.0);
}

TEST_F(CountersTest, AFailedDrawLeavesNoTransactionOpen) {
    // Without its column the product counter's draw has to fail, while the other counters stay
    // intact.
    Run("alter table sistema drop PROD_Numero_sequencial");
    TCounters counters(*FDatabase, FQuery);
    EXPECT_ANY_THROW(counters.sequenciaprod());
    EXPECT_EQ(counters.sequenciacli(), 42);
    // Starting a transaction raises an error if one is already active, so this passes only when
    // none was left behind.
    FDatabase->StartTransaction();
    FDatabase->Rollback();
}

TEST_F(CountersTest, TwoProcessesNeverDrawTheSameNumber) {
    const std::string a = FData.Path() + "/a.txt", b = FData.Path() + "/b.txt";
    const pid_t first = DrawInChild(500, a);
    // Started before the first child is waited for, so that the two can draw at the same time.
    const pid_t second = DrawInChild(500, b);
    ASSERT_EQ(ExitCode(first), 0);
    ASSERT_EQ(ExitCode(second), 0);
    std::set<int> all;
    for (const auto &file : {a, b}) {
        const std::vector<int> numbers = ReadNumbers(file);
        ASSERT_EQ(numbers.size(), 500u);
        all.insert(numbers.begin(), numbers.end());
    }
    // A number drawn twice would make the set smaller than 1000. With 8 as the lowest and 7 + 1000
    // = 1007 as the highest, there are no gaps either.
    EXPECT_EQ(all.size(), 1000u);
    EXPECT_EQ(*all.begin(), 8);
    EXPECT_EQ(*all.rbegin(), 1007);
}

TEST_F(CountersTest, ADrawerKilledMidwayLeavesTheCounterUsable) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string file = FData.Path() + "/killed.txt";
    // Far more draws than fit in the short wait below, so the child is still at work when it is
    // killed.
    const pid_t child = DrawInChild(100000, file, ready[1]);
    // With the parent's write end closed, a child that dies before its first number makes the read
    // return 0 instead of blocking for good.
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(20000);
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before its file is read, or it could still add numbers.
    waitpid(child, &status, 0);
    const std::vector<int> drawn = ReadNumbers(file);
    ASSERT_FALSE(drawn.empty());
    TCounters counters(*FDatabase, FQuery);
    const int next = counters.sequenciacompra();
    // Greater, not exactly one more: the child may have completed a draw and been killed before
    // writing the number down.
    EXPECT_GT(next, drawn.back());
    EXPECT_EQ(counters.sequenciacompra(), next + 1);
}

} // namespace
} // namespace app
