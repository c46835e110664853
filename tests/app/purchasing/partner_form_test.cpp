// The partner register's logic over a fresh company: the statements it
// writes (checked as text and by reading the rows back), the search by
// document locally and at the suite, the checks on leaving a box, the save
// paths with the duplicate question and a failing statement, the contacts
// with their access code, and the look-ups through the windows it opens.
#include "app/purchasing/partner_form.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/suite_client.h"
#include "data_module_fixture.h"
#include "fake_suite_server.h"
#include "file_bytes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/encoding.h"
#include "scripted_ui.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;
using B = PartnerBox;

// 2026-12-14 10:20:30 UTC, read as local time with no offset.
constexpr std::int64_t Now = 1797243630000;

// Source literals are UTF-8, while the form's texts and messages are compared in code page 1252,
// so an accented expectation has to pass through here. The "á" of "inválido" is two bytes in the
// source and one afterwards; unconverted, the two strings would differ though they look the same.
std::string Cp(const char *Utf8) {
    return rtl::Utf8ToCp1252(Utf8);
}

// The registry windows and the city picker as the user works them.
struct RegistryWindows : Dialogs {
    std::vector<std::string> CityFilters;
    std::optional<std::string> CityChoice; // the city's id the picker chooses
    // An answer left at its default stands for a window closed without a query. The Asked lists
    // keep what the form handed over, so a test can check both directions of the exchange.
    TRegistryQueryEdits SefazAnswer, RfbAnswer;
    std::vector<TRegistryQueryEdits> SefazAsked, RfbAsked;

    // Records the filter and then does on the real table what a user's pick would do: reopens it
    // filtered and leaves the cursor on the chosen city, since the form reads the result from
    // tblcidades and not from a return value.
    void buscacidades(Tdm &dm, const std::string &filtro) override {
        CityFilters.push_back(filtro);
        dm.tblcidades.Close();
        dm.tblcidades.SetFilter(filtro);
        dm.tblcidades.SetFilteredValue(!filtro.empty());
        dm.tblcidades.Open();
        // Locate runs on the filtered rows, so a CityChoice outside the filter counts as no
        // choice. Both cases fall back to the base class's behaviour.
        if (!CityChoice || !dm.tblcidades.Locate("id", db::Variant(*CityChoice)))
            Dialogs::buscacidades(dm, filtro);
    }
    TRegistryQueryEdits buscacnpjsefaz(Tdmdfx &, const TRegistryQueryEdits &Edits) override {
        SefazAsked.push_back(Edits);
        return SefazAnswer;
    }
    TRegistryQueryEdits consultacnpjcaptcha(const TRegistryQueryEdits &Edits) override {
        RfbAsked.push_back(Edits);
        return RfbAnswer;
    }
};

