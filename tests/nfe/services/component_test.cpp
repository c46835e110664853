/*
 * Exercises TDfxNFe through its public methods: schema lookup, status code tests, saving, error
 * reporting, links to mail, printer and integrator objects, and the settings it hands to its
 * facade. Most tests build a Component, which joins a TDfxNFe to a recording facade, points its
 * folders into a temporary directory and collects its log lines. A test then acts on the component
 * and compares return values, files on disk or the calls its fakes recorded. Errors raise unless
 * HandleErrors has been called first. The last tests build TDfxNFe directly, to supply a document
 * set or to use the default facade.
 */
#include "nfe/services/nfe_component.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_text.h"
#include "fakes.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "platform/rtl/date_time.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_files.h"
#include "test_pki.h"

namespace nfe {

namespace {

// The log handlers capture this, so an instance must stay where it was built. The folder is
// declared before the component and therefore outlives it.
struct Component {
    testsupport::TempFolder folder;
    RecordingSecurity *ssl;
    std::unique_ptr<TDfxNFe> nfe;
    std::vector<std::string> log;

    Component() {
        auto facade = std::make_unique<RecordingSecurity>();
        ssl = facade.get();
        nfe = std::make_unique<TDfxNFe>(std::move(facade));
        // Both paths are set without a closing separator, while the tests expect names such as
        // schemas/nfe_v4.00.xsd, so the settings or the lookup must supply it.
        nfe->Configuracoes().Arquivos().SetPathSalvar(folder.Path() + "salvos");
        nfe->Configuracoes().Arquivos().SetPathSchemas(folder.Path() + "schemas");
        // The flag is left alone here, so an error is logged and then still raised.
        nfe->OnGerarLog = [this](const std::string &line, bool &) { log.push_back(line); };
    }
    // Marks every error as handled.
    void HandleErrors() {
        // Replaces the constructor's handler. With the flag set, GerarException returns instead of
        // throwing and Gravar reports failure by returning false.
        nfe->OnGerarLog = [this](const std::string &line, bool &handled) {
            log.push_back(line);
            handled = true;
        };
    }
};

// Lists one level only, subfolders included. The directory iterator promises no order, so the
// names are sorted to compare with a fixed list.
std::vector<std::string> FilesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lookup takes the highest version that is not above the one wanted. With 3.10 and 4.00 on
// disk, 3.50 gives 3.10 and 9.00 gives 4.00, while 3.00 lies below both and gives an empty name
// and version 0. The text file must not disturb the choice.
TEST(Component, SchemaFilesAreFoundByVersion) {
    Component c;
    WriteFile(c.folder.File("schemas/nfe_v3.10.xsd"), "");
    WriteFile(c.folder.File("schemas/nfe_v4.00.xsd"), "");
    WriteFile(c.folder.File("schemas/leiame.txt"), "");
    struct Case {
        double wanted;
        const char *file;
        double found;
    } cases[] = {{4.00, "nfe_v4.00.xsd", 4.00},
                 {3.50, "nfe_v3.10.xsd", 3.10},
                 {9.00, "nfe_v4.00.xsd", 4.00},
                 {3.00, "", 0},
                 {0, "", 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.wanted);
        // The version goes in as the one wanted and comes back as the one found, so each case
        // works on a copy.
        double version = k.wanted;
        // A leftover value shows that the name is overwritten even when nothing fits.
        std::string file = "stale";
        c.nfe->LocalizarArquivoSchema("nfe", version, file);
        EXPECT_EQ(file, *k.file ? c.folder.Path() + "schemas/" + k.file : "");
        EXPECT_DOUBLE_EQ(version, k.found);
    }
    EXPECT_EQ(c.nfe->GerarNomeArqSchema(LayNfeAutorizacao, 4.00), c.folder.Path() + "schemas/nfe_v4.00.xsd");
    // A layout with no match gives an empty name, not an error, even though the folder does hold
    // schemas.
    EXPECT_EQ(c.nfe->GerarNomeArqSchema(LayNfeStatusServico, 4.00), "");
}

// A folder with no schema at all is an error, unlike a folder whose schemas merely do not fit,
// which gives an empty name.
TEST(Component, AnEmptySchemaFolderRaisesUntilAnotherFolderIsSet) {
    Component c;
    std::filesystem::create_directories(c.folder.Path() + "schemas");
    double version = 4.00;
    std::string file;
    EXPECT_EQ(ErrorMessage([&] { c.nfe->LocalizarArquivoSchema("nfe", version, file); }),
              "Nenhum arquivo de Schema encontrado na pasta: \r\n" + c.folder.Path() + "schemas/");
    WriteFile(c.folder.File("outros/nfe_v4.00.xsd"), "");
    // The new folder has to count from the very next lookup; a file list kept from the old one
    // would fail here. The call also needs version to be still 4.00 after the error, since a
    // wanted version of 0 finds nothing.
    c.nfe->Configuracoes().Arquivos().SetPathSchemas(c.folder.Path() + "outros");
    c.nfe->LocalizarArquivoSchema("nfe", version, file);
    EXPECT_EQ(file, c.folder.Path() + "outros/nfe_v4.00.xsd");
    // A service without schema never looks at the folder.
    EXPECT_EQ(c.nfe->NomeSchemaDoServico("URL-QRCode"), "");
    EXPECT_EQ(c.nfe->NomeSchemaDoServico("NfeConsultaCadastro"), "consCad");
}

// Event schema names are composed and not searched for: no file is written here, yet full paths
// come back. Only the EPEC name carries the model, so it changes from e110140NFe to e110140NFCe
// once the model is switched, and version 0 gives an empty name.
TEST(Component, EventSchemaNames) {
    Component c;
    std::string schemas = c.folder.Path() + "schemas/";
    EXPECT_EQ(c.nfe->GerarNomeArqSchemaEvento(schEnvEPEC, 1.00), schemas + "e110140NFe_v1.00.xsd");
    EXPECT_EQ(c.nfe->GerarNomeArqSchemaEvento(schEnvCCe, 1.00), schemas + "e110110_v1.00.xsd");
    EXPECT_EQ(c.nfe->GerarNomeArqSchemaEvento(schEnvCCe, 0), "");
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(c.nfe->GerarNomeArqSchemaEvento(schEnvEPEC, 1.00), schemas + "e110140NFCe_v1.00.xsd");
}

// The root element decides, except for events, where the tpEvento code does. Blanks around the
// code are ignored, 210200 and 210240 share one schema, and a message that is not recognised, such
// as consStatServ, falls back to schNfe.
TEST(Component, SchemaOfAMessage) {
    struct Case {
        const char *xml;
        TSchemaNFe schema;
    } cases[] = {
        {"<NFe><infNFe Id=\"x\"/></NFe>", schNfe},
        {"<cancNFe><infCanc/></cancNFe>", schcancNFe},
        {"<inutNFe><infInut/></inutNFe>", schInutNFe},
        {"<evento><infEvento><tpEvento> 110111 </tpEvento></infEvento></evento>", schEnvEventoCancNFe},
        {"<evento><infEvento><tpEvento>210240</tpEvento></infEvento></evento>", schEnvConfRecebto},
        {"<evento><infEvento><tpEvento>210200</tpEvento></infEvento></evento>", schEnvConfRecebto},
        {"<evento><infEvento><tpEvento>110140</tpEvento></infEvento></evento>", schEnvEPEC},
        {"<evento><infEvento><tpEvento>110110</tpEvento></infEvento></evento>", schEnvCCe},
        {"<consStatServ/>", schNfe},
    };
    // The message text is added to a failure, because the loop alone would not tell which case
    // broke.
    for (const auto &k : cases)
        EXPECT_EQ(TDfxNFe::IdentificaSchema(k.xml), k.schema) << k.xml;
}

// Confirmed codes also count as processed, while the cancelled codes are kept out of the confirmed
// set. Code 204 shows that not every answer counts as processed.
TEST(Component, StatusCodeSetsAndServiceChoice) {
    for (int code : {100, 110, 150, 301, 302, 303}) {
        EXPECT_TRUE(TDfxNFe::CstatConfirmada(code)) << code;
        EXPECT_TRUE(TDfxNFe::CstatProcessado(code)) << code;
    }
    for (int code : {101, 135, 151, 155}) {
        EXPECT_TRUE(TDfxNFe::CstatCancelada(code)) << code;
        EXPECT_FALSE(TDfxNFe::CstatConfirmada(code)) << code;
    }
    EXPECT_FALSE(TDfxNFe::CstatCancelada(100));
    EXPECT_FALSE(TDfxNFe::CstatProcessado(204));

    // Versions 2.00 and 3.00 do not use the authorisation service and 4.00 does. For 3.10 the
    // model and state matter together: model NFCe in state 13 is refused, but the same model in
    // state 35 and the other model in state 13 are accepted.
    struct Case {
        TnfxVersaoDF version;
        TnfxModeloDF model;
        int uf;
        bool authorisation;
    } cases[] = {
        {ve310, moNFCe, 13, false}, {ve310, moNFe, 13, true},  {ve300, moNFe, 35, false},
        {ve200, moNFe, 35, false},  {ve400, moNFCe, 13, true}, {ve310, moNFCe, 35, true},
    };
    for (const auto &k : cases)
        EXPECT_EQ(TDfxNFe::EhAutorizacao(k.version, k.model, k.uf), k.authorisation)
            << k.version << " " << k.model << " " << k.uf;

    // The document version bounds the QR code version from both sides: 3.10 brings a requested
    // 2.00 down to veqr000, 4.00 lifts veqr000 to veqr100, and a 2.00 that already fits 4.00 is
    // kept.
    EXPECT_EQ(TDfxNFe::AjustarVersaoQRCode(veqr200, ve310), veqr000);
    EXPECT_EQ(TDfxNFe::AjustarVersaoQRCode(veqr000, ve400), veqr100);
    EXPECT_EQ(TDfxNFe::AjustarVersaoQRCode(veqr200, ve400), veqr200);
}

// The flag says whether the text is already UTF-8; if not, its 8-bit characters are converted, so
// byte E7 becomes ç. A UTF-8 declaration stays exactly as written, quotes and case included. One
// naming another encoding is replaced, keeping what follows it, even a line break. The <-> marks
// are dropped.
TEST(Component, GravarWritesUtf8WithOneDeclaration) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        const char *name;
        std::string text;
        bool utf8;
        std::string written;
    } cases[] = {
        {"no declaration", "<a>ação</a>", true, decl + "<a>ação</a>"},
        {"declares UTF-8", "<?xml version='1.0' encoding='utf-8'?><a/>", true,
         "<?xml version='1.0' encoding='utf-8'?><a/>"},
        {"Windows-1252 text", "<a>a\xe7\xe3o</a>", false, decl + "<a>ação</a>"},
        {"another declaration, UTF-8 text", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>ação</a>", true,
         decl + "\n<a>ação</a>"},
        {"another declaration, 8-bit text", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe7</a>", false,
         decl + "<a>ç</a>"},
        {"marks removed", "<a><-><->x</a><-><->", true, decl + "<a>x</a>"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets its own folder, so a doc.xml left by an earlier case cannot pass for this
        // one's.
        Component c;
        EXPECT_TRUE(c.nfe->Gravar("doc.xml", k.text, "", k.utf8));
        // The comparison is by bytes, so a byte order mark or a changed line ending would show.
        EXPECT_EQ(testsupport::ReadFileBytes(c.folder.Path() + "salvos/doc.xml"), k.written);
    }
}

// A folder inside the file name wins over the folder argument, which wins over the configured save
// path. Missing folders are created on the way.
TEST(Component, GravarChoosesTheFolder) {
    Component c;
    std::string other = c.folder.Path() + "outra";
    EXPECT_TRUE(c.nfe->Gravar("a.xml", "<a/>", other));
    EXPECT_TRUE(std::filesystem::exists(other + "/a.xml"));
    // Backslashes are accepted as separators, so this name must end up in nomeada/sub and not in a
    // file whose name contains backslashes.
    std::string named = c.folder.Path() + "nomeada\\sub";
    EXPECT_TRUE(c.nfe->Gravar(named + "\\b.xml", "<b/>", other));
    EXPECT_TRUE(std::filesystem::exists(c.folder.Path() + "nomeada/sub/b.xml"));
    EXPECT_TRUE(c.nfe->Gravar("c.xml", "<c/>"));
    EXPECT_TRUE(std::filesystem::exists(c.folder.Path() + "salvos/c.xml"));
    // Saving again replaces the file whole and leaves nothing beside it.
    EXPECT_TRUE(c.nfe->Gravar("c.xml", "<cc/>"));
    EXPECT_EQ(FilesIn(c.folder.Path() + "salvos"), (std::vector<std::string>{"c.xml"}));
}

// Failures carry a fixed first line, then the detail after a line break. The log gets the same
// text behind the prefix ERRO.
TEST(Component, GravarErrors) {
    Component c;
    EXPECT_EQ(ErrorMessage([&] { c.nfe->Gravar("", "<a/>"); }), "Erro ao salvar.\r\nNome de arquivo não informado");
    EXPECT_EQ(c.log, (std::vector<std::string>{"ERRO: Erro ao salvar.\r\nNome de arquivo não informado"}));

    // A folder where the file should go cannot be replaced.
    std::filesystem::create_directories(c.folder.Path() + "salvos/d.xml");
    std::string message = ErrorMessage([&] { c.nfe->Gravar("d.xml", "<d/>"); });
    // Finding the prefix at position 0 means the text starts with it. The rest is not compared,
    // because it depends on what the system reports.
    EXPECT_EQ(message.rfind("Erro ao salvar.\r\n", 0), 0u) << message;
    // Only the blocking folder may remain; a partly written helper file would appear in this list.
    EXPECT_EQ(FilesIn(c.folder.Path() + "salvos"), (std::vector<std::string>{"d.xml"}));

    c.HandleErrors();
    // A name ending in a separator has a folder but no file part, so it counts as missing. As the
    // error is now handled, the call returns false.
    EXPECT_FALSE(c.nfe->Gravar("pasta/", "<a/>"));
    EXPECT_EQ(c.log.back(), "ERRO: Erro ao salvar.\r\nNome de arquivo não informado");
}

// A write that fails half-way (here the file-size limit) must leave the
// document saved before as it was.
TEST(Component, AFailedWriteKeepsTheSavedDocument) {
    Component c;
    ASSERT_TRUE(c.nfe->Gravar("nota.xml", "<nota>primeira</nota>"));
    std::string saved = testsupport::ReadFileBytes(c.folder.Path() + "salvos/nota.xml");

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error the component can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered; an ordinary process could not raise the hard one again. The
    // new document has more than 4096 bytes, so its write is cut off after 64.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message =
        ErrorMessage([&] { c.nfe->Gravar("nota.xml", "<nota>" + std::string(4096, 'x') + "</nota>"); });
    // The limit holds for the whole process, test output included, so it is lifted before any
    // check runs. It goes back before the signal handler does, since a write over the limit would
    // otherwise end the process.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(message.rfind("Erro ao salvar.\r\n", 0), 0u) << message;
    EXPECT_EQ(testsupport::ReadFileBytes(c.folder.Path() + "salvos/nota.xml"), saved);
    EXPECT_EQ(FilesIn(c.folder.Path() + "salvos"), (std::vector<std::string>{"nota.xml"}));
}

// The cause's text follows the message after a line break, and without a cause the message stands
// alone. Both errors appear in the log although both were raised, so logging comes first.
TEST(Component, ErrorsAreLoggedThenRaisedUnlessHandled) {
    Component c;
    std::runtime_error cause("causa");
    EXPECT_EQ(ErrorMessage([&] { c.nfe->GerarException("Falhou", &cause); }), "Falhou\r\ncausa");
    EXPECT_EQ(ErrorMessage([&] { c.nfe->GerarException("Só isto"); }), "Só isto");
    EXPECT_EQ(c.log, (std::vector<std::string>{"ERRO: Falhou\r\ncausa", "ERRO: Só isto"}));

    c.HandleErrors();
    EXPECT_NO_THROW(c.nfe->GerarException("tratado"));
    bool handled = true;
    // An empty line is not passed on. The handler installed above would have set the flag, so the
    // false value shows that FazerLog cleared it and skipped the handler, and the last log entry
    // is still the earlier error.
    c.nfe->FazerLog("", handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(c.log.back(), "ERRO: tratado");
}

// Without a linked sender the mail raises; with one, the component passes on each part in a fixed
// order and ends with Send. The plain-text alternative is the body with its tags removed.
TEST(Component, MailGoesThroughTheLinkedSender) {
    Component c;
    rtl::TStringList body, cc, files, replyTo;
    body.SetText("<p>Segue a <b>nota</b></p>");
    // Each line becomes a separate entry, which gives two CC calls below.
    cc.SetText("copia@127.0.0.1\ncopia2@127.0.0.1");
    files.SetText("/tmp/danfe.pdf");
    replyTo.SetText("resposta@127.0.0.1");
    rtl::TMemoryStream xml;
    xml.Write("<nfe/>", 6);

    EXPECT_EQ(
        ErrorMessage([&] { c.nfe->EnviarEmail("a@127.0.0.1", "Nota", &body, nullptr, nullptr, nullptr, "", nullptr); }),
        "Componente ZARuRaza não associado");

    RecordingMail mail;
    std::vector<TStatusDfxNFe> statuses;
    // Records the status at every change, so the passage through stNFeEmail is seen although it is
    // over when EnviarEmail returns.
    c.nfe->OnStatusChange = [&](TDfxDFe &) { statuses.push_back(c.nfe->Status()); };
    c.nfe->SetMAIL(&mail);
    c.nfe->EnviarEmail("a@127.0.0.1", "Nota", &body, &cc, &files, &xml, "nota.xml", &replyTo);
    // The whole call list is compared, order included. Clear must come before the recipients and
    // ClearAttachments before the files, or remains of an earlier message could be sent or new
    // parts lost.
    EXPECT_EQ(mail.Calls, (std::vector<std::string>{"Clear", "To a@127.0.0.1", "Subject Nota",
                                                    "Body <p>Segue a <b>nota</b></p>\r\n", "AltBody Segue a nota\r\n",
                                                    "ClearAttachments", "Attach nota.xml <nfe/>", "File /tmp/danfe.pdf",
                                                    "CC copia@127.0.0.1", "CC copia2@127.0.0.1",
                                                    "ReplyTo resposta@127.0.0.1", "Send"}));
    EXPECT_EQ(statuses, (std::vector<TStatusDfxNFe>{stNFeEmail, stIdle}));

    // A failing Send still reaches the caller as an exception, but the status must go back to idle
    // first. The absent body and lists are accepted here.
    mail.FailOnSend = true;
    EXPECT_THROW(c.nfe->EnviarEmail("a@127.0.0.1", "Nota", nullptr, nullptr, nullptr, nullptr, "", nullptr),
                 std::runtime_error);
    EXPECT_EQ(c.nfe->Status(), stIdle);
}

// Component and printer each point to the other, and a change on either side has to update both.
// Setting the same printer twice must not break the link.
TEST(Component, DanfeLinkStaysInStep) {
    Component c;
    RecordingDanfe first, second;
    c.nfe->SetDANFE(&first);
    c.nfe->SetDANFE(&first);
    EXPECT_EQ(c.nfe->DANFE(), &first);
    EXPECT_EQ(first.DfxNFe(), c.nfe.get());

    c.nfe->SetDANFE(&second);
    // The replaced printer loses its back-link, so it no longer points to a component that has
    // moved on.
    EXPECT_EQ(first.DfxNFe(), nullptr);
    EXPECT_EQ(second.DfxNFe(), c.nfe.get());

    // Linking from the printer's side moves the component's link too.
    first.SetDfxNFe(c.nfe.get());
    EXPECT_EQ(c.nfe->DANFE(), &first);
    EXPECT_EQ(second.DfxNFe(), nullptr);

    // Each print call reaches the printer linked last, here the first one again; the second has no
    // part in it.
    c.nfe->ImprimirEvento();
    c.nfe->ImprimirEventoPDF();
    c.nfe->ImprimirInutilizacao();
    c.nfe->ImprimirInutilizacaoPDF();
    EXPECT_EQ(first.Printed,
              (std::vector<std::string>{"EVENTO(all)", "EVENTOPDF(all)", "INUTILIZACAO(all)", "INUTILIZACAOPDF(all)"}));
}

// A printer that goes away first must clear the component's link, or DANFE would return a dangling
// pointer. Printing then gives an ordinary error.
TEST(Component, ADestroyedDanfeIsForgotten) {
    Component c;
    {
        RecordingDanfe danfe;
        c.nfe->SetDANFE(&danfe);
    }
    EXPECT_EQ(c.nfe->DANFE(), nullptr);
    EXPECT_EQ(ErrorMessage([&] { c.nfe->ImprimirEvento(); }), "Componente DANFE não associado.");
    // Handled, the print hooks end without reaching for a printer.
    c.HandleErrors();
    c.nfe->ImprimirEventoPDF();
    c.nfe->ImprimirInutilizacao();
    EXPECT_EQ(c.log.back(), "ERRO: Componente DANFE não associado.");
}

// Links must survive either order of destruction. The first part destroys the component before the
// objects it is linked to, the second part destroys those objects first.
TEST(Component, LinksOutliveOrPrecedeTheComponent) {
    RecordingDanfe danfe;
    RecordingMail mail;
    FakeIntegrator integrator;
    {
        Component c;
        c.nfe->SetDANFE(&danfe);
        c.nfe->SetMAIL(&mail);
        c.nfe->SetIntegrador(&integrator);
        {
            RecordingMail other;
            FakeIntegrator otherIntegrator;
            // Declared after the sender and integrator, so this component is destroyed before
            // them.
            Component second;
            second.nfe->SetMAIL(&other);
            second.nfe->SetIntegrador(&otherIntegrator);
            // The shared sender now serves two components. When the second one is destroyed it may
            // remove only its own link, which the checks after the block confirm for the first.
            second.nfe->SetMAIL(&mail);
        }
        EXPECT_EQ(c.nfe->MAIL(), &mail);
        EXPECT_EQ(c.nfe->Integrador(), &integrator);
    }
    // The component is gone; the printer's back-link with it.
    EXPECT_EQ(danfe.DfxNFe(), nullptr);

    Component c;
    {
        RecordingMail shortLived;
        FakeIntegrator shortIntegrator;
        c.nfe->SetMAIL(&shortLived);
        c.nfe->SetIntegrador(&shortIntegrator);
    }
    EXPECT_EQ(c.nfe->MAIL(), nullptr);
    EXPECT_EQ(c.nfe->Integrador(), nullptr);
}

TEST(Component, OwnsItsDocumentSetAndTalksToItsFacade) {
    // Its destructor sets a flag outside the object, so the test can see the set being destroyed
    // together with the component.
    struct DocumentSet : NFeDocumentSet {
        bool *destroyed;
        explicit DocumentSet(bool *d) : destroyed(d) {}
        ~DocumentSet() override { *destroyed = true; }
        int Count() const override { return 0; }
        const TNFe &Document(int) const override { throw std::logic_error("no documents"); }
    };
    // The flag and the pointer stand outside the block because the factory and the set's
    // destructor write to them while the component lives and dies.
    bool destroyed = false;
    TDfxNFe *owner = nullptr;
    {
        // The factory runs during construction and receives the component under construction,
        // whose address is compared below.
        auto nfe = std::make_unique<TDfxNFe>(std::make_unique<RecordingSecurity>(), [&](TDfxNFe &o) {
            owner = &o;
            return std::make_unique<DocumentSet>(&destroyed);
        });
        EXPECT_EQ(owner, nfe.get());
        EXPECT_NE(nfe->DocumentSet(), nullptr);

        bool called = false;
        nfe->SetOnAntesDeAssinar([&](std::string &, const std::string &, const std::string &, const std::string &,
                                     const std::string &, const std::string &) { called = true; });
        std::string xml;
        // The hook is fetched back and called directly, which shows that the getter returns the
        // one just set.
        nfe->OnAntesDeAssinar()(xml, "", "", "", "", "");
        EXPECT_TRUE(called);

        int changes = 0;
        nfe->OnStatusChange = [&](TDfxDFe &) { ++changes; };
        nfe->SetStatus(stNFeCadastro);
        // Setting the status it already has must not notify again, so the count stays at 1.
        nfe->SetStatus(stNFeCadastro);
        EXPECT_EQ(changes, 1);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_THROW(TDfxNFe(nullptr), std::invalid_argument);
}

// A document set over documents held in memory.
class DocumentsInMemory : public NFeDocumentSet {
public:
    std::vector<TNFe> Documents;
    int Count() const override { return static_cast<int>(Documents.size()); }
    // A negative index turns into a very large unsigned number, so at rejects it with out_of_range
    // just as it does an index past the end.
    const TNFe &Document(int Index) const override { return Documents.at(static_cast<std::size_t>(Index)); }
};

TEST(Component, ShowsItsDanfeTheDocumentsTheFileSettingsAndTheFolders) {
    // Built without a factory, the component has no documents: the count is 0 and even index 0 is
    // out of range.
    TDfxNFe bare(std::make_unique<RecordingSecurity>());
    EXPECT_EQ(static_cast<NFeComponentView &>(bare).DocumentCount(), 0);
    EXPECT_THROW(static_cast<NFeComponentView &>(bare).Document(0), std::out_of_range);

    DocumentsInMemory *set = nullptr;
    TDfxNFe nfe(std::make_unique<RecordingSecurity>(), [&](TDfxNFe &) {
        auto made = std::make_unique<DocumentsInMemory>();
        // The component owns the set; this pointer only lets the test fill it afterwards and is
        // valid as long as the component is.
        set = made.get();
        return made;
    });
    NFeComponentView &view = nfe;
    EXPECT_EQ(view.DocumentCount(), 0);
    // Documents added after construction must be visible, so the view has to ask the set each time
    // and not keep a count.
    set->Documents.resize(2);
    set->Documents[1].Ide.nNF = 42;
    EXPECT_EQ(view.DocumentCount(), 2);
    // Comparing addresses proves that the view returns the set's own document and not a copy.
    EXPECT_EQ(&view.Document(0), &set->Documents[0]);
    EXPECT_EQ(view.Document(1).Ide.nNF, 42);
    for (int outside : {-1, 2})
        EXPECT_THROW(view.Document(outside), std::out_of_range) << outside;

    TArquivosConfNFe &arquivos = nfe.Configuracoes().Arquivos();
    EXPECT_FALSE(view.EmissaoPathNFe());
    EXPECT_FALSE(view.AdicionarLiteral());
    arquivos.EmissaoPathNFe = true;
    arquivos.AdicionarLiteral = true;
    EXPECT_TRUE(view.EmissaoPathNFe());
    EXPECT_TRUE(view.AdicionarLiteral());
    nfe.Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(view.GetNomeModeloDFe(), "NFCe");

    // The folders are the file settings' own.
    testsupport::TempFolder folder;
    // With both options on, the path grows by the CNPJ without punctuation, then year and month:
    // 11.222.333/0001-81 and 15 March 2024 give 11222333000181/202403, followed by NFCe. GetPath
    // also creates the folder.
    arquivos.SepararPorCNPJ = true;
    arquivos.SetSepararPorMes(true);
    const std::string esperada = folder.Path() + "pdf/11222333000181/202403/NFCe";
    EXPECT_EQ(
        view.GetPath(folder.Path() + "pdf", "NFCe", "11.222.333/0001-81", "", rtl::EncodeDate(2024, 3, 15), "NFCe"),
        esperada);
    EXPECT_TRUE(std::filesystem::is_directory(esperada));
}

// Built without arguments, the component creates a TDFeSSL itself. Each setting changed below is
// read back from that facade.
TEST(Component, ByDefaultItsSettingsReachTheRealFacade) {
    TDfxNFe nfe;
    auto *ssl = dynamic_cast<TDFeSSL *>(&nfe.SSL());
    ASSERT_NE(ssl, nullptr);

    // The providers the settings choose are the facade's.
    EXPECT_EQ(ssl->SSLCryptLib(), cryNone);
    nfe.Configuracoes().Geral().SetSSLLib(libOpenSSL);
    EXPECT_EQ(ssl->SSLCryptLib(), cryOpenSSL);
    EXPECT_EQ(ssl->SSLCryptClass().ClassName(), "TDFeOpenSSL");

    auto &certificados = nfe.Configuracoes().Certificados();
    certificados.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    certificados.SetSenha(SenhaPKI);
    nfe.Configuracoes().WebServices().SetTimeOut(12000);
    EXPECT_EQ(ssl->ArquivoPFX(), ArquivoPKI("empresa.pfx"));
    EXPECT_EQ(ssl->TimeOut(), 12000);
    EXPECT_EQ(ssl->NameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");

    // Folders by CNPJ take it from the certificate the facade loads.
    testsupport::TempFolder folder;
    auto &arquivos = nfe.Configuracoes().Arquivos();
    arquivos.SepararPorCNPJ = true;
    // The CNPJ argument is empty, so the folder name has to come from the certificate set above;
    // without its file and password the path would have no number to use.
    EXPECT_EQ(arquivos.GetPath(folder.Path() + "docs", "", "", "", 0), folder.Path() + "docs/12345678000195");

    // A provider the facade lacks is refused by the facade.
    EXPECT_EQ(ErrorMessage([&] { nfe.Configuracoes().Geral().SetSSLXmlSignLib(xsXmlSec); }),
              "O suporte a xsXmlSec foi desativado na compilação deste programa");

    // The component's signing hook is the facade's.
    nfe.SetOnAntesDeAssinar([](std::string &xml, auto &&...) { xml = "<NFe>assinado antes</NFe>"; });
    EXPECT_EQ(ssl->Assinar("<NFe/>", "NFe", "infNFe", "", "", "", "Id"), "<NFe>assinado antes</NFe>");
}

} // namespace

} // namespace nfe
