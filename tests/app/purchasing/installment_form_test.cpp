// The installments of a pending purchase: the split of a total by a payment
// plan (whole cents adding up to the total), the edit page over the company
// database (ids drawn from the payable counter, the account list, the texts
// rewritten on leaving), deleting, the refusals that write nothing, and the
// copy of the stored invoice XML.
#include "app/purchasing/installment_form.h"

#include <filesystem>
#include <fstream>

#include "app/purchasing/formats.h"
#include "app/purchasing/installment_split.h"
#include "app/purchasing/invoice_xml_copy.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/text_routines.h"
#include "data_module_fixture.h"
#include "file_bytes.h"
#include "platform/db/fields.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "scripted_ui.h"

namespace app::testing {
namespace {

// The casts let the tables below write dates as plain int literals, while EncodeDate takes words.
rtl::TDateTime Day(int Year, int Month, int DayOfMonth) {
    return rtl::EncodeDate(static_cast<rtl::Word>(Year), static_cast<rtl::Word>(Month),
                           static_cast<rtl::Word>(DayOfMonth));
}

// One row of the split table. Expected lists the installments in order, and an empty list means
// the plan yields none.
struct SplitCase {
    const char *Name;
    double Total;
    PaymentPlan Plan;
    std::vector<std::pair<rtl::TDateTime, long long>> Expected; // due date and cents
};

TEST(InstallmentSplit, AmountsAddUpToTheTotalAndTheFirstTakesTheRest) {
    const rtl::TDateTime issued = Day(2021, 1, 10) + 0.75; // the time of day is no part of a due date
    // A plan reads as count, days between installments, days to the first one. For 100 in three,
    // 10000 / 3 rounds to 3333 cents, three of them make 9999, and the first takes the missing
    // cent as 3334. For 200, 6666.67 rounds up to 6667, three make 20001, and the first gives one
    // back as 6666. With {3, 30, 0} the dates are 10 January, 9 February (30 days on) and 11 March
    // (60 days on). A total of 99.999 counts as 10000 cents.
    const SplitCase cases[] = {
        {"3x30 from the issue",
         100,
         {3, 30, 0},
         {{Day(2021, 1, 10), 3334}, {Day(2021, 2, 9), 3333}, {Day(2021, 3, 11), 3333}}},
        {"first lower when the rest rounds up",
         200,
         {3, 30, 0},
         {{Day(2021, 1, 10), 6666}, {Day(2021, 2, 9), 6667}, {Day(2021, 3, 11), 6667}}},
        {"all on one date",
         100,
         {3, 0, 30},
         {{Day(2021, 2, 9), 3334}, {Day(2021, 2, 9), 3333}, {Day(2021, 2, 9), 3333}}},
        {"one installment", 99.999, {1, 0, 10}, {{Day(2021, 1, 20), 10000}}},
        {"nothing to split", 0, {2, 30, 0}, {{Day(2021, 1, 10), 0}, {Day(2021, 2, 9), 0}}},
        {"fewer than one installment", 100, {0, 30, 0}, {}},
        {"a negative count", 100, {-2, 30, 0}, {}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<SplitInstallment> split = DivideTotal(c.Total, c.Plan, issued);
        // The sizes must agree before the loop below, which reads c.Expected by the index of
        // split.
        ASSERT_EQ(split.size(), c.Expected.size());
        for (std::size_t i = 0; i < split.size(); ++i) {
            EXPECT_EQ(split[i].numero, static_cast<int>(i) + 1);
            EXPECT_EQ(split[i].venc, c.Expected[i].first);
            EXPECT_EQ(split[i].centavos, c.Expected[i].second);
        }
    }
}

// The dialogs a test scripts: the plan picker chooses the queued plan, the
// save dialog the queued path; with nothing queued they go back.
class InstallmentDialogs : public Dialogs {
public:
    // The choice shows only in where the cursor of tblpgto ends up: Locate puts it on the queued
    // plan. Plan is tested first, so an empty optional is not dereferenced, and a code that no
    // plan has ends in the base class just as an empty queue does.
    void buscapgto(Tdm &dm) override {
        dm.tblpgto.Open();
        if (!Plan || !dm.tblpgto.Locate("codigo", db::Variant(*Plan)))
            Dialogs::buscapgto(dm);
    }
    Choice<std::string> Selecionar_arquivo_salvar(const TFileDialogSettings &Settings) override {
        // Noted before the answer, so that SaveTitle tells whether the dialog was opened even when
        // nothing is chosen.
        SaveTitle = Settings.Title;
        return SavePath.empty() ? Choice<std::string>() : Choice<std::string>(SavePath);
    }
    // A plan's codigo. It is not used up by a call: it answers each later one until the test
    // changes it.
    std::optional<int> Plan;
    std::string SavePath, SaveTitle;
};

// A workstation with one seeded company, a fixed clock and scripted dialogs. Tests drive FForm,
// then compare what Rows and PayableCounter read back from the database, so they check what was
// stored and not only what the form shows.
class Installments : public Workstation {
protected:
    // The rows go in before the purchase tables are opened, and the form comes last because it is
    // built on *FDm with those tables ready.
    void SetUp() override {
        Workstation::SetUp();
        std::filesystem::create_directory("temp");
        rtl::SetCurrentClock(&FClock);
        OpenLocalCompany();
        // The tests rely on the codes that follow from the order of these inserts: accounts 1 to
        // 3; plans 1 (3X30), 2 (null count), 3 (zero) and 4 (negative); purchase 1 pending with a
        // total of 100, purchase 2 posted with one installment. An insert placed between them
        // would shift the numbers used below.
        CompanySql("update sistema set filial=1, contacaixa=2;"
                   "insert into contas (descricao) values ('CAIXA DA LOJA');"
                   "insert into contas (descricao) values ('BANCO EXEMPLO');"
                   "insert into contas (descricao) values ('COFRE');"
                   "insert into desdobra (descricao,parcelas,periodo,partida) values ('3X30',3,30,0);"
                   "insert into desdobra (descricao,periodo,partida) values ('SEM PARCELAS',0,10);"
                   "insert into desdobra (descricao,parcelas,periodo,partida) values ('ZERO',0,30,0);"
                   "insert into desdobra (descricao,parcelas,periodo,partida) values ('NEGATIVO',-2,30,0);"
                   "insert into compra (emissao,documento,status,ICMS_VlNF,Arquivo_XML) values "
                   "('2021-01-10','4521','O',100,'nota.xml');"
                   "insert into compra (emissao,documento,status,ICMS_VlNF) values ('2021-01-10','77','B',50);"
                   "insert into compra2 (numero,dup,venc,valor,pgto,id) values (2,'77/1','2021-02-10',50,false,'X');");
        OpenPurchaseTables(*FDm);
        FForm.emplace(*FDm, FScripted, FDialogs);
    }
    // FClock is a member of the fixture, so the global clock pointer has to let go of it before
    // the fixture is destroyed.
    void TearDown() override {
        rtl::SetCurrentClock(nullptr);
        Workstation::TearDown();
    }
    // Has to return void, since ASSERT_TRUE leaves a failing function with a plain return.
    void OnPurchase(int Numero) { ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(Numero))); }
    // The installments of a purchase as "dup|venc|valor|pgto|forma|conta|id" lines, in dup order.
    std::vector<std::string> Rows(int Numero) {
        std::vector<std::string> rows;
        // Read through a query of its own, not through the form's tbldup, so the lines show the
        // stored rows whatever state that table is in.
        engine::TDUVUZOQuery &query = FDm->qru;
        query.Close();
        query.SetSQL("select * from compra2 where numero=" + std::to_string(Numero) + " order by dup");
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            // The loop variable is a std::string so that the comparisons with "dup" and "venc"
            // below compare text and not pointers.
            for (const std::string column : {"dup", "venc", "valor", "pgto", "forma", "conta", "id"}) {
                const db::TField *field = query.FieldByName(column);
                row += column == "dup" ? "" : "|";
                // Null is spelled out to keep it apart from an empty text, which AsString alone
                // might not do.
                if (field->IsNull())
                    row += "null";
                else
                    row += column == "venc" ? textodata(field->AsDateTime()) : field->AsString();
            }
            rows.push_back(row);
        }
        query.Close();
        return rows;
    }
    // The last number drawn for a payable. A null counter, from which nothing was drawn yet,
    // counts as 0.
    int PayableCounter() {
        return CompanyField("select CR_Numero_sequencial from sistema", "CR_Numero_sequencial",
                            [](db::TField *f) { return f->IsNull() ? 0 : f->AsInteger(); });
    }
    // The id expected for the Numero-th number drawn from the counter. Comparing with it shows
    // which number a row got, so a number wasted earlier in a test would show up as a different
    // id.
    static std::string Id(int Numero) { return CodeWithCheckDigit("59", 1, Numero); }
    // Amount texts are compared through this, so that only the figure counts and not what
    // surrounds it.
    static std::string Trimmed(const std::string &Text) { return std::string(rtl::TrimControls(Text)); }