// Runs a real PartnerForm over a fresh local company, with a fake suite server on the loopback
// address, a fixed clock and scripted answers in place of windows. Each test therefore sees the
// same two partners, one contact and three cities, and can check the form, the stored rows and the
// requests sent.
class PartnerRegister : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        // The fixed clock goes in before anything is opened or built, so the registration and
        // change dates the tests expect come out as 14/12/2026. TearDown takes it away again
        // because the pointer leads to a member of this fixture.
        rtl::SetCurrentClock(&FClock);
        OpenLocalCompany();
        // The form's notes are written under dados/documentos as obscli_<code>.txt; the suite
        // folder is given to the fake server.
        fs::create_directories(FFolder.File("dados/documentos"));
        fs::create_directories(FFolder.File("suite"));
        CompanySql("INSERT INTO cliente (codigo, id, nome, cnpj, ie, uf, cliente, fornecedor, alerta, datacadastro) "
                   "VALUES (1, '5401000000017', 'DISTRIBUIDORA EXEMPLO', '11.222.333/0001-81', '110.042.490.114', "
                   "'SP', FALSE, TRUE, FALSE, '2026-01-05')");
        // This document is stored without punctuation, unlike partner 1's, so that the search has
        // to match both ways of writing it.
        CompanySql("INSERT INTO cliente (codigo, id, nome, cnpj) VALUES (2, '5401000000022', 'ATACADO CRU', "
                   "'33444555000181')");
        CompanySql("INSERT INTO cliente1 (codigo, nome, descricao, telefone, email) "
                   "VALUES (1, 'ANA PEREIRA', 'VENDEDORA', '11999990000', 'ana@exemplo.com.br')");
        // The three cities serve the three outcomes of the city look-up: a name held once, a name
        // held by two states, and, by its absence, a name not found. The apostrophe in the first
        // also tests the quoting of the look-up.
        CompanySql("INSERT INTO cidades (id, uf, codigo, cidade) VALUES ('3545407', 'SP', 1, "
                   "'SANTA BARBARA D''OESTE')");
        CompanySql("INSERT INTO cidades (id, uf, codigo, cidade) VALUES ('3106705', 'MG', 2, 'BOM JESUS')");
        CompanySql("INSERT INTO cidades (id, uf, codigo, cidade) VALUES ('2201903', 'PI', 3, 'BOM JESUS')");
        // User 1 holds the delete code, user 2 none.
        CompanySql("INSERT INTO funcion (nome, codenome, senha) VALUES ('ANA GERENTE', 'ANA', 'A1')");
        CompanySql("INSERT INTO funcion (nome, codenome, senha) VALUES ('BETO CAIXA', 'BETO', 'B2')");
        CompanySql("INSERT INTO acessos (codigo, acesso) VALUES (1, 100)");

        // The server has to exist before the settings are filled, because its port is known only
        // from the running object. The objects after it are built in the order they depend on one
        // another, ending with the form.
        FServer = std::make_unique<testsupport::FakeSuiteServer>(FFolder.File("suite"));
        SuiteSettings settings;
        settings.WebServiceAddress = "127.0.0.1";
        settings.WebServicePort = FServer->Port();
        FFacts = std::make_unique<TdmSessionFacts>(*FDm);
        FSuite = std::make_unique<TSuiteClient>(settings, *FFacts);
        FDmdfx = std::make_unique<Tdmdfx>(*FDm, FWindows);
        FAcesso = std::make_unique<TAccessControl>(FDm->qru, FScripted);
        // Most tests run as the user who holds access code 100; the contacts test switches to user
        // 2 to be refused.
        FAcesso->quementrou = 1;
        FForm = std::make_unique<PartnerForm>(*FDmdfx, *FSuite, FScripted, *FAcesso);
    }
    // Releases in the reverse direction: the form before the access control, data module and suite
    // client it was built on, and the client before its server. The base TearDown comes last
    // because these objects were built over its FDm.
    void TearDown() override {
        FForm.reset();
        FAcesso.reset();
        FDmdfx.reset();
        FSuite.reset();
        FServer.reset();
        rtl::SetCurrentClock(nullptr);
        Workstation::TearDown();
    }

    // Opens the register on partner Codigo, as the picker leaves tblcli.
    PartnerFocus OpenExisting(int Codigo) {
        FDm->tblcli.Open();
        // The form loads whatever row tblcli stands on, so a failed Locate would test the wrong
        // partner; the expectation makes that visible.
        EXPECT_TRUE(FDm->tblcli.Locate("codigo", db::Variant(Codigo)));
        return FForm->Open(false);
    }
    // Reads one column straight from the company's table, past the form. A missing field gives
    // "<no row>", so a partner that was not stored shows up as a readable mismatch instead of a
    // null dereference.
    std::string Cliente(const std::string &Column, int Codigo) {
        return CompanyField("select " + Column + " from cliente where codigo=" + std::to_string(Codigo), Column.c_str(),
                            [](db::TField *f) { return f ? f->AsString() : std::string("<no row>"); });
    }
    // A count query returns one row even for an empty table, so the field is read without the null
    // check used above.
    int Count(const std::string &Table) {
        return CompanyField("select count(*) as n from " + Table, "n", [](db::TField *f) { return f->AsInteger(); });
    }
    // Reduces the messages to their first lines so that a test can compare the whole list, which
    // also catches an extra message or a wrong order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const testing::ShownMessage &m : FScripted.Messages)
            lines.push_back(m.Line1);
        return lines;
    }
    // Picks the requests of one kind out of all the server received: CADPART when a partner is
    // sent, PART when one is looked up by document, CEP for a postal code.
    std::vector<testsupport::SuiteRequest> Requests(const std::string &Tipo) const {
        std::vector<testsupport::SuiteRequest> found;
        for (const testsupport::SuiteRequest &r : FServer->Requests())
            if (r.Tipo == Tipo)
                found.push_back(r);
        return found;
    }

    rtl::FixedClock FClock{Now};
    RegistryWindows FWindows;
    ScriptedUi FScripted;
    std::unique_ptr<testsupport::FakeSuiteServer> FServer;
    std::unique_ptr<TdmSessionFacts> FFacts;
    std::unique_ptr<TSuiteClient> FSuite;
    std::unique_ptr<Tdmdfx> FDmdfx;
    std::unique_ptr<TAccessControl> FAcesso;
    std::unique_ptr<PartnerForm> FForm;
};

