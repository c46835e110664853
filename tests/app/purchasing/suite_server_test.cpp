// The suite client against the fake suite server: a remote session reads and
// writes the data folder through the file server, the web service's look-ups
// fill their records, uploads carry the part "arquivo", and every failure the
// server can show ends in the routine's failure value.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/purchasing/suite_client.h"
#include "app/purchasing/system_info.h"
#include "current_folder.h"
#include "fake_suite_server.h"
#include "file_bytes.h"
#include "platform/rtl/string_list.h"
#include "temp_folder.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeSuiteServer;
using testsupport::SuiteMode;

// Drives a real TSuiteClient over loopback HTTP against FakeSuiteServer, which records what
// arrives and gives the answers a test has set. The fixture points the web service, the file
// server and the upload address at that one server and moves the process into a temporary folder.
// A test adjusts the session, the settings or the server, asks Client() for a client, and then
// compares both the returned values and the recorded requests. Counting connections or requests is
// how the tests show that a call stayed off the network.
struct SessionFacts : SharedSessionFacts {
    bool IsRemote = true;
    std::string Database, Dados = "d:\\dados", Host = "localhost";
    bool Remote() const override { return IsRemote; }
    std::string DatabaseFolder() const override { return Database; }
    std::string PathDados() const override { return Dados; }
    std::string HostServer() const override { return Host; }
};

class Online : public SystemInfo {
public:
    // The upload test switches this off to show that an offline machine is noticed before a
    // connection is opened.
    bool Connected = true;
    std::string HostName() const override { return "desk"; }
    bool InternetConnected() const override { return Connected; }
    FileVersion ProgramVersion() const override { return {}; }
    void TrimMemory() const override {}
};

class SuiteServerTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the temporary folder exists before the
    // current folder is moved there and before MakeRoot creates the server's root inside it.
    SuiteServerTest() : FCurrent(FFolder.Path()), FServer(MakeRoot()) {
        FSettings.WebServiceAddress = "127.0.0.1";
        // The port is known only once the server is running, so the settings are filled here in
        // the body and not in the initialisers.
        FSettings.WebServicePort = FSettings.FileServerPort = FServer.Port();
        FSettings.UploadAddress = "127.0.0.1:" + std::to_string(FServer.Port());
        // A relative path, created inside the temporary folder because FCurrent has already
        // changed the current one. Product uploads write their files here.
        fs::create_directory("temp");
        SetCurrentSystemInfo(&FOnline);
    }
    // The destructor's body runs before the members go, so the process stops pointing at FOnline
    // while it still exists.
    ~SuiteServerTest() override { SetCurrentSystemInfo(nullptr); }

    std::string MakeRoot() {
        fs::create_directory(FFolder.Path() + "server");
        return FFolder.Path() + "server";
    }
    // Reads the fixture's settings at the time of the call, so a test that needs other ones
    // changes FSettings first.
    TSuiteClient Client() const { return TSuiteClient(FSettings, FSession); }

    testsupport::TempFolder FFolder;
    testsupport::CurrentFolder FCurrent;
    FakeSuiteServer FServer;
    SuiteSettings FSettings;
    SessionFacts FSession;
    Online FOnline;
};

TEST_F(SuiteServerTest, LocalSessionSendsNothingToTheFileServer) {
    // The session has to be made local before the calls below, since SessionFacts in these tests
    // starts out remote.
    FSession.IsRemote = false;
    FSession.Database = FFolder.Path() + "dados";
    fs::create_directory(FSession.Database);
    const TSuiteClient suite = Client();
    EXPECT_TRUE(suite.servidorativo());
    EXPECT_TRUE(suite.existepasta(suite.pastadados()));
    EXPECT_TRUE(suite.enviatexto("a", suite.pastadados(), "a.txt"));
    EXPECT_EQ(suite.recebetexto(suite.pastadados(), "a.txt"), "a\r\n");
    // The server is running and reachable, so a count of zero shows that the calls above worked on
    // the disk alone.
    EXPECT_EQ(FServer.Connections(), 0);
}

