/*
 * Builds the bench in dependency order: the fake authority starts from the test PKI files, the
 * clock is fixed, and the component takes over the security facade before it is configured. After
 * that, each service a test registers is added to the authority and the component's services table
 * is loaded again. The helpers at the end read back saved file names, error texts and XML
 * elements.
 */
#include "authority_bench.h"

#include <algorithm>
#include <filesystem>

#include "nfe/services/xml_pieces.h"
#include "test_data.h"
#include "test_pki.h"

namespace nfe {

AuthorityBench::AuthorityBench()
    : sefaz({BytesPKI("servidor.pem"), BytesPKI("servidor.key")}, BytesPKI("raiz.pem"), ArquivoPKI("raiz.pem"),
            ArquivoPKI("intermediaria.pem")) {
    rtl::SetCurrentClock(&relogio);
    auto fachada = std::make_unique<TDFeSSL>();
    // The component owns the facade after the move, so the plain pointer is taken first and is
    // valid as long as `nfe` is.
    ssl = fachada.get();
    nfe = std::make_unique<TDfxNFe>(std::move(fachada));
    nfe->OnGerarLog = [this](const std::string &linha, bool &) { log.push_back(linha); };
    nfe->OnStatusChange = [this](TDfxDFe &) { estados.push_back(nfe->Status()); };
    TConfiguracoesNFe &c = nfe->Configuracoes();
    c.Geral().SetSSLLib(libOpenSSL);
    c.Certificados().SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    c.Certificados().SetSenha(SenhaPKI);
    c.Arquivos().SetPathSalvar(pasta.File("salvos/"));
    c.Arquivos().SetPathSchemas(
        std::filesystem::path(testsupport::SchemaPath("consStatServ_v4.00.xsd")).parent_path().string() + "/");
    // A loaded machine must not turn a handshake into a failure.
    c.WebServices().SetTimeOut(30000);
    std::filesystem::create_directories(pasta.File("stores/Root"));
    std::filesystem::copy_file(ArquivoPKI("raiz.pem"), pasta.File("stores/Root/raiz.pem"));
    ssl->SetStoreRoot(slCurrentUser, pasta.File("stores"));
}

AuthorityBench::~AuthorityBench() {
    // The current clock points at a member of this bench, so it is unset before that member is
    // destroyed.
    rtl::SetCurrentClock(nullptr);
}

void AuthorityBench::Servico(const std::string &secao, const std::string &chave,
                             testsupport::AuthorityService servico) {
    // The path is read before `servico` is moved from. The table is then written out whole from
    // the sections kept so far, so services registered earlier stay in it.
    FSecoes[secao].push_back(chave + "=" + sefaz.Url(servico.Path));
    sefaz.Add(std::move(servico));
    rtl::TStringList params;
    for (const auto &[nome, linhas] : FSecoes) {
        params.Add("[" + nome + "]");
        for (const std::string &linha : linhas)
            params.Add(linha);
    }
    nfe->Configuracoes().WebServices().SetParams(params);
    nfe->CarregarTabelaServicos(false);
}

std::vector<std::string> AuthorityBench::Salvos() const {
    std::vector<std::string> nomes;
    if (std::filesystem::exists(pasta.File("salvos")))
        for (const auto &e : std::filesystem::recursive_directory_iterator(pasta.File("salvos")))
            if (e.is_regular_file())
                nomes.push_back(e.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare whole lists.
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

std::string Falha(const std::function<void()> &acao) {
    try {
        acao();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "<sem erro>";
}

std::string ElementoXml(const std::string &xml, const std::string &tag, int n) {
    return RecortarElemento(xml, tag, n);
}

} // namespace nfe