// Pins the full text of both statements. The name is cut before its apostrophe is doubled:
// "D'AVILA " is 8 characters and 72 follow, 80 in all; 40 are kept, 8 and 32 X, and the doubling
// then makes 41 characters between the quotes. Cutting after the doubling would lose a character
// or split a pair of quotes.
TEST(PartnerStatements, InsertAndUpdateQuoteEveryTextAndCutItToItsColumn) {
    PartnerTexts t;
    t[B::nome] = "D'AVILA " + std::string(72, 'X'); // 80 characters for a column of 40
    t[B::cidade] = "SANTA BARBARA D'OESTE";
    t[B::cnpj] = "111.444.777-35";
    t[B::email] = "a@b.com";
    // Only the supplier mark is cleared. The customer mark is not touched, so the "true" expected
    // for cliente comes from the default of PartnerTexts.
    t.cbfornece = false;
    const rtl::TDateTime cadastro = rtl::EncodeDate(2026, 1, 5);
    const rtl::TDateTime agora = rtl::UnixMsToDateTime(Now);
    const std::string nome40 = "'D''AVILA " + std::string(32, 'X') + "'";
    // Boxes left empty are written as '' except the birth date, which becomes null because a date
    // column cannot take an empty text. The change date and hour both come from the single moment
    // passed as agora.
    EXPECT_EQ(PartnerStatement(t, true, 123, "5401000001236", cadastro, agora),
              "insert into cliente(codigo,id,nome,fantasia,endereco,numero,complemento,bairro,referencia,cep,cidade,uf,"
              "cnpj,ie,fone,email,email_nfe,email_financeiro,contato,pagina,datacadastro,dtnascim,cliente,fornecedor,"
              "alerta,data_alteracao,hora_alteracao) values(123,'5401000001236'," +
                  nome40 +
                  ",'','','','','','','','SANTA BARBARA D''OESTE','','111.444.777-35','','','a@b.com','','','','',"
                  "'2026-01-05',null,true,false,false,'2026-12-14','10:20:30');");
    // The update writes the same columns in the same order, but its code moves to the where
    // clause. The identifier is among the columns set, so it is rewritten on each update.
    EXPECT_EQ(PartnerStatement(t, false, 7, "5401000000077", cadastro, agora),
              "update cliente set id='5401000000077',nome=" + nome40 +
                  ",fantasia='',endereco='',numero='',complemento='',bairro='',referencia='',cep='',"
                  "cidade='SANTA BARBARA D''OESTE',uf='',cnpj='111.444.777-35',ie='',fone='',email='a@b.com',"
                  "email_nfe='',email_financeiro='',contato='',pagina='',datacadastro='2026-01-05',dtnascim=null,"
                  "cliente=true,fornecedor=false,alerta=false,data_alteracao='2026-12-14',hora_alteracao='10:20:30' "
                  "where codigo=7;");
}

// The table can be indexed by the box's own value only while entry i describes box i. The size is
// asserted first because the loop indexes up to PartnerBoxCount; a box added to the enumeration
// and not to the table fails there.
TEST(PartnerStatements, BoxTableFollowsTheBoxOrder) {
    ASSERT_EQ(PartnerBoxes().size(), PartnerBoxCount);
    for (std::size_t i = 0; i < PartnerBoxCount; ++i)
        EXPECT_EQ(static_cast<std::size_t>(PartnerBoxes()[i].Box), i) << PartnerBoxes()[i].Name;
}

