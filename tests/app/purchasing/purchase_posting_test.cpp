// Posting a pending purchase: the command's refusals, each before any
// number is drawn; the exact script of a small purchase and what it leaves
// in products, payables and the purchase; the CEST fallback and the average
// cost as tables; and a script that fails at any statement, a process killed
// before its commit, and two processes posting at once, each leaving the
// purchase posted once or not at all.
#include "app/purchasing/purchase_posting.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/adjustment_form.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/text_files.h"
#include "engine/components/transaction_guard.h"
#include "engine/storage/errors/engine_error.h"
#include "file_bytes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "posting_fixture.h"

namespace app {
namespace {

using testing::PostingDesk;

// The script the fixture's purchase posts with, on the fixture's clock:
// movement 11, payables 21 and 22.
const char *const GoldenScript[] = {
    "update compra1 set data_entrada='2026-12-14',hora_entrada='10:20:30', baixado=true where numero=1;",
    // Rice: NCM and CEST the product lacks, price, cost, stock.
    "update produtos set ncm='10063021' where codigo=1 and ncm is null;",
    "update produtos set cest='1700100' where codigo=1 and cest is null;",
    "update produtos set venda=31.50000 where codigo=1;",
    "update produtos set custo=22.50000 where codigo=1;",
    "update produtos set qtde=0 where codigo=1 and qtde is null;",
    "update produtos set qtde=qtde+5.00000,data_ultima_compra='2026-12-01' where codigo=1;",
    // Beans: price and cost not asked for, ST values, stock; no CEST anywhere.
    "update produtos set ncm='99999999' where codigo=2 and ncm is null;",
    "update produtos set vBCSTRet=10.50000,vICMSSTRet=1.89000,pST=18.00000 where codigo=2;",
    "update produtos set qtde=0 where codigo=2 and qtde is null;",
    "update produtos set qtde=qtde+2.50000,data_ultima_compra='2026-12-01' where codigo=2;",
    // The basket: its own price and cost, its components' stock.
    "update produtos set venda=45.00000 where codigo=3;",
    "update produtos set custo=31.00000 where codigo=3;",
    "update produtos set qtde=0 where codigo=4 and qtde is null;",
    "update produtos set qtde=qtde+6.00000,data_ultima_compra='2026-12-01' where codigo=4;",
    "update produtos set qtde=0 where codigo=5 and qtde is null;",
    "update produtos set qtde=qtde+1.50000,data_ultima_compra='2026-12-01' where codigo=5;",
    "insert into cp(nro,codigo,nome,data,descricao,documento,vencimento,valor,movimento,baixado,tipo,cc,id,compra,"
    "numero,filial) values(21,7,'D''AVILA COMERCIO DE PRODUTOS ALIMENTICIO','2026-12-02',"
    "'COMPRA D''AVILA COMERCIO DE PRODUTOS ALIM','001','2026-12-31',100.10000,11,false,0,5,0,1,'5901000000215',1);",
    "insert into cp(nro,codigo,nome,data,descricao,documento,vencimento,valor,movimento,baixado,tipo,cc,id,compra,"
    "numero,filial) values(22,7,'D''AVILA COMERCIO DE PRODUTOS ALIMENTICIO','2026-12-02',"
    "'COMPRA D''AVILA COMERCIO DE PRODUTOS ALIM','0''2','2027-01-30',100.05000,11,false,0,5,0,1,'X''Y',1);",
    "update compra set status='B', movimento=11 where numero=1;",
};

// Build draws the numbers and writes the script file, and Run executes it, so the file is compared
// between the two calls. The movement is 11 because the fixture's counter stands at 10, and the
// payables are 21 and 22 because theirs stands at 20.
TEST_F(PostingDesk, TheScriptOfAPurchaseIsExact) {
    OnPurchase(1);
    PurchasePosting posting(*FDm);
    posting.Build();
    EXPECT_EQ(posting.Movimento(), "11");
    // The name holds the purchase number and the clock down to the millisecond: purchase 1 at
    // 10:20:30.250 gives 1 and 2026-12-14-10-20-30-250. Two scripts for one purchase therefore
    // differ in name as long as their clocks differ.
    EXPECT_EQ(posting.Script().FileName(), "baixa_compra_1_2026-12-14-10-20-30-250.txt");
    std::string expected;
    // Each statement is one line ended by CR LF, the last included. The comparison is by bytes, so
    // a changed order, a missing line end or another number of decimals fails it.
    for (const char *line : GoldenScript)
        expected += std::string(line) + "\r\n";
    EXPECT_EQ(testing::FileBytes(posting.Script().Path()), expected);
    EXPECT_TRUE(posting.Run());
}

// Runs the whole posting through baixarcompra, which returns the movement it drew, and then reads
// the tables back. Rice goes from 10 to 10 + 5 = 15, and the basket's first component from 4 to 4
// + 6 = 10.
TEST_F(PostingDesk, PostingMovesStockPricesCostsAndWritesPayables) {
    OnPurchase(1);
    ASSERT_EQ(baixarcompra(*FDm), std::optional<std::string>("11"));

    // Rice: stock added, price and cost taken, tax codes filled in.
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), 15);
    EXPECT_DOUBLE_EQ(Float(Product(1), "venda"), 31.5);
    EXPECT_DOUBLE_EQ(Float(Product(1), "custo"), 22.5);
    EXPECT_EQ(Value(Product(1), "ncm"), "10063021");
    EXPECT_EQ(Value(Product(1), "CEST"), "1700100");
    EXPECT_EQ(Date(Product(1), "data_ultima_compra"), "2026-12-01");
    // Beans: a null stock starts at 0; price, cost, NCM and CEST kept.
    EXPECT_DOUBLE_EQ(Float(Product(2), "qtde"), 2.5);
    EXPECT_DOUBLE_EQ(Float(Product(2), "venda"), 8.5);
    EXPECT_DOUBLE_EQ(Float(Product(2), "custo"), 6);
    // The item carries NCM 99999999, but the script's update applies only where the product's ncm
    // is null, so a code the product already has wins over the purchase's.
    EXPECT_EQ(Value(Product(2), "ncm"), "07133319");
    EXPECT_EQ(Value(Product(2), "CEST"), "0300700");
    EXPECT_DOUBLE_EQ(Float(Product(2), "vBCSTRet"), 10.5);
    // The basket keeps its own stock; its components receive theirs.
    EXPECT_DOUBLE_EQ(Float(Product(3), "qtde"), 1);
    EXPECT_DOUBLE_EQ(Float(Product(3), "venda"), 45);
    EXPECT_DOUBLE_EQ(Float(Product(4), "qtde"), 10);
    EXPECT_DOUBLE_EQ(Float(Product(5), "qtde"), 1.5);

