// The registry query windows' logic: the federal registry over scripted
// registry pages (its hand-made answer page), the state cadastre through the
// NF-e component against the fake tax authority on loopback.
#include "app/purchasing/registry_query_forms.h"

// Before any Qt header, whose "emit" names a member of its answers.
#include "nfe/services/web_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/registry_lookups.h"
#include "authority_bench.h"
#include "engine/components/components_runtime.h"
#include "lookups/company_registry.h"
#include "nfe/services/cadastre_query.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"
#include "scripted_transport.h"
#include "scripted_ui.h"
#include "test_data.h"

namespace app {
namespace {

using testing::MessageWindow;
using testing::ScriptedUi;

// The desk's validator, and the messages shown.
class RegistryForms : public ::testing::Test {
protected:
    // The members are built in this order because FDm takes FUi, and FDmdfx takes both FDm and
    // FWindows, by name in their initialisers. Moving one above what it takes would hand over an
    // object not yet built.
    engine::TComponentsRuntime FRuntime;
    ScriptedUi FUi;
    Tdm FDm{FUi};
    Dialogs FWindows;
    Tdmdfx FDmdfx{FDm, FWindows};
};

// ---- The federal registry ----

const std::string Captcha("\x89PNG\r\n\x1A\nquadro", 14);

// Runs the form over a scripted transport: a GET brings the captcha picture and anything else goes
// to FPost. A test sets the typed boxes through Typed, calls the form, then looks at its Texts, at
// the requests recorded by the transport and at the messages in FUi.
class CompanyRegistry : public RegistryForms {
protected:
    void SetUp() override {
        // The format settings are shared by the whole process, so they are kept here for TearDown
        // to put back. The day-first pattern set next is the one in which the opening date is
        // expected, "02/01/2001".
        FFormat = rtl::FormatSettings();
        rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        rtl::FormatSettings().DateSeparator = '/';
        FTransport = std::make_shared<testsupport::ScriptedTransport>([this](const net::HttpRequest &r) {
            if (r.Method == "GET")
                return testsupport::Answer(Captcha, "image/png");
            // FPost is read when the request arrives, not when the transport is built, so a test
            // can assign another script halfway and the next POST uses it.
            return FPost(r);
        });
        FRegistry.SetTransport(FTransport);
        FRegistry.SetServiceUrl("https://registro.test");
    }
    void TearDown() override { rtl::FormatSettings() = FFormat; }

    // The answer page, served in its own code page.
    static net::HttpResponse AnswerPage(const net::HttpRequest &) {
        return testsupport::Answer(testsupport::ReadTestData("lookups/cnpj_answer.html"),
                                   "text/html; charset=ISO-8859-1");
    }
    // Counts the POSTs alone, since fetching a captcha is a GET and must not pass for a query. The
    // comparison adds 1 for a match and 0 otherwise.
    int Posts() const {
        int posts = 0;
        for (const net::HttpRequest &r : FTransport->Requests)
            posts += r.Method == "POST";
        return posts;
    }
    // The form with a CNPJ and a captcha typed, as the user does.
    void Typed(const std::string &Cnpj, const std::string &Typed) {
        FForm.Texts.edtcnpj = Cnpj;
        FForm.Texts.edtcaptcha = Typed;
    }