TEST_F(PartnerRegister, NewPartnerIsStoredWithItsIdNotesAndSentToTheSuite) {
    // The counter holds the last code given, so 122 makes the next partner 123.
    CompanySql("UPDATE sistema SET CLI_Numero_sequencial=122");
    EXPECT_EQ(FForm->Open(true), PartnerFocus::BuscaCnpj);
    EXPECT_FALSE(FForm->ContactsVisible);
    // The typed values are chosen to be changed on the way in: the name is upper-cased and loses
    // its double quotes but keeps the apostrophe, the house number "12-A" keeps only its digits,
    // and the e-mail goes to lower case.
    FForm->Type(B::nome, "d'avila \"comercio\"");
    FForm->Type(B::cidade, Cp("santa bárbara d'oeste"));
    FForm->Type(B::numero, "12-A");
    FForm->Type(B::email, "Vendas@DAvila.com");
    FForm->Type(B::cnpj, "11144477735");
    FForm->Type(B::obs, "entrega\nsomente de manha");
    // Typing alone does not run the checks made on leaving a box. Leaving cnpj formats the
    // document, and leaving email copies the address to the two other e-mail boxes.
    FForm->Leave(B::cnpj);
    FForm->Leave(B::email);
    EXPECT_EQ(FForm->Text(B::nome), "D'AVILA COMERCIO");
    EXPECT_EQ(FForm->Text(B::numero), "12");
    EXPECT_EQ(FForm->Text(B::cnpj), "111.444.777-35") << "an unpunctuated CPF is formatted on leaving";
    EXPECT_EQ(FForm->Text(B::emailnfe), "vendas@davila.com");
    EXPECT_EQ(FForm->Text(B::email_cobranca), "vendas@davila.com");
    EXPECT_EQ(FForm->Text(B::dtcad), "14/12/2026") << "an empty registration date becomes today";

    EXPECT_EQ(FForm->Save(), PartnerFocus::ContactsGrid) << "a new partner stays open on its contacts";
    EXPECT_EQ(FForm->Text(B::codigo), "123");
    EXPECT_FALSE(FForm->novo);
    EXPECT_TRUE(FForm->salvou);
    EXPECT_TRUE(FForm->ContactsVisible);
    EXPECT_TRUE(FScripted.Messages.empty());

    EXPECT_EQ(Cliente("id", 123), "5401000001236"); // 54 01 00000123 and the EAN-13 check digit 6
    EXPECT_EQ(Cliente("nome", 123), "D'AVILA COMERCIO");
    // The accented letter has to be upper-cased as a code page 1252 character; a conversion
    // limited to ASCII would leave a small "á" in the stored city.
    EXPECT_EQ(Cliente("cidade", 123), Cp("SANTA BÁRBARA D'OESTE"));
    EXPECT_EQ(Cliente("email_nfe", 123), "vendas@davila.com");
    EXPECT_EQ(Cliente("cliente", 123), "True");
    // The notes go to a file named by the new code, with the single line feed typed stored as
    // carriage return and line feed and nothing added at the end. Reading them back below does
    // give a closing line break.
    EXPECT_EQ(testing::FileBytes(FFolder.File("dados/documentos/obscli_123.txt")), "entrega\r\nsomente de manha");

    const auto sent = Requests("CADPART");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].Text.find("<xNome>D'AVILA COMERCIO</xNome>"), std::string::npos) << sent[0].Text;
    EXPECT_NE(sent[0].Text.find("<cnpj>111.444.777-35</cnpj>"), std::string::npos) << sent[0].Text;

    // Found again by its document, with its notes.
    PartnerForm again(*FDmdfx, *FSuite, FScripted, *FAcesso);
    again.Open(true);
    again.Type(B::buscacnpj, "111.444.777-35");
    EXPECT_EQ(again.Search(), PartnerFocus::Nome);
    EXPECT_EQ(again.Text(B::codigo), "123");
    EXPECT_EQ(again.Text(B::nome), "D'AVILA COMERCIO");
    EXPECT_EQ(again.Text(B::cidade), Cp("SANTA BÁRBARA D'OESTE"));
    EXPECT_EQ(again.Text(B::dtcad), "14/12/2026");
    EXPECT_EQ(again.Text(B::obs), "entrega\r\nsomente de manha\r\n");
    EXPECT_TRUE(again.novo) << "the search does not change the window's mode";
}

// The two digits after 54 are the branch, so a null filial gives 54 00 00000123. With weights 1
// and 3 in turn the digits add up to 5+12+3+2+9 = 31, and 9 completes the next ten.
TEST_F(PartnerRegister, BranchNotSetReadsAsBranchZero) {
    CompanySql("UPDATE sistema SET filial=NULL, CLI_Numero_sequencial=122");
    FForm->Open(true);
    FForm->Type(B::nome, "SEM FILIAL");
    EXPECT_EQ(FForm->Save(), PartnerFocus::ContactsGrid);
    EXPECT_EQ(Cliente("id", 123), "5400000001239");
}