    EXPECT_EQ(Value("select * from compra where numero=1", "status"), "B");
    EXPECT_DOUBLE_EQ(Float("select * from compra where numero=1", "movimento"), 11);
    // All three items are marked, the basket among them, although the basket's own stock does not
    // move.
    EXPECT_EQ(Count("compra1 where baixado=true and data_entrada='2026-12-14'"), 3);
    EXPECT_EQ(Count("cp where movimento=11 and compra=1 and baixado=false and cc=5 and filial=1 and codigo=7"), 2);
    // In the script an apostrophe inside a text is doubled, so 0''2 there must come back from the
    // table as 0'2.
    EXPECT_EQ(Value("select * from cp where nro=22", "numero"), "X'Y");
    EXPECT_EQ(Value("select * from cp where nro=22", "documento"), "0'2");
    // The description is COMPRA plus the supplier's name, cut to 40 characters with the apostrophe
    // counted once. The cut therefore has to come before the quotes are doubled: cutting
    // afterwards would lose a letter and could split a doubled pair, leaving the SQL text
    // unterminated.
    EXPECT_EQ(Value("select * from cp where nro=22", "descricao"), "COMPRA D'AVILA COMERCIO DE PRODUTOS ALIM");
    EXPECT_EQ(Value("select * from cp where nro=21", "nome"), "D'AVILA COMERCIO DE PRODUTOS ALIMENTICIO");
    EXPECT_DOUBLE_EQ(Float("select * from cp where nro=21", "valor"), 100.1);
    EXPECT_EQ(Date("select * from cp where nro=21", "vencimento"), "2026-12-31");
    EXPECT_EQ(testing::FilesLeftIn(PastaTemp()), std::vector<std::string>{}) << "no script left behind";
}

