// Reversing a posted purchase: an imported one gives back its stock (its
// components' for a composition), loses its movement's payables and cash
// entries and is pending again with its prices, costs and tax codes kept; an
// unbilled express purchase is deleted whole or, on a failure, not at all;
// the refusals change nothing; and a purchase no longer posted when the
// transaction starts is left alone.
#include "app/purchasing/purchase_reversal.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/text_files.h"
#include "engine/storage/errors/engine_error.h"
#include "file_bytes.h"
#include "posting_fixture.h"

namespace app {
namespace {

// Adds to the posting fixture a one-call reversal and an express purchase. A test queues its
// answer in FScripted before calling Reverse; with none queued the question counts as answered no.
class Reversal : public testing::PostingDesk {
protected:
    Estorno Reverse(int Numero, int User = Manager) {
        OnPurchase(Numero);
        TAccessControl acesso(FDm->qru, FScripted);
        acesso.quementrou = User;
        return estornacompra(*FDm, FScripted, acesso);
    }
    // An express purchase 2 (posted at its creation) with three items:
    // rice, the basket and beans.
    void ExpressPurchase(bool Billed) {
        // The rows are inserted as already posted, without touching any stock. A reversal
        // therefore subtracts from the fixture's own stocks, for example 10 - 2 = 8 for rice.
        CompanySql(std::string("insert into compra (numero,codigo,status,tipo,movimento,lctofinanceiro) "
                               "values (2,7,'B',1,12,") +
                   (Billed ? "true" : "false") + ")");
        CompanySql("insert into compra1 (numero,item,codigo,qtde) values (2,1,1,2)");
        CompanySql("insert into compra1 (numero,item,codigo,qtde) values (2,2,3,1)");
        CompanySql("insert into compra1 (numero,item,codigo,qtde) values (2,3,2,1)");
        CompanySql("insert into compra2 (numero,dup,valor,id) values (2,'1',50,'9')");
    }
};

// Posts purchase 1 first, so that the reversal works on what a real posting wrote, then adds a
// cash entry of its movement 11 and one of movement 99, which must survive.
TEST_F(Reversal, AnImportedPurchaseGivesEverythingBackButPricesCostsAndTaxCodes) {
    OnPurchase(1);
    ASSERT_TRUE(baixarcompra(*FDm));
    CompanySql("update cp set baixado=true where nro=21"); // paid: goes all the same
    CompanySql("insert into caixa (descricao,valor,movimento) values ('PAGTO COMPRA',100.1,11)");
    CompanySql("insert into caixa (descricao,valor,movimento) values ('OUTRO',5,99)");

    FScripted.Answer(true);
    EXPECT_EQ(Reverse(1), Estorno::Estornada);
    ASSERT_EQ(FScripted.Messages.size(), 1u);
    EXPECT_EQ(FScripted.Messages[0].Line1, PerguntaEstorno);
    EXPECT_FALSE(FScripted.Messages[0].Beeped);

    // Each stock is the posted one less the purchase's quantity: 15 - 5 = 10, 2,5 - 2,5 = 0, 10 -
    // 6 = 4 and 1,5 - 1,5 = 0. Beans end at 0, not at the null they started from, and the basket's
    // own stock stays at 1.
    const struct {
        int Codigo;
        double Qtde;
    } stocks[] = {{1, 10}, {2, 0}, {3, 1}, {4, 4}, {5, 0}};
    for (const auto &s : stocks)
        EXPECT_DOUBLE_EQ(Float(Product(s.Codigo), "qtde"), s.Qtde) << s.Codigo;
    EXPECT_DOUBLE_EQ(Float(Product(1), "venda"), 31.5);
    EXPECT_DOUBLE_EQ(Float(Product(1), "custo"), 22.5);
    EXPECT_EQ(Value(Product(1), "ncm"), "10063021");
    EXPECT_EQ(Value(Product(1), "CEST"), "1700100");
    EXPECT_EQ(Count("cp"), 0);
    EXPECT_EQ(Value("select * from caixa", "descricao"), "OUTRO");
    EXPECT_EQ(Count("caixa"), 1);
    EXPECT_EQ(Value("select * from compra where numero=1", "status"), "O");
    EXPECT_EQ(Count("compra2 where numero=1"), 2);
    // The items keep their baixado mark although the purchase is pending again; the status in
    // compra is what lets it be posted a second time.
    EXPECT_EQ(Count("compra1 where baixado=true"), 3);
    EXPECT_EQ(testing::FilesLeftIn(PastaTemp()), std::vector<std::string>{}) << "no script left behind";

    // Posted again, it comes to the same totals.
    OnPurchase(1);
    // The new posting draws the next movement, 12. Rice returns to 15 and not 20, since the
    // reversal took the first 5 away.
    ASSERT_EQ(baixarcompra(*FDm), std::optional<std::string>("12"));
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), 15);
    EXPECT_DOUBLE_EQ(Float(Product(4), "qtde"), 10);
    EXPECT_EQ(Count("cp where movimento=12"), 2);
}