TEST_F(PartnerRegister, LeavingABoxChecksItsDocument) {
    const std::string invalidCnpj = Cp("CNPJ / CPF inválido !!");
    const std::string invalidIe = Cp("Inscrição estadual inválida para a UF !");
    // Each case fills all three boxes but leaves only one, because the check of the registration
    // depends on the document and the state beside it. It runs only when the document has 14
    // digits, punctuated or not, and a refused box is emptied. For 112223330001 the check digits
    // are 81, which is why 82 is refused.
    const struct {
        const char *Name;
        PartnerBox Box;
        const char *Cnpj, *Ie, *Uf;
        const char *Expected; // the box's text afterwards
        std::string Message;  // "" when none
    } cases[] = {
        {"CPF digits", B::cnpj, "11144477735", "", "", "111.444.777-35", ""},
        {"CNPJ digits", B::cnpj, "11222333000181", "", "", "11.222.333/0001-81", ""},
        {"12 digits", B::cnpj, "111444777351", "", "", "", invalidCnpj},
        {"wrong check digit", B::cnpj, "11222333000182", "", "", "", invalidCnpj},
        {"empty is left alone", B::cnpj, "", "", "", "", ""},
        {"registration untested with a CPF", B::ie, "111.444.777-35", "123", "SP", "123", ""},
        {"registration untested with 13 digits", B::ie, "1122233300018", "123", "SP", "123", ""},
        {"valid registration", B::ie, "11.222.333/0001-81", "110042490114", "SP", "110.042.490.114", ""},
        {"invalid registration", B::ie, "11.222.333/0001-81", "110042490115", "SP", "", invalidIe},
        {"exempt company", B::ie, "11.222.333/0001-81", "ISENTO", "SP", "ISENTO", ""},
        {"registration without a state", B::ie, "11222333000181", "110042490114", "", "", invalidIe},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FScripted.Messages.clear();
        // Opening as new blanks the form, so no text of the previous case can take part in this
        // one.
        FForm->Open(true);
        FForm->Type(B::cnpj, c.Cnpj);
        FForm->Type(B::ie, c.Ie);
        FForm->Type(B::uf, c.Uf);
        FForm->Leave(c.Box);
        EXPECT_EQ(FForm->Text(c.Box), c.Expected);
        if (c.Message.empty()) {
            EXPECT_TRUE(FScripted.Messages.empty());
        } else {
            ASSERT_EQ(FScripted.Messages.size(), 1u);
            EXPECT_EQ(FScripted.Messages[0].Line1, c.Message);
            EXPECT_TRUE(FScripted.Messages[0].Beeped);
        }
    }
}