// Payables follow the installments in compra2: with none, no cp row is written, yet the purchase
// still becomes posted. The null cost centre only shows in the second posting, the first having no
// payable to carry it.
TEST_F(PostingDesk, NoInstallmentsNoPayablesAndTheDefaultCostCentre) {
    CompanySql("delete from compra2 where numero=1");
    CompanySql("update sistema set cccompra=null");
    OnPurchase(1);
    ASSERT_TRUE(baixarcompra(*FDm));
    EXPECT_EQ(Count("cp"), 0);
    EXPECT_EQ(Value("select * from compra where numero=1", "status"), "B");

    // Setting the status back by hand makes the purchase pending again without returning its
    // stock, so the second posting adds the quantities once more. This test looks at payables
    // only.
    CompanySql("update compra set status='O' where numero=1");
    CompanySql("insert into compra2 (numero,dup,venc,valor,id) values (1,'1','2027-01-01',5,'7')");
    OnPurchase(1);
    ASSERT_TRUE(baixarcompra(*FDm));
    // The first posting wrote no payable, so the single row here belongs to the second. Its cost
    // centre is 2, the default for a null cccompra, where the fixture's setting gives 5.
    EXPECT_DOUBLE_EQ(Float("select * from cp", "cc"), 2);
}

TEST_F(PostingDesk, EachRefusalComesBeforeAnyNumberIsDrawn) {
    // Each row breaks one condition with Change and repairs it with Undo, so the rows do not
    // depend on one another. A supplier code of 0 must be refused just like a null one.
    const struct {
        const char *Name;
        std::string Change, Undo;
        int User;
        bool Confirm; // the question is asked and answered yes
        const char *Notice;
    } cases[] = {
        {"no code 1310", "", "", Trainee, false, NaoAutorizadoEfetuar},
        {"empty list", "", "", Manager, false, NaoHaDocumento},
        {"posted", "update compra set status='B'", "update compra set status='O'", Manager, false, OperacaoImpossivel},
        {"unmatched item", "update compra1 set codigo=null where codigo=2",
         "update compra1 set codigo=2 where codigo is null", Manager, false, FaltaAssociar},
        {"no supplier", "update compra set codigo=null", "update compra set codigo=7", Manager, true, FaltaFornecedor},
        {"supplier 0", "update compra set codigo=0", "update compra set codigo=7", Manager, true, FaltaFornecedor},
        {"no branch", "update sistema set filial=null", "update sistema set filial=1", Manager, true, FaltaFilial},
        {"question answered no", "", "", Manager, false, PerguntaBaixar},
    };
    // Taken once, before the first case, so it also shows that every Undo really restores what its
    // Change broke.
    const std::string before = Snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Change.empty())
            CompanySql(c.Change);
        // The list filtered to purchase 1, or to nothing.
        OpenPurchaseTables(*FDm);
        // The comparison is of pointers, not texts, and works because the table above stores the
        // NaoHaDocumento constant itself. A filter on number 99 matches no purchase and gives the
        // empty list.
        FDm->tblcompra.SetFilter(c.Notice == NaoHaDocumento ? "numero=99" : "numero=1");
        FDm->tblcompra.SetFilteredValue(true);
        TAccessControl acesso(FDm->qru, FScripted);
        acesso.quementrou = c.User;
        FScripted.Messages.clear();
        // Only the supplier and branch cases queue a yes, because those two checks come after the
        // question. With no answer queued the question counts as answered no, which is what the
        // last case relies on.
        if (c.Confirm)
            FScripted.Answer(true);

        EXPECT_FALSE(baixardocumento(*FDm, FScripted, acesso));

        ASSERT_FALSE(FScripted.Messages.empty());
        EXPECT_EQ(FScripted.Messages.back().Line1, c.Notice);
        // A queued yes that was never consumed would mean the refusal came before the question,
        // and the case would no longer test the order it describes.
        EXPECT_EQ(FScripted.Unused(), 0u);
        // Both counters still stand at the fixture's values, 10 for movements and 20 for payables,
        // so a refused command leaves no gap in either sequence.
        EXPECT_DOUBLE_EQ(Float("select * from sistema", "movimento"), 10);
        EXPECT_DOUBLE_EQ(Float("select * from sistema", "CR_Numero_sequencial"), 20);
        if (!c.Undo.empty())
            CompanySql(c.Undo);
        FDm->tblcompra.SetFilteredValue(false);
        // Undo has already run, so any remaining difference would be something the refused command
        // wrote itself.
        EXPECT_EQ(Snapshot(), before);
    }
}