// The purchase is marked as posted by hand, so its stock was never added. A null stock counts as 0
// when the quantity is taken off, giving 0 - 5 = -5; without that, null minus 5 would stay null
// and the movement would be lost.
TEST_F(Reversal, ANullStockEndsNegative) {
    CompanySql("update compra set status='B', movimento=11 where numero=1");
    CompanySql("update produtos set qtde=null where codigo in (1,4)");
    FScripted.Answer(true);
    EXPECT_EQ(Reverse(1), Estorno::Estornada);
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), -5);
    EXPECT_DOUBLE_EQ(Float(Product(4), "qtde"), -6);
    EXPECT_DOUBLE_EQ(Float(Product(5), "qtde"), -1.5);
    EXPECT_DOUBLE_EQ(Float(Product(3), "qtde"), 1);
}

TEST_F(Reversal, RefusalsChangeNothing) {
    ExpressPurchase(true);
    CompanySql("update compra set status='B', movimento=11 where numero=1");
    // Purchase 3 is not billed, but its tipo is 2, neither imported nor express, and it gets the
    // same notice as a billed express purchase.
    CompanySql("insert into compra (numero,codigo,status,tipo,lctofinanceiro) values (3,7,'B',2,false)");
    const struct {
        const char *Name;
        int Numero, User;
        bool Confirm;
        const char *Notice; // the last message, or null for none
    } cases[] = {
        {"cancelled login", 1, Trainee, false, NaoAutorizadoEfetuar},
        {"question answered no", 1, Manager, false, PerguntaEstorno},
        {"billed express purchase", 2, Manager, false, ExpressaFaturada},
        {"neither imported nor express", 3, Manager, false, ExpressaFaturada},
    };
    const std::string before = Snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared in each pass so that the last message read below belongs to this case and not to
        // the one before.
        FScripted.Messages.clear();
        EXPECT_EQ(Reverse(c.Numero, c.User), Estorno::Nenhum);
        ASSERT_FALSE(FScripted.Messages.empty());
        EXPECT_EQ(FScripted.Messages.back().Line1, c.Notice);
        EXPECT_EQ(Snapshot(), before);
    }
}

// A user without the right is asked to log in for exactly one code, and a cancelled login ends the
// command with a notice that beeps.
TEST_F(Reversal, TheCancelledLoginAsksForCode1320) {
    TAccessControl acesso(FDm->qru, FScripted);
    acesso.quementrou = Trainee;
    OnPurchase(1);
    EXPECT_EQ(estornacompra(*FDm, FScripted, acesso), Estorno::Nenhum);
    EXPECT_EQ(FScripted.LoginPrompts, std::vector<int>{AcessoEstornarCompra});
    EXPECT_TRUE(FScripted.Messages.back().Beeped);
}

