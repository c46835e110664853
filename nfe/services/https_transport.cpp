/*
 * Performs the HTTPS exchange with libcurl, set up from the security facade. Execute first lets
 * ConfigurarRequisicao refuse a protocol, then copies the base's request members, proxy, time-out
 * and certificate into one request. A callback applies the protocol limits, authorities and client
 * certificate to OpenSSL's context. The answer or the failure goes back into the base's members,
 * where Enviar reads it.
 */
#include "nfe/services/https_transport.h"

#include <dirent.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <vector>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "nfe/services/openssl_certificates.h"
#include "platform/net/curl_transport.h"
#include "platform/rtl/ascii_text.h"

namespace nfe {

namespace {

// The enumerator is the index, so the table must keep the enum's order; a value past LT_SSHv2
// gives "?".
const char *NomeSSLType(TSSLType tipo) {
    static const char *const nomes[] = {"LT_all",     "LT_SSLv2",   "LT_SSLv3",   "LT_TLSv1",
                                        "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};
    return tipo <= LT_SSHv2 ? nomes[tipo] : "?";
}

// The protocol versions a choice allows: TLS 1.2 or later for LT_all and
// LT_SSHv2, one version for the two it pins, nothing for the older ones.
bool VersoesDe(TSSLType tipo, int &minima, int &maxima) {
    switch (tipo) {
    case LT_all:
    case LT_SSHv2:
        minima = TLS1_2_VERSION;
        // For OpenSSL a maximum of 0 means no upper limit: the newest version the library
        // supports.
        maxima = 0;
        return true;
    case LT_TLSv1_2:
        minima = maxima = TLS1_2_VERSION;
        return true;
    case LT_TLSv1_3:
        minima = maxima = TLS1_3_VERSION;
        return true;
    default:
        return false;
    }
}

// The certificates of every ".pem" file of a folder, in name order; a
// missing folder has none.
std::vector<std::string> ArquivosPEM(const std::string &pasta) {
    std::vector<std::string> arquivos;
    if (pasta.empty())
        return arquivos;
    DIR *dir = ::opendir(pasta.c_str());
    if (!dir)
        return arquivos;
    while (const dirent *e = ::readdir(dir)) {
        const std::string nome = e->d_name;
        // The comparison is case-sensitive and wants a name before the extension: "a.pem" passes,
        // ".pem" and "a.PEM" do not.
        if (nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".pem") == 0)
            arquivos.push_back(pasta + "/" + nome);
    }
    ::closedir(dir);
    // readdir gives no defined order; sorting makes the files load in the same order on each run.
    std::sort(arquivos.begin(), arquivos.end());
    return arquivos;
}

void AdicionarAutoridades(SSL_CTX *ctx, const std::vector<std::string> &arquivos) {
    // The store belongs to the context and must not be freed here.
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    for (const std::string &arquivo : arquivos) {
        BIOPtr bio(BIO_new_file(arquivo.c_str(), "r"));
        if (!bio)
            continue;
        // One file may hold several certificates; the loop ends at the first read that yields
        // none. The store takes its own reference, so each X509Ptr can release its certificate.
        while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)})
            X509_STORE_add_cert(store, cert.get());
    }
}

} // namespace

TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL &ADFeSSL)
    : TDFeSSLHttpClass(ADFeSSL), FHTTP(std::make_unique<net::CurlHttpTransport>()) {}

TDFeHttpOpenSSL::~TDFeHttpOpenSSL() = default;

void TDFeHttpOpenSSL::ConfigurarRequisicao() {
    TDFeSSLHttpClass::ConfigurarRequisicao();
    FLastErrorMsg.clear();
    int minima = 0, maxima = 0;
    if (!VersoesDe(FpDFeSSL.SSLType(), minima, maxima)) {
        // Kept as well as thrown, because Enviar builds its message from GetLastErrorDesc and
        // ignores the caught exception's text.
        FLastErrorMsg =
            std::string(OpenSSL_version(OPENSSL_VERSION)) + ", não suporta " + NomeSSLType(FpDFeSSL.SSLType());
        throw EDfxDFeException(FLastErrorMsg);
    }
}

