// The posted-purchase list without its window: the filter text and the sum
// query as tables, the list and totals each filter gives, the dates that are
// no dates, the supplier code, the row colours, this workstation's marks
// (two workstations, CTRL+A, CTRL+U, a purchase billed meanwhile), the
// billing note and its handover, and the commands that open other windows
// or reverse a purchase.
#include "app/purchasing/posted_purchases.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/system_info.h"
#include "platform/rtl/exceptions.h"
#include "posting_fixture.h"

namespace app {
namespace {

using testing::MessageWindow;

// The machine's name as each workstation of a test gives it.
struct NamedHost : SystemInfo {
    // The name is the only answer that differs between the workstations of a test; the others are
    // fixed so that no real machine is asked.
    std::string Name;
    explicit NamedHost(std::string Name_) : Name(std::move(Name_)) {}
    std::string HostName() const override { return Name; }
    bool InternetConnected() const override { return false; }
    FileVersion ProgramVersion() const override { return {}; }
    void TrimMemory() const override {}
};

// The windows the list opens, as the user works them: the partner picker
// chooses the partner queued (or goes back), the others are recorded.
struct ListWindows : Dialogs {
    // The codigo that the picker is to find in tblcli. Empty stands for a user who goes back, and
    // a code tblcli lacks ends the same way.
    std::optional<int> Partner;
    int PartnerPickers = 0;
    std::vector<std::string> Views; // the purchase each view was opened on
    std::vector<TParcelamentoInicial> Billings;
    std::vector<std::string> SaveDialogs;

    // The call is counted before anything else, so a picker left without a choice counts too. A
    // choice is handed over by leaving tblcli on the partner's row, not by a return value, which
    // is why the table is opened and located here.
    void buscacli(Tdm &dm, const std::string &filtro, int selecionado) override {
        ++PartnerPickers;
        dm.tblcli.Open();
        if (!Partner || !dm.tblcli.Locate("codigo", db::Variant(*Partner)))
            Dialogs::buscacli(dm, filtro, selecionado);
    }
    // Takes the number at the moment of the call, so the entry tells which row tblcompra stood on
    // when the view opened, wherever it moves later.
    void vercompra(Tdm &dm) override { Views.push_back(dm.tblcompra.FieldByName("numero")->AsString()); }
    // The bulk installments, which take off the marks of what they bill
    // when BillMarks is set.
    bool BillMarks = false;
    // Keeps a copy of what was handed over, then, if asked, plays the billing's effect on the
    // marks. The delete empties compra3 for all workstations, enough for a test with one. The
    // query object is shared with the rest of the program, so it is closed before its SQL changes
    // and closed again afterwards.
    void parcelamento(Tdm &dm, const TParcelamentoInicial &Inicial) override {
        Billings.push_back(Inicial);
        if (BillMarks) {
            dm.qru.Close();
            dm.qru.SetSQL("delete from compra3");
            dm.qru.ExecSQL();
            dm.qru.Close();
        }
    }
    Choice<std::string> Selecionar_arquivo_salvar(const TFileDialogSettings &Settings) override {
        SaveDialogs.push_back(Settings.Title);
        // No value means the user left the dialog without choosing a file; the title is all a test
        // can see of the command.
        return std::nullopt;
    }
};

// Purchase 1 of the posting desk, posted; four express purchases (created
// posted), three this month and one the month before, from suppliers 7 and 8.
const char *const ExpressRows[] = {
    "insert into cliente (codigo,nome,fornecedor) values (8,'MERCADINHO BOA VISTA',true)",
    "insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF,ICMS_VlProd,"
    "ICMS_VlFrete) values (2,'2026-12-03','2026-12-03','E-2',7,'B',1,false,100.5,90,10.5)",
    "insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF,ICMS_VlProd) "
    "values (3,'2026-12-10','2026-12-10','E-3',8,'B',1,false,49.5,49.5)",
    "insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF,ICMS_VlProd) "
    "values (4,'2026-12-05','2026-12-05','E-4',7,'B',1,true,30,30)",
    "insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF,ICMS_VlProd) "
    "values (5,'2026-11-20','2026-11-20','E-5',8,'B',1,false,20,20)",
};

// Sets up one database, one set of windows and one list for each test. The commands under test
// work on the row where FDm->tblcompra stands, so a test first moves there with GoTo and
// afterwards reads the same table for what the list shows.
class PostedList : public testing::PostingDesk {
protected:
    void SetUp() override {
        PostingDesk::SetUp();
        // The current host is a global pointer to a member of this fixture, so it is set before
        // the list exists and must be cleared before the fixture goes.
        SetCurrentSystemInfo(&FHost);
        OnPurchase(1);
        // Purchase 1 is posted by the program's own routine, so it is the one that is not express.
        // If that fails, the fatal assertion ends SetUp and the test body is skipped, but TearDown
        // still runs, with some of the pointers still null.
        ASSERT_TRUE(baixarcompra(*FDm));
        for (const char *row : ExpressRows)
            CompanySql(row);
        // Each object is built after those it takes by reference: the suite client needs the
        // session facts, and the list needs nearly all of them.
        FDfx = std::make_unique<Tdmdfx>(*FDm, FWindows);
        FSession = std::make_unique<TdmSessionFacts>(*FDm);
        FSuite = std::make_unique<TSuiteClient>(SuiteSettings{}, *FSession);
        FAcesso = std::make_unique<TAccessControl>(FDm->qru, FScripted);
        // The manager may reverse purchases; the last test changes this to a trainee to be
        // refused.
        FAcesso->quementrou = Manager;
        FList = std::make_unique<PostedPurchaseList>(*FDm, *FDfx, *FSuite, FScripted, FWindows, *FAcesso);
    }
    void TearDown() override {
        // The reverse of the order in SetUp, so that nothing outlives an object it was built on.
        // Resetting a pointer that SetUp never filled does nothing.
        FList.reset();
        FAcesso.reset();
        FSuite.reset();
        FSession.reset();
        FDfx.reset();
        SetCurrentSystemInfo(nullptr);
        PostingDesk::TearDown();
    }

