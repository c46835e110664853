/*
 * Moves files and records between the workstation and the suite's servers. Each file routine first
 * asks the session facts whether the session is remote: a local one goes straight to the file
 * system, a remote one builds a request text, sends it through Post and checks the status in the
 * answer. The web-service look-ups also go through Post, with a fresh key in each request, and
 * hand the answer to a Preenche routine that fills the caller's record. Post turns a
 * std::exception into RespostaFalha, so its callers test a status instead of catching. Uploads
 * bypass Post, because they send a file as a part and report only success or failure.
 */
#include "app/purchasing/suite_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/purchasing/data_module.h"
#include "app/purchasing/system_info.h"
#include "app/purchasing/text_files.h"
#include "platform/net/curl_transport.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/encoding.h"

namespace app {

namespace {

constexpr const char *UserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";

// A folder or file as the desk writes it ("\" between parts), for this
// machine's file system.
std::string CaminhoLocal(std::string Caminho) {
    // A drive letter stays in place: "c:\orv\x" becomes "c:/orv/x".
    std::replace(Caminho.begin(), Caminho.end(), '\\', '/');
    return Caminho;
}

// Both parts are converted, since Arquivo may hold a subfolder of its own. Pasta must not be
// empty, or the joining "/" would make the path start at the root.
std::string ArquivoLocal(const std::string &Pasta, const std::string &Arquivo) {
    return CaminhoLocal(Pasta) + "/" + CaminhoLocal(Arquivo);
}

// Holds what posts and uploads have in common; the caller adds the body or the parts. The total
// time is left at 0, so the limits set here are the two from the settings.
net::HttpRequest Pedido(const SuiteSettings &Settings, const std::string &Url) {
    net::HttpRequest pedido;
    pedido.Method = "POST";
    pedido.Url = Url;
    pedido.Headers = {{"Accept", "text/html, */*"}, {"User-Agent", UserAgent}};
    pedido.AcceptCompressed = false;
    pedido.FollowRedirects = true;
    pedido.ConnectTimeoutMs = Settings.ConnectTimeoutMs;
    pedido.ReadTimeoutMs = Settings.ReadTimeoutMs;
    pedido.TimeoutMs = 0;
    return pedido;
}

std::string LerArquivo(const std::string &Arquivo) {
    std::ifstream in(Arquivo, std::ios::binary);
    if (!in)
        throw rtl::EFOpenError("Cannot open file \"" + Arquivo + "\"");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An empty file sets the fail state of bytes, not of in, so it is returned as "" and raises
    // nothing.
    if (in.bad())
        throw rtl::EReadError("Cannot read file \"" + Arquivo + "\"");
    return bytes.str();
}

} // namespace

bool TdmSessionFacts::Remote() const {
    return FDm.sessao.SessionType() == engine::stRemote;
}

std::string TdmSessionFacts::DatabaseFolder() const {
    return FDm.dbdados.Directory();
}

std::string TdmSessionFacts::PathField(const char *Name) const {
    // Opens the table on first use and leaves it open, so this const method can change the data
    // module's state. The value comes from the record the table stands on.
    if (!FDm.tblpath.Active())
        FDm.tblpath.Open();
    return FDm.tblpath.FieldByName(Name)->AsString();
}

std::string TdmSessionFacts::PathDados() const {
    return PathField("dados");
}

std::string TdmSessionFacts::HostServer() const {
    return PathField("hostserver");
}

std::string ipdohost(const std::string &Host) {
    if (Host.empty())
        return {};
    // Asking for AF_INET only is what makes the cast to sockaddr_in below valid.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *lista = nullptr;
    if (::getaddrinfo(Host.c_str(), nullptr, &hints, &lista) != 0 || lista == nullptr)
        return {};
    const auto *endereco = reinterpret_cast<const sockaddr_in *>(lista->ai_addr);
    // s_addr is kept in network order, so b[0] is the first number of the address whatever the
    // machine's byte order. b points into lista, which may be freed only after the text is
    // written.
    const auto *b = reinterpret_cast<const unsigned char *>(&endereco->sin_addr.s_addr);
    // Four groups of three digits and three dots make 15 characters; the ending zero takes the
    // 16th.
    char texto[16];
    std::snprintf(texto, sizeof texto, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    ::freeaddrinfo(lista);
    return texto;
}

TSuiteClient::TSuiteClient(SuiteSettings Settings, const SharedSessionFacts &Session)
    : FSettings(std::move(Settings)), FSession(Session) {}

std::string TSuiteClient::pastadados() const {
    if (!FSession.Remote()) {
        const std::string pasta = FSession.DatabaseFolder();
        return pasta.empty() ? std::filesystem::current_path().string() : pasta;
    }
    const std::string dados = FSession.PathDados();
    return dados.empty() ? PastaDadosPadrao : dados;
}

std::string TSuiteClient::Post(const std::string &Url, const std::string &Requisicao) const {
    // Building the request and decoding the answer are inside the try too, so an error there also
    // reads as RespostaFalha.
    try {
        net::HttpRequest pedido = Pedido(FSettings, Url);
        pedido.Http10 = true;
        pedido.ContentType = "application/x-www-form-urlencoded";
        pedido.Body = CorpoDaRequisicao(Requisicao);
        net::CurlHttpTransport transporte;
        const net::HttpResponse resposta = transporte.Send(pedido);
        // Must come before the body is used: a status it refuses leaves as an exception and never
        // reaches TextoDaResposta.
        net::CheckStatusOk(resposta, Url);
        return TextoDaResposta(resposta.Body, resposta.Header("Content-Type"));
    } catch (const std::exception &) {
        return std::string(RespostaFalha);
    }
}

std::string TSuiteClient::enviaservidor(const std::string &Requisicao) const {
    // The host is read and resolved again for each request. This happens outside Post's try, so an
    // error from opening the table reaches the caller.
    const std::string ip = ipdohost(FSession.HostServer());
    if (ip.empty())
        return std::string(RespostaFalha);
    return Post("http://" + ip + ":" + std::to_string(FSettings.FileServerPort) + "/", Requisicao);
}

std::string TSuiteClient::enviaws(const std::string &Requisicao) const {
    if (FSettings.WebServiceAddress.empty())
        return std::string(RespostaFalha);
    return Post("http://" + FSettings.WebServiceAddress + ":" + std::to_string(FSettings.WebServicePort) + "/",
                Requisicao);
}

bool TSuiteClient::servidorativo() const {
    return !FSession.Remote() || RespostaOk(enviaservidor(RequisicaoAtivo()));
}

bool TSuiteClient::existepasta(const std::string &Pasta) const {
    if (!FSession.Remote()) {
        std::error_code erro;
        // The overload with an error code makes a missing or unreadable path give false instead of
        // raising.
        return std::filesystem::is_directory(CaminhoLocal(Pasta), erro);
    }
    return RespostaOk(enviaservidor(RequisicaoPath(Pasta)));
}

std::string TSuiteClient::recebetexto(const std::string &Pasta, const std::string &Arquivo) const {
    if (!FSession.Remote())
        return lertexto(ArquivoLocal(Pasta, Arquivo));
    const std::string resposta = enviaservidor(RequisicaoRectxt(Pasta, Arquivo));
    // RespostaFalha has the status "FALHA", so a failed exchange ends in the same empty text as a
    // refused one.
    return RespostaOk(resposta) ? lertag("texto", resposta) : std::string();
}

bool TSuiteClient::enviatexto(const std::string &Texto, const std::string &Pasta, const std::string &Arquivo) const {
    if (!FSession.Remote())
        return gravatexto(Texto, ArquivoLocal(Pasta, Arquivo));
    return RespostaOk(enviaservidor(RequisicaoEnvio(Pasta, Arquivo, Texto)));
}

std::string TSuiteClient::gerachave() const {
    // The qualifier is needed: a plain gerachave would find this member, which takes no argument.
    return app::gerachave(FSettings.KeyWord);
}

std::string TSuiteClient::cadastrapart(const TCadastro_cliente &Cadastro) const {
    // Passing RespostaFalha on keeps the code for "not registered" in one place, CodigoCadastrado.
    if (Cadastro.cnpj.empty())
        return CodigoCadastrado(RespostaFalha);
    return CodigoCadastrado(enviaws(RequisicaoCadpart(gerachave(), Cadastro)));
}

// Neither consultou nor encontrou is set here, so the caller can tell a hit only by the filled
// fields.
void TSuiteClient::consultapart(const std::string &Cnpj, TCadastro_cliente &Cadastro) const {
    PreencheCliente(enviaws(RequisicaoPart(gerachave(), Cnpj)), Cadastro);
}

// PreencheProduto only ever sets definido to true. Reset a record before using it for a second
// barcode, or an earlier hit passes for a new one.
void TSuiteClient::consultaprod(const std::string &Barra, TCadastro_prod &Produto) const {
    PreencheProduto(enviaws(RequisicaoProd(gerachave(), Barra)), Produto);
}

void TSuiteClient::consultacep(const std::string &Cep, const std::string &Uf, TEndereco &Endereco) const {
    if (Cep.empty()) {
        // Only the flag changes; texts from an earlier look-up stay in the record.
        Endereco.definido = false;
        return;
    }
    PreencheEndereco(enviaws(RequisicaoCep(gerachave(), Cep, Uf)), Endereco);
}

bool TSuiteClient::enviaxml(const std::string &Arquivo) const {
    if (!internetativa())
        return false;
    const std::string host = FSettings.UploadHost();
    if (host.empty())
        return false;
    try {
        const std::string url = rtl::Cp1252ToUtf8("http://" + host + "/upload.php?pasta=arquivos&");
        net::HttpRequest pedido = Pedido(FSettings, url);
        // The whole file is read into memory before the transport is created, and a file that
        // cannot be opened ends in the catch as false. Only the last part of the path is sent as
        // the name: "temp\prod1.xml" goes as "prod1.xml".
        pedido.Parts.push_back({"arquivo", LerArquivo(CaminhoLocal(Arquivo)),
                                std::filesystem::path(CaminhoLocal(Arquivo)).filename().string(), "text/xml"});
        net::CurlHttpTransport transporte;
        net::CheckStatusOk(transporte.Send(pedido), url);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TSuiteClient::enviaxmlprod(const rtl::TStringList &Linhas) const {
    try {
        const std::string texto = Linhas.Text();
        if (texto.empty())
            return;
        // The time goes down to the millisecond (zzz), which keeps the names of successive lists
        // apart. PastaTemp is joined without a separator, so its text must end in one.
        const std::string arquivo =
            PastaTemp() + "prod" + rtl::FormatDateTime("yyyymmddhhnnsszzz", rtl::Now()) + ".xml";
        // The file must be written first, because enviaxml reads it back from disk.
        gravatexto(texto, arquivo);
        enviaxml(arquivo);
    } catch (const std::exception &) {
        // An upload never stops the caller's work.
    }
}

} // namespace app