// The question is the only message of a successful posting; no notice of success follows it.
TEST_F(PostingDesk, TheCommandPostsAfterItsQuestionAndShowsThePurchaseAgain) {
    OpenPurchaseTables(*FDm);
    TAccessControl acesso(FDm->qru, FScripted);
    acesso.quementrou = Manager;
    FScripted.Answer(true);
    EXPECT_TRUE(baixardocumento(*FDm, FScripted, acesso));
    ASSERT_EQ(FScripted.Messages.size(), 1u);
    EXPECT_EQ(FScripted.Messages[0].Line1, PerguntaBaixar);
    EXPECT_EQ(FScripted.Messages[0].Tipo, Question);
    // Read from the table the command was given, not by a new query, so it passes only if the
    // command refreshed the row after the posting.
    EXPECT_EQ(FDm->tblcompra.FieldByName("status")->AsString(), "B");
    // A second F6 on the posted purchase is refused.
    EXPECT_FALSE(baixardocumento(*FDm, FScripted, acesso));
    // The posted status is refused before the question, so no second answer is queued. Had the
    // purchase been posted twice, rice would stand at 20 instead of 15.
    EXPECT_EQ(FScripted.Messages.back().Line1, OperacaoImpossivel);
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), 15);
}

// A product without a CEST gets the first one found: the item's own, then the cest table's row for
// the item's NCM, then the cf row with that code. Each case removes one more source, and where
// several remain their values differ, so the result tells which was used.
TEST_F(PostingDesk, AMissingCestComesFromTheCestTableThenFromTheNcmClass) {
    const struct {
        const char *Name;
        // A null pointer means that no row is inserted, while an empty text inserts a row whose
        // CEST is blank. The blank one must count as nothing found, leaving the product's CEST
        // null.
        const char *ItemCest, *CestRow, *CfRow;
        const char *Expected; // the product's CEST afterwards ("" null)
    } cases[] = {
        {"the item's own", "2106900", "1234567", "7654321", "2106900"},
        {"the cest table's", "", "1234567", "7654321", "1234567"},
        {"the NCM class's", "", nullptr, "7654321", "7654321"},
        {"an empty class's is none", "", nullptr, "", ""},
        {"none anywhere", "", nullptr, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        CompanySql("delete from cest; delete from cf; delete from cp");
        CompanySql("update compra set status='O'");
        // Posting fills only a null CEST, so without this reset the first case's value would
        // survive into all the later ones.
        CompanySql("update produtos set CEST=null where codigo=2");
        CompanySql(std::string("update compra1 set CEST='") + c.ItemCest + "' where codigo=2");
        // The key is 99999999, the NCM of the purchase item. The product keeps its own 07133319,
        // so a lookup by the product's code would find neither this row nor the cf one.
        if (c.CestRow)
            CompanySql(std::string("insert into cest (CEST,NCM) values ('") + c.CestRow + "','99999999')");
        if (c.CfRow)
            CompanySql(std::string("insert into cf (cf,cest) values ('99999999','") + c.CfRow + "')");
        OnPurchase(1);
        ASSERT_TRUE(baixarcompra(*FDm));
        EXPECT_EQ(Value(Product(2), "CEST"), c.Expected);
    }
}

// The posted cost is the one the adjustment showed: the average in cents over
// the stock before the posting, or the real cost when there is nothing to
// average.
TEST_F(PostingDesk, TheAverageCostIsTheOneTheAdjustmentShowed) {
    // Rice: 5 units at a real cost of 22,50 over the stock at cost 20.
    const struct {
        // Spliced into the SQL as text so that null can be one of the cases. Averaging needs a
        // stock above zero: with -3 the formula would give (-3 × 20 + 5 × 22,50) / 2 = 26,25, but
        // the real cost 22,50 is taken instead.
        const char *Stock;
        bool Average;
        double Expected;
    } cases[] = {
        {"10", true, 20.83}, // (10 × 20 + 5 × 22,50) / 15 = 20,8333...
        {"4", true, 21.39},  // (4 × 20 + 5 × 22,50) / 9 = 21,3888...
        {"0", true, 22.5},   {"-3", true, 22.5}, {"null", true, 22.5}, {"10", false, 22.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Stock) + (c.Average ? " averaged" : " replaced"));
        CompanySql("delete from cp");
        CompanySql("update compra set status='O'");
        // The previous pass posted a new cost and raised the stock, so both are put back before
        // the next one; otherwise the averages would build on each other.
        CompanySql(std::string("update produtos set custo=20, qtde=") + c.Stock + " where codigo=1");
        CompanySql(std::string("update compra1 set calcular_custo_medio=") + (c.Average ? "true" : "false") +
                   " where codigo=1");
        OnPurchase(1);
        AdjustmentItem item;
        item.qtde = "5";
        // Entered with a third decimal on purpose: when the cost is simply replaced, the form must
        // show 22,50 and the posting must store the same, without the extra 0,004.
        item.custoreal = "22,504";
        item.calcular_custo_medio = c.Average;
        AdjustmentForm adjustment;
        // The form gets the cost and stock from before the posting. A null stock goes in as 0,
        // matching the script, which sets a null qtde to 0 before adding to it.
        const std::string shown =
            adjustment.Open(item, {20, std::string(c.Stock) == "null" ? 0 : std::stod(c.Stock), "31,50"}).edtnovocusto;
        ASSERT_TRUE(baixarcompra(*FDm));
        // Compared exactly, without a tolerance, since a cost kept in cents has to be the very
        // number that valornumerico reads from the text shown in the form.
        EXPECT_EQ(Float(Product(1), "custo"), c.Expected);
        EXPECT_EQ(Float(Product(1), "custo"), valornumerico(shown)) << shown;
    }
}