    // The purchases the list shows, in its order.
    std::vector<int> Listed() {
        // Walks the very table the list works on, so the current row is remembered and put back;
        // otherwise looking at the list would change the purchase the next command acts on. An
        // empty table has no row to remember and returns at once.
        std::vector<int> numbers;
        db::TDataSet &compra = FDm->tblcompra;
        if (compra.IsEmpty())
            return numbers;
        const db::TBookmark at = compra.GetBookmark();
        for (compra.First(); !compra.Eof(); compra.Next())
            numbers.push_back(compra.FieldByName("numero")->AsInteger());
        compra.GotoBookmark(at);
        return numbers;
    }
    // Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper only, not
    // the test that called it, and reports the number that was not found.
    void GoTo(int Numero) { ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(Numero))) << Numero; }
    // The marks of a workstation.
    std::vector<int> Marks(const std::string &Terminal) {
        // Terminal goes into the statement as given, so a caller whose name holds a quote must
        // double it. The result is sorted by number, not by the order of marking: marking 5 and
        // then 3 gives {3, 5}.
        std::vector<int> numbers;
        FDm->qru.Close();
        FDm->qru.SetSQL("select numero from compra3 where nome_terminal='" + Terminal + "' order by numero");
        FDm->qru.Open();
        for (FDm->qru.First(); !FDm->qru.Eof(); FDm->qru.Next())
            numbers.push_back(FDm->qru.FieldByName("numero")->AsInteger());
        FDm->qru.Close();
        return numbers;
    }
    // Only the first line of each message shown since Messages was last cleared, oldest first.
    std::vector<std::string> Notices() const {
        std::vector<std::string> lines;
        for (const testing::ShownMessage &m : FScripted.Messages)
            lines.push_back(m.Line1);
        return lines;
    }

    NamedHost FHost{"CAIXA-1"};
    // Shared by FDfx and FList, so a window opened through either is recorded in the same place.
    ListWindows FWindows;
    std::unique_ptr<Tdmdfx> FDfx;
    std::unique_ptr<TdmSessionFacts> FSession;
    std::unique_ptr<TSuiteClient> FSuite;
    std::unique_ptr<TAccessControl> FAcesso;
    std::unique_ptr<PostedPurchaseList> FList;
};

