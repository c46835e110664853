/*
 * Exercises the HTTPS transport through the TDFeSSL facade against servers on the loopback
 * address, checking what arrives on the wire and the exact failure texts. The usual path is a
 * server built with TlsDe, a Fachada as client, a call to Enviar or HTTPGet, and MensagemDe to
 * turn an exception into text. Several server lambdas read test variables by reference, so a test
 * changes the next answer by assigning to them between calls. TransporteLento removes the network
 * to measure the send thread's time limit alone, and Download pairs a plain server with a fixed
 * clock to test fetching the certificate.
 */
#include "nfe/services/https_transport.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "loopback_http_server.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/clock.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_files.h"
#include "test_pki.h"

namespace nfe {

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::LoopbackReply;
using testsupport::LoopbackRequest;
using testsupport::LoopbackTls;

// The name selects the PKI files, so servidor_vencido loads servidor_vencido.pem and
// servidor_vencido.key. By default the server is also given the root used to check the client's
// certificate, which makes the TLS mutual.
LoopbackTls TlsDe(const std::string &servidor, bool exigeCliente = true) {
    LoopbackTls tls;
    tls.Server = {BytesPKI(servidor + ".pem"), BytesPKI(servidor + ".key")};
    if (exigeCliente)
        tls.ClientCaPem = BytesPKI("raiz.pem");
    return tls;
}

// A facade that sends with the test PKI's company certificate and trusts
// the PKI's root through the "Root" store of its store folder.
struct Fachada {
    // Declared before ssl so that it is destroyed after it: the folder with the trusted root
    // exists for as long as the facade.
    testsupport::TempFolder pasta;
    TDFeSSL ssl;