    // 2026-12-14 15:00 UTC, the machine on UTC.
    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(Day(2026, 12, 14) + 15.0 / 24)};
    ScriptedUi FScripted;
    InstallmentDialogs FDialogs;
    // Optional because the form can be built only in SetUp. Declared after the dialogs it was
    // given, it is destroyed before them.
    std::optional<InstallmentForm> FForm;
};

// A hand-made installment is there before the split. Only the three new rows may remain, with ids
// 1 to 3 in the order of their due dates and with forma and conta left null.
TEST_F(Installments, SplitWritesWholeCentsWithConsecutiveIdsAndReplacesEveryInstallment) {
    OnPurchase(1);
    CompanySql("insert into compra2 (numero,dup,valor,forma,conta,id) values (1,'A MAO',10,'BOLETO',1,'1');");
    ASSERT_TRUE(FForm->desdobrar(1));
    EXPECT_EQ(Rows(1), (std::vector<std::string>{"4521/1|10/01/2021|33,34|False|null|null|" + Id(1),
                                                 "4521/2|09/02/2021|33,33|False|null|null|" + Id(2),
                                                 "4521/3|11/03/2021|33,33|False|null|null|" + Id(3)}));
    // The form's own table has to show the new rows too, without a refresh by the caller.
    EXPECT_EQ(FDm->tbldup.RecordCount(), 3);
    // A split must not leave any working file behind in temp.
    EXPECT_EQ(testing::FilesLeftIn("temp"), std::vector<std::string>{});
}

