/*
 * Exercises a certificate store kept as files in a folder, and the SSL facade that lists, loads
 * and selects from it. The two sides meet only on disk: PFX bytes go in through a store object
 * built on the "My" subfolder, and the facade, whose current-user root is the parent folder, has
 * to find them there. Each fixture test gets its own folder and facade with the right password
 * already set, so a changed password, serial or store name does not carry over. The last test
 * works without the fixture, on default folders taken from the environment.
 */
#include "nfe/services/certificate_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "error_text.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_files.h"
#include "test_pki.h"

namespace nfe {

namespace {

// Cuts the hex digits out of the openssl line: in "serial=1F\n" the '=' is at 6 and the newline at
// 9, so substr(7, 2) gives "1F".
std::string SerialDe(const std::string &pem) {
    std::string linha = OpenSSL({"x509", "-in", ArquivoPKI(pem), "-noout", "-serial"});
    return linha.substr(linha.find('=') + 1, linha.find('\n') - linha.find('=') - 1);
}

// The mask drops the file type bits, so a regular file's 0100600 compares as 0600. A failed stat
// is recorded as a test failure but does not stop the test.
mode_t Permissoes(const std::string &caminho) {
    struct stat info {};
    EXPECT_EQ(::stat(caminho.c_str(), &info), 0) << caminho;
    return info.st_mode & 07777;
}

// A facade on a store provider whose current user's stores live in a
// folder of the test's own.
class StoreDeCertificados : public ::testing::Test {
protected:
    void SetUp() override {
        ssl.SetSSLCryptLib(cryWinCrypt);
        ssl.SetStoreRoot(slCurrentUser, pasta.Path());
        ssl.SetSenha(SenhaPKI);
    }
    // Every call builds a new object on the same folder, so successive Store().Importar calls add
    // up only through what is on disk.
    CertificateStore Store() { return CertificateStore(pasta.File("My")); }

    // Declared before ssl and therefore destroyed after it: the facade never outlives the folder
    // object it points at.
    testsupport::TempFolder pasta;
    TDFeSSL ssl;
};

} // namespace

TEST_F(StoreDeCertificados, ImportedEntriesAreListedInSerialOrderWithoutAnyPassword) {
    CertificateStore store = Store();
    // The import order (3C, A1B2..., 1F) differs from the serial order expected below, so a
    // listing in order of arrival would fail.
    for (const char *nome : {"pessoa", "empresa", "sosan"})
        store.Importar(BytesPKI(std::string(nome) + ".pfx"), SenhaPKI);

    // With the password gone, the listing cannot open any PFX and has to manage with what is
    // readable without one.
    ssl.SetSenha("");
    ssl.LerCertificadosStore();
    const TListaCertificados &lista = ssl.ListaCertificados();
    ASSERT_EQ(lista.Count(), 3);
    EXPECT_EQ(lista[0].NumeroSerie, SerialDe("sosan.pem"));   // 1F
    EXPECT_EQ(lista[1].NumeroSerie, SerialDe("pessoa.pem"));  // 3C
    EXPECT_EQ(lista[2].NumeroSerie, SerialDe("empresa.pem")); // A1B2...
    EXPECT_EQ(lista[1].RazaoSocial, "JOÃO DA SILVA");
    EXPECT_EQ(lista[2].CNPJ, "12345678000195");
    EXPECT_EQ(lista[2].Certificadora, "AC TESTE");
    // Listing leaves the type unknown; the same certificate reports tpcA1 once it is loaded by
    // serial.
    EXPECT_EQ(lista[2].Tipo, tpcDesconhecido);

    // Owner only, whatever the umask; the PEM copy holds no key.
    EXPECT_EQ(Permissoes(pasta.File("My")), 0700u);
    const std::string entrada = pasta.File("My/" + SerialDe("empresa.pem"));
    EXPECT_EQ(Permissoes(entrada + ".pfx"), 0600u);
    EXPECT_EQ(Permissoes(entrada + ".pem"), 0600u);
    // The PFX is kept byte for byte, so it still opens with the password it came with.
    EXPECT_EQ(testsupport::ReadFileBytes(entrada + ".pfx"), BytesPKI("empresa.pfx"));
    const std::string pem = testsupport::ReadFileBytes(entrada + ".pem");
    EXPECT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(pem.find("PRIVATE KEY"), std::string::npos);
}

// The password is tried before anything is written: a refused import does not even leave the store
// folder behind.
TEST_F(StoreDeCertificados, ImportRefusesAPfxThePasswordDoesNotOpen) {
    EXPECT_EQ(ErrorMessage([&] { Store().Importar(BytesPKI("empresa.pfx"), "errada"); }),
              "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");
    EXPECT_FALSE(std::filesystem::exists(pasta.File("My")));
}

TEST_F(StoreDeCertificados, SerialLoadsWhateverItsCaseBlanksAndSignByte) {
    Store().Importar(BytesPKI("empresa.pfx"), SenhaPKI);
    Store().Importar(BytesPKI("sosan.pfx"), SenhaPKI);
    // Blanks go and letters become capitals, but the leading 00 stays in the property. DER puts
    // that byte before a serial whose top bit is set, as in A1, while openssl prints the serial
    // without it, so the lookup has to match both forms.
    ssl.SetNumeroSerie("  00 a1 b2 c3 d4 e5 f6 07 18 ");
    EXPECT_EQ(ssl.NumeroSerie(), "00A1B2C3D4E5F60718");
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertNumeroSerie(), SerialDe("empresa.pem"));
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA TESTE");
    EXPECT_EQ(ssl.CertTipo(), tpcA1);
    // A transport that takes PFX bytes gets the entry's.
    EXPECT_EQ(ssl.SSLCryptClass().CertPFXData(), BytesPKI("empresa.pfx"));
    // The final true asks for a signature: a bare SHA-256 digest would be 32 bytes, while 256 is
    // the length of a 2048-bit RSA signature, which needs the private key loaded.
    EXPECT_EQ(ssl.CalcHash("abc", dgstSHA256, outBinary, true).size(), 256u);
}