    // Declared before FForm, which is built with it. The transport is attached later, in SetUp, so
    // the form must not query while it is being constructed.
    lookups::TDfxConsultaCNPJ FRegistry;
    std::shared_ptr<testsupport::ScriptedTransport> FTransport;
    testsupport::ScriptedTransport::Script FPost = AnswerPage;
    CompanyRegistryForm FForm{FRegistry, FDmdfx, FUi};

private:
    rtl::TFormatSettings FFormat;
};

TEST_F(CompanyRegistry, ANewCaptchaEmptiesTheTypedOne) {
    FForm.Texts.edtcaptcha = "OLD";
    // The picture comes back byte for byte. Its 14 bytes are the 8 of the PNG signature and the 6
    // of "quadro", line breaks included, so a text conversion on the way would show here.
    EXPECT_EQ(FForm.NovaCaptcha(), Captcha);
    EXPECT_EQ(FForm.Texts.edtcaptcha, "");
}

TEST_F(CompanyRegistry, AQueryFillsEveryResultBoxInTheDesksCodePage) {
    FForm.NovaCaptcha();
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow it:
    // written in one piece, the 9 would join \xC7. The typed captcha is four bytes, A, B, \xC7 and
    // 9.
    Typed("11.222.333/0001-81", "AB\xC7"
                                "9");
    ASSERT_TRUE(FForm.Consultar());

    // The typed captcha reached the registry as the user typed it (the
    // registry's form is in the same code page as the desk).
    const net::HttpRequest &post = FTransport->Requests.back();
    // The mask is dropped on the way out: "11.222.333/0001-81" is posted as "11222333000181". The
    // fields are checked by position, so their order in the posted form counts too.
    EXPECT_EQ(post.FormFields.at(1), (std::pair<std::string, std::string>{"cnpj", "11222333000181"}));
    EXPECT_EQ(post.FormFields.at(2).second, "AB\xC7"
                                            "9");

    const CompanyRegistryTexts &t = FForm.Texts;
    // The pairs hold references to the form's boxes, not copies, so the table is valid as long as
    // FForm.Texts is.
    const std::pair<const std::string &, const char *> boxes[] = {
        {t.EditTipo, "MATRIZ"},
        // Doubled blanks removed.
        {t.EditRazaoSocial, "EMPRESA DE TESTE LTDA"},
        {t.EditPorte, "ME"},
        {t.EditAbertura, "02/01/2001"},
        {t.EditFantasia, "LOJA TESTE"},
        {t.EditEndereco, "R DAS FLORES"},
        {t.EditNumero, "100"},
        {t.EditComplemento, "SALA 2"},
        {t.EditBairro, "BELA VISTA"},
        {t.EditCidade, "SAO PAULO"},
        {t.EditUF, "SP"},
        {t.EditCEP, "01310-100"},
        {t.EditSituacao, "ATIVA"},
        {t.EditCNAE1, "47.11-3-02 - Com\xE9rcio varejista de mercadorias em geral"},
        {t.EditEmail, "contato@teste.com.br"},
        {t.EditTelefone, "(11) 5555-0000"},
    };
    for (const auto &[box, expected] : boxes)
        EXPECT_EQ(box, expected);
    // The secondary activities are compared as a whole list, so their number and order matter as
    // well as their text.
    EXPECT_EQ(t.ListCNAE2, (std::vector<std::string>{"47.21-1-02 - Padaria e confeitaria",
                                                     "47.23-7-00 - Com\xE9rcio varejista de bebidas"}));

    // What the partner register reads back.
    const TRegistryQueryEdits edits = FForm.Edits();
    // The CNPJ is handed back with its mask, as typed, although the registry was sent bare digits.
    EXPECT_EQ(edits.cnpj, "11.222.333/0001-81");
    EXPECT_EQ(edits.nome, "EMPRESA DE TESTE LTDA");
    EXPECT_EQ(edits.cep, "01310-100");
    EXPECT_EQ(edits.fone, "(11) 5555-0000");
    EXPECT_EQ(edits.email, "contato@teste.com.br");
    // A federal query leaves ie empty; the state cadastre's form is the one that fills it.
    EXPECT_EQ(edits.ie, "");
    EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(CompanyRegistry, IncompleteQueryDataSendNothingAndSayNothing) {
    const struct {
        const char *Cnpj, *Captcha, *Why;
    } cases[] = {
        {"", "AB9", "no CNPJ"},
        {"  .   .   /    -  ", "AB9", "only the mask's punctuation"},
        {"11.222.333/0001-82", "AB9", "a wrong check digit"},
        {"11.222.333/0001", "AB9", "too few digits"},
        {"11.222.333/0001-81", "", "no captcha"},
    };
    // The check digits of 112223330001 come from two weighted sums modulo 11: 102 leaves 3, giving
    // 8, and 120 leaves 10, giving 1. So 81 is right and the 82 of the third case is not. The
    // fourth case has 12 digits instead of 14.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        Typed(c.Cnpj, c.Captcha);
        // A marker put in a result box before the call: if a refused query emptied the boxes
        // before checking its data, the marker would be gone.
        FForm.Texts.EditRazaoSocial = "ANTES";
        EXPECT_FALSE(FForm.Consultar());
        EXPECT_EQ(FForm.Texts.EditRazaoSocial, "ANTES");
    }
    // Checked once after the loop, so a POST sent by whichever case would be counted.
    EXPECT_EQ(Posts(), 0);
    EXPECT_TRUE(FUi.Messages.empty());
}

TEST_F(CompanyRegistry, ARegistryErrorRaisesAndLeavesTheBoxesAsTheyWere) {
    Typed("11.222.333/0001-81", "AB9");
    ASSERT_TRUE(FForm.Consultar());
    // The first query has filled the boxes by now. Replacing FPost makes the second one meet a
    // status 500, so what the boxes hold afterwards can be told from boxes that were never filled.
    FPost = [](const net::HttpRequest &) { return testsupport::Answer("fora do ar", "text/plain", 500); };
    // The error goes through to the caller instead of becoming a message, unlike the cadastre
    // form, which reports a failure itself and returns Failed. The type of the exception is left
    // open.
    EXPECT_ANY_THROW(FForm.Consultar());
    EXPECT_EQ(FForm.Texts.EditRazaoSocial, "EMPRESA DE TESTE LTDA");
    EXPECT_EQ(FForm.Texts.ListCNAE2.size(), 2u);
}

TEST_F(CompanyRegistry, ConfirmNeedsACompanyAndCancelLeavesTheCallerNone) {
    // Nothing has been queried yet, so confirming is refused with a message and a beep.
    EXPECT_FALSE(FForm.Confirmar());
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Line1, NenhumaConsulta);
    EXPECT_TRUE(FUi.Messages[0].Beeped);

