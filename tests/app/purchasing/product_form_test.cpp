// The product register's logic over a company database: the exit routines
// and keys over the texts, the look-ups with scripted windows, the suite's
// product look-up and the uploads on the fake suite server, and the saved
// rows and statements.
#include "app/purchasing/product_form.h"

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "app/purchasing/formats.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/product_saving.h"
#include "app/purchasing/suite_client.h"
#include "data_module_fixture.h"
#include "fake_suite_server.h"
#include "platform/rtl/ascii_text.h"
#include "scripted_ui.h"
#include "suite_fakes.h"

namespace app::testing {
namespace {

namespace fs = std::filesystem;

// Pickers that leave the row the test queued (by its code or NCM), the NCM
// editor and the history recorded.
class RegisterWindows : public ScriptedDialogs {
public:
    // An empty choice stops before the look-up, so a window left without choosing and a queued NCM
    // that cf lacks both end in NoCfChosen. On success the only result is the position of tblcf.
    void buscacf(Tdm &dm) override {
        const Choice<std::string> ncm = Next<std::string>("buscacf");
        if (!ncm || !existencmRow(dm, *ncm))
            NoCfChosen(dm);
    }
    void edtcadcf(Tdm &dm, bool novo) override {
        (void)dm;
        Opened.push_back(novo ? "edtcadcf novo" : "edtcadcf");
    }
    void buscagrupo(Tdm &dm) override {
        const Choice<int> codigo = Next<int>("buscagrupo");
        dm.tblgrupos.Close();
        dm.tblgrupos.SetFilter("");
        dm.tblgrupos.SetFilteredValue(false);
        dm.tblgrupos.Open();
        // Locate moves tblgrupos to the queued code, and that position is the picker's answer. The
        // filter was cleared above because one left from earlier use could hide the group.
        if (!codigo || !dm.tblgrupos.Locate("codigo", db::Variant(*codigo)))
            NoGrupoChosen(dm);
    }
    void historicoprod(Tdm &, const ProductHeading &Product) override {
        Opened.push_back("historicoprod " + Product.codigo + " " + Product.descricao + " stock " +
                         std::string(rtl::TrimControls(Product.estoque)));
    }

private:
    static bool existencmRow(Tdm &dm, const std::string &ncm) {
        dm.tblcf.Close();
        dm.tblcf.SetFilter("");
        dm.tblcf.SetFilteredValue(false);
        // FindKey compares with the active index, so cf must be chosen before the search or the
        // NCM would be matched against another column.
        dm.tblcf.SetIndexName("cf");
        dm.tblcf.Open();
        return dm.tblcf.FindKey({db::Variant(ncm)});
    }
};

// Each test starts with one product, one NCM class, one CEST entry and one group. Tests type
// through T, drive the form with Key, Leave or Salvar, and read back texts, focus, messages and
// rows.
class ProductRegister : public Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        fs::create_directory("temp");
        fs::create_directory("suite");
        OpenLocalCompany();
        fs::create_directories(FDm->DataFolder() + "/documentos");
        // These values come back in expectations: 3 goes into generated barcodes, the CNPJ is sent
        // to the suite without its punctuation, and 124 makes 125 the first code given to a new
        // product.
        CompanySql("update sistema set codigo=3,cnpj='12.345.678/0001-95',PROD_Numero_sequencial=124");
        // A price of 150 over a cost of 100 gives product 42 a margin of 50. Its barcode has a
        // right check digit, and its shelf life of 30 satisfies the check that Salvar makes when
        // balanca is true.
        CompanySql("insert into produtos (codigo,similar,ref,descricao,un,barra,marca,custo,venda,qtde,balanca,"
                   "validade,aplicacao,ncm) values (42,'',  'R42','PREGO','UN','7891000100103','GERDAU',100,150,7,"
                   "true,30,'MADEIRA','73170020')");
        CompanySql("insert into cf (cf,descricao) values ('73170020','PREGOS')");
        // The CEST row holds just the first four digits of the NCM, so finding 1009900 for
        // 73170020 also proves that the match goes by prefix.
        CompanySql("insert into cest (CEST,NCM,CONTEUDO) values ('1009900','7317','PREGOS')");
        CompanySql("insert into grupos (descricao) values ('FERRAGENS')");
        FServer = std::make_unique<testsupport::FakeSuiteServer>(FFolder.Path() + "suite");
        SuiteSettings settings;
        settings.WebServiceAddress = "127.0.0.1";
        settings.WebServicePort = settings.FileServerPort = FServer->Port();
        settings.UploadAddress = "127.0.0.1:" + std::to_string(FServer->Port());
        FFacts = std::make_unique<TdmSessionFacts>(*FDm);
        FSuite = std::make_unique<TSuiteClient>(settings, *FFacts);
        FDfx = std::make_unique<Tdmdfx>(*FDm, FWindows);
        FForm = std::make_unique<ProductForm>(*FDfx, FScripted, *FSuite);
    }
    void TearDown() override {
        // The form goes first because it was built on FDfx and FSuite, and the server goes after
        // the client that talks to it. The base follows last, as FDfx was built on its FDm.
        FForm.reset();
        FDfx.reset();
        FSuite.reset();
        FServer.reset();
        Workstation::TearDown();
    }