TEST(PostedPurchaseFilter, JoinsTheDatesSupplierKindAndFinancialState) {
    using Fin = FiltroFinanceiro;
    using Tipo = FiltroTipo;
    // The part that the December cases have in common. The other conditions follow in a fixed
    // order: supplier, kind, financial state.
    const std::string month = "status='B' and emissao>='2026-12-01' and emissao<='2026-12-31'";
    const struct {
        // The initialiser names the financial state before the kind, while the text puts tipo
        // before lctofinanceiro. Dates are typed day first and come out year first with two digits
        // each: 1/2/2027 becomes 2027-02-01.
        TFiltroCompras Filtro;
        std::string Expected;
    } cases[] = {
        {{"01/12/2026", "31/12/2026", "", Fin::Tudo, Tipo::Tudo}, month},
        {{"1/2/2027", "28/02/2027", "", Fin::Tudo, Tipo::Tudo},
         "status='B' and emissao>='2027-02-01' and emissao<='2027-02-28'"},
        {{"01/12/2026", "31/12/2026", "7", Fin::Tudo, Tipo::Tudo}, month + " and codigo=7"},
        {{"01/12/2026", "31/12/2026", " 8 ", Fin::Tudo, Tipo::Tudo}, month + " and codigo=8"},
        {{"01/12/2026", "31/12/2026", "   ", Fin::Tudo, Tipo::Tudo}, month},
        // Only a whole number is a code: anything else is a supplier no
        // purchase has, and never reaches the filter.
        {{"01/12/2026", "31/12/2026", "7 or 1=1", Fin::Tudo, Tipo::Tudo}, month + " and codigo<0"},
        {{"01/12/2026", "31/12/2026", "7'", Fin::Tudo, Tipo::Tudo}, month + " and codigo<0"},
        {{"01/12/2026", "31/12/2026", "", Fin::Lancada, Tipo::Normal}, month + " and tipo=0 and lctofinanceiro=true"},
        {{"01/12/2026", "31/12/2026", "8", Fin::Pendentes, Tipo::Expressa},
         month + " and codigo=8 and tipo=1 and lctofinanceiro<>true"},
        {{"01/12/2026", "31/12/2026", "", Fin::Pendentes, Tipo::Tudo}, month + " and lctofinanceiro<>true"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FiltroComprasBaixadas(c.Filtro), c.Expected) << c.Filtro.codigo;
    // The function has no default for a date and throws on a blank mask. Putting the month's days
    // in place of such a text is the list's work, done before it asks for the filter.
    EXPECT_THROW(FiltroComprasBaixadas({"  /  /    ", "31/12/2026", "", Fin::Tudo, Tipo::Tudo}), rtl::EConvertError);
}

TEST(PostedPurchaseFilter, TheSumQueryAddsTheEightTotalsOfTheFilteredPurchases) {
    // Each sum keeps the name of its own column, so the result is read by the same field names as
    // a purchase. The filter follows "where" unchanged.
    EXPECT_EQ(SomaComprasSql("status='B' and tipo=1"),
              "select sum(ICMS_VlProd) ICMS_VlProd,sum(ICMS_VST) ICMS_VST,sum(ICMS_VlIPI) ICMS_VlIPI,"
              "sum(ICMS_VlFrete) ICMS_VlFrete,sum(ICMS_VlSeguro) ICMS_VlSeguro,sum(ICMS_VlDesconto) ICMS_VlDesconto,"
              "sum(ICMS_VlNF) ICMS_VlNF,sum(ICMS_Valor) ICMS_Valor from compra where status='B' and tipo=1");
}

TEST(PostedPurchaseRows, ColoursFollowKindBillingMarkAndSelectionInThatOrder) {
    // The first value is the background and the second the font, either of them empty when the row
    // keeps the grid's own.
    const TCorLinha none{};
    const TCorLinha billed{std::nullopt, CorFaturada, true};
    const TCorLinha unbilled{CorFundoAFaturar, CorFonteAFaturar, false};
    const struct {
        // The fields are kind, billed, marked and selected. A row without a kind and one of kind 0
        // get no colour of their own. A mark replaces the background only, so an unbilled express
        // purchase keeps its font colour. The selection replaces both colours but leaves the last
        // flag, which is true for a billed express purchase even when selected.
        TLinhaCompra Linha;
        TCorLinha Expected;
    } cases[] = {
        {{std::nullopt, false, false, false}, none},
        {{0, true, false, false}, none},
        {{1, true, false, false}, billed},
        {{1, false, false, false}, unbilled},
        {{1, false, true, false}, {CorMarcada, CorFonteAFaturar, false}},
        {{0, true, true, false}, {CorMarcada, std::nullopt, false}},
        {{1, true, false, true}, {CorSelecao, CorFonteSelecao, true}},
        {{1, false, true, true}, {CorSelecao, CorFonteSelecao, false}},
        {{0, false, false, true}, {CorSelecao, CorFonteSelecao, false}},
    };
    // The rows of the table have no names, so the index tells which one failed.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CorDaLinha(cases[i].Linha), cases[i].Expected) << "case " << i;
}

TEST_F(PostedList, TheFirstActivationShowsThisMonthsPostedPurchasesInDateOrderWithTheirTotals) {
    FList->FormActivate();
    const PostedPurchaseTexts &texts = FList->Texts();
    // The desk's clock stands at 14/12/2026, as the billing note further down shows, so "this
    // month" is December whenever the test runs.
    EXPECT_EQ(texts.edtdti, "01/12/2026");
    EXPECT_EQ(texts.edtdtf, "31/12/2026");
    // In date order, so purchase 4 of 05/12 comes before 3 of 10/12. Purchase 5, of November, is
    // left out.
    EXPECT_EQ(Listed(), (std::vector<int>{1, 2, 4, 3}));
    EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsInteger(), 1);
    // 90 + 49.5 + 30 from the express purchases 2, 3 and 4; purchase 1 is listed but adds nothing.
    // The freight is that of purchase 2 alone, and the total is 100.5 + 49.5 + 30 = 180.
    EXPECT_EQ(texts.totais.produtos, formata2(169.5));
    EXPECT_EQ(texts.totais.frete, formata2(10.5));
    EXPECT_EQ(texts.totais.total, formata2(180));
    // Sums over nothing but nulls.
    EXPECT_EQ(texts.totais.seguro, "          0,00");
    EXPECT_EQ(texts.totais.valoricms, "          0,00");
    // With no purchase marked the text is a formatted zero, not an empty one.
    EXPECT_EQ(texts.selecionados, "          0,00");
    EXPECT_EQ(texts.totais.dti, "01/12/2026");

    // Later activations (the return from a dialog) change nothing.
    FList->Type(PostedField::dti, "05/12/2026");
    FList->FormActivate();
    EXPECT_EQ(FList->Texts().edtdti, "05/12/2026");
    // Typing alone applies nothing: with 05/12 as the first day, purchase 2 of 03/12 would have
    // left the list.
    EXPECT_EQ(Listed(), (std::vector<int>{1, 2, 4, 3}));
}

