/*
 * Keeps certificates as pairs of files in one folder, a PFX and a PEM copy, both named by serial.
 * Importar opens the PFX first, then makes the folder and writes the two files; Listar reads only
 * the PEM copies, and LerPFX finds a PFX by its file name. Both lookups go through Arquivos, which
 * gives a sorted list, and serials are compared through ChaveNumeroSerie. Stream errors are turned
 * into EDfxDFeException with the path in the text.
 */
#include "nfe/services/certificate_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/pfx_data.h"
#include "nfe/services/x509_data.h"
#include "platform/rtl/program_folder.h"
#include "platform/rtl/replace_file.h"
#include "platform/rtl/streams.h"

namespace nfe {

namespace fs = std::filesystem;

namespace {

// Compared with the case as written: a file ending in ".PFX" is not taken for an entry.
const char *const ExtensaoPFX = ".pfx";
const char *const ExtensaoPEM = ".pem";

std::string ErroSistema(int codigo) {
    return std::strerror(codigo);
}

// Makes every missing folder of `pasta`, each readable by its owner only.
void CriarPastas(const std::string &pasta) {
    std::string caminho;
    std::size_t inicio = 0;
    // Tries each leading part in turn: "/var/lib" gives "" (skipped), "/var" and "/var/lib". With
    // "<=" a path that ends in "/" makes one more round, which finds its folder already there.
    while (inicio <= pasta.size()) {
        std::size_t fim = pasta.find('/', inicio);
        if (fim == std::string::npos)
            fim = pasta.size();
        caminho = pasta.substr(0, fim);
        inicio = fim + 1;
        if (caminho.empty())
            continue;
        if (::mkdir(caminho.c_str(), 0700) == 0) {
            // The process's umask may have taken more than it should.
            ::chmod(caminho.c_str(), 0700);
            continue;
        }
        // Saved at once, because the stat below may overwrite errno before the text is built.
        const int erro = errno;
        struct stat info {};
        // A folder that already exists is accepted and keeps its mode; a file of that name is an
        // error.
        if (erro != EEXIST || ::stat(caminho.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw EDfxDFeException("Erro ao criar a pasta " + caminho + ": " + ErroSistema(erro));
    }
}

// Each entry is written whole or not at all, readable by its owner only.
void GravarArquivo(const std::string &pasta, const std::string &nome, const std::string &bytes) {
    const std::string destino = pasta + "/" + nome;
    try {
        rtl::ReplaceFile(destino, bytes, 0600);
    } catch (const rtl::EStreamError &e) {
        throw EDfxDFeException("Erro ao gravar " + destino + ": " + e.what());
    }
}

// The store's files with the extension, sorted by name. A store that does
// not exist has none.
std::vector<fs::path> Arquivos(const std::string &pasta, const char *extensao) {
    std::vector<fs::path> arquivos;
    std::error_code erro;
    fs::directory_iterator it(pasta, erro);
    if (erro == std::errc::no_such_file_or_directory)
        return arquivos;
    // A failure to open the folder skips the loop, and one while advancing ends it. Both reach the
    // test below, so a partly read folder raises an error instead of passing for a short list.
    for (; !erro && it != fs::directory_iterator(); it.increment(erro)) {
        const fs::path &caminho = it->path();
        const std::string nome = caminho.filename().string();
        // Only regular files: opening a FIFO or a device would wait for ever.
        std::error_code tipo;
        if (!nome.empty() && nome[0] != '.' && caminho.extension() == extensao && it->is_regular_file(tipo))
            arquivos.push_back(caminho);
    }
    if (erro)
        throw EDfxDFeException("Erro ao ler o store de certificados " + pasta + ": " + erro.message());
    // The file system gives entries in no fixed order. Names are compared as text, so "10.pem"
    // comes before "9.pem".
    std::sort(arquivos.begin(), arquivos.end(),
              [](const fs::path &a, const fs::path &b) { return a.filename().string() < b.filename().string(); });
    return arquivos;
}

std::string LerArquivo(const fs::path &caminho) {
    try {
        rtl::TMemoryStream conteudo;
        conteudo.LoadFromFile(caminho.string());
        return conteudo.Bytes();
    } catch (const rtl::EStreamError &e) {
        throw EDfxDFeException("Erro ao ler " + caminho.string() + ": " + e.what());
    }
}

} // namespace

std::string PastaPadraoStores(TSSLStoreLocation location) {
    if (location == slLocalMachine)
        return "/var/lib/quorvel/certificados";
    if (location != slCurrentUser)
        return "";
    const std::string dados = rtl::UserDataFolder();
    // No separator is added, so the folder from UserDataFolder has to end in "/".
    return dados.empty() ? std::string() : dados + "certificados";
}

bool NomeDeStoreValido(std::string_view nome) {
    // Without "/" the name stays a single folder level; a NUL would cut the path short in the C
    // calls that receive it.
    return !nome.empty() && nome != "." && nome != ".." && nome.find('/') == std::string_view::npos &&
           nome.find('\0') == std::string_view::npos;
}

std::string ChaveNumeroSerie(std::string_view serial) {
    const std::string chave = LimparNumeroSerie(serial);
    const auto primeiro = chave.find_first_not_of('0');
    // "00 a1 f0" is cleaned to "00A1F0" and gives "A1F0". A serial of zeros alone gives the empty
    // key, as a blank one does.
    return primeiro == std::string::npos ? "" : chave.substr(primeiro);
}

void CertificateStore::Listar(TListaCertificados &lista) const {
    for (const fs::path &arquivo : Arquivos(FPasta, ExtensaoPEM)) {
        X509Ptr cert = LerCertificadoPEM(LerArquivo(arquivo));
        // Tested before New, so a bad file adds no blank record; the records of the files before
        // it stay in the list.
        if (!cert)
            throw EDfxDFeException("Certificado inválido no store: " + arquivo.string());
        TDadosCertificado &dados = lista.New();
        LerDadosCertificado(cert.get(), dados);
        // Listing opens no key, so whether it is held in software is unknown.
        dados.Tipo = tpcDesconhecido;
    }
}

std::optional<std::string> CertificateStore::LerPFX(std::string_view serial) const {
    const std::string procurada = ChaveNumeroSerie(serial);
    for (const fs::path &arquivo : Arquivos(FPasta, ExtensaoPFX))
        if (ChaveNumeroSerie(arquivo.stem().string()) == procurada)
            return LerArquivo(arquivo);
    return std::nullopt;
}

TDadosCertificado CertificateStore::Importar(const std::string &pfx, const std::string &senha) {
    if (!CarregarProvedoresOpenSSL())
        throw EDfxDFeException("Erro ao carregar bibliotecas do OpenSSL");
    // Opened before anything touches the disk, so a refused PFX leaves not even a new folder
    // behind.
    const ConteudoPFX conteudo = AbrirPFX(pfx, senha);
    TDadosCertificado dados;
    LerDadosCertificado(conteudo.Certificado.get(), dados);
    CriarPastas(FPasta);
    // The PEM copy goes last: an entry is listed only once its PFX is there.
    GravarArquivo(FPasta, dados.NumeroSerie + ExtensaoPFX, pfx);
    GravarArquivo(FPasta, dados.NumeroSerie + ExtensaoPEM, CertificadoPEM(conteudo.Certificado.get()));
    return dados;
}

} // namespace nfe