TEST_F(StoreDeCertificados, FailuresOfLoadingBySerial) {
    Store().Importar(BytesPKI("empresa.pfx"), SenhaPKI);
    ssl.SetNumeroSerie("1f");
    EXPECT_EQ(ErrorMessage([&] { ssl.CarregarCertificado(); }), "Certificado Série: \"1F\", não encontrado!");

    ssl.SetNumeroSerie(SerialDe("empresa.pem"));
    // Here the entry is found but its PFX does not open, and the facade must not count the
    // certificate as read.
    ssl.SetSenha("errada");
    EXPECT_EQ(ErrorMessage([&] { ssl.CarregarCertificado(); }),
              "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");
    EXPECT_FALSE(ssl.CertificadoLido());

    // A name that would climb out of the root, an empty name and a location without a folder store
    // all fail on opening. The empty name leaves two blanks in a row in its message.
    const struct {
        TSSLStoreLocation local;
        const char *nome;
        const char *texto;
    } stores[] = {
        {slCurrentUser, "../My", "TDFeOpenSSLStore. Erro ao abrir StoreName: ../My Location: 2"},
        {slCurrentUser, "", "TDFeOpenSSLStore. Erro ao abrir StoreName:  Location: 2"},
        {slSmartCard, "My", "TDFeOpenSSLStore. Erro ao abrir StoreName: My Location: 4"},
    };
    for (const auto &s : stores) {
        ssl.SetStoreLocation(s.local);
        ssl.SetStoreName(s.nome);
        EXPECT_EQ(ErrorMessage([&] { ssl.LerCertificadosStore(); }), s.texto);
    }
}