TEST_F(PostedList, EachFilterChoiceNarrowsTheListAndItsTotals) {
    FList->FormActivate();
    const struct {
        const char *Name;
        // The kind and the financial state take effect as soon as they are set. Typed fields wait
        // for Aplicar, which is why only those cases call it.
        std::function<void(PostedPurchaseList &)> Choose;
        std::vector<int> Listed;
        double Total;
    } cases[] = {
        {"express", [](PostedPurchaseList &l) { l.SetTipo(FiltroTipo::Expressa); }, {2, 4, 3}, 180},
        {"express, not billed",
         [](PostedPurchaseList &l) {
             l.SetTipo(FiltroTipo::Expressa);
             l.SetFinanceiro(FiltroFinanceiro::Pendentes);
         },
         {2, 3},
         150},
        {"imported, billed",
         [](PostedPurchaseList &l) {
             // Purchase 1 is the only one that is not express. It is listed although its total is
             // 0, so the row list and the sum are checked separately.
             l.SetTipo(FiltroTipo::Normal);
             l.SetFinanceiro(FiltroFinanceiro::Lancada);
         },
         {1},
         0},
        {"supplier 8",
         [](PostedPurchaseList &l) {
             // Supplier 8 also has purchase 5, which the dates keep out, so 49.5 remains and not
             // 69.5.
             l.Type(PostedField::codigo, "8");
             l.Aplicar();
         },
         {3},
         49.5},
        {"a supplier that is no code",
         [](PostedPurchaseList &l) {
             // The text becomes a condition that no purchase meets, and the sum over no rows still
             // shows as zero.
             l.Type(PostedField::codigo, "8 or 1=1");
             l.Aplicar();
         },
         {},
         0},
        {"last month",
         [](PostedPurchaseList &l) {
             l.Type(PostedField::dti, "01/11/2026");
             l.Type(PostedField::dtf, "30/11/2026");
             l.Aplicar();
         },
         {5},
         20},
    };
    for (const auto &c : cases) {
        // Limpar gives back the dates and the supplier but keeps kind and financial state, so
        // these two are reset by hand; otherwise one case's choice would narrow the next.
        FList->Limpar();
        FList->SetTipo(FiltroTipo::Tudo);
        FList->SetFinanceiro(FiltroFinanceiro::Tudo);
        c.Choose(*FList);
        EXPECT_EQ(Listed(), c.Listed) << c.Name;
        EXPECT_EQ(FList->Texts().totais.total, formata2(c.Total)) << c.Name;
    }
    // "F11 - Limpar" gives back the month and every supplier, keeping the choices.
    FList->SetTipo(FiltroTipo::Expressa);
    FList->Type(PostedField::codigo, "7");
    FList->Type(PostedField::dti, "01/11/2026");
    FList->Limpar();
    EXPECT_EQ(FList->Texts().edtdti, "01/12/2026");
    EXPECT_EQ(FList->Texts().edtcodigo, "");
    // Purchase 3, of supplier 8, is listed and purchase 1, which is not express, is not: the
    // supplier and dates were cleared while the kind stayed.
    EXPECT_EQ(Listed(), (std::vector<int>{2, 4, 3}));
}