// In the second case the status is still B and only the movement has changed from 11 to 12.
// Checking the status alone would let the command reverse a posting that the user never saw.
TEST_F(Reversal, APurchaseNoLongerAsTheListShowedItIsLeftAlone) {
    // What another workstation did once the list showed purchase 1 posted
    // by movement 11.
    const struct {
        const char *Name, *Meanwhile;
    } cases[] = {
        {"reversed", "update compra set status='O' where numero=1"},
        {"reversed and posted again", "update compra set movimento=12 where numero=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        CompanySql("update compra set status='B', movimento=11 where numero=1");
        // The list is read here and changed on the next line, so the command holds old values and
        // can notice the difference only by reading the purchase again.
        OnPurchase(1);
        CompanySql(c.Meanwhile);
        const std::string before = Snapshot();
        TAccessControl acesso(FDm->qru, FScripted);
        acesso.quementrou = Manager;
        // The yes is queued because the refusal comes after the question, when the purchase is
        // checked again.
        FScripted.Answer(true);
        EXPECT_EQ(estornacompra(*FDm, FScripted, acesso), Estorno::Nenhum);
        EXPECT_EQ(FScripted.Messages.back().Line1, OperacaoImpossivel);
        EXPECT_EQ(Snapshot(), before);
    }
}

// Deleting takes the stock back as well. One basket holds 2 of product 4 and 0,5 of product 5, so
// they go to 4 - 2 = 2 and 0 - 0,5 = -0,5, while the basket's own stock stays at 1.
TEST_F(Reversal, AnUnbilledExpressPurchaseIsDeletedWhole) {
    ExpressPurchase(false);
    // Marked for billing on two workstations: no mark outlives the purchase.
    CompanySql("insert into compra3(numero,nome_terminal) values(2,'CAIXA-1')");
    CompanySql("insert into compra3(numero,nome_terminal) values(2,'CAIXA-2')");
    CompanySql("insert into compra3(numero,nome_terminal) values(1,'CAIXA-1')");
    FScripted.Answer(true);
    EXPECT_EQ(Reverse(2), Estorno::Excluida);
    EXPECT_EQ(FScripted.Messages.back().Line1, PerguntaExclusao);
    // The question before a deletion beeps; the one before reversing an imported purchase does
    // not.
    EXPECT_TRUE(FScripted.Messages.back().Beeped);
    EXPECT_EQ(Count("compra where numero=2"), 0);
    EXPECT_EQ(Count("compra1 where numero=2"), 0);
    EXPECT_EQ(Count("compra2 where numero=2"), 1) << "its installments stay";
    EXPECT_EQ(Count("compra3 where numero=2"), 0);
    EXPECT_EQ(Count("compra3 where numero=1"), 1);
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), 8);
    EXPECT_DOUBLE_EQ(Float(Product(2), "qtde"), -1);
    EXPECT_DOUBLE_EQ(Float(Product(3), "qtde"), 1);
    EXPECT_DOUBLE_EQ(Float(Product(4), "qtde"), 2);
    EXPECT_DOUBLE_EQ(Float(Product(5), "qtde"), -0.5);
    EXPECT_EQ(Count("compra where numero=1"), 1);
}

// The first item succeeds and the second fails half way, so the rollback has to cover all the
// items and not just the failing one.
TEST_F(Reversal, AFailureAtTheSecondExpressItemChangesNothing) {
    ExpressPurchase(false);
    // Stocks kept apart by a unique index: rice 10-2 leaves 8, and the
    // basket's second component 8,5-0,5 meets it.
    CompanySql("update produtos set qtde=9 where codigo=4");
    CompanySql("update produtos set qtde=20 where codigo=2");
    CompanySql("update produtos set qtde=8.5 where codigo=5");
    // The five stocks are 10, 20, 1, 9 and 8,5 at this point, all different, so the index can be
    // created; the clash arises only during the reversal.
    CompanySql("create unique index estoque on produtos (qtde)");
    const std::string before = Snapshot();
    FScripted.Answer(true);
    EXPECT_THROW(Reverse(2), engine::EDUVUZOEngineError);
    EXPECT_FALSE(FDm->dbdados.InTransaction());
    EXPECT_EQ(Snapshot(), before);
}

// Calls estornaitem directly, without a purchase 2 in the tables. Two baskets take 2 × 2 from
// product 4, leaving 0, and 2 × 0,5 from product 5, leaving -1; a plain product loses the quantity
// itself, 10 - 2,5 = 7,5.
TEST_F(Reversal, OneExpressItemsStockIsTakenBackAtOnce) {
    estornaitem(*FDm, "2", "3", 2);
    EXPECT_DOUBLE_EQ(Float(Product(4), "qtde"), 0);
    EXPECT_DOUBLE_EQ(Float(Product(5), "qtde"), -1);
    EXPECT_DOUBLE_EQ(Float(Product(3), "qtde"), 1);
    estornaitem(*FDm, "2", "1", 2.5);
    EXPECT_DOUBLE_EQ(Float(Product(1), "qtde"), 7.5);
    EXPECT_FALSE(FDm->dbdados.InTransaction());
}

} // namespace
} // namespace app