TEST_F(SuiteServerTest, RemoteSessionReadsAndWritesTheDataFolderThroughTheFileServer) {
    const TSuiteClient suite = Client();
    EXPECT_TRUE(suite.servidorativo());
    EXPECT_EQ(suite.pastadados(), "d:\\dados");
    EXPECT_FALSE(suite.existepasta("d:\\dados\\xml\\compras"));
    // Creates on disk the folder the server uses for that Windows path, so the same question now
    // gets the opposite answer.
    fs::create_directories(FServer.LocalFolder("d:\\dados\\xml\\compras"));
    EXPECT_TRUE(suite.existepasta("d:\\dados\\xml\\compras"));

    // A stored invoice: an XML document, accents and line breaks included.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc versao=\"4.00\">"
                            "<xNome>Ca\xE7"
                            "ador [50%] #1 * 2</xNome></nfeProc>\r\n";
    EXPECT_TRUE(suite.enviatexto(xml, "d:\\dados\\xml\\compras", "3519.xml"));
    // The text already has CR LF line ends and closes with one, so the file on the server equals
    // it byte for byte, and reading it back adds nothing.
    EXPECT_EQ(testing::FileBytes(FServer.LocalFolder("d:\\dados\\xml\\compras") + "/3519.xml"), xml);
    EXPECT_EQ(suite.recebetexto("d:\\dados\\xml\\compras", "3519.xml"), xml);
    EXPECT_EQ(suite.recebetexto("d:\\dados\\xml\\compras", "falta.xml"), "");
    EXPECT_FALSE(suite.enviatexto("x", "d:\\nao\\existe", "a.txt"));

    const auto requests = FServer.Requests();
    // One for the activity check, two for the folder checks and four for the texts sent and
    // fetched. Asking for the data folder costs no request, as the session supplies it.
    ASSERT_EQ(requests.size(), 7u);
    for (const auto &r : requests) {
        EXPECT_EQ(r.Version, "HTTP/1.0");
        EXPECT_EQ(r.Target, "/");
    }
    // The ENVIO travels raw up to the XML's first "=", then encoded.
    const std::string &envio = requests[3].Body;
    // Index 3 is the first text sent, after the activity check and the two folder checks.
    EXPECT_EQ(requests[3].Tipo, "ENVIO");
    EXPECT_EQ(envio.substr(0, envio.find('=') + 1),
              "<orv><req><tpreq>ENVIO</tpreq><pasta>d:\\dados\\xml\\compras</pasta><arquivo>3519.xml</arquivo>"
              "<texto><?xml version=");
    // Past the first "=" the accented letter arrives as UTF-8 and the signs [ % ] # * are escaped,
    // so "[50%]" reads %5B50%25%5D.
    EXPECT_NE(envio.find("Ca%C3%A7ador%20%5B50%25%5D%20%231%20%2A%202"), std::string::npos) << envio;
    EXPECT_TRUE(FServer.Problems().empty());
}

TEST_F(SuiteServerTest, RequestsCarryTheProtocolsHeadersAndAFolderWithAnAccentAsAQuestionMark) {
    const TSuiteClient suite = Client();
    // The folder is created with a real question mark in its name, because the path travels ahead
    // of any "=" and loses its accent there.
    fs::create_directories(FServer.LocalFolder("d:\\Pre?os"));
    EXPECT_TRUE(suite.existepasta("d:\\Pre\xE7os")) << "the letter arrives as \"?\"";
    const auto requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Body, "<orv><req><tpreq>PATH</tpreq><pasta>d:\\Pre?os</pasta></req></orv>");
}