TEST_F(PostedList, DatesThatAreNoDatesBecomeTheMonthsFirstAndLastDay) {
    FList->FormActivate();
    FList->Type(PostedField::dti, "  /  /    ");
    // Has the form of a date, but February has no day 31. It becomes the last day of the current
    // month, not of February.
    FList->Type(PostedField::dtf, "31/02/2026");
    FList->SaiData();
    EXPECT_EQ(FList->Texts().edtdti, "01/12/2026");
    EXPECT_EQ(FList->Texts().edtdtf, "31/12/2026");

    // Applied without leaving the field.
    FList->Type(PostedField::dti, "  /  /    ");
    FList->Type(PostedField::dtf, "31/13/2026");
    // The texts must be repaired before the filter is built, since FiltroComprasBaixadas throws on
    // them.
    FList->Aplicar();
    EXPECT_EQ(FList->Texts().edtdti, "01/12/2026");
    EXPECT_EQ(FList->Texts().edtdtf, "31/12/2026");
    EXPECT_EQ(Listed(), (std::vector<int>{1, 2, 4, 3}));
}

TEST_F(PostedList, EnterInTheSupplierCodeFindsThePartnerAndAppliesOrSaysItWasNotFound) {
    // Read from the table, because the fixture's base gives supplier 7 its name.
    const std::string davila = Value("select nome from cliente where codigo=7", "nome");
    const struct {
        // Four ways through: an empty code applies for every supplier, a known one applies for
        // that supplier, "0" opens the picker, and a number or text that matches nobody is
        // refused. After a refusal the code and name are emptied, the list shows every supplier
        // and the focus stays in the field.
        const char *Typed;
        std::optional<int> Picked; // what the partner picker chooses
        PostedFocus Focus;
        std::string Codigo, Nome;
        std::vector<int> Listed;
        int Pickers;
    } cases[] = {
        {"", std::nullopt, PostedFocus::Grid, "", "", {1, 2, 4, 3}, 0},
        {"8", std::nullopt, PostedFocus::Grid, "8", "MERCADINHO BOA VISTA", {3}, 0},
        {"0", 7, PostedFocus::Grid, "7", davila, {1, 2, 4}, 1},
        {"0", std::nullopt, PostedFocus::Codigo, "", "", {1, 2, 4, 3}, 1},
        {"99", std::nullopt, PostedFocus::Codigo, "", "", {1, 2, 4, 3}, 0},
        {"ABC", std::nullopt, PostedFocus::Codigo, "", "", {1, 2, 4, 3}, 0},
    };
    for (const auto &c : cases) {
        // Clears the supplier of the case before and, as this test never activates the list, also
        // fills in the month. Messages and the picker count start afresh too, so that each case is
        // judged by itself.
        FList->Limpar();
        FScripted.Messages.clear();
        FWindows.PartnerPickers = 0;
        FWindows.Partner = c.Picked;
        FList->Type(PostedField::codigo, c.Typed);
        EXPECT_EQ(FList->CodigoEnter(), c.Focus) << c.Typed;
        EXPECT_EQ(FList->Texts().edtcodigo, c.Codigo) << c.Typed;
        EXPECT_EQ(FList->Texts().edtnome, c.Nome) << c.Typed;
        EXPECT_EQ(Listed(), c.Listed) << c.Typed;
        EXPECT_EQ(FWindows.PartnerPickers, c.Pickers) << c.Typed;
        // The message comes exactly when the focus stays in the code; a code that was applied,
        // empty or not, shows none.
        if (c.Focus == PostedFocus::Codigo) {
            ASSERT_EQ(FScripted.Messages.size(), 1u) << c.Typed;
            EXPECT_EQ(FScripted.Messages[0].Line1, ClienteNaoEncontrado);
            EXPECT_TRUE(FScripted.Messages[0].Beeped);
        } else {
            EXPECT_TRUE(FScripted.Messages.empty()) << c.Typed;
        }
        // Whatever the picker left, the purchases still read their suppliers' names.
        if (FDm->tblcompra.Locate("numero", db::Variant(1))) {
            // The list for supplier 8 does not hold purchase 1, so that case has nothing to
            // compare here.
            EXPECT_EQ(FDm->tblcompra.FieldByName("nome")->AsString(), davila) << c.Typed;
        }
    }
    // "..." fills the fields without applying.
    FList->Limpar();
    FWindows.Partner = 8;
    FList->BuscaCli();
    EXPECT_EQ(FList->Texts().edtcodigo, "8");
    EXPECT_EQ(FList->Texts().edtnome, "MERCADINHO BOA VISTA");
    // Applied, supplier 8 would have left purchase 3 alone.
    EXPECT_EQ(Listed(), (std::vector<int>{1, 2, 4, 3}));
}