TEST_F(PartnerRegister, SearchFindsLocallyThenAtTheSuiteElseRefuses) {
    // The fake suite's answer is keyed by the bare digits. Its name and registration come in as a
    // foreign system would send them, mixed case and unpunctuated, and the form brings them to its
    // own style.
    FServer->Parts["44555666000181"] = "<codigo>9</codigo><cnpj>44555666000181</cnpj><xNome>Loja da Suite</xNome>"
                                       "<xMun>Campinas</xMun><UF>SP</UF><IE>110042490114</IE><fone>1933334444</fone>";
    // The third partner is known only to the suite, so its code stays empty: nothing is stored
    // here until it is saved. The last number has wrong check digits, yet it is refused only after
    // the suite has been asked too, which is why two PART requests are counted below, for cases
    // three and four.
    const struct {
        const char *Typed;
        const char *Codigo, *Nome, *Ie; // what the form holds afterwards
        const char *Busca;              // the search box afterwards
        bool Refused;
    } cases[] = {
        {"11222333000181", "1", "DISTRIBUIDORA EXEMPLO", "110.042.490.114", "11.222.333/0001-81", false},
        {"33.444.555/0001-81", "2", "ATACADO CRU", "", "33.444.555/0001-81", false}, // stored unformatted
        {"44555666000181", "", "LOJA DA SUITE", "110.042.490.114", "44.555.666/0001-81", false},
        {"12345678000100", "", "", "", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        FScripted.Messages.clear();
        FForm->Open(true);
        FForm->Type(B::buscacnpj, c.Typed);
        EXPECT_EQ(FForm->Search(), c.Refused ? PartnerFocus::BuscaCnpj : PartnerFocus::Nome);
        EXPECT_EQ(FForm->Text(B::codigo), c.Codigo);
        EXPECT_EQ(FForm->Text(B::nome), c.Nome);
        EXPECT_EQ(FForm->Text(B::ie), c.Ie);
        EXPECT_EQ(FForm->Text(B::buscacnpj), c.Busca);
        EXPECT_EQ(FForm->Text(B::cnpj), c.Busca);
        EXPECT_EQ(Lines(), c.Refused ? std::vector<std::string>{Cp("O conteúdo digitado não é um CNPJ ou CPF válido !")}
                                     : std::vector<std::string>{});
    }
    EXPECT_EQ(Requests("PART").size(), 2u) << "the suite is asked only when nothing was found here";
    FForm->Open(true);
    EXPECT_EQ(FForm->Search(), PartnerFocus::Nome) << "an empty search box only moves on";
}

TEST_F(PartnerRegister, PartnerWhoseCnpjAnotherHoldsIsUpdatedWhenConfirmed) {
    // The refusal has to run first: it expects partner 1 unchanged, and the confirmed pass renames
    // it.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        FScripted.Messages.clear();
        FForm->Open(true);
        FForm->Type(B::nome, "OUTRO NOME");
        FForm->Type(B::cnpj, "11.222.333/0001-81");
        // The answer is queued before Save because Save asks the question while it runs.
        FScripted.Answer(confirm);
        EXPECT_EQ(FForm->Save(), confirm ? PartnerFocus::Close : PartnerFocus::Nome);
        ASSERT_EQ(FScripted.Messages.size(), 1u);
        EXPECT_EQ(FScripted.Messages[0].Line1, Cp("Cliente já cadastrado. Atualizar dados ?!"));
        EXPECT_EQ(FScripted.Messages[0].Tipo, Question);
        EXPECT_TRUE(FScripted.Messages[0].Beeped);
        EXPECT_EQ(Count("cliente"), 2) << "no partner is added";
        EXPECT_EQ(Cliente("nome", 1), confirm ? "OUTRO NOME" : "DISTRIBUIDORA EXEMPLO");
        // Declining leaves the form in new mode on its name box, while confirming turns the save
        // into an update of the partner found and closes the form, unlike a truly new partner,
        // which stays open on its contacts.
        EXPECT_EQ(FForm->novo, !confirm);
    }
    EXPECT_EQ(Cliente("id", 1), "5401000000017") << "the identifier is the one its code gives";
}

TEST_F(PartnerRegister, ExistingPartnerLoadsAndClosesOnSave) {
    EXPECT_EQ(OpenExisting(1), PartnerFocus::Nome);
    EXPECT_EQ(FForm->Text(B::nome), "DISTRIBUIDORA EXEMPLO");
    EXPECT_EQ(FForm->Text(B::dtcad), "05/01/2026");
    EXPECT_FALSE(FForm->Texts().cbcliente);
    EXPECT_TRUE(FForm->Texts().cbfornece);
    FForm->Type(B::fantasia, "exemplo");
    // Partner 1 is stored as a supplier only, so one toggle makes it a customer too, and the
    // stored "True" proves that the mark was written.
    FForm->Toggle(PartnerCheck::cliente);
    EXPECT_EQ(FForm->Save(), PartnerFocus::Close);
    EXPECT_EQ(Cliente("fantasia", 1), "EXEMPLO");
    EXPECT_EQ(Cliente("cliente", 1), "True");
    EXPECT_EQ(CompanyField("select datacadastro from cliente where codigo=1", "datacadastro",
                           [](db::TField *f) { return f->AsDateTime(); }),
              rtl::EncodeDate(2026, 1, 5))
        << "the registration date typed stays";
    EXPECT_EQ(Requests("CADPART").size(), 1u);
}