    // Sets the right to change quantities, kept in the local database. Tests set it before opening
    // the form, whose QtdeEditable and key order follow it.
    void AllowQuantity(bool Allow) {
        LocalSql(std::string("update path set Alterar_qtde_produto=") + (Allow ? "true" : "false"));
    }
    // Opens the register on product 42.
    void OnProduct42() {
        // Open(false, false) loads the product on which tblprod stands, so the Locate must come
        // first. A failed ASSERT_TRUE leaves just this helper, not the calling test.
        FDm->tblprod.Open();
        ASSERT_TRUE(FDm->tblprod.Locate("codigo", db::Variant(42)));
        FForm->Open(false, false);
    }
    // Reads from the database rather than the form. A missing field gives a marker text, which
    // cannot be mistaken for the empty text of a null column such as codigo_grupo.
    std::string Column(int Codigo, const char *Name) {
        return CompanyField("select " + std::string(Name) + " from produtos where codigo=" + std::to_string(Codigo),
                            Name, [](db::TField *F) { return F ? F->AsString() : std::string("<none>"); });
    }
    int Products() {
        return CompanyField("select count(*) as n from produtos", "n", [](db::TField *F) { return F->AsInteger(); });
    }
    // Returns the form's own text by reference, so an assignment puts in a value without running
    // an exit routine; Leave or Key does that afterwards.
    std::string &T(const char *Name) { return FForm->Text(Name); }

    RegisterWindows FWindows;
    ScriptedUi FScripted;
    FakeOnline FOnline;
    std::unique_ptr<testsupport::FakeSuiteServer> FServer;
    std::unique_ptr<TdmSessionFacts> FFacts;
    std::unique_ptr<TSuiteClient> FSuite;
    std::unique_ptr<Tdmdfx> FDfx;
    std::unique_ptr<ProductForm> FForm;
};