TEST_F(PostedList, OnlyAnExpressPurchaseNotYetBilledCanBeMarked) {
    FList->FormActivate();
    // Purchase 1 is not express, and 4 is express but already billed, so between them they cover
    // both reasons for a refusal.
    for (int numero : {1, 4}) {
        FScripted.Messages.clear();
        GoTo(numero);
        FList->Marca();
        ASSERT_EQ(FScripted.Messages.size(), 1u) << numero;
        EXPECT_EQ(FScripted.Messages[0].Line1, CompraNaoMarcavel);
        EXPECT_TRUE(FScripted.Messages[0].Beeped);
    }
    EXPECT_EQ(Count("compra3"), 0);

    FScripted.Messages.clear();
    GoTo(2);
    FList->Marca();
    EXPECT_TRUE(FScripted.Messages.empty());
    EXPECT_EQ(Marks("CAIXA-1"), (std::vector<int>{2}));
    EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsInteger(), 2) << "the list stays on the purchase";
    // The row carries the name of the workstation that marked it, and the selected total is that
    // purchase's 100.5.
    EXPECT_EQ(FDm->tblcompra.FieldByName("nome_computador")->AsString(), "CAIXA-1");
    EXPECT_EQ(FList->Texts().selecionados, formata2(100.5));

    // Space again takes the mark off.
    FList->Marca();
    EXPECT_EQ(Count("compra3"), 0);
    EXPECT_EQ(FDm->tblcompra.FieldByName("nome_computador")->AsString(), "");
    EXPECT_EQ(FList->Texts().selecionados, formata2(0));
}

