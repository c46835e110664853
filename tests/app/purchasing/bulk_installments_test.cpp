// Bulk billing of marked express purchases: the split by a plan as a table,
// installments by hand, the supplier field, and finishing: the payables it
// writes, the purchases it bills (only those marked here and inside the
// list's filter), the question and login on under-coverage, its refusals,
// and two processes finishing at once drawing distinct numbers.
#include "app/purchasing/bulk_installments.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/installment_form.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_commands.h"
#include "platform/rtl/date_format.h"
#include "posting_fixture.h"
#include "suite_fakes.h"

namespace app {
namespace {

using testing::PostingDesk;

// Three express purchases of supplier 7, billed by nobody yet: 2 and 3 and 4
// are marked here ("desk"), 2 also by another workstation; the list shows
// 2 and 3 only. Employee 1 holds the code for under-coverage, 3 does not.
const char *const ExpressRows[] = {
    "insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF) "
    "values (2,'2026-12-03','2026-12-03','123',7,'B',1,false,60)",
    "insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF) "
    "values (3,'2026-12-04','2026-12-04','124',7,'B',1,false,40)",
    "insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF) "
    "values (4,'2026-12-05','2026-12-05','125',7,'B',1,false,10)",
    "insert into compra3 (numero,nome_terminal) values (2,'desk')",
    "insert into compra3 (numero,nome_terminal) values (3,'desk')",
    "insert into compra3 (numero,nome_terminal) values (4,'desk')",
    "insert into compra3 (numero,nome_terminal) values (2,'OUTRA')",
    "insert into acessos (codigo,acesso) values (1,250)",
    "insert into desdobra (descricao,parcelas,periodo,partida) values ('3X30',3,30,0)",
    "insert into desdobra (descricao,parcelas,periodo,partida) values ('NENHUMA',0,30,0)",
    "insert into desdobra (descricao,parcelas,periodo,partida) values ('A VISTA',null,null,10)",
    "insert into desdobra (descricao,parcelas,periodo,partida) values ('2X',2,30,30)",
};

// The pickers answer what the test queued: a plan or a partner code.
class PickerDialogs : public testing::ScriptedDialogs {
public:
    // Returns nothing, so the choice is handed over as the current record of tblpgto. With no
    // choice to take, it reports that none was made.
    void buscapgto(Tdm &dm) override {
        const Choice<int> plano = Next<int>("buscapgto");
        if (!plano)
            return NoPgtoChosen(dm);
        dm.tblpgto.Close();
        // A filter left on the table could hide the plan from Locate, so it is cleared and the
        // table reopened first.
        dm.tblpgto.SetFilter("");
        dm.tblpgto.SetFilteredValue(false);
        dm.tblpgto.Open();
        ASSERT_TRUE(dm.tblpgto.Locate("codigo", db::Variant(*plano)));
    }
    void buscacli(Tdm &dm, const std::string &, int selecionado) override {
        // Recorded before the queue is consulted, so that openings the user backs out of are
        // counted as well.
        Selecionados.push_back(selecionado);
        const Choice<int> codigo = Next<int>("buscacli");
        if (!codigo)
            return NoClienteChosen(dm);
        dm.tblcli.Close();
        dm.tblcli.SetFilter("");
        dm.tblcli.SetFilteredValue(false);
        dm.tblcli.Open();
        ASSERT_TRUE(dm.tblcli.Locate("codigo", db::Variant(*codigo)));
    }
    std::vector<int> Selecionados;
};

// Fixture for the bulk billing form: it seeds the purchases, marks and plans, and builds the data
// module, the access control and the filtered purchase list that the form works on. Tests call
// Open for a new form, add installments through PorMao or a plan, and read the result back with
// Lista, Notices and database queries.
class BulkDesk : public PostingDesk {
protected:
    void SetUp() override {
        PostingDesk::SetUp();
        for (const char *row : ExpressRows)
            CompanySql(row);
        FDmdfx = std::make_unique<Tdmdfx>(*FDm, FDialogs);
        FDmdfx->DataModuleCreate();
        FAcesso = std::make_unique<TAccessControl>(FDm->qru, FScripted);
        FAcesso->quementrou = Manager;
        // Leaves purchase 4 marked but outside the list, which lets the finishing test prove that
        // a mark alone does not get a purchase billed.
        ShowInList("status='B' and tipo=1 and numero<=3");
    }
    void TearDown() override {
        // The form was built on references to the access control and the data module, so it goes
        // first and the base fixture last.
        FForm.reset();
        FAcesso.reset();
        FDmdfx.reset();
        PostingDesk::TearDown();
    }

public:
    // The purchases as the posted-purchase list filtered them.
    void ShowInList(const std::string &Filtro) {
        FDm->tblcompra.Close();
        FDm->tblcompra.SetFilter(Filtro);
        FDm->tblcompra.SetFilteredValue(true);
        FDm->tblcompra.Open();
    }
    // Replaces any earlier form, so a reference from a previous call must not be used afterwards.
    // Tests that loop rely on each opening starting with an empty installment list. The default
    // total of 100,00 equals purchases 2 and 3 together, 60 + 40.
    BulkInstallments &Open(const TParcelamentoInicial &Inicial = {"PARCELAMENTO DE COMPRA EXPRESSA \r\nDOC. Nr.123",
                                                                  "100,00", "123", "04/12/2026", "7", "FORNECEDOR"}) {
        FForm.emplace(*FDm, *FDmdfx, FScripted, FDialogs, *FAcesso, Inicial);
        FForm->Ativar();
        return *FForm;
    }
    // The list as "dup venc valor" lines.
    std::string Lista() {
        // Walks the shared table to its end and leaves the cursor there, so a test that wants to
        // change or delete a particular row must position the table again.
        std::string rows;
        db::TDataSet &dup = FDmdfx->tbldup;
        for (dup.First(); !dup.Eof(); dup.Next())
            rows += dup.FieldByName("dup")->AsString() + " " + textodata(dup.FieldByName("venc")->AsDateTime()) + " " +
                    std::string(rtl::TrimControls(dup.FieldByName("valor")->DisplayText())) + "\n";
        return rows;
    }
    // Adds an installment by hand.
    void PorMao(const std::string &Dup, const std::string &Venc, const std::string &Valor) {
        // Novo comes first because it fills the edits with proposals, which the typed values then
        // replace. The assertion below ends only this helper when it fails, not the calling test.
        FForm->Novo();
        FForm->Type(BulkField::dup, Dup);
        FForm->Type(BulkField::venc, Venc);
        FForm->Type(BulkField::vlparcela, Valor);
        ASSERT_TRUE(FForm->Salvar());
    }
    // Holds the first line of whatever was shown, questions included, in the order shown.
    std::vector<std::string> Notices() const {
        std::vector<std::string> lines;
        for (const auto &message : FScripted.Messages)
            lines.push_back(message.Line1);
        return lines;
    }