TEST_F(PartnerRegister, FailingStatementWritesNothingAndKeepsTheForm) {
    // The counter stands behind the table, so the new code is one partner 1 holds.
    CompanySql("UPDATE sistema SET CLI_Numero_sequencial=0");
    // With the counter at 0 the new partner gets code 1, and the insert collides with the row
    // already there.
    FForm->Open(true);
    FForm->Type(B::nome, "NOVO PARCEIRO");
    FForm->Type(B::obs, "anotacao");
    // The exception leaves Save. What follows checks that the steps after the insert did not run:
    // notes written then would have gone to partner 1's file, and the suite would hold a partner
    // that is not in the table.
    EXPECT_ANY_THROW(FForm->Save());
    EXPECT_EQ(Count("cliente"), 2);
    EXPECT_EQ(Cliente("nome", 1), "DISTRIBUIDORA EXEMPLO");
    EXPECT_FALSE(fs::exists(FFolder.File("dados/documentos/obscli_1.txt"))) << "no notes for a partner not stored";
    EXPECT_TRUE(Requests("CADPART").empty());
    EXPECT_EQ(FForm->Text(B::nome), "NOVO PARCEIRO");
    EXPECT_EQ(FForm->Text(B::obs), "anotacao");
    EXPECT_TRUE(FForm->novo);
    EXPECT_FALSE(FForm->salvou);
    // No transaction was left open: once the counter is past the table, the
    // same form saves.
    CompanySql("UPDATE sistema SET CLI_Numero_sequencial=10");
    EXPECT_EQ(FForm->Save(), PartnerFocus::ContactsGrid);
    EXPECT_EQ(Cliente("nome", 11), "NOVO PARCEIRO");
}

TEST_F(PartnerRegister, ContactsNeedANameOrAPhoneAndDeletingNeedsTheCode) {
    OpenExisting(1);
    const std::string falta = Cp("Falta dados para salvar o registro !!");
    // A name or a phone is enough by itself; a description and an e-mail without either are
    // refused, with the focus sent to the contact's name. Two of the three cases are stored, which
    // with the contact from SetUp makes the 3 counted later.
    const struct {
        ContactTexts Editor;
        bool Stored;
    } cases[] = {
        {{"", "", "11988887777", ""}, true},
        {{"", "COMPRADOR", "", "x@y.com"}, false},
        {{"JOAO", "", "", ""}, true},
    };
    for (const auto &c : cases) {
        FScripted.Messages.clear();
        const int before = Count("cliente1");
        FForm->NovoContato();
        EXPECT_TRUE(FForm->novocontato);
        EXPECT_EQ(FForm->SalvarContato(c.Editor), c.Stored ? PartnerFocus::ContactsGrid : PartnerFocus::ContactNome);
        EXPECT_EQ(Count("cliente1"), before + (c.Stored ? 1 : 0));
        EXPECT_EQ(Lines(), c.Stored ? std::vector<std::string>{} : std::vector<std::string>{falta});
    }
    EXPECT_EQ(CompanyField("select codigo from cliente1 where telefone='11988887777'", "codigo",
                           [](db::TField *f) { return f->AsInteger(); }),
              1);

    // Changing the first contact.
    ContactTexts editor;
    // AlterarContato fills the editor from the row tblcli1 stands on, so the cursor is placed
    // first. The later count of 3 also shows that this save changed the row and did not add one,
    // although NovoContato had been called before it.
    FDm->tblcli1.First();
    ASSERT_TRUE(FForm->AlterarContato(editor));
    EXPECT_EQ(editor.nome, "ANA PEREIRA");
    editor.fone = "1130304040";
    FForm->SalvarContato(editor);
    EXPECT_EQ(CompanyField("select telefone from cliente1 where nome='ANA PEREIRA'", "telefone",
                           [](db::TField *f) { return f->AsString(); }),
              "1130304040");

    // Without the code (user 2, the login cancelled) nothing is asked or deleted.
    FScripted.Messages.clear();
    FAcesso->quementrou = 2;
    FForm->ApagarContato();
    EXPECT_EQ(Lines(), std::vector<std::string>{Cp("Usuário não autorizado a realizar a operação !!")});
    EXPECT_EQ(Count("cliente1"), 3);
    // With it, confirming deletes the current contact.
    FScripted.Messages.clear();
    FAcesso->quementrou = 1;
    // Deleting works on the current row as well, so the cursor is put back on the contact that the
    // last check expects to be gone.
    FDm->tblcli1.First();
    FScripted.Answer(true);
    FForm->ApagarContato();
    EXPECT_EQ(Lines(), std::vector<std::string>{Cp("O cadastro selecionado será excluído ?!")});
    EXPECT_EQ(Count("cliente1"), 2);
    EXPECT_EQ(CompanyField("select count(*) as n from cliente1 where nome='ANA PEREIRA'", "n",
                           [](db::TField *f) { return f->AsInteger(); }),
              0);
}