    Typed("11.222.333/0001-81", "AB9");
    ASSERT_TRUE(FForm.Consultar());
    EXPECT_TRUE(FForm.Confirmar());
    // Still the one message from the refusal above: a confirmation that succeeds shows nothing.
    EXPECT_EQ(FUi.Messages.size(), 1u);

    FForm.Cancelar();
    const TRegistryQueryEdits edits = FForm.Edits();
    EXPECT_EQ(edits.nome, "");
    EXPECT_EQ(edits.fantasia, "");
    EXPECT_EQ(edits.cep, "");
    EXPECT_EQ(edits.fone, "");
    EXPECT_EQ(FForm.Texts.EditAbertura, "");
    EXPECT_EQ(FForm.Texts.EditCNAE1, "");
    EXPECT_EQ(FForm.Texts.ListCNAE2.size(), 2u) << "the secondary activities keep their lines";
    // The two secondary activities that survive the cancel do not count as a company, so
    // confirming is refused again.
    EXPECT_FALSE(FForm.Confirmar());
}

// ---- The state's taxpayer cadastre ----

const std::string NsNFe = "http://www.portalfiscal.inf.br/nfe";
// The namespace of the cadastre service. The fixture appends "/consultaCadastro" to it to name the
// operation.
const std::string Ws4 = NsNFe + "/wsdl/CadConsultaCadastro4";

// A registration; a postal code of 0 is left out.
std::string InfCad(const std::string &IEAtual, const std::string &Nome, int Cep) {
    // The text is UTF-8, where \xC3\x83 is one accented letter; the form is expected to show it as
    // the single byte \xC3. The postal code is a number, so 01310100 has to be passed as 1310100
    // and goes out with seven digits. Nome is inserted as it stands, so it must not hold markup
    // characters.
    return "<infCad><IE>110042490114</IE><CNPJ>11222333000181</CNPJ><UF>SP</UF><cSit>1</cSit>"
           "<indCredNFe>1</indCredNFe><indCredCTe>4</indCredCTe><xNome>" +
           Nome + "</xNome><xFant>PADARIA S\xC3\x83O JO\xC3\x83O</xFant><IEAtual>" + IEAtual +
           "</IEAtual><ender><xLgr>AV PAULISTA</xLgr><nro>1000</nro><xCpl>CJ 12</xCpl><xBairro>BELA VISTA</xBairro>"
           "<cMun>3550308</cMun><xMun>S\xC3\x83O PAULO</xMun>" +
           (Cep ? "<CEP>" + std::to_string(Cep) + "</CEP>" : "") + "</ender></infCad>";
}

// Wraps the entries in a whole cadastre answer. The status is the caller's to match with the
// entries: the tests pass 111 with one registration and 112 with two.
std::string Answer(int CStat, const std::string &Entries) {
    return "<retConsCad xmlns=\"" + NsNFe + "\" versao=\"2.00\"><infCons><verAplic>CAD-1.0</verAplic><cStat>" +
           std::to_string(CStat) +
           "</cStat><xMotivo>Consulta cadastro</xMotivo><UF>SP</UF><CNPJ>11222333000181</CNPJ>"
           "<dhCons>2025-03-04T10:00:05-03:00</dhCons><cUF>35</cUF>" +
           Entries + "</infCons></retConsCad>";
}

// The authority answers FAnswer: at first two registrations, the first
// one's postal code beginning with a zero.
class Cadastre : public RegistryForms {
protected:
    Cadastre() {
        testsupport::AuthorityService service{"/ws/cad-sp", Ws4, Ws4 + "/consultaCadastro", "consCad_v2.00.xsd",
                                              "",           "",  "retConsCad_v2.00.xsd"};
        // The answer is read from FAnswer at each request, so a test changes what the authority
        // says by assigning the member, with no need to register the service again.
        service.Answerer = [this](const std::string &) { return FAnswer; };
        FBench.Servico("NFe_SP_H", "NfeConsultaCadastro_4.00", std::move(service));
    }
    std::string FAnswer = Answer(112, InfCad("110042490114", "PADARIA PAO QUENTE LTDA", 1310100) +
                                          InfCad("110042490115", "SEGUNDA LOJA", 20040002));
    // The queries that reached the authority. The windows shown to the user are in FUi.Messages, a
    // different list.
    std::vector<std::string> Messages() { return FBench.sefaz.Messages(); }

