// The suite client: with a local company database the data folder is read and
// written here and no request leaves the machine; without an address, offline
// or against a port nobody serves, every routine gives its failure value at
// once and raises nothing.
#include "app/purchasing/suite_client.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/purchasing/system_info.h"
#include "current_folder.h"
#include "file_bytes.h"
#include "loopback_port.h"
#include "platform/rtl/exceptions.h"
#include "temp_folder.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Runs a real TSuiteClient against session facts set by hand, with no suite server to answer it.
// SessionFacts tells the client whether the database is remote and which folders and host it has,
// while the fixture installs Online as the process's system information around each test. Local
// sessions are checked on the files they leave in a temporary folder, remote ones on the failure
// values they return. The remaining tests cover the ini section the settings come from and the
// resolving of host names.
struct SessionFacts : SharedSessionFacts {
    bool IsRemote = false;
    std::string Database, Dados, Host;
    bool Remote() const override { return IsRemote; }
    std::string DatabaseFolder() const override { return Database; }
    std::string PathDados() const override { return Dados; }
    std::string HostServer() const override { return Host; }
};

class Online : public SystemInfo {
public:
    // Stays true throughout these tests, so the failure values below come from servers that cannot
    // be reached and not from the offline check.
    bool Connected = true;
    std::string HostName() const override { return "desk"; }
    bool InternetConnected() const override { return Connected; }
    FileVersion ProgramVersion() const override { return {}; }
    void TrimMemory() const override {}
};

class SuiteClientTest : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentSystemInfo(&FOnline); }
    // The installed pointer refers to a member of this fixture, so it has to be cleared before the
    // fixture is destroyed; otherwise the process would keep a dangling pointer.
    void TearDown() override { SetCurrentSystemInfo(nullptr); }

    testsupport::TempFolder FFolder;
    SessionFacts FSession;
    Online FOnline;
};

TEST_F(SuiteClientTest, LocalSessionWorksOnTheDataFolderWithoutAnyServer) {
    // IsRemote keeps its default of false, which makes this a local session whose data folder is
    // exactly the database's folder.
    FSession.Database = FFolder.Path() + "dados";
    fs::create_directories(FSession.Database + "/compras");
    // The file server's port is one nobody listens on: nothing may go there.
    SuiteSettings settings;
    settings.FileServerPort = testsupport::ClosedLoopbackPort();
    FSession.Host = "127.0.0.1";
    const TSuiteClient suite(settings, FSession);

    EXPECT_TRUE(suite.servidorativo());
    EXPECT_EQ(suite.pastadados(), FSession.Database);
    EXPECT_TRUE(suite.existepasta(suite.pastadados()));
    EXPECT_TRUE(suite.existepasta(suite.pastadados() + "\\compras")) << "the desk's \\ reads as /";
    EXPECT_FALSE(suite.existepasta(suite.pastadados() + "\\documentos"));

    // A file that does not exist reads as empty text and raises nothing, so a caller cannot tell
    // it from an empty file.
    EXPECT_EQ(suite.recebetexto(suite.pastadados() + "\\compras", "compra_obs_1.txt"), "");
    EXPECT_TRUE(suite.enviatexto("linha 1\nlinha 2", suite.pastadados() + "\\compras", "compra_obs_1.txt"));
    // Writing turns the lone line feed into CR LF and adds no break after the last line. Reading
    // then ends each line with one, so the text comes back two characters longer than the file.
    EXPECT_EQ(testing::FileBytes(FSession.Database + "/compras/compra_obs_1.txt"), "linha 1\r\nlinha 2");
    EXPECT_EQ(suite.recebetexto(suite.pastadados() + "\\compras", "compra_obs_1.txt"), "linha 1\r\nlinha 2\r\n");
    // Only the local path throws here: the same call in a remote session reports failure by
    // returning false, so callers have to handle both.
    EXPECT_THROW(suite.enviatexto("x", suite.pastadados() + "\\faltando", "a.txt"), rtl::Exception)
        << "a local write error is the file error";
}

TEST_F(SuiteClientTest, LocalDataFolderIsTheCurrentOneWhenTheDatabaseNamesNone) {
    const testsupport::CurrentFolder current(FFolder.Path());
    const TSuiteClient suite(SuiteSettings{}, FSession);
    // Database is empty, so the data folder falls back to the process's current folder, which the
    // CurrentFolder object has moved to the temporary one.
    EXPECT_EQ(fs::path(suite.pastadados()), fs::current_path());
}

TEST_F(SuiteClientTest, RemoteDataFolderIsPathDadosAsWrittenOrTheDefault) {
    FSession.IsRemote = true;
    const TSuiteClient suite(SuiteSettings{}, FSession);
    EXPECT_EQ(suite.pastadados(), "c:\\orv\\pv58-x\\dados");
    // The folder is changed after the client was built and the next call sees it, so the client
    // has to consult the session each time instead of keeping the first answer.
    FSession.Dados = "d:\\loja\\dados";
    EXPECT_EQ(suite.pastadados(), "d:\\loja\\dados");
}