void TDFeHttpOpenSSL::Execute() {
    // The base calls the virtual ConfigurarRequisicao, so a refused protocol throws here, before a
    // request is built.
    TDFeSSLHttpClass::Execute();

    net::HttpRequest req;
    req.Method = FMethod;
    req.Url = FURL;
    req.Body = FDataReq.Bytes();
    req.ContentType = FMimeType;
    // Every exchange names this transport as its User-Agent and speaks
    // HTTP/1.1 only, whatever the server offers.
    req.Headers.emplace_back("User-Agent", "Synapse OpenSSL Dfx/1.0");
    req.Http11 = true;
    if (!FSoapAction.empty())
        req.Headers.emplace_back("SOAPAction", "\"" + FSoapAction + "\"");
    for (int i = 0; i < FHeaderReq.Count(); ++i) {
        const std::string &linha = FHeaderReq[i];
        // Splitting at the first colon keeps later ones in the value: "Authorization: Basic a:b"
        // gives "Authorization" and "Basic a:b". A line without a colon is left out.
        const std::size_t doisPontos = linha.find(':');
        if (doisPontos == std::string::npos)
            continue;
        req.Headers.emplace_back(std::string(rtl::TrimXmlSpace(std::string_view(linha).substr(0, doisPontos))),
                                 std::string(rtl::TrimXmlSpace(std::string_view(linha).substr(doisPontos + 1))));
    }
    // The bytes are handed over as they came: no redirect, no decoding.
    req.FollowRedirects = false;
    req.AcceptCompressed = false;
    const long tempo = FTempoPeloChamador ? 0 : FpDFeSSL.TimeOut();
    req.ConnectTimeoutMs = tempo;
    req.TimeoutMs = tempo;
    if (!FpDFeSSL.ProxyHost().empty()) {
        req.ProxyUrl = "http://" + FpDFeSSL.ProxyHost() +
                       (FpDFeSSL.ProxyPort().empty() ? std::string() : ":" + FpDFeSSL.ProxyPort());
        req.ProxyUser = FpDFeSSL.ProxyUser();
        req.ProxyPassword = FpDFeSSL.ProxyPass();
    }
    // The request holds the flag's address, so an Abortar from another thread is visible while
    // Send runs.
    req.Abort = &FAbortar;

    int minima = 0, maxima = 0;
    // The result needs no test: ConfigurarRequisicao has already thrown for any choice this
    // refuses.
    VersoesDe(FpDFeSSL.SSLType(), minima, maxima);
    const std::vector<std::string> autoridades = ArquivosPEM(FpDFeSSL.PastaAutoridades());
    EVP_PKEY *chave = nullptr;
    X509 *certificado = nullptr;
    STACK_OF(X509) *cadeia = nullptr;
    if (FpDFeSSL.UseCertificateHTTP()) {
        // Must come before the provider is asked for its key and certificate below.
        FpDFeSSL.CarregarCertificadoSeNecessario();
        // The OpenSSL provider lends its loaded handles, which stay its own; any other provider
        // hands over PFX bytes and the password instead.
        if (auto *openssl = dynamic_cast<TDFeOpenSSL *>(&FpDFeSSL.SSLCryptClass())) {
            chave = openssl->ChavePrivada();
            certificado = openssl->Certificado();
            cadeia = openssl->Cadeia();
        } else {
            req.Tls.ClientCertificate = FpDFeSSL.SSLCryptClass().CertPFXData();
            req.Tls.ClientCertificateType = "P12";
            req.Tls.KeyPassword = FpDFeSSL.Senha();
        }
    }
    // Captures locals by reference, so it may run only while Execute is active, that is, during
    // Send.
    req.Tls.ConfigureSslContext = [&](void *contexto) {
        SSL_CTX *ctx = static_cast<SSL_CTX *>(contexto);
        SSL_CTX_set_min_proto_version(ctx, minima);
        SSL_CTX_set_max_proto_version(ctx, maxima);
        AdicionarAutoridades(ctx, autoridades);
        if (certificado && chave) {
            // The certificate goes in first, so that OpenSSL checks the key against it when the
            // key is set.
            SSL_CTX_use_certificate(ctx, certificado);
            SSL_CTX_use_PrivateKey(ctx, chave);
            for (int i = 0; cadeia && i < sk_X509_num(cadeia); ++i)
                SSL_CTX_add1_chain_cert(ctx, sk_X509_value(cadeia, i));
        }
    };

    // An abort asked for before the exchange began ends it at once; the
    // next exchange starts clean.
    struct Rearmar {
        std::atomic<bool> &flag;
        // Runs on a normal return and on a throw alike.
        ~Rearmar() { flag = false; }
    } rearmar{FAbortar};
    try {
        net::HttpResponse resp = FHTTP->Send(req);
        // Any status is stored without judgement; Enviar decides which ones count as success.
        FpHTTPResultCode = resp.StatusCode;
        FDataResp.WriteBuffer(resp.Body.data(), static_cast<std::int64_t>(resp.Body.size()));
        // Rewinds after the write so that a reader of the stream starts at the first byte.
        FDataResp.SetPosition(0);
        FHeaderResp.Clear();
        for (const auto &[nome, valor] : resp.Headers)
            FHeaderResp.Add(nome + ": " + valor);
    } catch (const net::EHttpError &e) {
        // Both codes must be in the members before the throw, since Enviar puts them in its
        // message.
        FpHTTPResultCode = e.StatusCode();
        FpInternalErrorCode = e.LibraryCode();
        FLastErrorMsg = e.what();
        throw EDfxDFeException(FLastErrorMsg);
    }
}

} // namespace nfe
