/*
 * Makes a throwaway PKI with the openssl command and hands its files to the tests. BytesPKI and
 * ArquivoPKI go through PastaPKI, which on first use takes a lock between processes and, if no
 * finished folder is found, has Gerar build one. Gerar creates a root, an intermediate, the
 * holders and the server certificates in that order, since each signer must exist before what it
 * signs. Emitir issues one certificate, Exportar packs a PFX, and both run the command through
 * OpenSSL, which raises with the command's error text when it fails.
 */
#include "test_pki.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <openssl/pem.h>

#include "nfe/services/openssl_handles.h"
#include "test_data.h"
#include "test_files.h"

namespace nfe {

namespace fs = std::filesystem;

namespace {

// Bump when the PKI below changes, so that a build tree makes it again.
const char *const Versao = "test_pki_3";

// The issuing authority's settings for `openssl ca`, under a "dir" set
// before them: subjects kept in the order requested, and one extension
// section per kind of holder.
const char *const Configuracao = R"(
[ca]
default_ca = ac
[ac]
database = $dir/ca/index.txt
serial = $dir/ca/serial
new_certs_dir = $dir/ca
default_md = sha256
policy = livre
preserve = yes
unique_subject = no
copy_extensions = none
[livre]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
[intermediaria]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
[empresa]
basicConstraints = CA:false
keyUsage = digitalSignature,keyEncipherment
subjectAltName = otherName:2.16.76.1.3.3;OCTETSTRING:12345678000195
[sosan]
basicConstraints = CA:false
1.3.6.1.4.1.99999.1 = DER:60:4C:01:03:03:A0:7F
subjectAltName = otherName:2.16.76.1.3.3;UTF8:11222333000181
[pessoa]
basicConstraints = CA:false
subjectAltName = otherName:2.16.76.1.3.1;OCTETSTRING:01011980123456789090000000000000000000000000000000SSPSP
[expirada]
basicConstraints = CA:false
[servidor]
basicConstraints = CA:false
subjectAltName = IP:127.0.0.1,DNS:localhost
[outro_host]
basicConstraints = CA:false
subjectAltName = DNS:outro.exemplo.invalid
[cliente]
basicConstraints = CA:false
)";

// One holder issued by the intermediate authority. `nome` is both the stem of the files and the
// extension section in the settings above, so a new entry needs a section of the same name.
// `serial` is hexadecimal with an even number of digits, as openssl requires.
struct Emissao {
    const char *nome;
    const char *sujeito;
    const char *serial;
    const char *inicio;
    const char *fim;
};

// Dates with a two-digit year reach as far as 2049, so 491231235959Z is the last second of that
// year, and the end in 2050 is written with four digits. 980101000000Z means 1998, which leaves
// `expirada` out of date since 1999. The accented subject is why the commands are given -utf8.
const Emissao Emissoes[] = {
    {"empresa", "/C=BR/O=ICP-Brasil/OU=AC TESTE RFB v5/CN=EMPRESA TESTE:12345678000195", "00A1B2C3D4E5F60718",
     "240101000000Z", "491231235959Z"},
    {"sosan", "/C=BR/O=ICP-Brasil/OU=AC TESTE RFB v5/CN=OUTRA EMPRESA TESTE", "1F", "240101000000Z", "20500101000000Z"},
    {"pessoa", "/C=BR/O=ICP-Brasil/OU=AC TESTE RFB v5/CN=JOÃO DA SILVA", "3C", "240101000000Z", "300615120000Z"},
    {"expirada", "/C=BR/O=ICP-Brasil/OU=AC TESTE RFB v5/CN=EMPRESA VENCIDA:11222333000181", "0B", "980101000000Z",
     "990101000000Z"},
};

// Server certificates for the loopback servers, issued straight by a root
// (the server sends no chain), and a holder of an unrelated authority.
struct EmissaoServidor {
    const char *nome;
    const char *emissor;
    // Kept apart from `nome`, unlike in Emissao, because several certificates share the "servidor"
    // section.
    const char *extensoes;
    const char *inicio;
    const char *fim;
};

// Each server entry after the first changes one thing: a period that ended in 2021, a host name
// that is not the loopback one, or an unrelated issuer.
const EmissaoServidor EmissoesServidor[] = {
    {"servidor", "raiz", "servidor", "240101000000Z", "20601231235959Z"},
    {"servidor_vencido", "raiz", "servidor", "200101000000Z", "210101000000Z"},
    {"servidor_outro_host", "raiz", "outro_host", "240101000000Z", "20601231235959Z"},
    {"servidor_estranho", "estranha", "servidor", "240101000000Z", "20601231235959Z"},
    {"cliente_estranho", "estranha", "cliente", "240101000000Z", "20601231235959Z"},
};

std::string EmPasta(const std::string &pasta, const std::string &nome) {
    return pasta + "/" + nome;
}

void GerarChave(const std::string &pasta, const std::string &nome) {
    OpenSSL(
        {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", EmPasta(pasta, nome + ".key")});
}

// Makes a key, a request for it and the signed certificate, leaving the .key, .csr and .pem files
// under `nome`. The issuer's .pem and .key, ca.cnf and the index must already be in the folder.
// Extensions come from the named section alone, as the settings copy none from the request.
void Emitir(const std::string &pasta, const std::string &nome, const std::string &sujeito, const std::string &serial,
            const std::string &inicio, const std::string &fim, const std::string &emissor,
            const std::string &extensoes) {
    GerarChave(pasta, nome);
    OpenSSL({"req", "-new", "-utf8", "-key", EmPasta(pasta, nome + ".key"), "-subj", sujeito, "-out",
             EmPasta(pasta, nome + ".csr")});
    // The ca command takes its next serial from this file and advances it afterwards, so it is
    // rewritten before each certificate to get the chosen number.
    WriteFile(EmPasta(pasta, "ca/serial"), serial + "\n");
    // -batch is needed because the child's input is /dev/null and nobody could confirm a prompt.
    // -notext leaves plain PEM in the output, which Gerar later joins into chains.
    OpenSSL({"ca",          "-batch",
             "-notext",     "-utf8",
             "-config",     EmPasta(pasta, "ca.cnf"),
             "-cert",       EmPasta(pasta, emissor + ".pem"),
             "-keyfile",    EmPasta(pasta, emissor + ".key"),
             "-extensions", extensoes,
             "-startdate",  inicio,
             "-enddate",    fim,
             "-in",         EmPasta(pasta, nome + ".csr"),
             "-out",        EmPasta(pasta, nome + ".pem")});
}

void Exportar(const std::string &pasta, const std::string &saida, const std::string &certificados,
              const std::string &chave, std::vector<std::string> extras = {}) {
    std::vector<std::string> args = {
        "pkcs12",   "-export",          "-in",  EmPasta(pasta, certificados), "-inkey", EmPasta(pasta, chave),
        "-passout", "pass:" + SenhaPKI, "-out", EmPasta(pasta, saida)};
    // Added after the fixed arguments; the one use is -legacy, which selects the older encryption
    // algorithms.
    args.insert(args.end(), extras.begin(), extras.end());
    OpenSSL(args);
}

X509Ptr LerPEM(const std::string &caminho) {
    const std::string pem = testsupport::ReadFileBytes(caminho);
    // The BIO reads straight from `pem` without copying it, so the string must outlive it. Only
    // the first certificate in the file is read, and the result is null when none can be parsed.
    BIOPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The openssl command always writes the key's certificate first and marks
// it with a key id. Other tools need not, so this PFX is written through the
// library: the empresa key with three certificates, its own last, no ids.
void ExportarVarios(const std::string &pasta) {
    const std::string chavePEM = testsupport::ReadFileBytes(EmPasta(pasta, "empresa.key"));
    BIOPtr bio(BIO_new_mem_buf(chavePEM.data(), static_cast<int>(chavePEM.size())));
    EVP_PKEYPtr chave(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    X509StackPtr certificados(sk_X509_new_null());
    // The stack takes over the raw pointer; without release the certificate would be freed at the
    // end of the statement.
    for (const char *nome : {"sosan.pem", "pessoa.pem", "empresa.pem"})
        sk_X509_push(certificados.get(), LerPEM(EmPasta(pasta, nome)).release());
    // The certificate argument is null on purpose: passing one would put it first and give it a
    // key id. The reader must instead find the match by comparing keys. The zeros take the
    // library's defaults.
    const std::unique_ptr<PKCS12, OpenSSLFree<PKCS12, PKCS12_free>> pfx(
        PKCS12_create(SenhaPKI.c_str(), nullptr, chave.get(), nullptr, certificados.get(), 0, 0, 0, 0, 0));
    BIOPtr saida(BIO_new(BIO_s_mem()));
    if (!chave || !pfx || i2d_PKCS12_bio(saida.get(), pfx.get()) != 1)
        throw std::runtime_error("cannot write varios.pfx");
    WriteFile(EmPasta(pasta, "varios.pfx"), ConteudoBIO(saida.get()));
}

void Gerar(const std::string &pasta) {
    fs::create_directories(EmPasta(pasta, "ca"));
    // `dir` names the temporary folder that PastaPKI renames afterwards, so whatever is signed
    // with this configuration has to be signed within Gerar.
    WriteFile(EmPasta(pasta, "ca.cnf"), "dir = " + pasta + "\n" + Configuracao);
    // The ca command expects its database to exist, even with no entries.
    WriteFile(EmPasta(pasta, "ca/index.txt"), "");

    GerarChave(pasta, "raiz");
    // The root signs itself, valid for 18250 days, or 50 years of 365 days, from the moment it is
    // made.
    OpenSSL({"req", "-new", "-x509", "-key", EmPasta(pasta, "raiz.key"), "-subj",
             "/C=BR/O=ICP-Brasil/OU=Instituto Nacional de Tecnologia da Informacao - ITI/CN=AC RAIZ TESTE", "-days",
             "18250", "-set_serial", "1", "-addext", "basicConstraints=critical,CA:true", "-out",
             EmPasta(pasta, "raiz.pem")});
    Emitir(pasta, "intermediaria",
           "/C=BR/O=ICP-Brasil/OU=Secretaria da Receita Federal do Brasil - RFB/CN=AC TESTE RFB v5", "02",
           "200101000000Z", "20601231235959Z", "raiz", "intermediaria");
    for (const Emissao &e : Emissoes) {
        Emitir(pasta, e.nome, e.sujeito, e.serial, e.inicio, e.fim, "intermediaria", e.nome);
        // The holder's certificate comes first and the intermediate after it; the root is left out
        // of the chain and thus of the PFX.
        WriteFile(EmPasta(pasta, std::string(e.nome) + "_chain.pem"),
                  testsupport::ReadFileBytes(EmPasta(pasta, std::string(e.nome) + ".pem")) +
                      testsupport::ReadFileBytes(EmPasta(pasta, "intermediaria.pem")));
        Exportar(pasta, std::string(e.nome) + ".pfx", std::string(e.nome) + "_chain.pem", std::string(e.nome) + ".key");
    }
    GerarChave(pasta, "estranha");
    OpenSSL({"req", "-new", "-x509", "-key", EmPasta(pasta, "estranha.key"), "-subj", "/C=BR/O=Outra/CN=AC ESTRANHA",
             "-days", "18250", "-set_serial", "1", "-addext", "basicConstraints=critical,CA:true", "-out",
             EmPasta(pasta, "estranha.pem")});
    // Serials run from 50 to 54 in hexadecimal for the five entries, clear of the ones used above,
    // because the ca command refuses a number already in its index. Two digits and the terminator
    // fit in the buffer.
    int serial = 0x50;
    for (const EmissaoServidor &e : EmissoesServidor) {
        char texto[8];
        std::snprintf(texto, sizeof texto, "%02X", serial++);
        Emitir(pasta, e.nome, std::string("/C=BR/O=Teste/CN=") + e.nome, texto, e.inicio, e.fim, e.emissor,
               e.extensoes);
    }
    Exportar(pasta, "cliente_estranho.pfx", "cliente_estranho.pem", "cliente_estranho.key");
    Exportar(pasta, "empresa_legacy.pfx", "empresa_chain.pem", "empresa.key", {"-legacy"});
    ExportarVarios(pasta);
}

} // namespace

// Runs openssl without a shell, so spaces and accents in the arguments need no quoting. Returns
// what the command wrote to standard output; a failure raises with the full command and its error
// output.
std::string OpenSSL(const std::vector<std::string> &args) {
    int saida[2];
    if (::pipe(saida) != 0)
        throw std::runtime_error("pipe failed");
    // Errors go to a file and not a second pipe: the parent reads one pipe to its end first, and a
    // child blocked on a full second pipe would hang both. The name is removed at once, while the
    // open descriptor keeps the file usable until it is closed.
    char modelo[] = "/tmp/quorvel-openssl-XXXXXX";
    const int erros = ::mkstemp(modelo);
    if (erros < 0)
        throw std::runtime_error("mkstemp failed");
    ::unlink(modelo);

    std::vector<char *> argv;
    std::string programa = "openssl";
    argv.push_back(programa.data());
    // execvp wants writable character pointers, so the arguments are copied, and the copies must
    // live until the fork. Preparing them beforehand leaves the child with system calls alone.
    std::vector<std::string> copia = args;
    for (std::string &a : copia)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // With /dev/null as input, a command that asks a question gets end of file instead of
        // waiting for ever.
        const int nada = ::open("/dev/null", O_RDONLY);
        ::dup2(nada, 0);
        ::dup2(saida[1], 1);
        ::dup2(erros, 2);
        ::close(saida[0]);
        ::execvp(argv[0], argv.data());
        // Reached when execvp fails. _exit skips the exit handlers and buffered output inherited
        // from the parent, and the non-zero code makes the parent raise.
        _exit(127);
    }
    ::close(saida[1]);
    std::string texto;
    char buffer[4096];
    // The read reports end of file only when no write end is open, which is why the parent closed
    // its own copy above. A read interrupted by a signal is tried again.
    for (;;) {
        const ssize_t n = ::read(saida[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        texto.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(saida[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The child wrote through a descriptor that shares this file's offset, which now stands at
        // the end, so it is moved back to the start before reading.
        std::string mensagem;
        ::lseek(erros, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(erros, buffer, sizeof buffer)) > 0;)
            mensagem.append(buffer, static_cast<std::size_t>(n));
        ::close(erros);
        std::string comando = "openssl";
        for (const std::string &a : args)
            comando += " " + a;
        throw std::runtime_error(comando + " failed: " + mensagem);
    }
    ::close(erros);
    return texto;
}

// The static makes this run once per process, while the lock file orders the processes among
// themselves. The folder is made under the current directory and reused by later runs until
// `Versao` changes.
const std::string &PastaPKI() {
    static const std::string pasta = [] {
        const std::string destino = fs::absolute(Versao).string();
        // Test processes run side by side: one makes the PKI, the others wait.
        const std::string trava = destino + ".lock";
        // O_CLOEXEC keeps the descriptor out of the openssl children, as an inherited copy would
        // hold the lock too.
        const int fd = ::open(trava.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + trava);
        // Checked after the lock is held, so a process that waited finds the PKI finished and does
        // not build it again.
        if (!fs::exists(destino + "/pronto")) {
            // Built under another name and renamed when complete, so an interrupted run never
            // leaves a partial folder under the final name. Leftovers of both names are removed
            // first, since a rename onto a folder with files in it fails.
            const std::string temporaria = destino + ".tmp";
            fs::remove_all(temporaria);
            fs::remove_all(destino);
            Gerar(temporaria);
            WriteFile(temporaria + "/pronto", "");
            fs::rename(temporaria, destino);
        }
        ::close(fd);
        return destino;
    }();
    return pasta;
}

// The first call in a process may build the whole PKI, so it can take much longer than later ones.
std::string ArquivoPKI(const std::string &nome) {
    return PastaPKI() + "/" + nome;
}

std::string BytesPKI(const std::string &nome) {
    return testsupport::ReadFileBytes(ArquivoPKI(nome));
}

} // namespace nfe