    testing::FakeOnline FMachine; // named "desk"
    PickerDialogs FDialogs;
    std::unique_ptr<Tdmdfx> FDmdfx;
    std::unique_ptr<TAccessControl> FAcesso;
    // Optional so that Open can destroy one form and construct the next in place.
    std::optional<BulkInstallments> FForm;
};

TEST_F(BulkDesk, APlanSplitsTheTotalWithTheRestInTheFirst) {
    // Each share is the total divided and rounded to cents, and the first takes what is left:
    // 100,00 / 3 gives 33,33 twice and 33,34 first. For 0,02 the share rounds to 0,01, so the
    // first gets 0,00. Due dates start at the heading's date plus partida and advance by periodo:
    // 04/12, then 30 days to 03/01. Plan 3 has null parcelas and periodo, and yields one
    // installment 10 days on.
    const struct {
        const char *Valor;
        int Plano;
        const char *Lista;
    } cases[] = {
        {"100,00", 1, "123-01 04/12/2026 33,34\n123-02 03/01/2027 33,33\n123-03 02/02/2027 33,33\n"},
        {"100,02", 1, "123-01 04/12/2026 33,34\n123-02 03/01/2027 33,34\n123-03 02/02/2027 33,34\n"},
        {"100,00", 3, "123-01 14/12/2026 100,00\n"},
        // The rest may bring the first below the others.
        {"0,02", 1, "123-01 04/12/2026 0,00\n123-02 03/01/2027 0,01\n123-03 02/02/2027 0,01\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Valor);
        BulkInstallments &form = Open();
        form.Type(BulkField::valor, c.Valor);
        form.SaiCabecalho();
        FDialogs.Queue("buscapgto", c.Plano);
        EXPECT_EQ(form.Parcelar(), SplitOutcome::Parcelado);
        EXPECT_EQ(Lista(), c.Lista);
        EXPECT_EQ(form.Texts().edtpgto_feito, formata2(valornumerico(c.Valor)));
        // Nothing may be left over after a split, even where rounding emptied the first
        // installment.
        EXPECT_EQ(form.Texts().edtsaldo, formata2(0));
        // The same cc value turns up in the payables that finishing writes.
        EXPECT_EQ(FDmdfx->tbldup.FieldByName("cc")->AsInteger(), 5);
    }
}

// A plan of no installment, an unknown plan and no plan chosen keep what
// the list held.
TEST_F(BulkDesk, APlanThatSplitsNothingKeepsTheList) {
    BulkInstallments &form = Open();
    PorMao("A", "10/12/2026", "40,00");
    // Plan 2 has zero installments; the empty optional queues nothing, so the picker answers that
    // no plan was chosen.
    for (const std::optional<int> plano : {std::optional<int>(2), std::optional<int>()}) {
        if (plano)
            FDialogs.Queue("buscapgto", *plano);
        EXPECT_EQ(form.Parcelar(), SplitOutcome::SemPlano);
        EXPECT_EQ(Lista(), "A 10/12/2026 40,00\n");
    }
    // Called directly because the scripted picker asserts that the plan it is given exists, so
    // code 99 could not pass through it.
    EXPECT_FALSE(form.gerarparcelas(99, "X", 0, 100));
    EXPECT_EQ(Lista(), "A 10/12/2026 40,00\n");
    // 100,00 less the 40,00 entered by hand.
    EXPECT_EQ(form.Texts().edtsaldo, formata2(60));
}

TEST_F(BulkDesk, SplittingNeedsAValueADocumentAndADate) {
    // Each row spoils one heading field and leaves the others valid. A lone space counts as no
    // document, and 31 February as no date.
    const struct {
        BulkField Field;
        const char *Text;
    } cases[] = {{BulkField::valor, "0,00"}, {BulkField::documento, " "}, {BulkField::data, "31/02/2026"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        FScripted.Messages.clear();
        BulkInstallments &form = Open();
        form.Type(c.Field, c.Text);
        EXPECT_EQ(form.Parcelar(), SplitOutcome::FaltaDados);
        ASSERT_EQ(FScripted.Messages.size(), 1u);
        EXPECT_EQ(FScripted.Messages[0].Line1, FaltaDadosParcelamento);
        EXPECT_TRUE(FScripted.Messages[0].Beeped);
        // The check comes before the plan picker, so the user is not asked to choose a plan for a
        // split that cannot be made.
        EXPECT_TRUE(FDialogs.Opened.empty());
        EXPECT_EQ(Lista(), "");
    }
}

TEST_F(BulkDesk, InstallmentsByHand) {
    BulkInstallments &form = Open();
    // A new one proposes the next label, today and the balance.
    const BulkTexts &novo = form.Novo();
    // The label is the document number plus a two-digit position.
    EXPECT_EQ(novo.edtdup, "123-01");
    // Today on the fixture's clock, not the heading's date of 04/12/2026.
    EXPECT_EQ(novo.edtvenc, "14/12/2026");
    EXPECT_EQ(novo.edtvlparcela, formata2(100));
    form.Type(BulkField::vlparcela, "30");
    // Not a date: the row is still saved, with 14/12/2026, which here is both today and the
    // proposed date.
    form.Type(BulkField::venc, "99/99/9999");
    ASSERT_TRUE(form.Salvar());
    EXPECT_EQ(Lista(), "123-01 14/12/2026 30,00\n");
    EXPECT_EQ(form.Texts().edtpgto_feito, formata2(30));
    EXPECT_EQ(form.Texts().edtsaldo, formata2(70));
    EXPECT_EQ(form.Novo().edtdup, "123-02");
    // The proposal follows the balance: 100,00 less the 30,00 just saved.
    EXPECT_EQ(form.Texts().edtvlparcela, formata2(70));
    ASSERT_TRUE(form.Salvar());

    // Changing the current one.
    FDmdfx->tbldup.First();
    // Alterar loads the record the table stands on, hence the First before it. The next Salvar
    // then rewrites that row instead of adding one.
    ASSERT_TRUE(form.Alterar());
    EXPECT_EQ(form.Texts().edtdup, "123-01");
    EXPECT_EQ(rtl::TrimControls(form.Texts().edtvlparcela), "30,00");
    // Quotes are dropped and letters raised, so this is stored as X1.
    form.Type(BulkField::dup, "x\"1'");
    form.Type(BulkField::vlparcela, "35,5");
    ASSERT_TRUE(form.Salvar());
    EXPECT_EQ(Lista(), "X1 14/12/2026 35,50\n123-02 14/12/2026 70,00\n");
    // 100,00 - 35,50 - 70,00: installments may exceed the total, and the balance then goes
    // negative.
    EXPECT_EQ(form.Texts().edtsaldo, formata2(-5.5));

    // Saving needs an amount and a title.
    for (const auto &[dup, valor] : {std::pair{"X", "0"}, std::pair{"", "10"}}) {
        // Each pair spoils one field, first the amount and then the title. The refused rows must
        // not reach the list, as the listing after the deletion confirms.
        form.Novo();
        form.Type(BulkField::dup, dup);
        form.Type(BulkField::vlparcela, valor);
        EXPECT_FALSE(form.Salvar());
        EXPECT_EQ(Notices().back(), FaltaDadosTitulo);
    }

    // Deleting asks first.
    FDmdfx->tbldup.First();
    // No answer is queued, which counts as a no, so the row stays.
    EXPECT_FALSE(form.Apagar());
    FScripted.Answer(true);
    EXPECT_TRUE(form.Apagar());
    EXPECT_EQ(Lista(), "123-02 14/12/2026 70,00\n");
    // Only the 70,00 installment still counts against 100,00.
    EXPECT_EQ(form.Texts().edtsaldo, formata2(30));
    FScripted.Answer(true);
    EXPECT_TRUE(form.Apagar());

    // Nothing left to change or delete.
    EXPECT_FALSE(form.Alterar());
    EXPECT_FALSE(form.Apagar());
    const std::vector<std::string> notices = Notices();
    // Only the last two notices are compared, since the earlier refusals and delete questions are
    // in the same record.
    EXPECT_EQ(std::vector<std::string>(notices.end() - 2, notices.end()),
              (std::vector<std::string>{SemParcelaParaAlterar, SemParcelaParaExcluir}));
}

TEST_F(BulkDesk, TheSupplierField) {
    BulkInstallments &form = Open();
    form.Type(BulkField::codigocli, "7");
    EXPECT_TRUE(form.Fornecedor());
    // The name comes from the partner register and replaces the one the form was opened with.
    EXPECT_EQ(form.Texts().edtnome, "D'AVILA COMERCIO DE PRODUTOS ALIMENTICIO");

    // An unknown code, and one with an apostrophe, are not found.
    for (const char *codigo : {"99", "7'"}) {
        // The code with an apostrophe must not be read as 7, which does exist. Either failure also
        // empties the field, so the next Fornecedor call meets an empty code.
        form.Type(BulkField::codigocli, codigo);
        EXPECT_FALSE(form.Fornecedor());
        EXPECT_EQ(form.Texts().edtcodigocli, "");
        EXPECT_EQ(Notices().back(), CadastroNaoEncontrado);
    }
    // An empty one opens the picker; going back finds nothing.
    EXPECT_FALSE(form.Fornecedor());
    // The field is still empty after backing out, so this call opens the picker again, now with an
    // answer waiting.
    FDialogs.Queue("buscacli", 7);
    EXPECT_TRUE(form.Fornecedor());
    EXPECT_EQ(form.Texts().edtcodigocli, "7");

    // "..." opens the picker on the typed code.
    form.Type(BulkField::codigocli, "0'7");
    form.BuscaFornecedor();
    // Backing out of the picker leaves the typed text alone, even text that is no valid code.
    EXPECT_EQ(form.Texts().edtcodigocli, "0'7");
    form.Type(BulkField::codigocli, "7");
    FDialogs.Queue("buscacli", 7);
    form.BuscaFornecedor();
    // One entry per opening: the empty field twice, then "0'7", which passes 0 rather than a
    // partial number, and finally 7.
    EXPECT_EQ(FDialogs.Selecionados, (std::vector<int>{0, 0, 0, 7}));
}

// The express road's billing: two installments bill the marked purchases
// inside the list's filter into payables numbered after the movement.
TEST_F(BulkDesk, FinishingWritesThePayablesAndBillsTheMarkedPurchases) {
    // The heading text carries line breaks, slashes, commas, quotes, a backslash and two accented
    // code page 1252 letters, to show what becomes of them in the payable's obs.
    BulkInstallments &form =
        Open({"PARCELAMENTO DE COMPRA EXPRESSA \r\nDOC. Nr.123 DE 03/12/2026 R$ 60,00\r\n\"A\\B\", a\xE7\xE3o",
              "100,00", "123", "04/12/2026", "7", "D'AVILA"});
    PorMao("123-01", "04/01/2027", "60,00");
    PorMao("123-02", "04/02/2027", "40,00");
    EXPECT_EQ(form.Finalizar(), FinishOutcome::Finalizado);
    // 60,00 + 40,00 covers the total exactly, so neither the question nor the login may appear.
    EXPECT_TRUE(FScripted.Messages.empty());
    EXPECT_TRUE(FScripted.LoginPrompts.empty());

    // The counter starts at 10: the movement takes 11 and the two payables 12 and 13.
    EXPECT_EQ(Value("select movimento from sistema", "movimento"), "13");
    FDm->qru.Close();
    FDm->qru.SetSQL("select nro,codigo,nome,data,descricao,documento,numero,vencimento,valor,juro,multa,obs,movimento,"
                    "movimentocaixa,baixado,tipo,cc,id,filial from cp order by nro");
    FDm->qru.Open();
    std::vector<std::string> rows;
    for (FDm->qru.First(); !FDm->qru.Eof(); FDm->qru.Next()) {
        std::string row;
        for (int i = 0; i < FDm->qru.FieldCount(); ++i) {
            const db::TField *field = FDm->qru.Fields(i);
            // Nulls are spelled out so that they differ from empty text, and dates get a fixed
            // format so the comparison does not depend on the locale.
            row += (field->IsNull()                   ? std::string("null")
                    : field->DataType() == db::ftDate ? rtl::FormatDateTime("yyyy-mm-dd", field->AsDateTime())
                                                      : field->AsString()) +
                   "|";
        }
        rows.push_back(row);
    }
    FDm->qru.Close();
    // Each control character, slash, comma, quote and backslash becomes one space, so a space
    // followed by CR and LF gives three. The accented letters lose their accents, while dots and
    // the currency sign stay.
    const std::string obs = "PARCELAMENTO DE COMPRA EXPRESSA   DOC. Nr.123 DE 03 12 2026 R$ 60 00   A B   acao";
    // Both rows share movement 11. The name is the form's own text, not the longer one in the
    // register, and data is the heading's date while vencimento is the one typed per installment.
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "12|7|D'AVILA|2026-12-04|PARCELA DE COMPRA EXPRESSA EM MASSA|123-01|5901000000210|2027-01-04|60|"
                  "0|0|" +
                      obs + "|11|null|False|0|5|0|1|",
                  "13|7|D'AVILA|2026-12-04|PARCELA DE COMPRA EXPRESSA EM MASSA|123-02|5901000000227|2027-02-04|40|"
                  "0|0|" +
                      obs + "|11|null|False|0|5|0|1|",
              }));