TEST_F(Installments, PlansOfFewerThanOneInstallmentChangeNothing) {
    OnPurchase(1);
    CompanySql("insert into compra2 (numero,dup,valor,id) values (1,'A MAO',100,'1');");
    // Plan 3 has a count of zero, plan 4 has -2 and 99 does not exist. All three are refused
    // without a message, and the row that was there keeps its id.
    for (int plan : {3, 4, 99}) {
        SCOPED_TRACE(plan);
        EXPECT_FALSE(FForm->desdobrar(plan));
        EXPECT_EQ(Rows(1), std::vector<std::string>{"A MAO|null|100|null|null|null|1"});
    }
    // A refused plan must not use up a number either; that is why the split below still gets the
    // first id.
    EXPECT_EQ(PayableCounter(), 0);
    EXPECT_TRUE(FScripted.Messages.empty());
    // A null count is one installment of the whole total.
    ASSERT_TRUE(FForm->desdobrar(2));
    // Plan 2 has its first installment after 10 days, so 10 January becomes 20 January.
    EXPECT_EQ(Rows(1), std::vector<std::string>{"4521/1|20/01/2021|100|False|null|null|" + Id(1)});
}

TEST_F(Installments, SplitGoesThroughThePlanPicker) {
    OnPurchase(1);
    FForm->Parcelar(); // the picker left with nothing chosen
    EXPECT_TRUE(Rows(1).empty());
    // From here on the picker answers with plan 1, and the same call that wrote nothing above now
    // writes its three installments.
    FDialogs.Plan = 1;
    FForm->Parcelar();
    EXPECT_EQ(Rows(1).size(), 3U);
}