// Build saw a pending purchase, so the script alone would add the stock again. Run has to check
// the status once more before executing it; it answers false instead of throwing and leaves no
// transaction open.
TEST_F(PostingDesk, APurchasePostedAfterTheScriptWasBuiltIsNotPostedAgain) {
    OnPurchase(1);
    PurchasePosting posting(*FDm);
    posting.Build();
    // Another workstation posts it meanwhile.
    CompanySql("update compra set status='B' where numero=1");
    const std::string before = Snapshot();
    EXPECT_FALSE(posting.Run());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(FDm->dbdados.InTransaction());
}

// Breaks each of the 20 statements in turn. When the last one fails, the nineteen before it have
// already run, and the rollback must undo stock, costs and payables together.
TEST_F(PostingDesk, AFailureAtAnyStatementLeavesEverythingAsBefore) {
    const std::string before = Snapshot();
    const std::size_t statements = std::size(GoldenScript);
    for (std::size_t failing = 0; failing < statements; ++failing) {
        SCOPED_TRACE(failing);
        OnPurchase(1);
        PurchasePosting posting(*FDm);
        posting.Build();
        std::vector<std::string> lines = ScriptLines(posting.Script().Path());
        // Keeps the loop and the script in step: if the posting gained a statement that
        // GoldenScript lacks, the loop would end before trying it.
        ASSERT_EQ(lines.size(), statements);
        lines[failing] = "update naoexiste set x=1;";
        // Run executes what the file holds at that moment, so rewriting it between Build and Run
        // is enough to plant a statement on a table that does not exist.
        WriteScript(posting.Script().Path(), lines);
        EXPECT_THROW(posting.Run(), engine::EDUVUZOEngineError);
        EXPECT_FALSE(FDm->dbdados.InTransaction());
        EXPECT_EQ(Snapshot(), before);
    }
    // The failed attempts must not block a later one. Rice at 15 shows that just one posting took
    // effect.
    OnPurchase(1);
    EXPECT_TRUE(baixarcompra(*FDm));
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), 15);
}