    // Billed and unmarked: the two in the list; 4 stays marked and unbilled,
    // and the other workstation's mark stays.
    EXPECT_EQ(Value("select count(*) as n from compra where lctofinanceiro=true and tipo=1", "n"), "2");
    EXPECT_EQ(Value("select lctofinanceiro from compra where numero=4", "lctofinanceiro"), "False");
    EXPECT_EQ(Value("select count(*) as n from compra3 where nome_terminal='desk'", "n"), "1");
    EXPECT_EQ(Value("select numero from compra3 where nome_terminal='desk'", "numero"), "4");
    EXPECT_EQ(Value("select count(*) as n from compra3 where nome_terminal='OUTRA'", "n"), "1");
}

// Under-coverage asks, and then always a login for 250, even for a user
// who holds it; full coverage asks nothing.
TEST_F(BulkDesk, UnderCoverageAsksAndNeedsTheLogin) {
    const struct {
        const char *Name;
        bool Yes;
        std::optional<testing::LoginAction> Login;
        FinishOutcome Outcome;
        std::vector<int> Prompts;
    } cases[] = {
        {"declined", false, std::nullopt, FinishOutcome::Desistiu, {}},
        {"login cancelled", true, testing::LoginAction{true, "", ""}, FinishOutcome::Desistiu, {250}},
        {"user without 250", true, testing::LoginAction{false, "ESTAG", "E3"}, FinishOutcome::Desistiu, {250}},
        {"user with 250", true, testing::LoginAction{false, "GERENTE", "G1"}, FinishOutcome::Finalizado, {250}},
    };
    // The row that finishes must stay last: it bills the purchases and moves the counter, which
    // the rows before it expect to find at 10.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FScripted.Messages.clear();
        FScripted.LoginPrompts.clear();
        BulkInstallments &form = Open();
        // One cent short of 100,00, the smallest gap that can count as under-coverage.
        PorMao("123-01", "04/01/2027", "99,99");
        FScripted.Answer(c.Yes);
        if (c.Login)
            FScripted.Login(*c.Login);
        EXPECT_EQ(form.Finalizar(), c.Outcome);
        // Guards the indexing below. Only the first message is checked, because the question has
        // to come before anything else is shown.
        ASSERT_FALSE(FScripted.Messages.empty());
        EXPECT_EQ(FScripted.Messages[0].Line1, ParceladoMenorQueTotal);
        EXPECT_EQ(FScripted.Messages[0].Tipo, Question);
        EXPECT_TRUE(FScripted.Messages[0].Beeped);
        EXPECT_EQ(FScripted.LoginPrompts, c.Prompts);
        // Finishing draws 11 for the movement and 12 for its one payable. Backing out at the
        // question or at the login must draw no number and write nothing.
        const bool written = c.Outcome == FinishOutcome::Finalizado;
        EXPECT_EQ(Count("cp"), written ? 1 : 0);
        EXPECT_EQ(Value("select movimento from sistema", "movimento"), written ? "12" : "10");
    }
}