// Follows one installment from new to changed, then a second new one, watching which steps draw a
// number from the counter.
TEST_F(Installments, NewAndChangedInstallmentsKeepTheirIds) {
    OnPurchase(1);
    FForm->MostraLista();
    const InstallmentTexts &t = FForm->Novo();
    EXPECT_TRUE(FForm->novaparcela);
    EXPECT_EQ(t.edtvenc, "14/12/2026");
    EXPECT_EQ(Trimmed(t.edtvalor), "0,00");
    // Each entry is the account code in three digits and the description. cbtipo is an index into
    // this list counted from 0, not an account code.
    EXPECT_EQ(t.contas, (std::vector<std::string>{"001 CAIXA DA LOJA", "002 BANCO EXEMPLO", "003 COFRE"}));
    EXPECT_EQ(t.cbtipo, 1); // sistema.contacaixa
    // The quotes typed here are gone from the stored text, which reads NF4521-A.
    FForm->Type(InstallmentField::dup, "NF4521-\"A\"");
    FForm->Type(InstallmentField::venc, "05/01/2027");
    FForm->Type(InstallmentField::valor, "130,5");
    FForm->Type(InstallmentField::forma, "BOLETO");
    FForm->SetPgto(true);
    // Index 2 is the third entry, 003 COFRE, so the row below stores account 3.
    FForm->SetConta(2);
    FForm->Leave();
    ASSERT_TRUE(FForm->Salvar());
    EXPECT_EQ(Rows(1), std::vector<std::string>{"NF4521-A|05/01/2027|130,5|True|BOLETO|3|" + Id(1)});

    // Changing it keeps its id and draws no number.
    FForm->ListaComFoco();
    const InstallmentTexts &c = FForm->Alterar();
    EXPECT_FALSE(FForm->novaparcela);
    EXPECT_EQ(c.edtdup, "NF4521-A");
    EXPECT_EQ(c.edtvenc, "05/01/2027");
    EXPECT_EQ(Trimmed(c.edtvalor), "130,50");
    EXPECT_TRUE(c.cbpgto);
    // Back from the stored account 3 to its index in the list.
    EXPECT_EQ(c.cbtipo, 2);
    FForm->Type(InstallmentField::valor, "131");
    FForm->Leave();
    ASSERT_TRUE(FForm->Salvar());
    EXPECT_EQ(Rows(1), std::vector<std::string>{"NF4521-A|05/01/2027|131|True|BOLETO|3|" + Id(1)});
    EXPECT_EQ(PayableCounter(), 1);

    // A new installment after one with the cash box set starts with it off.
    FForm->Alterar();
    EXPECT_TRUE(FForm->Texts().cbpgto);
    // Novo follows an Alterar that was never saved. The abandoned change leaves no trace in the
    // new texts and draws no number: the row below gets the second id.
    EXPECT_FALSE(FForm->Novo().cbpgto);
    FForm->Type(InstallmentField::dup, "SEGUNDA");
    ASSERT_TRUE(FForm->Salvar());
    // Nothing but the name was typed, so the rest are the defaults: the clock's day, an amount of
    // 0, the cash box off and account 2 from sistema. SEGUNDA sorts after NF4521-A, which makes it
    // the last row.
    EXPECT_EQ(Rows(1).back(), "SEGUNDA|14/12/2026|0|False|null|2|" + Id(2));
}