    nfe::AuthorityBench FBench;
    // Settings loaded before each query: counts them, and what had reached
    // the authority by then.
    std::vector<std::size_t> FConfigured;
    // Built last, since it takes the web service out of FBench and its settings callback writes to
    // FConfigured. The callback stores how many queries had arrived: a 0 means that the settings
    // were loaded before the first one.
    CadastreQueryForm FForm{
        {[this] { FConfigured.push_back(Messages().size()); }, FBench.nfe->WebServices().ConsultaCadastro()},
        FDmdfx,
        FUi};
};

TEST_F(Cadastre, TheFirstRegistrationFillsTheBoxesAndThePostalCodeKeepsItsZero) {
    FForm.Edits.cnpj = "11.222.333/0001-81";
    FForm.Edits.uf = "SP";
    ASSERT_EQ(FForm.Consultar(), CadastreOutcome::Answered);
    // The text after the check is built on failure alone, so front() is not called on an empty
    // list.
    EXPECT_TRUE(FBench.sefaz.Problems().empty()) << FBench.sefaz.Problems().front();

    // Settings first, then one query with the CNPJ's digits alone.
    EXPECT_EQ(FConfigured, (std::vector<std::size_t>{0}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("<UF>SP</UF><CNPJ>11222333000181</CNPJ>"), std::string::npos) << Messages()[0];

    const TRegistryQueryEdits &e = FForm.Edits;
    EXPECT_EQ(e.ie, "110042490114");
    EXPECT_EQ(e.nome, "PADARIA PAO QUENTE LTDA");
    EXPECT_EQ(e.fantasia, "PADARIA S\xC3O JO\xC3O");
    // The answer carries 1310100, seven digits, and the form pads it on the left to eight.
    EXPECT_EQ(e.cep, "01310100");
    EXPECT_EQ(e.endereco, "AV PAULISTA");
    EXPECT_EQ(e.numero, "1000");
    EXPECT_EQ(e.complemento, "CJ 12");
    EXPECT_EQ(e.bairro, "BELA VISTA");
    EXPECT_EQ(e.cidade, "S\xC3O PAULO");
    EXPECT_EQ(e.cnpj, "11.222.333/0001-81") << "the box keeps what the opener put";
    EXPECT_TRUE(FUi.Messages.empty());
    EXPECT_TRUE(FForm.Confirmar());
}

TEST_F(Cadastre, PostalCodesAreWrittenInEightDigits) {
    const struct {
        int Cep;
        const char *Shown;
    } cases[] = {{1310100, "01310100"}, {20040002, "20040002"}, {0, ""}};
    // The CNPJ is accepted without its mask too.
    FForm.Edits.cnpj = "11222333000181";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Cep);
        FAnswer = Answer(111, InfCad("110042490114", "LOJA", c.Cep));
        FForm.Edits.uf = "SP";
        // The marker shows that an answer without a postal code writes an empty box, instead of
        // leaving the former value or writing "00000000".
        FForm.Edits.cep = "ANTES";
        ASSERT_EQ(FForm.Consultar(), CadastreOutcome::Answered);
        EXPECT_EQ(FForm.Edits.cep, c.Shown);
    }
    EXPECT_TRUE(FBench.sefaz.Problems().empty()) << FBench.sefaz.Problems().front();
}