// The child runs the first statements of the script in an open transaction and kills itself, so no
// destructor runs and nothing rolls back in an orderly way. The count goes from one statement to
// all of them, the last pass lacking only the commit.
TEST_F(PostingDesk, AProcessKilledBeforeItsCommitLeavesEverythingAsBefore) {
    const std::string before = Snapshot();
    OnPurchase(1);
    PurchasePosting posting(*FDm);
    posting.Build();
    const std::vector<std::string> lines = ScriptLines(posting.Script().Path());
    for (std::size_t done = 1; done <= lines.size(); ++done) {
        SCOPED_TRACE(done);
        const pid_t child = fork();
        if (child == 0) {
            try {
                BecomeOtherProcess();
                engine::TTransactionGuard guard(FDm->dbdados);
                for (std::size_t i = 0; i < done; ++i)
                    CompanySql(lines[i]);
                raise(SIGKILL);
            } catch (...) {
            }
            // Reached only after an exception, since raise does not return here. _exit ends the
            // child without running the test program's own exit handlers or the remaining tests a
            // second time.
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // An exit code of 3 would mean that a statement threw before the kill, and an unchanged
        // database would then prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(Snapshot(), before);
    }
    // This script was built before the first child was started. It can still run because every
    // killed child left the purchase pending.
    EXPECT_TRUE(posting.Run());
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), 15);
}

TEST_F(PostingDesk, TwoProcessesPostingOnePurchasePostItOnce) {
    struct Child {
        pid_t Pid;
        // Ready carries one byte from the child to the parent, Go one byte back. Index 0 is the
        // reading end and 1 the writing end, as pipe fills them.
        int Ready[2], Go[2];
    };
    Child children[2];
    for (Child &child : children) {
        ASSERT_EQ(pipe(child.Ready), 0);
        ASSERT_EQ(pipe(child.Go), 0);
        child.Pid = fork();
        if (child.Pid == 0) {
            // Exit codes tell the outcomes apart: 10 posted, 11 refused by Run, 3 an exception on
            // the way.
            int code = 3;
            try {
                BecomeOtherProcess();
                // Both scripts lie in one "temp" here: named a moment apart.
                FClock.Advance(&child - children);
                OnPurchase(1);
                PurchasePosting posting(*FDm);
                posting.Build(); // both build on a pending purchase
                char c = 'r';
                (void)!write(child.Ready[1], &c, 1);
                (void)!read(child.Go[0], &c, 1);
                code = posting.Run() ? 10 : 11;
            } catch (...) {
            }
            _exit(code);
        }
    }
    // Waits for both children before releasing either. Releasing one inside this loop could let it
    // finish before the other had built, and the other would no longer start from a pending
    // purchase.
    for (Child &child : children) {
        char c = 0;
        ASSERT_EQ(read(child.Ready[0], &c, 1), 1);
    }
    for (Child &child : children) {
        const char c = 'g';
        ASSERT_EQ(write(child.Go[1], &c, 1), 1);
    }
    std::vector<int> codes;
    for (Child &child : children) {
        int status = 0;
        waitpid(child.Pid, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        for (int fd : {child.Ready[0], child.Ready[1], child.Go[0], child.Go[1]})
            close(fd);
    }
    // Which process wins is not fixed, so the codes are sorted before the comparison. Two 10s
    // would mean a double posting, which would also leave rice at 20, the component at 16 and four
    // payables.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{10, 11}));
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), 15);
    EXPECT_DOUBLE_EQ(Float(Product(4), "qtde"), 10);
    EXPECT_EQ(Count("cp"), 2);
}

} // namespace
} // namespace app