// An empty id counts as none, so saving the change draws the first number. The save also fills
// what the row had as null: pgto becomes False and conta the cash-box account 2.
TEST_F(Installments, AnInstallmentWithoutAnIdGetsOneWhenChanged) {
    OnPurchase(1);
    CompanySql("insert into compra2 (numero,dup,venc,valor,id) values (1,'IMPORTADA','2021-02-01',10,'');");
    // The row was inserted by SQL behind the open table, which has to be read again before Alterar
    // can find it.
    FDm->tbldup.Refresh();
    FForm->Alterar();
    EXPECT_EQ(FForm->Texts().cbtipo, 1); // no account: the cash-box entry
    ASSERT_TRUE(FForm->Salvar());
    EXPECT_EQ(Rows(1), std::vector<std::string>{"IMPORTADA|01/02/2021|10|False|null|2|" + Id(1)});
}

TEST_F(Installments, LeavingAFieldRewritesTheAmountAndAnImpossibleDate) {
    // What is typed and what Leave makes of it. An impossible or blank date becomes the clock's
    // day, while 29/02/2024 stays because 2024 is a leap year. Amounts get two decimals and a
    // thousands point, and 0,125 ends as 0,12, not 0,13.
    struct Case {
        const char *Venc, *Valor, *VencAfter, *ValorAfter;
    } cases[] = {
        {"31/02/2021", "1234,5", "14/12/2026", "1.234,50"},
        {"  /  /    ", "", "14/12/2026", "0,00"},
        {"28/02/2021", "0,125", "28/02/2021", "0,12"},
        {"29/02/2024", "7", "29/02/2024", "7,00"},
    };
    FForm->Novo();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Venc);
        FForm->Type(InstallmentField::venc, c.Venc);
        FForm->Type(InstallmentField::valor, c.Valor);
        const InstallmentTexts &t = FForm->Leave();
        EXPECT_EQ(t.edtvenc, c.VencAfter);
        EXPECT_EQ(Trimmed(t.edtvalor), c.ValorAfter);
    }
}

// Entries show only the last three digits of a code, so account 1002 reads 002 just like account
// 2. With contacaixa 2 both match, and the later one, index 3, is chosen.
TEST_F(Installments, TheCashBoxEntryIsTheLastMatchOrTheFirst) {
    CompanySql("insert into contas (codigo,descricao) values (1002,'OUTRO DOIS');");
    EXPECT_EQ(FForm->Novo().cbtipo, 3); // "002 OUTRO DOIS" comes last
    CompanySql("update sistema set contacaixa=null;");
    FDm->tblsistema.Refresh();
    // With no cash-box account set nothing matches, and the first entry is taken.
    EXPECT_EQ(FForm->Novo().cbtipo, 0);
}

TEST_F(Installments, DeletingAsksFirstAndAnEmptyListHasNothingToDelete) {
    OnPurchase(1);
    FForm->MostraLista();
    EXPECT_FALSE(FForm->Apagar());
    // A single message: the empty list is reported at once, with no question before it.
    ASSERT_EQ(FScripted.Messages.size(), 1U);
    EXPECT_EQ(FScripted.Messages[0].Line1, SemParcelaParaExcluir);
    EXPECT_TRUE(FScripted.Messages[0].Beeped);

    CompanySql("insert into compra2 (numero,dup,valor,id) values (1,'UNICA',100,'1');");
    FDm->tbldup.Refresh();
    EXPECT_FALSE(FForm->Apagar()); // answered no
    EXPECT_EQ(Rows(1).size(), 1U);
    // Queues a yes for the next question. Without one, as above, the question counts as answered
    // no and the row stays.
    FScripted.Answer(true);
    EXPECT_TRUE(FForm->Apagar());
    EXPECT_TRUE(Rows(1).empty());
    EXPECT_EQ(FScripted.Messages.back().Line1, ExcluirParcela);
}