    explicit Fachada(const std::string &pfx = "empresa.pfx") {
        WriteFile(pasta.File("stores/Root/raiz.pem"), BytesPKI("raiz.pem"));
        ssl.SetStoreRoot(slCurrentUser, pasta.File("stores"));
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSSLHttpLib(httpOpenSSL);
        ssl.SetArquivoPFX(ArquivoPKI(pfx));
        ssl.SetSenha(SenhaPKI);
        // A loaded machine must not turn a handshake into a failure.
        ssl.SetTimeOut(30000);
    }
};

LoopbackReply Responder(const std::string &corpo, int status = 200) {
    LoopbackReply r;
    r.Status = status;
    r.Body = corpo;
    return r;
}

// Returns the text of a std::exception; anything else thrown passes through. The fallback matches
// none of the expected texts, so an action that wrongly succeeds fails the comparison.
std::string MensagemDe(const std::function<void()> &acao) {
    try {
        acao();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "<sem erro>";
}

// An authority that offers HTTP/2 still gets HTTP/1.1, with the transport's
// own User-Agent.
TEST(HttpsTransport, MutualTlsSendsTheHeadersAndReturnsTheBody) {
    LoopbackTls tls = TlsDe("servidor");
    tls.OfferHttp2 = true;
    LoopbackHttpServer servidor([](const LoopbackRequest &) { return Responder("<ret>ok</ret>"); }, tls);
    Fachada f;
    const std::string url = servidor.Url("/ws/NfeStatusServico4.asmx");
    // The arguments are document, address, action, content type and authorization. The content
    // type is left empty here, and the SOAP default is expected below; the action is expected in
    // quotes.
    EXPECT_EQ(f.ssl.Enviar("<env/>", url, "http://exemplo/acao", "", "Bearer abc"), "<ret>ok</ret>");
    EXPECT_EQ(f.ssl.HTTPResultCode(), 200);
    ASSERT_EQ(servidor.Requests().size(), 1u);
    const LoopbackRequest pedido = servidor.Requests()[0];
    EXPECT_EQ(pedido.Method, "POST");
    EXPECT_EQ(pedido.Version, "HTTP/1.1");
    EXPECT_EQ(pedido.Header("User-Agent"), "Synapse OpenSSL Dfx/1.0");
    EXPECT_EQ(pedido.Target, "/ws/NfeStatusServico4.asmx");
    EXPECT_EQ(pedido.Body, "<env/>");
    EXPECT_EQ(pedido.Header("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_EQ(pedido.Header("SOAPAction"), "\"http://exemplo/acao\"");
    EXPECT_EQ(pedido.Header("Authorization"), "Bearer abc");

    // An empty document is a GET; an empty action sends no SOAPAction.
    EXPECT_EQ(f.ssl.Enviar("", url, "", "text/xml"), "<ret>ok</ret>");
    EXPECT_EQ(servidor.Requests()[1].Method, "GET");
    EXPECT_EQ(servidor.Requests()[1].Header("SOAPAction"), "");
}

// Every way the TLS handshake must fail: the text names the address and the
// reason, with libcurl's code as the internal code.
TEST(HttpsTransport, RefusedHandshakesNameTheAddressAndTheReason) {
    // One row for each refusal. The first three vary the server's certificate and keep a good
    // client; the last two keep a good server and vary what the client presents.
    struct Caso {
        const char *nome;
        const char *servidor;
        const char *pfx;
        bool comCertificado;
        const char *motivo;
    };
    const Caso casos[] = {
        {"unrelated CA", "servidor_estranho", "empresa.pfx", true, "certificate"},
        {"expired", "servidor_vencido", "empresa.pfx", true, "expired"},
        {"other host", "servidor_outro_host", "empresa.pfx", true, "127.0.0.1"},
        {"client of an unrelated CA", "servidor", "cliente_estranho.pfx", true, ""},
        {"no client certificate", "servidor", "empresa.pfx", false, ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        LoopbackHttpServer servidor([](const LoopbackRequest &) { return Responder("<ret/>"); }, TlsDe(c.servidor));
        Fachada f(c.pfx);
        // With false the facade presents no certificate even though its PFX is configured, which
        // gives the last row.
        f.ssl.SetUseCertificateHTTP(c.comCertificado);
        const std::string url = servidor.Url("/ws");
        const std::string erro = MensagemDe([&] { f.ssl.Enviar("<env/>", url, "a"); });
        EXPECT_EQ(erro.rfind("Erro Interno: ", 0), 0u) << erro;
        EXPECT_NE(erro.find("URL: " + url), std::string::npos) << erro;
        EXPECT_NE(erro.find(c.motivo), std::string::npos) << erro;
        // A failed handshake has a libcurl code. A bad HTTP status, by contrast, is reported with
        // internal code 0, as the status test below expects.
        EXPECT_NE(f.ssl.InternalErrorCode(), 0);
        // The handshake failed before any request, so the document never reached the server.
        EXPECT_TRUE(servidor.Requests().empty());
    }
}

TEST(HttpsTransport, StatusesFrom200To202PassAndOthersFailEndingWithTheBody) {
    int status = 0;
    LoopbackHttpServer servidor(
        [&](const LoopbackRequest &) { return Responder("corpo " + std::to_string(status), status); },
        TlsDe("servidor"));
    Fachada f;
    for (int s : {200, 201, 202}) {
        status = s;
        EXPECT_EQ(f.ssl.Enviar("<a/>", servidor.Url(), "x"), "corpo " + std::to_string(s));
    }
    for (int s : {203, 500}) {
        status = s;
        const std::string erro = MensagemDe([&] { f.ssl.Enviar("<a/>", servidor.Url(), "x"); });
        // The transport itself worked, hence internal error 0; the HTTP status carries the reason.
        // Both codes and the address come at the start of the text, and the server's body at its
        // end.
        EXPECT_EQ(erro.rfind("Erro Interno: 0\r\nErro HTTP: " + std::to_string(s) + "\r\nURL: " + servidor.Url(), 0),
                  0u)
            << erro;
        const std::string fim = "\r\ncorpo " + std::to_string(s);
        // The length is compared first because the subtraction is unsigned: with a text shorter
        // than the ending it would wrap to a huge position and compare would throw.
        EXPECT_TRUE(erro.size() > fim.size() && erro.compare(erro.size() - fim.size(), fim.size(), fim) == 0) << erro;
        EXPECT_EQ(f.ssl.HTTPResultCode(), s);
    }
}

// A redirect towards a plain address is a failing status, never followed,
// whether the facade sends itself or through its send thread.
TEST(HttpsTransport, ARedirectIsAFailureAndIsNeverFollowed) {
    // Where the redirects point. It echoes method and body, so a followed redirect would give a
    // successful answer instead of the expected failure.
    LoopbackHttpServer plain([](const LoopbackRequest &r) { return Responder(r.Method + " " + r.Body); });
    int codigo = 0;
    LoopbackHttpServer servidor(
        [&](const LoopbackRequest &) {
            LoopbackReply r = Responder("", codigo);
            r.Headers = {{"Location", plain.Url("/claro")}};
            return r;
        },
        TlsDe("servidor"));
    for (const bool porThread : {false, true})
        for (const int c : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(std::to_string(c) + (porThread ? " thread" : ""));
            codigo = c;
            // A fresh facade for each combination, so no connection or status carries over from
            // the previous one.
            Fachada f;
            f.ssl.SetTimeOutPorThread(porThread);
            const std::string erro =
                MensagemDe([&] { f.ssl.Enviar("<segredo/>", servidor.Url("/ws"), "x", "", "Basic e"); });
            EXPECT_NE(erro.find("Erro HTTP: " + std::to_string(c) + "\r\n"), std::string::npos) << erro;
        }
    // Two ways of sending times five statuses. A missing request would mean that some case failed
    // before reaching the redirect.
    EXPECT_EQ(servidor.Requests().size(), 10u);
    // Counts connections rather than requests, so even a socket opened and then dropped would be
    // noticed.
    EXPECT_EQ(plain.Connections(), 0);
}

TEST(HttpsTransport, ProtocolChoices) {
    LoopbackTls tls = TlsDe("servidor");
    // The server stops at TLS 1.2, so the same server accepts the client that asks for 1.2 and
    // fails the one that insists on 1.3.
    tls.MaxVersion = TLS1_2_VERSION;
    LoopbackHttpServer servidor([](const LoopbackRequest &) { return Responder("<ret/>"); }, tls);
    Fachada f;
    f.ssl.SetSSLType(LT_TLSv1_2);
    EXPECT_EQ(f.ssl.Enviar("<a/>", servidor.Url(), "x"), "<ret/>");
    f.ssl.SetSSLType(LT_TLSv1_3);
    EXPECT_NE(MensagemDe([&] { f.ssl.Enviar("<a/>", servidor.Url(), "x"); }).find("URL: "), std::string::npos);
    // Taken after the two real attempts. The same count at the end proves that the old protocols
    // are refused before any connection is opened.
    const int conexoes = servidor.Connections();
    for (TSSLType velho : {LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1}) {
        f.ssl.SetSSLType(velho);
        f.ssl.SSLHttpClass().Clear();
        EXPECT_NE(MensagemDe([&] { f.ssl.HTTPGet(servidor.Url()); }).find(", não suporta LT_"), std::string::npos);
    }
    f.ssl.SetSSLType(LT_TLSv1);
    // Enviar must refuse as HTTPGet does. The expected text is built from the version of the
    // OpenSSL library that is running, so an upgrade of the library doesn't break the test.
    EXPECT_NE(MensagemDe([&] {
                  f.ssl.Enviar("<a/>", servidor.Url(), "x");
              }).find(std::string(OpenSSL_version(OPENSSL_VERSION)) + ", não suporta LT_TLSv1"),
              std::string::npos);
    EXPECT_EQ(servidor.Connections(), conexoes);
}

TEST(HttpsTransport, TimeOutOfTheTransport) {
    LoopbackHttpServer servidor(
        [](const LoopbackRequest &) {
            LoopbackReply r;
            // The server takes the request and doesn't answer, so only the client's limit can end
            // the exchange.
            r.Stall = true;
            return r;
        },
        TlsDe("servidor"));
    Fachada f;
    f.ssl.SetTimeOut(700);
    const std::string erro = MensagemDe([&] { f.ssl.Enviar("<a/>", servidor.Url(), "x"); });
    // 28 is libcurl's code for an operation that timed out.
    EXPECT_EQ(erro.rfind("Erro Interno: 28\r\n", 0), 0u) << erro;
}

// A transport that answers after a pause, without any network, so that
// only the send thread's deadline is measured.
class TransporteLento : public TDFeSSLHttpClass {
public:
    using TDFeSSLHttpClass::TDFeSSLHttpClass;
    void Execute() override {
        TDFeSSLHttpClass::Execute();
        // Lies between 1000 and 1999 ms on purpose: a limit cut to whole seconds expires before
        // this answer, and the full limit does not.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        // 16 is the length of the text in bytes. The status is set too, because Enviar accepts
        // only 200 to 202 as success.
        FDataResp.WriteBuffer("<ret>tarde</ret>", 16);
        FpHTTPResultCode = 200;
    }
};

// Replaces the transport through the facade's factory method and ignores the library asked for, so
// SetSSLHttpLib still runs but the slow transport is what gets used.
class FachadaLenta : public TDFeSSL {
protected:
    std::unique_ptr<TDFeSSLHttpClass> CriarSSLHttpClass(TSSLHttpLib) override {
        return std::make_unique<TransporteLento>(*this);
    }
};

TEST(HttpsTransport, SendThreadWaitsTheWholeTimeOut) {
    FachadaLenta ssl;
    // Without a client certificate there is no PFX to configure, and the address below is never
    // contacted.
    ssl.SetUseCertificateHTTP(false);
    ssl.SetSSLHttpLib(httpOpenSSL);
    ssl.SetTimeOutPorThread(true);
    // Whole seconds would make this a 1 s deadline, before the answer.
    ssl.SetTimeOut(1999);
    EXPECT_EQ(ssl.Enviar("<a/>", "https://127.0.0.1:9/ws", "x"), "<ret>tarde</ret>");
}

TEST(HttpsTransport, SendThreadGivesUpOnAStallAndSendsNoAuthorization) {
    bool parar = false;
    LoopbackHttpServer servidor(
        [&](const LoopbackRequest &) {
            LoopbackReply r;
            if (parar)
                r.Stall = true;
            else
                r.Body = "<ret/>";
            return r;
        },
        TlsDe("servidor"));
    Fachada f;
    f.ssl.SetTimeOutPorThread(true);
    // The first exchange must succeed, so it gets a generous limit; the short one is set only once
    // the server has begun to stall.
    f.ssl.SetTimeOut(30000);
    EXPECT_EQ(f.ssl.Enviar("<a/>", servidor.Url(), "x", "", "Bearer abc"), "<ret/>");
    // Pins the difference from a direct send, where the same argument arrives as the Authorization
    // header.
    EXPECT_EQ(servidor.Requests()[0].Header("Authorization"), "");

    parar = true;
    f.ssl.SetTimeOut(300);
    EXPECT_EQ(MensagemDe([&] { f.ssl.Enviar("<a/>", servidor.Url(), "x"); }),
              "Timeout - Não foi possível obter a resposta do servidor");
    // A second call while the first thread may still hold the lock.
    EXPECT_EQ(MensagemDe([&] { f.ssl.Enviar("<a/>", servidor.Url(), "x"); }),
              "Timeout - Não foi possível obter a resposta do servidor");

    // The send thread demands a document. A direct send turns an empty one into a GET instead.
    EXPECT_EQ(MensagemDe([&] { f.ssl.Enviar("", servidor.Url(), "x"); }), "TDFeSendThread, parâmetros inválidos");
}

TEST(HttpsTransport, SendThreadReportsTheExchangesFailure) {
    LoopbackHttpServer servidor([](const LoopbackRequest &) { return Responder("falhou", 500); }, TlsDe("servidor"));
    Fachada f;
    f.ssl.SetTimeOutPorThread(true);
    f.ssl.SetTimeOut(30000);
    const std::string erro = MensagemDe([&] { f.ssl.Enviar("<a/>", servidor.Url(), "x"); });
    // The exception raised in the thread reaches the caller as the direct send's text with a
    // prefix in front, so both codes can still be read from it.
    EXPECT_EQ(erro.rfind("Erro na thread de envio: Erro Interno: 0\r\nErro HTTP: 500", 0), 0u) << erro;
}

TEST(HttpsTransport, AbortarEndsAStalledExchangeFromAnotherThread) {
    LoopbackHttpServer servidor(
        [](const LoopbackRequest &) {
            LoopbackReply r;
            r.Stall = true;
            return r;
        },
        TlsDe("servidor"));
    Fachada f;
    f.ssl.SetTimeOut(0); // no limit: only Abortar ends it
    // Loads the certificate before the second thread starts, which leaves only the exchange to run
    // there.
    f.ssl.CarregarCertificado();
    std::string erro;
    std::thread envio([&] { erro = MensagemDe([&] { f.ssl.HTTPGet(servidor.Url()); }); });
    // Waits until the server holds the request, so that Abortar meets an exchange in progress and
    // not one still to begin.
    while (servidor.Requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f.ssl.SSLHttpClass().Abortar();
    // Must come before erro is read, since the other thread writes it. With no time limit set, an
    // Abortar without effect would leave the test waiting here.
    envio.join();
    EXPECT_NE(erro.find("interrompida"), std::string::npos) << erro;
}

TEST(HttpsTransport, ProxySettingsReachTheProxy) {
    LoopbackHttpServer proxy([](const LoopbackRequest &) { return Responder("<via-proxy/>"); });
    Fachada f;
    f.ssl.SetUseCertificateHTTP(false);
    f.ssl.SetProxyHost("127.0.0.1");
    f.ssl.SetProxyPort(std::to_string(proxy.Port()));
    f.ssl.SetProxyUser("usuario");
    f.ssl.SetProxyPass("segredo");
    // Names under .invalid never resolve, so the answer can only come from the proxy. For plain
    // HTTP a proxy receives the full address as the request target, which is checked below.
    EXPECT_EQ(f.ssl.Enviar("<a/>", "http://sefaz.exemplo.invalid/ws", "x"), "<via-proxy/>");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].Target, "http://sefaz.exemplo.invalid/ws");
    EXPECT_EQ(proxy.Requests()[0].Header("Proxy-Authorization"), "Basic " + rtl::EncodeBase64("usuario:segredo"));
}

// A PFX downloaded from URLPFX and kept in ArquivoPFX.
struct Download {
    testsupport::TempFolder pasta;
    // Body and status of the next download, read at each request so that a test can change them.
    // Both are declared before the server that uses them, so they are ready before it starts and
    // outlive it.
    std::string corpo = BytesPKI("empresa.pfx");
    int status = 200;
    LoopbackHttpServer servidor{[this](const LoopbackRequest &) { return Responder(corpo, status); }};
    TDFeSSL ssl;
    rtl::FixedClock relogio;

    Download() {
        ssl.SetTimeOut(30000);
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSSLHttpLib(httpOpenSSL);
        rtl::SetCurrentClock(&relogio);
    }
    // The current clock is a global pointer to a member of this object. It has to be reset before
    // that member is destroyed, or later code would read a dead clock.
    ~Download() { rtl::SetCurrentClock(nullptr); }
    // Kept out of the constructor so that a test can set the clock and prepare the local file
    // first, and can configure again before another load.
    void Configurar() {
        ssl.SetURLPFX(servidor.Url("/certificado.pfx"));
        ssl.SetArquivoPFX(pasta.File("local.pfx"));
        ssl.SetSenha(SenhaPKI);
    }
    // The clock `dias` whole days before the empresa certificate's last day.
    void DiasAntesDoVencimento(int dias) {
        // empresa expires on 2049-12-31 23:59:59 UTC; 12:00 that day, local = UTC.
        const std::int64_t ultimoDia = rtl::DateTimeToUnixMs(std::floor(rtl::UnixMsToDateTime(2524607999000)));
        relogio.Set(ultimoDia + 12 * 3600000LL - dias * 86400000LL);
    }
    // Sets the local copy's access and modification times far in the past. The file must already
    // exist, as utime doesn't create it and its result is not checked.
    void ArquivoAntigo() {
        utimbuf tempos{946684800, 946684800}; // 2000-01-01
        ::utime(pasta.File("local.pfx").c_str(), &tempos);
    }
};

TEST(HttpsTransport, UrlPfxKeepsALocalCopyAndDownloadsWhenItIsNearItsEnd) {
    Download d;
    // Far from the end of the certificate, so the single download below is due only to the missing
    // local copy.
    d.DiasAntesDoVencimento(100);
    d.Configurar();
    d.ssl.CarregarCertificado();
    EXPECT_EQ(d.ssl.CertCNPJ(), "12345678000195");
    EXPECT_EQ(d.servidor.Requests().size(), 1u);
    EXPECT_EQ(testsupport::ReadFileBytes(d.pasta.File("local.pfx")), d.corpo);

    struct Caso {
        int dias;
        bool antigo;
        std::size_t downloads;
    };
    // The rows show both conditions for a new download. At 16 days an old file is still used; at
    // 15 days an old file is replaced; at 15 days a file dated today is kept, which limits
    // downloads to one a day. They all reuse the copy left by the first load.
    for (const Caso &c : {Caso{16, true, 0}, Caso{15, true, 1}, Caso{15, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.dias) + (c.antigo ? " old file" : " file of today"));
        // The server's list keeps growing through the loop, so each row is judged by the
        // difference from this count.
        const std::size_t antes = d.servidor.Requests().size();
        d.DiasAntesDoVencimento(c.dias);
        if (c.antigo)
            d.ArquivoAntigo();
        else
            ::utime(d.pasta.File("local.pfx").c_str(), nullptr);
        // The file's day counts by the clock: "today" is the clock's day.
        if (!c.antigo) {
            // utime takes seconds, while the clock gives milliseconds.
            const std::int64_t agora = d.relogio.NowUnixMs() / 1000;
            utimbuf tempos{static_cast<time_t>(agora), static_cast<time_t>(agora)};
            ::utime(d.pasta.File("local.pfx").c_str(), &tempos);
        }
        d.Configurar();
        d.ssl.CarregarCertificado();
        EXPECT_EQ(d.servidor.Requests().size() - antes, c.downloads);
        EXPECT_EQ(d.ssl.CertCNPJ(), "12345678000195");
        EXPECT_EQ(d.servidor.Requests().back().Method, "GET");
    }
}

TEST(HttpsTransport, UrlPfxFailures) {
    struct Caso {
        const char *nome;
        const char *pfxLocal; // empty: no local copy
        // A std::string rather than a C string, because PFX bytes may contain zeros that would cut
        // the text short.
        std::string corpo;
        int status;
        const char *texto;
    };
    // The first row sends a good PFX with status 404, so the status alone must cause the refusal.
    // The last row has a local copy of one company and a download of another, and the two CNPJs
    // must agree.
    const Caso casos[] = {
        {"http error", "", BytesPKI("empresa.pfx"), 404, "Http erro 404, baixando Certificado de "},
        {"empty body", "", "", 200, "Certificado obtido de "},
        {"not a PFX", "", "lixo", 200, "Certificado obtido de "},
        {"another CNPJ", "empresa.pfx", BytesPKI("sosan.pfx"), 200, "CNPJ do Certificado obtido de "},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        Download d;
        // Three days before the end is inside the period in which a download is due, even when a
        // local copy exists.
        d.DiasAntesDoVencimento(3);
        d.corpo = c.corpo;
        d.status = c.status;
        if (*c.pfxLocal) {
            WriteFile(d.pasta.File("local.pfx"), BytesPKI(c.pfxLocal));
            // Dates the copy in the past; a file of today would be used as it is and the download
            // never tried.
            d.ArquivoAntigo();
        }
        d.Configurar();
        const std::string erro = MensagemDe([&] { d.ssl.CarregarCertificado(); });
        EXPECT_EQ(erro.rfind(c.texto, 0), 0u) << erro;
        EXPECT_NE(erro.find(d.servidor.Url("/certificado.pfx")), std::string::npos) << erro;
        // A failed download leaves no certificate loaded, not even the local copy in the row that
        // has one.
        EXPECT_FALSE(d.ssl.CertificadoLido());
    }
}

} // namespace

} // namespace nfe