TEST_F(BulkDesk, FinishingNeedsInstallmentsAndASupplier) {
    // One row lacks the installment, and the others have one but a supplier code that is empty,
    // malformed or zero.
    const struct {
        const char *Codigo;
        bool Parcela;
    } cases[] = {{"7", false}, {"", true}, {"7'", true}, {"0", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Codigo);
        FScripted.Messages.clear();
        BulkInstallments &form = Open();
        if (c.Parcela)
            PorMao("123-01", "04/01/2027", "100,00");
        // Typed after the installment is saved, so the supplier is the only thing wrong when
        // finishing starts.
        form.Type(BulkField::codigocli, c.Codigo);
        EXPECT_EQ(form.Finalizar(), FinishOutcome::FaltaDados);
        ASSERT_EQ(FScripted.Messages.size(), 1u);
        EXPECT_EQ(FScripted.Messages[0].Line1, DadosMinimosParcelamento);
        EXPECT_TRUE(FScripted.Messages[0].Beeped);
        // The refusal comes before any number is drawn, so the sequence gets no gap.
        EXPECT_EQ(Value("select movimento from sistema", "movimento"), "10");
        EXPECT_EQ(Count("cp"), 0);
    }
}

// Two workstations may mark one purchase: once one has billed it, the other
// writes nothing.
TEST_F(BulkDesk, APurchaseBilledMeanwhileIsNotBilledAgain) {
    BulkInstallments &form = Open();
    PorMao("123-01", "04/01/2027", "100,00");
    // Done behind the open form's back, as another workstation would, after the list was read and
    // the installment entered.
    CompanySql("update compra set lctofinanceiro=true where numero=3");
    EXPECT_EQ(form.Finalizar(), FinishOutcome::Recusado);
    EXPECT_EQ(Notices(), (std::vector<std::string>{OperacaoImpossivel}));
    EXPECT_EQ(Count("cp"), 0);
    // Billing is all or nothing: purchase 2 was still free, yet it stays unbilled because purchase
    // 3 was not.
    EXPECT_EQ(Value("select lctofinanceiro from compra where numero=2", "lctofinanceiro"), "False");
    // All four marks survive, the three of this desk and the one of the other workstation.
    EXPECT_EQ(Count("compra3"), 4);
}