TEST_F(SuiteClientTest, EveryRoutineGivesItsFailureValueWhenNoServerAnswers) {
    const testsupport::CurrentFolder current(FFolder.Path());
    fs::create_directory("temp");
    const std::string xml = FFolder.Path() + "nota.xml";
    std::ofstream(xml) << "<nfeProc/>";

    SuiteSettings closed;
    closed.FileServerPort = closed.WebServicePort = testsupport::ClosedLoopbackPort();
    closed.WebServiceAddress = "127.0.0.1";
    // Built from the port assigned two lines above, so the order matters: earlier, it would carry
    // the default port instead of the closed one.
    closed.UploadAddress = "127.0.0.1:" + std::to_string(closed.WebServicePort);
    SuiteSettings empty; // as the setup writes it: no address at all
    struct Case {
        const char *Name;
        SuiteSettings Settings;
        std::string Host;
    } cases[] = {{"closed port", closed, "127.0.0.1"},
                 {"no address", empty, "127.0.0.1"},
                 {"host that does not resolve", closed, "host.invalid"}};
    // The third case changes just the session's host, since the web service and upload addresses
    // stay on the closed local port. Names under .invalid are reserved and do not resolve.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FSession.IsRemote = true;
        FSession.Host = c.Host;
        const TSuiteClient suite(c.Settings, FSession);
        EXPECT_EQ(suite.enviaservidor(RequisicaoAtivo()), RespostaFalha);
        EXPECT_FALSE(suite.servidorativo());
        EXPECT_FALSE(suite.existepasta("c:\\dados"));
        EXPECT_EQ(suite.recebetexto("c:\\dados", "a.txt"), "");
        EXPECT_FALSE(suite.enviatexto("a", "c:\\dados", "a.txt"));
        TCadastro_cliente cliente;
        cliente.cnpj = "11222333000181";
        cliente.nome = "Loja";
        // The code 99999 stands for failure here, as an empty string is what an accepted
        // registration without a code gives.
        EXPECT_EQ(suite.cadastrapart(cliente), "99999");
        suite.consultapart("11222333000181", cliente);
        EXPECT_EQ(cliente.nome, "Loja") << "the record stays as passed";
        TCadastro_prod produto;
        produto.descricao = "antes";
        suite.consultaprod("7891234567895", produto);
        EXPECT_FALSE(produto.definido);
        EXPECT_EQ(produto.descricao, "antes");
        TEndereco endereco;
        // Set to true beforehand so that the check below shows the look-up clearing the flag, not
        // merely leaving it alone.
        endereco.definido = true;
        suite.consultacep("01001000", "SP", endereco);
        EXPECT_FALSE(endereco.definido);
        EXPECT_FALSE(suite.enviaxml(xml));
    }
}

TEST_F(SuiteClientTest, SettingsComeFromTheSuiteSectionAndBadOnesAreRefused) {
    const std::string ini = FFolder.Path() + "quorvel.ini";
    // A missing ini file is no error: the settings come back with empty addresses.
    const SuiteSettings missing = ReadSuiteSettings(ini);
    EXPECT_EQ(missing.WebServiceAddress, "");
    EXPECT_EQ(missing.UploadHost(), "");

    testing::WriteBytes(ini, "[Outra]\r\nchave=1\r\n");
    EXPECT_TRUE(WriteSuiteSection(ini));
    EXPECT_FALSE(WriteSuiteSection(ini)) << "a section that exists is left alone";
    EXPECT_NE(testing::FileBytes(ini).find("[Outra]\r\nchave=1"), std::string::npos);
    // The section just written has to be readable by the same rules, and it yields the default
    // file server port.
    EXPECT_EQ(ReadSuiteSettings(ini).FileServerPort, 12003);

    testing::WriteBytes(ini, "[Suite]\r\nWebService=10.0.0.5\r\nWebServicePort=8080\r\nFileServerPort=9000\r\n"
                             "KeyWord=ABCDE\r\n");
    const SuiteSettings read = ReadSuiteSettings(ini);
    EXPECT_EQ(read.WebServiceAddress, "10.0.0.5");
    EXPECT_EQ(read.WebServicePort, 8080);
    EXPECT_EQ(read.FileServerPort, 9000);
    EXPECT_EQ(read.KeyWord, "ABCDE");
    EXPECT_EQ(read.UploadHost(), "10.0.0.5") << "the upload page is on the web service's host";

    // Ports fail when they are no number or out of range, here 0 and 70000. The key word ABCDE
    // passed above, while the same letters in lower case or with a sixth one are refused.
    for (const char *bad :
         {"FileServerPort=0", "WebServicePort=porta", "WebServicePort=70000", "KeyWord=abcde", "KeyWord=ABCDEF"}) {
        testing::WriteBytes(ini, std::string("[Suite]\r\n") + bad + "\r\n");
        try {
            ReadSuiteSettings(ini);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const rtl::Exception &e) {
            // Takes the text before the equals sign, so "FileServerPort=0" gives "FileServerPort";
            // the error has to name the key that needs correcting.
            const std::string key = std::string(bad).substr(0, std::string(bad).find('='));
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }
}

TEST_F(SuiteClientTest, ResolvesHostsToTheirFirstIpv4Address) {
    EXPECT_EQ(ipdohost("127.0.0.1"), "127.0.0.1");
    // The result has to be an IPv4 address even on machines where localhost also has an IPv6 one.
    // Failures give an empty string, as does an empty name.
    EXPECT_EQ(ipdohost("localhost"), "127.0.0.1");
    EXPECT_EQ(ipdohost(""), "");
    EXPECT_EQ(ipdohost("host.invalid"), "");
}

} // namespace
} // namespace app