TEST_F(PartnerRegister, CityAndPostalCodeLookUps) {
    // The postal code in the answer has no hyphen, and the form takes it as it comes, so the typed
    // "13450-000" ends as "13450000".
    FServer->PostalCodes["13450-000"] = "<xLgr>Rua do Comercio</xLgr><xBairro>Centro</xBairro>"
                                        "<xMun>Santa Barbara D'Oeste</xMun><UF>SP</UF><CEP>13450000</CEP>";
    FForm->Open(true);
    EXPECT_EQ(FForm->Enter(), PartnerFocus::Endereco) << "no postal code: only the address box";
    EXPECT_TRUE(Requests("CEP").empty());
    FForm->Type(B::cep, "13450-000");
    EXPECT_EQ(FForm->Enter(), PartnerFocus::Endereco);
    EXPECT_EQ(FForm->Text(B::endereco), "RUA DO COMERCIO");
    EXPECT_EQ(FForm->Text(B::cidade), "SANTA BARBARA D'OESTE");
    EXPECT_EQ(FForm->Text(B::cep), "13450000");

    // One city of that name: taken with its state.
    FForm->Type(B::uf, "");
    EXPECT_EQ(FForm->CityEnter(), PartnerFocus::Cnpj);
    EXPECT_EQ(FForm->Text(B::uf), "SP");
    EXPECT_TRUE(FWindows.CityFilters.empty());
    // Two: the picker opens on them and its choice gives the state.
    FForm->Type(B::cidade, "BOM JESUS");
    // The chosen id is the one in PI, while the MG city of the same name was inserted before it,
    // so "PI" in the state box shows that the picker's row was used.
    FWindows.CityChoice = "2201903";
    EXPECT_EQ(FForm->CityEnter(), PartnerFocus::Stay);
    EXPECT_EQ(FWindows.CityFilters, std::vector<std::string>{"cidade='BOM JESUS'"});
    EXPECT_EQ(FForm->Text(B::uf), "PI");
    // None: nothing changes.
    FForm->Type(B::cidade, "ATLANTIDA");
    EXPECT_EQ(FForm->CityEnter(), PartnerFocus::Stay);
    EXPECT_EQ(FForm->Text(B::uf), "PI");
}

TEST_F(PartnerRegister, RegistryQueriesFillTheFormOnlyWhenFound) {
    FForm->Open(true);
    FForm->Type(B::cnpj, "11.222.333/0001-81");
    FForm->Type(B::uf, "SP");
    FForm->Type(B::fone, "1122223333");
    FForm->ConsultarSefaz(); // the window closed without a query
    EXPECT_EQ(FForm->Text(B::nome), "");
    ASSERT_EQ(FWindows.SefazAsked.size(), 1u);
    EXPECT_EQ(FWindows.SefazAsked[0].cnpj, "11.222.333/0001-81");
    EXPECT_EQ(FWindows.SefazAsked[0].uf, "SP");

    // The values are given by position: document, registration and name first, the state eleventh,
    // phone and e-mail last. The phone is blank here and the registration is blank in the answer
    // further down; each time the box keeps what it held.
    FWindows.SefazAnswer = {
        "11.222.333/0001-81", "110.042.490.114", "Empresa Sefaz", "", "", "", "", "", "", "", "SP", "", ""};
    FForm->ConsultarSefaz();
    EXPECT_EQ(FForm->Text(B::nome), "EMPRESA SEFAZ");
    EXPECT_EQ(FForm->Text(B::ie), "110.042.490.114");
    EXPECT_EQ(FForm->Text(B::fone), "1122223333") << "the cadastre gives no phone";

    FWindows.RfbAnswer = {"11.222.333/0001-81", "", "Empresa Receita", "", "", "", "", "", "", "", "SP", "1144445555",
                          "Contato@Empresa.com"};
    FForm->ConsultarRfb();
    ASSERT_EQ(FWindows.RfbAsked.size(), 1u);
    EXPECT_EQ(FWindows.RfbAsked[0].cnpj, "11.222.333/0001-81");
    EXPECT_EQ(FForm->Text(B::nome), "EMPRESA RECEITA");
    EXPECT_EQ(FForm->Text(B::fone), "1144445555");
    EXPECT_EQ(FForm->Text(B::email), "contato@empresa.com");
    EXPECT_EQ(FForm->Text(B::ie), "110.042.490.114") << "the registry gives no registration";
}

} // namespace
} // namespace app