TEST_F(Installments, WithoutACurrentPurchaseOrOnAPostedOneNothingIsWritten) {
    // Checks the latest message and then clears the list, so each refusal has to bring its own
    // message and cannot pass on that of the one before.
    const auto refused = [this](const char *What) {
        SCOPED_TRACE(What);
        ASSERT_FALSE(FScripted.Messages.empty());
        EXPECT_EQ(FScripted.Messages.back().Line1, OperacaoImpossivel);
        EXPECT_TRUE(FScripted.Messages.back().Beeped);
        FScripted.Messages.clear();
    };
    // A posted purchase.
    OnPurchase(2);
    FForm->Novo();
    EXPECT_FALSE(FForm->Salvar());
    refused("new on a posted purchase");
    FForm->Alterar();
    EXPECT_FALSE(FForm->Salvar());
    refused("change on a posted purchase");
    // The yes is queued so that the refusal comes from the posted purchase and not from an answer
    // of no.
    FScripted.Answer(true);
    EXPECT_FALSE(FForm->Apagar());
    refused("delete on a posted purchase");
    EXPECT_FALSE(FForm->desdobrar(1));
    refused("split of a posted purchase");
    // The seeded row is unchanged down to its id X after all four attempts.
    EXPECT_EQ(Rows(2), std::vector<std::string>{"77/1|10/02/2021|50|False|null|null|X"});

    // No purchase at all.
    CompanySql("delete from compra2; delete from compra;");
    // The rows were deleted by SQL, so the open table still has to learn that it is empty; the
    // next line makes sure it did.
    FDm->tblcompra.Refresh();
    ASSERT_TRUE(FDm->tblcompra.IsEmpty());
    FForm->Novo();
    EXPECT_FALSE(FForm->Salvar());
    refused("new without a purchase");
    EXPECT_FALSE(FForm->desdobrar(1));
    refused("split without a purchase");
    FForm->Parcelar();
    refused("plan picker without a purchase");
    EXPECT_EQ(CompanyField("select count(*) as n from compra2", "n", [](db::TField *f) { return f->AsInteger(); }), 0);
    // None of the refusals above, on either kind of purchase, used up a number.
    EXPECT_EQ(PayableCounter(), 0);
}

TEST_F(Installments, AFieldThatReadsAsNothingStopsTheSaveBeforeItStarts) {
    OnPurchase(1);
    // One bad field at a time: an impossible date with a good amount, then a good date with an
    // amount that is no number. Leave is not called, because it would replace the date with the
    // clock's day and the save would get a valid one.
    for (auto [venc, valor] : {std::pair{"31/02/2021", "10"}, std::pair{"10/01/2021", "1,,2"}}) {
        SCOPED_TRACE(venc);
        FForm->Novo();
        FForm->Type(InstallmentField::venc, venc);
        FForm->Type(InstallmentField::valor, valor);
        EXPECT_THROW(FForm->Salvar(), rtl::EConvertError);
        // After the exception the table is back in browse state, with no half-made insert pending.
        EXPECT_EQ(FDm->tbldup.State(), db::dsBrowse);
    }
    EXPECT_TRUE(Rows(1).empty());
    EXPECT_EQ(PayableCounter(), 0);
    // No transaction was left open: the next save goes through.
    FForm->Novo();
    ASSERT_TRUE(FForm->Salvar());
    EXPECT_EQ(Rows(1).size(), 1U);
}