TEST_F(SuiteServerTest, PartnerRegistrationAndLookUpsFillTheirRecords) {
    const TSuiteClient suite = Client();
    TCadastro_cliente novo;
    novo.cnpj = "11222333000181";
    novo.nome = "A\xE7o <Forte>";
    novo.uf = "SP";
    EXPECT_EQ(suite.cadastrapart(novo), "1");
    auto requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string &body = requests[0].Body;
    // The padding of the key holds the body's first "=", so everything after the key is encoded
    // and the accent in the name survives, unlike in a PATH request.
    EXPECT_NE(body.find("A%C3%A7o%20%3CForte%3E"), std::string::npos) << body;
    EXPECT_NE(body.find("==%3C/chave%3E%3Ctpreq%3ECADPART"), std::string::npos) << body;
    // The angle brackets of the name go into the request unescaped by XML rules; percent-encoding
    // alone carries them across.
    EXPECT_NE(requests[0].Text.find("<xNome>A\xE7o <Forte></xNome>"), std::string::npos) << "decoded as sent";

    // An accepted registration with an empty code returns an empty string, while the next answer
    // has a code but no status and counts as failed.
    FServer.CadpartAnswer = "<status>OK</status><codigo></codigo>";
    EXPECT_EQ(suite.cadastrapart(novo), "");
    FServer.CadpartAnswer = "<codigo>7</codigo>";
    EXPECT_EQ(suite.cadastrapart(novo), "99999");
    novo.cnpj.clear();
    EXPECT_EQ(suite.cadastrapart(novo), "99999");
    // The three requests are those of the three registrations above; without a cnpj the failure
    // code comes back before anything is sent.
    EXPECT_EQ(FServer.Requests().size(), 3u) << "no request without a cnpj";

    FServer.Parts["11222333000181"] = "<codigo>31</codigo><cnpj>11222333000181</cnpj><xNome>Jo\xE3o &amp; Cia</xNome>"
                                      "<UF>SP</UF><IE>ISENTO</IE>";
    TCadastro_cliente achado;
    // Given a value beforehand so that the check shows ISENTO overwriting it with an empty
    // registration.
    achado.ie = "antes";
    suite.consultapart("11222333000181", achado);
    EXPECT_EQ(achado.codigo, 31);
    // Entities are not resolved: the name keeps its &amp; as five characters.
    EXPECT_EQ(achado.nome, "Jo\xE3o &amp; Cia") << "texts are taken as they stand, in Windows-1252";
    EXPECT_EQ(achado.ie, "");
    TCadastro_cliente ausente;
    ausente.nome = "antes";
    suite.consultapart("99888777000100", ausente);
    // A partner that is not found shows only in the unchanged record, since the routine returns
    // nothing and the record has no flag for it.
    EXPECT_EQ(ausente.nome, "antes");

    FServer.Products["7891000100103"] = "<desc>Caf\xE9 500g</desc><un>PC</un><barra>7891000100103</barra>"
                                        "<ncm>09012100</ncm>";
    TCadastro_prod produto;
    suite.consultaprod("7891000100103", produto);
    EXPECT_TRUE(produto.definido);
    EXPECT_EQ(produto.descricao, "Caf\xE9 500g");
    EXPECT_EQ(produto.un, "PC");
    TCadastro_prod nenhum;
    suite.consultaprod("0000000000000", nenhum);
    EXPECT_FALSE(nenhum.definido);

    // Fetched again because the list taken earlier is a copy that ends with the first
    // registration.
    requests = FServer.Requests();
    for (const auto &r : requests) {
        if (r.Tipo == "PROD") {
            EXPECT_NE(r.Text.find("<ncm>False</ncm>"), std::string::npos);
        }
    }
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(FServer.Problems().empty()) << FServer.Problems().front();
}

TEST_F(SuiteServerTest, PostalCodeLookUpSendsTheStateOnlyWhenItNamesOne) {
    const TSuiteClient suite = Client();
    FServer.PostalCodes["01001000"] = "<xLgr>Pra\xE7"
                                      "a da S\xE9</xLgr><xMun>S\xE3o Paulo</xMun><UF>SP</UF><CEP>01001000</CEP>";
    struct Case {
        const char *Uf;
        bool SendsUf;
    } cases[] = {{"SP", true}, {"XX", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Uf);
        TEndereco endereco;
        suite.consultacep("01001000", c.Uf, endereco);
        // The address is found in all three cases: a state that names none is left out of the
        // request and does not spoil the look-up.
        EXPECT_TRUE(endereco.definido);
        EXPECT_EQ(endereco.logradouro, "Pra\xE7"
                                       "a da S\xE9");
        // The last recorded request belongs to the look-up just made, so the check must stay ahead
        // of any other call.
        EXPECT_EQ(FServer.Requests().back().Text.find("<uf>") != std::string::npos, c.SendsUf);
    }
    const auto before = FServer.Requests().size();
    TEndereco vazio;
    vazio.definido = true;
    suite.consultacep("", "SP", vazio);
    EXPECT_FALSE(vazio.definido);
    TEndereco desconhecido;
    suite.consultacep("99999999", "SP", desconhecido);
    EXPECT_FALSE(desconhecido.definido);
    // Two look-ups follow the count but only the unknown code reaches the server; the empty one
    // clears the flag without asking.
    EXPECT_EQ(FServer.Requests().size(), before + 1) << "no request for an empty postal code";
}