TEST_F(PostedList, EachWorkstationSeesAndTakesOffOnlyItsOwnMarks) {
    // The second name carries a quote, which reaches every statement and
    // the marks' filter as a literal.
    NamedHost other{"D'AVILA-PC"};
    FList->FormActivate();
    GoTo(2);
    FList->Marca();

    SetCurrentSystemInfo(&other);
    // Built after the host was switched, so it works under the other name from the start. Both
    // lists share FDm, hence also tblcompra and its current row; only the marks tell the
    // workstations apart.
    PostedPurchaseList second(*FDm, *FDfx, *FSuite, FScripted, FWindows, *FAcesso);
    second.FormActivate();
    GoTo(2);
    // Purchase 2 is marked by CAIXA-1 at this point, and the second workstation must not see it.
    EXPECT_EQ(FDm->tblcompra.FieldByName("nome_computador")->AsString(), "");
    EXPECT_EQ(second.Texts().selecionados, formata2(0));
    second.Marca();
    GoTo(3);
    second.Marca();
    // The quote is doubled because Marks puts the name into its statement unchanged. Purchase 2
    // now carries a mark from each workstation.
    EXPECT_EQ(Marks("D''AVILA-PC"), (std::vector<int>{2, 3}));
    // 100.5 + 49.5, the second workstation's own two marks.
    EXPECT_EQ(second.Texts().selecionados, formata2(150));

    second.DesmarcaTudo();
    EXPECT_TRUE(Marks("D''AVILA-PC").empty());
    EXPECT_EQ(Marks("CAIXA-1"), (std::vector<int>{2}));

    // The other host is local to this test, so the global pointer is moved back before it goes out
    // of scope.
    SetCurrentSystemInfo(&FHost);
    // The shared table was last filled for the second workstation, so the first list reads again
    // before its total is checked.
    FList->Aplicar();
    EXPECT_EQ(FList->Texts().selecionados, formata2(100.5));
    EXPECT_TRUE(FScripted.Messages.empty());
}

TEST_F(PostedList, UnmarkingAllAlsoTakesOffMarksOutsideTheFilter) {
    FList->FormActivate();
    // Only the first day is changed; the last stays 31/12, so the list now spans both months and
    // purchase 5 can be reached.
    FList->Type(PostedField::dti, "01/11/2026");
    FList->Aplicar();
    GoTo(5);
    FList->Marca();
    // Back to December: purchase 5 leaves the list but keeps its mark.
    FList->Limpar();
    GoTo(3);
    FList->Marca();
    ASSERT_EQ(Marks("CAIXA-1"), (std::vector<int>{3, 5}));
    // Purchase 3 alone; counting the hidden mark on 5 would give 69.5.
    EXPECT_EQ(FList->Texts().selecionados, formata2(49.5)) << "the total is the list's";

    FList->DesmarcaTudo();
    EXPECT_EQ(Count("compra3"), 0);
    EXPECT_EQ(FList->Texts().selecionados, formata2(0));
}

TEST_F(PostedList, MarkingAllTakesOnlyExpressPurchasesNotYetBilledNorMarked) {
    FList->FormActivate();
    GoTo(2);
    FList->Marca();
    // Stands on a billed purchase, which shows that marking all goes through the list and does not
    // depend on the current row.
    GoTo(4);
    FList->MarcaTudo();
    EXPECT_EQ(Marks("CAIXA-1"), (std::vector<int>{2, 3})) << "no second mark on 2, none on 1, 4 or 5";
    EXPECT_EQ(FList->Texts().selecionados, formata2(150));
    EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsInteger(), 4) << "the list stays on its row";

    // Nothing left to mark: nothing is run, and nothing fails.
    FList->MarcaTudo();
    // Leaves purchase 1 alone in the list, which cannot be marked, so there is again nothing to
    // insert.
    FList->SetTipo(FiltroTipo::Normal);
    EXPECT_NO_THROW(FList->MarcaTudo());
    EXPECT_EQ(Marks("CAIXA-1"), (std::vector<int>{2, 3}));
    EXPECT_TRUE(FScripted.Messages.empty());
}

TEST_F(PostedList, APurchaseBilledByAnotherWorkstationSinceTheListWasReadIsNotMarked) {
    FList->FormActivate();
    // Written straight to the table, past the list, which read purchase 2 as unbilled on
    // activation. A refusal therefore shows that the stored purchase is looked at again when
    // marking.
    CompanySql("update compra set lctofinanceiro=true where numero=2");
    GoTo(2);
    FList->Marca();
    ASSERT_EQ(Notices(), (std::vector<std::string>{CompraNaoMarcavel}));
    FList->MarcaTudo();
    // Marking all makes the same check: by what the list had read, 2 would have been marked along
    // with 3.
    EXPECT_EQ(Marks("CAIXA-1"), (std::vector<int>{3}));
}