// Shows which text follows which when a control is left. With a cost of 100, a price of 150 gives
// a margin of 50,00 and a margin of 20 gives a price of 120,000. With a price of 10, a minimum of
// 9 gives a discount of 10 percent, and a discount of 20 gives a minimum of 8.
TEST_F(ProductRegister, ExitRoutinesKeepPriceMarginAndCodesTogether) {
    const struct {
        const char *Why;
        std::vector<std::pair<const char *, std::string>> Typed;
        // The control being left may differ from the one typed in: leaving edtdescricao pads
        // edtsimilar to six digits and leaving edtmarca fills edtref, while leaving edtncm keeps a
        // similar code of 5 as it is.
        const char *Left;
        std::vector<std::pair<const char *, std::string>> Expected;
    } cases[] = {
        {"cost 0 keeps the price",
         {{"edtcusto", "0"}, {"edtvenda", "10"}},
         "edtcusto",
         {{"edtvenda", formata3(10)}, {"edtmargem", formata3(0)}}},
        {"the price sets the margin",
         {{"edtcusto", "100"}, {"edtvenda", "150"}},
         "edtvenda",
         {{"edtmargem", "         50,00"}}},
        {"the margin sets the price",
         {{"edtcusto", "100"}, {"edtmargem", "20"}},
         "edtmargem",
         {{"edtvenda", "       120,000"}}},
        {"a typed similar code gets six digits", {{"edtsimilar", "123"}}, "edtdescricao", {{"edtsimilar", "000123"}}},
        {"a letter keeps the similar code", {{"edtsimilar", "12A"}}, "edtdescricao", {{"edtsimilar", "12A"}}},
        {"a product without reference", {{"edtcodigo", "42"}}, "edtmarca", {{"edtref", "D_000042"}}},
        {"a new product gets no reference", {}, "edtmarca", {{"edtref", ""}}},
        {"the minimum price sets the discount",
         {{"edtvenda", "10"}, {"edtvlminimo", "9"}},
         "edtvlminimo",
         {{"edtdesconto", formata2(10)}}},
        {"the discount sets the minimum price",
         {{"edtvenda", "10"}, {"edtdesconto", "20"}},
         "edtdesconto",
         {{"edtvlminimo", formata3(8)}}},
        {"a wrong date is emptied",
         {{"edtdtcompra", "31/02/2024"}, {"edtdtvenda", "01/02/2024"}},
         "edtcusto",
         {{"edtdtcompra", ""}, {"edtdtvenda", "01/02/2024"}}},
        {"the NCM only changes colour", {{"edtsimilar", "5"}}, "edtncm", {{"edtsimilar", "5"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        FForm->Open(true, false);
        for (const auto &[name, text] : c.Typed)
            T(name) = text;
        FForm->Leave(c.Left);
        for (const auto &[name, text] : c.Expected)
            EXPECT_EQ(T(name), text) << name;
    }
}

// FilterKey answers with the character to put in the field, and 0 swallows the key. Numeric turns
// a dot into the decimal comma and lets minus and backspace through, Digits refuses even the
// comma, and Text drops the double quote, Enter and Escape.
TEST_F(ProductRegister, KeyFiltersOfTheThreeKinds) {
    const struct {
        KeyFilter Filter;
        char Typed, Passed;
    } cases[] = {
        {KeyFilter::Text, 'a', 'a'},   {KeyFilter::Text, '"', 0},        {KeyFilter::Text, '\r', 0},
        {KeyFilter::Text, '\x1b', 0},  {KeyFilter::Numeric, '.', ','},   {KeyFilter::Numeric, '-', '-'},
        {KeyFilter::Numeric, 'a', 0},  {KeyFilter::Numeric, '\b', '\b'}, {KeyFilter::Digits, ',', 0},
        {KeyFilter::Digits, '7', '7'}, {KeyFilter::Digits, '*', 0},      {KeyFilter::None, '"', '"'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FilterKey(c.Filter, c.Typed), c.Passed) << static_cast<int>(c.Filter) << " " << c.Typed;
}

TEST_F(ProductRegister, KeysMoveAlongTheOrderPastWhatIsNotShown) {
    const struct {
        // Whether edtqtde may be edited. When it may not, Enter on edtvenda goes on to edtminimo
        // and Up from edtminimo returns to edtvenda, so both directions pass over it.
        bool Quantity;
        const char *Field;
        ProductKey Key;
        const char *Focus; // "" stays
    } cases[] = {
        {false, "edtvenda", ProductKey::Enter, "edtminimo"},
        {true, "edtvenda", ProductKey::Enter, "edtqtde"},
        {false, "edtminimo", ProductKey::Up, "edtvenda"},
        {false, "edtdtvenda", ProductKey::Down, "cbbalanca"},
        {false, "edtbusca", ProductKey::Down, "edtsimilar"},
        {false, "edtsimilar", ProductKey::Up, "edtbusca"},
        {false, "edtcusto", ProductKey::F2, "edtobs"},
        {false, "edtcusto", ProductKey::F3, "edtbusca"},
        {false, "edtbarra", ProductKey::F3, ""},
        {false, "edtref4", ProductKey::F3, ""},
        {false, "edtncm", ProductKey::Enter, "edtvalidade"},
        {false, "edtobs", ProductKey::Enter, ""},
        {false, "cbbalanca", ProductKey::Enter, "edtprateleira"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " " + std::to_string(static_cast<int>(c.Key)));
        AllowQuantity(c.Quantity);
        FForm->Open(true, false);
        // Open(true, false) leaves the focus on edtbusca, as OpensAProductACopyOrNothing shows. An
        // expected empty focus therefore means that Key itself cleared it to report no move.
        FForm->Key(c.Field, c.Key);
        EXPECT_EQ(FForm->Focus(), c.Focus);
        EXPECT_FALSE(FForm->Closed());
    }
    // Goes on with the form of the last case, where cbbalanca was off and Enter led to
    // edtprateleira. F5 turns it on, and the same key then stops at edtvalidade, since a shelf
    // life is now required.
    FForm->Key("edtcusto", ProductKey::F5);
    EXPECT_TRUE(FForm->Checked());
    FForm->Key("cbbalanca", ProductKey::Enter);
    EXPECT_EQ(FForm->Focus(), "edtvalidade");
    FForm->Key("edtcusto", ProductKey::Escape);
    EXPECT_TRUE(FForm->Closed());
    EXPECT_FALSE(FForm->Saved());
}

TEST_F(ProductRegister, OpensAProductACopyOrNothing) {
    CompanySql("update sistema set desc_compl1_prod='COR'");
    AllowQuantity(true);
    OnProduct42();
    EXPECT_EQ(T("edtcodigo"), "42");
    EXPECT_EQ(T("edtdescricao"), "PREGO");
    // Numbers are compared through valornumerico because the texts carry padding and a decimal
    // comma. The margin is (150 - 100) / 100, which is 50 percent.
    EXPECT_EQ(valornumerico(T("edtmargem")), 50);
    EXPECT_EQ(valornumerico(T("edtqtde")), 7);
    EXPECT_TRUE(FForm->Checked());
    EXPECT_TRUE(FForm->QtdeEditable());
    EXPECT_TRUE(FForm->ComplementsShown());
    EXPECT_EQ(FForm->Complemento1Caption(), "COR");
    EXPECT_EQ(FForm->Focus(), "edtbarra");

    // The copy comes from the product opened before. What identifies a product is emptied, namely
    // code, barcode, reference and similar code, and the quantity starts at 0 instead of 7.
    FForm->Open(true, true);
    EXPECT_TRUE(FForm->Novo());
    for (const char *empty : {"edtcodigo", "edtbarra", "edtref", "edtsimilar"})
        EXPECT_EQ(T(empty), "") << empty;
    EXPECT_EQ(T("edtdescricao"), "PREGO");
    EXPECT_EQ(T("edtmarca"), "GERDAU");
    EXPECT_EQ(T("edtobs"), "MADEIRA");
    EXPECT_EQ(valornumerico(T("edtqtde")), 0);

    // Both settings change while the same form lives on, so Open has to read them again. An empty
    // desc_compl1_prod hides the complements that COR made visible.
    AllowQuantity(false);
    CompanySql("update sistema set desc_compl1_prod=''");
    FForm->Open(true, false);
    EXPECT_EQ(T("edtdescricao"), "");
    EXPECT_FALSE(FForm->QtdeEditable());
    EXPECT_FALSE(FForm->ComplementsShown());
    EXPECT_EQ(FForm->Focus(), "edtbusca");
}

// The first case lacks both description and shelf life, and just the description is reported. The
// second shows that the shelf life is asked for once the description is there and cbbalanca is
// TRUE.
TEST_F(ProductRegister, SaveChecksReportTheDescriptionFirstAndWriteNothing) {
    const struct {
        bool Balanca;
        const char *Validade, *Descricao;
        const char *Message; // nullptr: saved
        const char *Focus;
    } cases[] = {
        {true, "", "", "Est\xe1 faltando a descri\xe7\xe3o do produto !", "edtdescricao"},
        {true, "", "CAFE", "Est\xe1 faltando a validade do produto !", "edtvalidade"},
        {false, "", "", "Est\xe1 faltando a descri\xe7\xe3o do produto !", "edtdescricao"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Descricao);
        FScripted.Messages.clear();
        FForm->Open(true, false);
        T("cbbalanca") = c.Balanca ? "TRUE" : "FALSE";
        T("edtvalidade") = c.Validade;
        T("edtdescricao") = c.Descricao;
        EXPECT_FALSE(FForm->Salvar());
        ASSERT_EQ(FScripted.Messages.size(), 1u);
        EXPECT_EQ(FScripted.Messages[0].Line1, c.Message);
        EXPECT_EQ(FForm->Focus(), c.Focus);
        EXPECT_EQ(Products(), 1);
    }
}

// Enter on edtncm can go three ways: a class in cf is taken with its CEST, 0 opens the picker, and
// a code that cf lacks, such as 99999999, gives a message and keeps the focus on edtncm.
TEST_F(ProductRegister, NcmEntryTakesTheClassAndItsCest) {
    const struct {
        const char *Typed;
        std::optional<std::string> Picked;
        const char *Ncm, *Cest, *Focus;
        std::vector<std::string> Opened;
        std::size_t Messages;
    } cases[] = {
        {"73170020", {}, "73170020", "1009900", "edtanp", {}, 0},
        {"0", std::string("73170020"), "73170020", "1009900", "edtanp", {"buscacf"}, 0},
        {"0", {}, "0", "", "", {"buscacf"}, 0}, // the search left at once
        {"99999999", {}, "99999999", "", "edtncm", {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        FScripted.Messages.clear();
        FWindows.Opened.clear();
        if (c.Picked)
            FWindows.Queue("buscacf", *c.Picked);
        FForm->Open(true, false);
        T("edtncm") = c.Typed;
        FForm->Key("edtncm", ProductKey::Enter);
        EXPECT_EQ(T("edtncm"), c.Ncm);
        EXPECT_EQ(T("edtcest"), c.Cest);
        EXPECT_EQ(FForm->Focus(), c.Focus);
        EXPECT_EQ(FWindows.Opened, c.Opened);
        EXPECT_EQ(FScripted.Messages.size(), c.Messages);
    }
}

TEST_F(ProductRegister, DecliningAMissingNcmChangesNothing) {
    FForm->Open(true, false);
    T("edtncm") = "84713012";
    // The answer is queued before the call because EditNcm asks its question while it runs.
    FScripted.Answer(false);
    FForm->EditNcm();
    ASSERT_EQ(FScripted.Messages.size(), 1u);
    EXPECT_EQ(FScripted.Messages[0].Line1, "NCM n\xe3o cadastrada. Incluir ?!");
    EXPECT_TRUE(FWindows.Opened.empty()); // no editor on whatever class was current
    EXPECT_EQ(T("edtncm"), "84713012");
    EXPECT_EQ(CompanyField("select count(*) as n from cf", "n", [](db::TField *F) { return F->AsInteger(); }), 1);

    FScripted.Answer(true);
    FForm->EditNcm();
    // The missing class is in cf with the description INDEFINIDO when the editor is asked for,
    // which is why the editor opens without novo.
    EXPECT_EQ(FWindows.Opened, std::vector<std::string>{"edtcadcf"});
    EXPECT_EQ(CompanyField("select descricao from cf where cf='84713012'", "descricao",
                           [](db::TField *F) { return F ? F->AsString() : std::string(); }),
              "INDEFINIDO");
    EXPECT_EQ(T("edtncm"), "84713012");

    T("edtncm") = "";
    FForm->EditNcm();
    // The literal is split because a hex escape takes as many hex digits as follow, and the d of
    // the next word is one. Joined, the two would be read as a single larger escape.
    EXPECT_EQ(FScripted.Messages.back().Line1, "C\xf3"
                                               "digo NCM n\xe3o informado !");
    EXPECT_FALSE(FScripted.Messages.back().Beeped);
}

// Group code and name fill each other: code 1, the first row of grupos, gives edtlinha its name,
// and the beginning FERR is enough to find the code of FERRAGENS.
TEST_F(ProductRegister, GroupsByCodeLineAndPicker) {
    FForm->Open(true, false);
    T("edtcodigo_grupo") = "1";
    FForm->Key("edtcodigo_grupo", ProductKey::Enter);
    EXPECT_EQ(T("edtlinha"), "FERRAGENS");
    T("edtcodigo_grupo") = "";
    T("edtlinha") = "FERR";
    FForm->Key("edtlinha", ProductKey::Enter);
    EXPECT_EQ(T("edtcodigo_grupo"), "1");
    EXPECT_EQ(FForm->Focus(), "edtcusto");
    T("edtcodigo_grupo") = "";
    FForm->BuscaGrupo(); // left at once
    EXPECT_EQ(T("edtcodigo_grupo"), "");
    FWindows.Queue("buscagrupo", 1);
    FForm->BuscaGrupo();
    EXPECT_EQ(T("edtcodigo_grupo"), "1");
}

TEST_F(ProductRegister, SearchFindsLocallyThenAsksTheSuiteFillingOnlyEmptyFields) {
    FServer->Products["7894900011517"] = "<desc>REFRIGERANTE</desc><un>LT</un><barra>7894900011517</barra>"
                                         "<marca>MARCA</marca><ref>X1</ref><ncm>22021000</ncm><cest>0300700</cest>";
    FForm->Open(true, false);
    // Typed before the search, so the suite's MARCA must not replace it, while the empty
    // description, barcode and CEST are filled.
    T("edtmarca") = "MINHA";
    T("edtbusca") = "7894900011517";
    FForm->Key("edtbusca", ProductKey::Enter);
    EXPECT_EQ(T("edtdescricao"), "REFRIGERANTE");
    EXPECT_EQ(T("edtmarca"), "MINHA");
    EXPECT_EQ(T("edtbarra"), "7894900011517");
    EXPECT_EQ(T("edtcest"), "0300700");
    EXPECT_EQ(FForm->Focus(), "edtdescricao");
    EXPECT_TRUE(FForm->SelectAll());

    // The check digit decides between barcode and reference. For 7894900011524 the weighted sum of
    // the first twelve digits is 76, so 4 is right and the text is a barcode. For 7890000000001
    // the sum is 40, which asks for 0, so the text goes to edtref.
    const struct {
        const char *Texto, *Barra, *Ref, *Focus;
    } rest[] = {
        {"7891000100103", "7891000100103", "R42", "edtdescricao"}, // product 42's barcode: loaded
        {"7890000000001", "", "7890000000001", "edtdescricao"},    // 13 characters, no GTIN
        {"7894900011524", "7894900011524", "", "edtdescricao"},    // a GTIN the suite does not know
        {"12345", "", "", "edtbarra"},
        {"", "", "", "edtbarra"},
    };
    for (const auto &c : rest) {
        SCOPED_TRACE(c.Texto);
        FForm->Open(true, false);
        T("edtbusca") = c.Texto;
        FForm->Search();
        EXPECT_EQ(T("edtbarra"), c.Barra);
        EXPECT_EQ(T("edtref"), c.Ref);
        EXPECT_EQ(FForm->Focus(), c.Focus);
    }
}

TEST_F(ProductRegister, BarcodeOfAnotherProductLoadsItWhenTheUserAgrees) {
    // Refusing must leave a new product without a code, while agreeing turns the form into product
    // 42 with Novo off. The focus goes to edtdescricao either way.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        FForm->Open(true, false);
        T("edtbarra") = "7891000100103";
        FScripted.Answer(yes);
        FForm->Key("edtbarra", ProductKey::Enter);
        EXPECT_EQ(FScripted.Messages.back().Line1, "O cadastro j\xe1 foi realizado. Carregar ?!");
        EXPECT_EQ(T("edtcodigo"), yes ? "42" : "");
        EXPECT_EQ(FForm->Novo(), !yes);
        EXPECT_EQ(FForm->Focus(), "edtdescricao");
    }
}

TEST_F(ProductRegister, CloneWithSimilarAndHistory) {
    OnProduct42();
    FForm->Historico();
    EXPECT_EQ(FWindows.Opened,
              std::vector<std::string>{"historicoprod 42 PREGO stock " + std::string(rtl::TrimControls(T("edtqtde")))});
    // Unlike the copy made by Open(true, true), which keeps GERDAU, this clone also empties
    // edtmarca. It has no code yet, so the history is refused below.
    FForm->ClonarComSimilar();
    EXPECT_TRUE(FForm->Novo());
    EXPECT_EQ(T("edtcodigo"), "");
    EXPECT_EQ(T("edtmarca"), "");
    EXPECT_EQ(T("edtdescricao"), "PREGO");
    FForm->Historico();
    EXPECT_EQ(FScripted.Messages.back().Line1, "Produto n\xe3o cadastrado ainda !");
}

// The saving's statements and rows.

TEST_F(ProductRegister, GoldenUpdateStatement) {
    // This form is never opened, so a text not set here keeps its initial value. The statement
    // shows what such texts become: empty literals, 0.00000 for amounts and null for the group.
    ProductForm form(*FDfx, FScripted, *FSuite);
    form.Text("edtsimilar") = "7";
    form.Text("edtref") = "R1";
    // The accent is dropped and the apostrophe becomes a space, so it cannot end the SQL literal
    // early.
    form.Text("edtdescricao") = "CAF\xc9 D'OURO";
    form.Text("edtun") = "UN";
    form.Text("edtbarra") = "789";
    // Typed with a decimal comma, but written as 1.50000, because a comma would separate two SQL
    // values.
    form.Text("edtcusto") = "1,5";
    form.Text("cborigem") = "2";
    form.Text("cbbalanca") = "TRUE";
    // The update leaves out qtde and writes the similar code as typed; the insert below has qtde
    // after linha and pads the code to 000007.
    EXPECT_EQ(ProductStatement(form, TextoDeBuscaProduto(form), 42, false, false),
              "update produtos set similar='7',ref='R1',descricao='CAFE D OURO',un='UN',barra='789',marca='',"
              "linha='',custo=1.50000,venda=0.00000,minimo=0.00000,medio=0.00000,origem=2,ncm='',CEST='',"
              "codigo_anp='',balanca=true,validade=0,complemento1='',complemento2='',prateleira='',box='',"
              "comissao=0.00000,desconto=0.00000,ref1='',ref2='',ref3='',ref4='',cfop='',CST_CSOSN_ICMS='',"
              "cstpis_cofins='',cstipi='',pis=0.00000,cofins=0.00000,ipi=0.00000,Qtde_Trib=0.00000,UN_Trib='',"
              "produto='789 R1     CAFE D OURO    ',vBCSTRet=0.00000,vICMSSTRet=0.00000,pST=0.00000,"
              "codigo_grupo=null where codigo=42");
    const std::string insert = ProductStatement(form, TextoDeBuscaProduto(form), 125, true, true);
    EXPECT_EQ(insert.substr(0, insert.find("values(")),
              "insert into produtos (codigo,similar,ref,descricao,un,barra,marca,linha,qtde,custo,venda,minimo,medio,"
              "origem,ncm,CEST,codigo_anp,balanca,validade,complemento1,complemento2,prateleira,box,comissao,"
              "desconto,ref1,ref2,ref3,ref4,cfop,CST_CSOSN_ICMS,cstpis_cofins,cstipi,pis,cofins,ipi,Qtde_Trib,"
              "UN_Trib,produto,vBCSTRet,vICMSSTRet,pST,codigo_grupo) ");
    EXPECT_EQ(insert.substr(insert.find("values("), 38), "values(125,'000007','R1','CAFE D OURO'");
}

// The cases share one database, so their order counts: the first insert takes 125 and the later
// one 126, and product 42 carries over what earlier updates wrote.
TEST_F(ProductRegister, SavingWritesTheRowWithGeneratedCodes) {
    const struct {
        const char *Why;
        bool Novo, Quantity;
        std::vector<std::pair<const char *, std::string>> Typed;
        int Codigo;
        // The similar code depends on the kind of save: without a typed one, a new product gets
        // six digits, 000125, and an update gets nine, 000000042. A typed 7 becomes 000007.
        std::vector<std::pair<const char *, std::string>> Row;
    } cases[] = {
        {"a new product gets codes",
         true,
         true,
         {{"edtdescricao", "CAFE"}, {"edtqtde", "5"}},
         125,
         {{"barra", "5000003001252"}, {"ref", "M_000000125"}, {"similar", "000125"}, {"un", "UN"}, {"qtde", "5"}}},
        {"an update gets a nine-digit similar code", false, true, {}, 42, {{"similar", "000000042"}, {"ref", "R42"}}},
        {"a typed similar code is kept padded", false, true, {{"edtsimilar", "7"}}, 42, {{"similar", "000007"}}},
        {"the quantity stays when not allowed", false, false, {{"edtqtde", "99"}}, 42, {{"qtde", "7"}}},
        {"an insert writes no quantity when not allowed",
         true,
         false,
         {{"edtdescricao", "X"}, {"edtqtde", "5"}},
         126,
         {{"qtde", "0"}}},
        {"an empty group and shelf life",
         false,
         true,
         {{"edtcodigo_grupo", ""}, {"edtvalidade", ""}, {"cbbalanca", "FALSE"}},
         42,
         {{"codigo_grupo", ""}, {"validade", "0"}}},
        {"an apostrophe becomes a space",
         false,
         true,
         {{"edtdescricao", "PREGO D'AGUA"}},
         42,
         {{"descricao", "PREGO D AGUA"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        AllowQuantity(c.Quantity);
        if (c.Novo)
            FForm->Open(true, false);
        else
            OnProduct42();
        for (const auto &[name, text] : c.Typed)
            T(name) = text;
        ASSERT_TRUE(FForm->Salvar());
        EXPECT_TRUE(FForm->Closed());
        EXPECT_EQ(T("edtcodigo"), std::to_string(c.Codigo));
        // Salvar must also leave tblprod on the row it wrote, even when that row is new.
        EXPECT_EQ(FDm->tblprod.FieldByName("codigo")->AsInteger(), c.Codigo);
        for (const auto &[column, value] : c.Row)
            EXPECT_EQ(Column(c.Codigo, column), value) << column;
    }
}

TEST_F(ProductRegister, AGeneratedBarcodeThatIsTakenGivesTheAutomaticForm) {
    // The next code is 100000, whose last five digits are 00000. The usual barcode for company 3
    // is then 5000003000002, which product 5 already has, so the save must switch to the other
    // form.
    CompanySql("update sistema set PROD_Numero_sequencial=99999");
    CompanySql("insert into produtos (codigo,descricao,barra) values (5,'ANTIGO','5000003000002')");
    FForm->Open(true, false);
    T("edtdescricao") = "NOVO";
    ASSERT_TRUE(FForm->Salvar());
    // The code 100000 stands whole in this form. The 5 and the 1 both have weight 1 and sum to 6,
    // which gives the check digit 4.
    EXPECT_EQ(Column(100000, "barra"), "5000001000004");
    // The search text is made of what the user gave, before any generated code.
    EXPECT_EQ(Column(100000, "produto").find("500000"), std::string::npos) << Column(100000, "produto");
    EXPECT_NE(Column(100000, "produto").find("NOVO"), std::string::npos);
}

TEST_F(ProductRegister, AFailingStatementRollsBackAndTheNextSaveWorks) {
    CompanySql("insert into produtos (codigo,descricao) values (125,'JA EXISTE')");
    FForm->Open(true, false);
    T("edtdescricao") = "NOVO";
    EXPECT_ANY_THROW(FForm->Salvar());
    EXPECT_FALSE(FForm->Closed());
    EXPECT_EQ(Column(125, "descricao"), "JA EXISTE");
    FForm->Open(true, false);
    T("edtdescricao") = "OUTRO";
    ASSERT_TRUE(FForm->Salvar()); // no transaction was left open
    // The second save got 126, so number 125 stays used up although its insert was rolled back.
    EXPECT_EQ(Column(126, "descricao"), "OUTRO");
}

TEST_F(ProductRegister, NotesGoToTheDataFolderAndComeBack) {
    OnProduct42();
    // The text has no line break at its end, but reading the file back gives each line one, so the
    // text expected below is two characters longer.
    T("edtobs") = "LINHA 1\r\nLINHA 2";
    ASSERT_TRUE(FForm->Salvar());
    const std::string file = FDm->DataFolder() + "/documentos/obsprod_42.txt";
    ASSERT_TRUE(fs::exists(file));
    OnProduct42();
    EXPECT_EQ(T("edtobs"), "LINHA 1\r\nLINHA 2\r\n");
}

TEST_F(ProductRegister, APublicBarcodeIsUploadedEscapedAndOthersAreNot) {
    const struct {
        // The refusals have different reasons. 2000000000008 has a right check digit and is turned
        // away for its leading 2, while 7891000100104 ends in 4 where the weighted sum of 47 asks
        // for 3.
        const char *Barra;
        const char *Marca;
        bool Sent;
    } cases[] = {
        {"7891000100103", "A&B", true},
        {"2000000000008", "X", false}, // a shop's own code
        {"", "X", false},              // generated: starts with 50
        {"7891000100104", "X", false}, // a wrong check digit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Barra);
        // The server keeps earlier uploads, so each case compares with the count before its own
        // save. Reading it right after Salvar relies on the sending being finished by then.
        const std::size_t before = FServer->Uploads().size();
        OnProduct42();
        T("edtbarra") = c.Barra;
        T("edtmarca") = c.Marca;
        // Without an NCM its element is left out, which is why the record expected below ends
        // straight after marca.
        T("edtncm") = "";
        T("edtdescricao") = "PREGO <3";
        ASSERT_TRUE(FForm->Salvar());
        const auto uploads = FServer->Uploads();
        ASSERT_EQ(uploads.size(), before + (c.Sent ? 1 : 0));
        if (!c.Sent)
            continue;
        const std::string &data = uploads.back().Data;
        // The time stamp changes from run to run, so its shape is matched by a pattern. The CNPJ
        // is compared exactly, with points, slash and dash removed.
        EXPECT_TRUE(std::regex_search(data, std::regex("<cprod>\r\n<CNPJ>12345678000195</CNPJ>\r\n"
                                                       "<dh>\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}</dh>")))
            << data;
        // The ampersand and the less-than sign must arrive escaped, or the record would no longer
        // be well-formed XML.
        EXPECT_NE(data.find("</dh>\r\n<ref>R42</ref>\r\n<descricao>PREGO &lt;3</descricao>\r\n<un>UN</un>\r\n"
                            "<barra>7891000100103</barra>\r\n<marca>A&amp;B</marca>\r\n</cprod>"),
                  std::string::npos)
            << data;
    }
}

// Short texts are filled with zeros on the left and long ones keep their last places. The second
// text has 21 digits, more than a 64-bit integer holds, so the routine cannot rely on converting
// it to one.
TEST(ProductCodes, DigitsKeepTheirLastPlaces) {
    EXPECT_EQ(ZerosOfDigits("123", 6), "000123");
    EXPECT_EQ(ZerosOfDigits("123456789012345678901", 6), "678901");
    // After 50 come 3 and 125, each filled to five digits, and a check digit: 500000300125 has a
    // weighted sum of 28, which gives 2. With five places for the product, 100000 and 0 look the
    // same.
    EXPECT_EQ(BarraGerada(3, 125), "5000003001252");
    EXPECT_EQ(BarraGerada(3, 100000), BarraGerada(3, 0)); // why the automatic form exists
}

} // namespace
} // namespace app::testing