TEST_F(SuiteServerTest, EveryFailureOfTheServerEndsInTheRoutinesFailureValue) {
    // Has to be set before the clients are built in the loop. It also bounds how long each request
    // in the stalled case holds up the test.
    FSettings.ReadTimeoutMs = 1000; // the stall ends after this
    const std::string xml = FFolder.Path() + "nota.xml";
    std::ofstream(xml) << "<nfeProc/>";
    // The product is known to the server, so a record left undefined below comes from the failure
    // and not from a missing product.
    FServer.Products["789"] = "<desc>x</desc>";
    // The upload page's answer is read and discarded: only the HTTP
    // exchange decides.
    struct Case {
        const char *Name;
        SuiteMode Mode;
        bool Shutdown, Uploads;
    } cases[] = {{"status FALHA", SuiteMode::Falha, false, true},
                 {"HTTP 500", SuiteMode::Http500, false, false},
                 {"a stall past the read time-out", SuiteMode::Stall, false, false},
                 {"a closed port", SuiteMode::Normal, true, false}};
    // The closed port has to remain the last case, because nothing in the loop starts the server
    // again after its shutdown.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.Mode = c.Mode;
        if (c.Shutdown)
            FServer.Shutdown();
        const TSuiteClient suite = Client();
        EXPECT_FALSE(suite.servidorativo());
        // Whatever went wrong, the caller receives a readable answer with the status FALHA, so it
        // needs no separate path for network errors.
        EXPECT_EQ(lertag("status", suite.enviaservidor(RequisicaoAtivo())), "FALHA");
        TCadastro_prod produto;
        suite.consultaprod("789", produto);
        EXPECT_FALSE(produto.definido);
        EXPECT_EQ(suite.enviaxml(xml), c.Uploads);
    }
}

TEST_F(SuiteServerTest, UploadSendsThePartArquivoAndNeverStopsTheCaller) {
    const TSuiteClient suite = Client();
    const std::string xml = FFolder.Path() + "35190911222333000181550010000000011000000015-nfe.xml";
    const std::string bytes = "<?xml version=\"1.0\"?>\n<nfeProc>\xC3\xA7</nfeProc>\n";
    testing::WriteBytes(xml, bytes);
    EXPECT_TRUE(suite.enviaxml(xml));
    auto uploads = FServer.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Target, "/upload.php?pasta=arquivos&");
    EXPECT_EQ(uploads[0].Name, "arquivo");
    EXPECT_EQ(uploads[0].FileName, "35190911222333000181550010000000011000000015-nfe.xml");
    EXPECT_EQ(uploads[0].ContentType, "text/xml");
    // The file goes up as its raw bytes: the UTF-8 letter and the bare line feeds arrive
    // unchanged, without the conversions applied to request texts.
    EXPECT_EQ(uploads[0].Data, bytes);

    // Offline: no connection at all.
    FOnline.Connected = false;
    const int connections = FServer.Connections();
    EXPECT_FALSE(suite.enviaxml(xml));
    // The count is compared with the one taken just before, so even a connection opened and
    // dropped without a request would show.
    EXPECT_EQ(FServer.Connections(), connections);
    FOnline.Connected = true;

    // A missing file gives false instead of an exception, the same result as the server's error
    // 500 below.
    EXPECT_FALSE(suite.enviaxml(FFolder.Path() + "falta.xml"));
    FServer.Mode = SuiteMode::Http500;
    EXPECT_FALSE(suite.enviaxml(xml));
    FServer.Mode = SuiteMode::Normal;

    // A product record: written into "temp", uploaded, left there.
    rtl::TStringList linhas;
    suite.enviaxmlprod(linhas);
    EXPECT_TRUE(fs::is_empty("temp")) << "an empty list writes no file";
    linhas.Add("<cprod><codigo>1</codigo></cprod>");
    suite.enviaxmlprod(linhas);
    std::vector<fs::path> written;
    for (const auto &entry : fs::directory_iterator("temp"))
        written.push_back(entry.path());
    // The folder was empty a moment ago, so the single file found here is the one this call wrote,
    // and finding it shows that the upload does not delete it.
    ASSERT_EQ(written.size(), 1u);
    const std::string name = written[0].filename().string();
    EXPECT_EQ(name.substr(0, 4), "prod");
    EXPECT_EQ(name.size(), 4 + 17 + 4u) << name;
    uploads = FServer.Uploads();
    // The first invoice and this product make two; the offline attempt, the missing file and the
    // one answered with error 500 are not among the recorded uploads.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].FileName, name);
    // The list is written as text with CR LF after its line, so the upload is two characters
    // longer than the line added.
    EXPECT_EQ(uploads[1].Data, "<cprod><codigo>1</codigo></cprod>\r\n");
}

} // namespace
} // namespace app