// The change is begun on a row that is gone by the time it is saved. The save has to throw, put
// tbldup back in browse state and not bring the deleted row back.
TEST_F(Installments, AChangeThatFailsRollsBackAndLeavesNoTransactionOpen) {
    OnPurchase(1);
    CompanySql("insert into compra2 (numero,dup,valor,id) values (1,'UNICA',100,'1');");
    FDm->tbldup.Refresh();
    FForm->Alterar();
    // Another workstation deletes the installment while it is being changed.
    CompanySql("delete from compra2 where numero=1;");
    FForm->Type(InstallmentField::valor, "5");
    EXPECT_ANY_THROW(FForm->Salvar());
    EXPECT_EQ(FDm->tbldup.State(), db::dsBrowse);
    EXPECT_TRUE(Rows(1).empty());
    // A transaction left open by the failed save would get in the way of this one.
    FForm->Novo();
    ASSERT_TRUE(FForm->Salvar());
    EXPECT_EQ(Rows(1).size(), 1U);
}

// Adds to the installments fixture what salvaxmlnfe needs, and a file copia.xml already in place.
// Its content "antes" tells an untouched file from an overwritten one.
class InvoiceXmlCopy : public Installments {
protected:
    void SetUp() override {
        Installments::SetUp();
        FFacts.emplace(*FDm);
        // The facts come first, because the suite client is built on them.
        FSuite.emplace(SuiteSettings{}, *FFacts);
        FDmdfx.emplace(*FDm, FDialogs);
        FDialogs.SavePath = (std::filesystem::current_path() / "copia.xml").string();
        std::ofstream("copia.xml", std::ios::binary) << "antes";
    }
    void TearDown() override {
        // Built on *FDm, so it goes before the base class takes the workstation down.
        FDmdfx.reset();
        Installments::TearDown();
    }
    bool Copy() { return salvaxmlnfe(*FDm, *FDmdfx, *FSuite, FScripted); }

    std::optional<TdmSessionFacts> FFacts;
    std::optional<TSuiteClient> FSuite;
    std::optional<Tdmdfx> FDmdfx;
};

TEST_F(InvoiceXmlCopy, CopiesTheStoredXmlOverTheChosenFile) {
    OnPurchase(1);
    // The stored file lies under xml/compras in the data folder, by the name in the purchase's
    // Arquivo_XML, which is nota.xml for purchase 1.
    std::ofstream(FSuite->pastadados() + "/xml/compras/nota.xml", std::ios::binary) << "<nfeProc/>";
    ASSERT_TRUE(Copy());
    // The copy ends in a line break that the stored file does not have, so it is not byte for byte
    // the same. The old content is gone entirely.
    EXPECT_EQ(FileBytes("copia.xml"), "<nfeProc/>\r\n");
    EXPECT_EQ(FDialogs.SaveTitle, "Salvar arquivo...");
}

TEST_F(InvoiceXmlCopy, AMissingStoredXmlLeavesTheChosenFileAlone) {
    for (int numero : {1, 2}) { // a missing file, and a purchase naming none
        SCOPED_TRACE(numero);
        OnPurchase(numero);
        EXPECT_FALSE(Copy());
        EXPECT_EQ(FileBytes("copia.xml"), "antes");
        ASSERT_FALSE(FScripted.Messages.empty());
        EXPECT_EQ(FScripted.Messages.back().Line1, XmlNaoEncontrado);
    }
    // Nothing chosen: no message.
    FScripted.Messages.clear();
    FDialogs.SavePath.clear();
    // The current purchase is still number 2, which names no XML, and yet no message comes: the
    // file is looked for only after a path was chosen.
    EXPECT_FALSE(Copy());
    EXPECT_TRUE(FScripted.Messages.empty());
}

TEST_F(InvoiceXmlCopy, WithoutAPurchaseNoDialogOpens) {
    CompanySql("delete from compra2; delete from compra;");
    FDm->tblcompra.Refresh();
    EXPECT_FALSE(Copy());
    ASSERT_EQ(FScripted.Messages.size(), 1U);
    EXPECT_EQ(FScripted.Messages[0].Line1, SemCompraParaXml);
    // The title is noted whenever the save dialog opens, so an empty one shows that it never did.
    EXPECT_TRUE(FDialogs.SaveTitle.empty());
}

} // namespace
} // namespace app::testing