TEST_F(StoreDeCertificados, AStoreNotMadeYetIsEmptyAndABrokenEntryIsNamed) {
    ssl.LerCertificadosStore();
    EXPECT_EQ(ssl.ListaCertificados().Count(), 0);

    Store().Importar(BytesPKI("empresa.pfx"), SenhaPKI);
    // The markers are right but the body is far too short for a certificate. One such entry fails
    // the whole listing, even with a good one beside it.
    WriteFile(pasta.File("My/0B.pem"), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(ErrorMessage([&] { ssl.LerCertificadosStore(); }),
              "Certificado inválido no store: " + pasta.File("My/0B.pem"));
}

// Opening a FIFO waits for a writer that never comes: the listing passes
// over whatever is no regular file.
TEST_F(StoreDeCertificados, ListingPassesOverWhatIsNoRegularFile) {
    Store().Importar(BytesPKI("empresa.pfx"), SenhaPKI);
    // The .pem ending makes the FIFO look like an entry, so only a check of the file type can rule
    // it out.
    const std::string fifo = pasta.File("My/0C.pem");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Runs on a thread of its own so that a blocked listing can be timed. The future of std::async
    // waits for its task even when destroyed, so a stuck reader has to be released before the test
    // can end.
    auto listagem = std::async(std::launch::async, [&] {
        ssl.LerCertificadosStore();
        return ssl.ListaCertificados().Count();
    });
    if (listagem.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the listing waits on the FIFO";
        // A writer that opens and closes lets the reader go with an empty file.
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // No count can be -1, so an exception rethrown by get() also fails the final comparison.
    int contados = -1;
    try {
        contados = listagem.get();
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(contados, 1);
}

TEST_F(StoreDeCertificados, SelectionGoesThroughTheHandler) {
    Store().Importar(BytesPKI("empresa.pfx"), SenhaPKI);
    Store().Importar(BytesPKI("pessoa.pfx"), SenhaPKI);

    // Without a handler nothing is picked, as with a cancelled dialog.
    EXPECT_EQ(ssl.SelecionarCertificado(), "");
    EXPECT_FALSE(ssl.CertificadoLido());

    std::vector<std::string> oferecidos;
    // The serial returned is the one loaded. The handler refers to a local vector while ssl is a
    // fixture member that outlives it, so it must not run after the test body.
    ssl.OnSelecionarCertificado = [&](const TListaCertificados &lista) {
        for (const TDadosCertificado &d : lista)
            oferecidos.push_back(d.RazaoSocial);
        return lista[0].NumeroSerie;
    };
    // PFX bytes set beforehand are a rival source: the selection must load the chosen entry and
    // clear them.
    ssl.SetDadosPFX(BytesPKI("sosan.pfx"));
    EXPECT_EQ(ssl.SelecionarCertificado(), SerialDe("pessoa.pem"));
    EXPECT_EQ(oferecidos, (std::vector<std::string>{"JOÃO DA SILVA", "EMPRESA TESTE"}));
    EXPECT_TRUE(ssl.CertificadoLido());
    EXPECT_EQ(ssl.NumeroSerie(), SerialDe("pessoa.pem"));
    EXPECT_EQ(ssl.DadosPFX(), "");
    EXPECT_EQ(ssl.CertCNPJ(), "12345678909");

    // An empty answer also drops the certificate loaded by the previous selection.
    ssl.OnSelecionarCertificado = [](const TListaCertificados &) { return std::string(); };
    EXPECT_EQ(ssl.SelecionarCertificado(), "");
    EXPECT_FALSE(ssl.CertificadoLido());
}

// The store providers' table: dgstSHA is SHA-1, RIPEMD-160 is refused, and
// a digest the library lacks has its own text.
TEST_F(StoreDeCertificados, DigestTable) {
    EXPECT_EQ(ssl.CalcHash("abc", dgstSHA, outHexa, false), ssl.CalcHash("abc", dgstSHA1, outHexa, false));
    // The published SHA-1 of "abc" keeps the comparison above from passing with two equally wrong
    // results.
    EXPECT_EQ(ssl.CalcHash("abc", dgstSHA1, outHexa, false), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(ErrorMessage([&] { ssl.CalcHash("abc", dgstRMD160, outHexa, false); }),
              "Digest dgstRMD160 não suportado em TDFeOpenSSLStore");
    EXPECT_EQ(ErrorMessage([&] { ssl.CalcHash("abc", dgstMD2, outHexa, false); }),
              "O Provedor de Criptografia não suporta o algoritmo: dgstMD2");
}

TEST(StoreFolders, DefaultsAndNames) {
    const char *antes = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the text getenv points to.
    const std::string guardado = antes ? antes : "";
    ::setenv("XDG_DATA_HOME", "/home/teste/dados", 1);
    EXPECT_EQ(PastaPadraoStores(slCurrentUser), "/home/teste/dados/quorvel/certificados");
    ::setenv("XDG_DATA_HOME", "relativa", 1); // not absolute: ignored, as the XDG rules say
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        EXPECT_EQ(PastaPadraoStores(slCurrentUser), std::string(home) + "/.local/share/quorvel/certificados");
    }
    // Unset and empty are different states, hence the test on the pointer. The checks before this
    // are EXPECTs, which do not return early and skip the restore.
    if (antes)
        ::setenv("XDG_DATA_HOME", guardado.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(PastaPadraoStores(slLocalMachine), "/var/lib/quorvel/certificados");
    EXPECT_EQ(PastaPadraoStores(slMemory), "");

    TDFeSSL ssl;
    ssl.SetStoreRoot(slLocalMachine, "/srv/certs");
    EXPECT_EQ(ssl.StoreRoot(slLocalMachine), "/srv/certs");
    // An empty root brings back the location's default instead of being stored as a path.
    ssl.SetStoreRoot(slLocalMachine, "");
    EXPECT_EQ(ssl.StoreRoot(slLocalMachine), "/var/lib/quorvel/certificados");
}

} // namespace nfe