TEST_F(PostedList, BillingHandsTheMarkedPurchasesOverWithTheirNote) {
    FList->FormActivate();
    FList->Lancar();
    ASSERT_EQ(FScripted.Messages.size(), 1u);
    // The text is in a single-byte character set, and the two blanks before "documento" belong to
    // it.
    EXPECT_EQ(FScripted.Messages[0].Line1, "N\xE3o foi marcado nenhum  documento para realizar o acerto !");
    EXPECT_TRUE(FScripted.Messages[0].Beeped);
    EXPECT_TRUE(FWindows.Billings.empty());

    // Marked in the reverse of the list's order, so that the note shows which of the two orders is
    // followed.
    for (int numero : {3, 2}) {
        GoTo(numero);
        FList->Marca();
    }
    // Moves off the marked purchases, so that the check on the current row below proves that
    // billing returns to where the user was.
    GoTo(1);
    // The billing window removes the marks itself, so the list has to read again once the window
    // closes for its total to fall to zero.
    FWindows.BillMarks = true;
    FList->Lancar();
    ASSERT_EQ(FWindows.Billings.size(), 1u);
    const TParcelamentoInicial &billing = FWindows.Billings[0];
    // In the list's order; the last marked purchase gives the document,
    // date and supplier.
    EXPECT_EQ(billing.obs, "PARCELAMENTO DE COMPRA EXPRESSA \r\n"
                           "DOC. Nr.E-2 DE 03/12/2026 R$         100,50\r\n"
                           "DOC. Nr.E-3 DE 10/12/2026 R$          49,50\r\n"
                           "TOTAL R$         150,00 REALIZADO EM 14/12/2026 10:20:30\r\n");
    // 100.5 + 49.5, as the same right-aligned text that the note uses.
    EXPECT_EQ(billing.valor, "        150,00");
    // Purchase 3 is last in the list, although 2 was the last one the test marked.
    EXPECT_EQ(billing.documento, "E-3");
    EXPECT_EQ(billing.data, "10/12/2026");
    EXPECT_EQ(billing.codigocli, "8");
    EXPECT_EQ(billing.nome, "MERCADINHO BOA VISTA");
    EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsInteger(), 1);
    // What was billed is no longer marked, and the list says so.
    EXPECT_EQ(FList->Texts().selecionados, formata2(0));
}

TEST_F(PostedList, TheCommandsOnTheCurrentPurchaseReachTheirWindowsAndTheReversal) {
    FList->FormActivate();
    GoTo(2);
    FList->Abrir();
    EXPECT_EQ(FWindows.Views, (std::vector<std::string>{"2"}));
    FList->SalvarXml();
    // The recording window answers without a file, so the command goes no further than its dialog.
    EXPECT_EQ(FWindows.SaveDialogs.size(), 1u);

    // An unbilled express purchase goes, marked or not, and the totals follow.
    GoTo(3);
    FList->Marca();
    // The answer to the confirmation is queued first, because the question is asked inside
    // Estornar.
    FScripted.Answer(true);
    EXPECT_EQ(FList->Estornar(), Estorno::Excluida);
    EXPECT_EQ(Listed(), (std::vector<int>{1, 2, 4}));
    // 180 less the 49.5 of purchase 3. Its mark went with it, so nothing stays selected.
    EXPECT_EQ(FList->Texts().totais.total, formata2(130.5));
    EXPECT_EQ(FList->Texts().selecionados, formata2(0));

    // The imported one is pending again and leaves the list.
    GoTo(1);
    FScripted.Answer(true);
    EXPECT_EQ(FList->Estornar(), Estorno::Estornada);
    // Unlike an express purchase, which is deleted, this one stays in the table with another
    // status; the list drops it because it shows status B only.
    EXPECT_EQ(Value("select status from compra where numero=1", "status"), "O");
    EXPECT_EQ(Listed(), (std::vector<int>{2, 4}));

    // A user without the access code changes nothing.
    FAcesso->quementrou = Trainee;
    FScripted.Messages.clear();
    GoTo(2);
    // No answer is queued this time: the refusal is a message, and the list below is unchanged.
    EXPECT_EQ(FList->Estornar(), Estorno::Nenhum);
    EXPECT_EQ(Notices().back(), NaoAutorizadoEfetuar);
    EXPECT_EQ(Listed(), (std::vector<int>{2, 4}));

    // On an empty list there is nothing to open.
    FList->Type(PostedField::codigo, "99");
    FList->Aplicar();
    FList->Abrir();
    // Still the one view opened at the start of the test. 99 is a valid code that no purchase has,
    // so the list is empty and Abrir has no row to open.
    EXPECT_EQ(FWindows.Views.size(), 1u);
}

} // namespace
} // namespace app