TEST_F(Cadastre, RefusedQueryDataReachNoAuthority) {
    const struct {
        const char *Cnpj, *Uf, *Message;
    } cases[] = {
        {"", "SP", FaltaDados},
        {"11222333000181", "", FaltaDados},
        {"", "", FaltaDados},
        {"11222333000182", "SP", CnpjInvalido},
        {"1122233300018", "SP", CnpjInvalido},
    };
    // A missing box is noticed before the CNPJ is validated: an empty CNPJ gives FaltaDados, not
    // CnpjInvalido. The last two cases have both boxes filled, one with a wrong check digit and
    // one with 13 digits.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Cnpj) + "/" + c.Uf);
        // Emptied for each case, so that the count of 1 below means one message per refusal.
        FUi.Messages.clear();
        FForm.Edits.cnpj = c.Cnpj;
        FForm.Edits.uf = c.Uf;
        EXPECT_EQ(FForm.Consultar(), CadastreOutcome::Refused);
        ASSERT_EQ(FUi.Messages.size(), 1u);
        EXPECT_EQ(FUi.Messages[0].Line1, c.Message);
        EXPECT_TRUE(FUi.Messages[0].Beeped);
    }
    // A refusal comes before the settings are loaded, not just before the query is sent.
    EXPECT_TRUE(FConfigured.empty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Cadastre, AFailingQueryIsReportedWithItsErrorAndEmptiesTheAnswer) {
    FForm.Edits.cnpj = "11222333000181";
    FForm.Edits.uf = "SP";
    ASSERT_EQ(FForm.Consultar(), CadastreOutcome::Answered);

    FBench.sefaz.Mode = testsupport::AuthorityMode::Html500;
    // Runs the component directly to learn the error text of this failure, which the form's
    // message must then repeat in its details.
    const std::string error = nfe::Falha([this] { FBench.nfe->WebServices().ConsultaCadastro().Executar(); });
    ASSERT_NE(error, "<sem erro>");
    EXPECT_EQ(FForm.Consultar(), CadastreOutcome::Failed);

    ASSERT_EQ(FUi.Messages.size(), 1u);
    const testing::ShownMessage &shown = FUi.Messages[0];
    EXPECT_EQ(shown.Window, MessageWindow::AlertaObs);
    EXPECT_EQ(shown.Line1, CadastroFalhou);
    EXPECT_EQ(shown.Line2, "* * *");
    // The component's error is converted from UTF-8 to the desk's code page before it is shown.
    EXPECT_EQ(shown.Details, (std::vector<std::string>{rtl::Utf8ToCp1252(error)}));
    EXPECT_TRUE(shown.Beeped);
    const TRegistryQueryEdits &e = FForm.Edits;
    // The first query had filled these boxes, so finding them empty proves that the failure
    // cleared them. A stale company could otherwise be confirmed.
    for (const std::string *box :
         {&e.ie, &e.nome, &e.fantasia, &e.cep, &e.endereco, &e.numero, &e.complemento, &e.bairro, &e.cidade})
        EXPECT_EQ(*box, "");
    EXPECT_EQ(e.uf, "SP");
}

TEST_F(Cadastre, ConfirmNeedsANameAndCancelEmptiesTheStateAndTheAnswer) {
    FForm.Edits.cnpj = "11222333000181";
    FForm.Edits.uf = "SP";
    // A typed CNPJ and state are not enough to confirm; a query must have brought a name.
    EXPECT_FALSE(FForm.Confirmar());
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Line1, NenhumaConsulta);
    EXPECT_TRUE(FUi.Messages[0].Beeped);

    ASSERT_EQ(FForm.Consultar(), CadastreOutcome::Answered);
    FForm.Cancelar();
    const TRegistryQueryEdits &e = FForm.Edits;
    // Unlike a failed query, cancelling empties the state too. The CNPJ is what remains.
    for (const std::string *box :
         {&e.uf, &e.ie, &e.nome, &e.fantasia, &e.cep, &e.endereco, &e.numero, &e.complemento, &e.bairro, &e.cidade})
        EXPECT_EQ(*box, "");
    EXPECT_EQ(e.cnpj, "11222333000181");
}

// The partner register's look-up through a window that runs this logic:
// the postal code reaches the partner with its zero.
TEST_F(Cadastre, ThePartnersPostalCodeKeepsItsLeadingZero) {
    struct CadastreWindow : Dialogs {
        explicit CadastreWindow(CadastreQueryForm &Form) : FForm(Form) {}
        TRegistryQueryEdits buscacnpjsefaz(Tdmdfx &, const TRegistryQueryEdits &Edits) override {
            FForm.Edits = Edits;
            // The outcome is not looked at, because Confirmar decides: without a name it refuses,
            // and the caller gets empty edits.
            FForm.Consultar();
            return FForm.Confirmar() ? FForm.Edits : TRegistryQueryEdits{};
        }
        CadastreQueryForm &FForm;
    } window(FForm);
    // A second module over the same FDm, because the fixture's own is tied to FWindows and would
    // not open this window.
    Tdmdfx dmdfx(FDm, window);
    TCadastro_cliente partner;
    consultacnpjsefaz(dmdfx, "11.222.333/0001-81", "SP", partner);
    EXPECT_TRUE(partner.consultou);
    EXPECT_EQ(partner.cep, "01310100");
    EXPECT_EQ(partner.ie, "110042490114");
}

} // namespace
} // namespace app