TEST_F(BulkDesk, TwoProcessesFinishingAtOnceNeverShareANumber) {
    // Ready carries one byte from the child to say it is prepared, and Go carries one byte from
    // the parent to let it finish.
    struct Child {
        pid_t Pid;
        int Ready[2], Go[2];
    };
    Child children[2];
    for (Child &child : children) {
        ASSERT_EQ(pipe(child.Ready), 0);
        ASSERT_EQ(pipe(child.Go), 0);
        child.Pid = fork();
        if (child.Pid == 0) {
            // Exit code 3 remains if an exception ends the child early; 10 means it finished and
            // 11 that it was turned away.
            int code = 3;
            try {
                // The fork keeps addresses, so the pointer difference gives 0 or 1 in the child as
                // well.
                const int index = static_cast<int>(&child - children);
                // Dropped before the switch and built again after it, so the child does not carry
                // on with the module made before the fork.
                FDmdfx.reset();
                BecomeOtherProcess();
                // Both scripts lie in one "temp" here: named a moment apart.
                FClock.Advance(index);
                FDmdfx = std::make_unique<Tdmdfx>(*FDm, FDialogs);
                FDmdfx->DataModuleCreate();
                // Each child lists a different purchase, 2 or 3. Were both to show the same one,
                // the second would be refused as already billed, and the numbering would not be
                // tested.
                ShowInList("numero=" + std::to_string(2 + index));
                BulkInstallments &form = Open();
                PorMao("123-01", "04/01/2027", "50,00");
                PorMao("123-02", "04/02/2027", "50,00");
                // The child reports and then blocks on Go, so all the preparation is over before
                // either process starts finishing and the two calls can overlap.
                char c = 'r';
                (void)!write(child.Ready[1], &c, 1);
                (void)!read(child.Go[0], &c, 1);
                // The exit code is how the outcome reaches the parent: an expectation that fails
                // inside the child is not counted in the parent's results.
                code = form.Finalizar() == FinishOutcome::Finalizado ? 10 : 11;
            } catch (const std::exception &Error) {
                std::fprintf(stderr, "child: %s\n", Error.what());
            } catch (...) {
            }
            // Leaves without unwinding into the test runner, whose remaining tests and teardown
            // belong to the parent.
            _exit(code);
        }
    }
    // Both children must have reported before either is released, hence two separate loops.
    for (Child &child : children) {
        char c = 0;
        ASSERT_EQ(read(child.Ready[0], &c, 1), 1);
    }
    for (Child &child : children) {
        const char c = 'g';
        ASSERT_EQ(write(child.Go[1], &c, 1), 1);
    }
    for (Child &child : children) {
        int status = 0;
        waitpid(child.Pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << status;
        for (int fd : {child.Ready[0], child.Ready[1], child.Go[0], child.Go[1]})
            close(fd);
    }
    // Each movement and each payable number once, all among the six drawn.
    FDm->qru.Close();
    FDm->qru.SetSQL("select nro,movimento from cp");
    FDm->qru.Open();
    // Sets drop duplicates, so finding 2 movements and 4 payable numbers proves that none was
    // shared.
    std::set<long long> movements, numbers;
    for (FDm->qru.First(); !FDm->qru.Eof(); FDm->qru.Next()) {
        movements.insert(static_cast<long long>(FDm->qru.FieldByName("movimento")->AsFloat()));
        numbers.insert(FDm->qru.FieldByName("nro")->AsLargeInt());
    }
    FDm->qru.Close();
    ASSERT_EQ(movements.size(), 2u);
    ASSERT_EQ(numbers.size(), 4u);
    // Each process must get an unbroken block, the movement followed by its two payables, such as
    // 11 with 12 and 13, and 14 with 15 and 16. A movement number must not also serve as a
    // payable's.
    for (long long m : movements)
        EXPECT_TRUE(numbers.count(m + 1) && numbers.count(m + 2) && !numbers.count(m)) << m;
    // Two blocks of three drawn from 10, with none lost or skipped.
    EXPECT_EQ(Value("select movimento from sistema", "movimento"), "16");
    // Purchases 2 and 3, one billed by each child.
    EXPECT_EQ(Value("select count(*) as n from compra where lctofinanceiro=true and tipo=1", "n"), "2");
}

} // namespace
} // namespace app
