#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// Ties an OpenSSL object to its free function and throws on null, so a failed creation or read
// needs no test of its own where it is wrapped. Copying is off because two owners would free the
// object twice.
template <class T, void (*Free)(T *)> struct Owned {
    T *p = nullptr;
    explicit Owned(T *value) : p(value) {
        if (!p)
            throw std::runtime_error("OpenSSL: allocation failed");
    }
    ~Owned() { Free(p); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

// The void pointer lets one function serve certificates and keys; the caller's lambda casts it
// back to the type it passed.
std::string PemOf(int (*write)(BIO *, void *), void *object) {
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (write(bio.p, object) != 1)
        throw std::runtime_error("OpenSSL: PEM writing failed");
    char *data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the BIO is freed.
    const long n = BIO_get_mem_data(bio.p, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

// The caller owns the certificate and has to free it.
X509 *ReadCertificate(const std::string &pem) {
    Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509 *cert = PEM_read_bio_X509(bio.p, nullptr, nullptr, nullptr);
    if (!cert)
        throw std::runtime_error("OpenSSL: bad certificate PEM");
    return cert;
}

// Picks "h2" when the client offers it; otherwise no protocol is agreed.
int EscolherHttp2(SSL *, const unsigned char **out, unsigned char *outlen, const unsigned char *in, unsigned int inlen,
                  void *) {
    // ALPN lists carry each name behind a length byte, here 2 for "h2".
    static const unsigned char h2[] = {2, 'h', '2'};
    unsigned char *escolhido = nullptr;
    // Without a match the extension goes unanswered and the handshake continues, so the client
    // falls back to its default protocol.
    if (SSL_select_next_proto(&escolhido, outlen, h2, sizeof h2, in, inlen) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = escolhido;
    return SSL_TLSEXT_ERR_OK;
}

// Changes ASCII letters only, independent of the locale, which is enough for header names.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

// Makes a fresh key and a certificate valid from a day ago until a day ahead, so no stored file
// can expire. Subject and issuer are the same and it is signed with its own key, so a client can
// be given this same PEM as its trusted authority.
TestCertificate MakeSelfSignedCertificate(const std::string &commonName) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> cert(X509_new());
    // Versions count from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.p, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.p), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.p), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.p), 24 * 3600);
    X509_set_pubkey(cert.p, key.p);
    X509_NAME *name = X509_get_subject_name(cert.p);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.p, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.p, cert.p, nullptr, nullptr, 0);
    // Clients compare the host they connect to with these names. Url() uses the address, so the IP
    // entry is needed beside the DNS one.
    X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    if (!san)
        throw std::runtime_error("OpenSSL: subjectAltName failed");
    X509_add_ext(cert.p, san, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(san);
    // The signature covers every field set above, so it has to come last.
    if (X509_sign(cert.p, key.p, EVP_sha256()) == 0)
        throw std::runtime_error("OpenSSL: signing failed");

    TestCertificate out;
    out.CertificatePem = PemOf([](BIO *b, void *x) { return PEM_write_bio_X509(b, static_cast<X509 *>(x)); }, cert.p);
    out.KeyPem = PemOf(
        [](BIO *b, void *k) {
            // No cipher and no passphrase: the key is written unencrypted, so it can be read back
            // without a prompt.
            return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY *>(k), nullptr, nullptr, 0, nullptr, nullptr);
        },
        key.p);
    return out;
}

// Ignores case and returns the first match. A missing header gives an empty string, the same as a
// header without a value.
std::string LoopbackRequest::Header(std::string_view name) const {
    const std::string wanted = Lower(name);
    for (const auto &[key, value] : Headers)
        if (Lower(key) == wanted)
            return value;
    return {};
}

struct LoopbackHttpServer::Tls {
    SSL_CTX *ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

// The thread starts last, so a setup step that fails throws while nothing is running yet.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::optional<LoopbackTls> tls) : FHandler(std::move(handler)) {
    // Answering a client that has hung up must fail the write, not end the
    // test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        FTls = std::make_unique<Tls>();
        FTls->ctx = SSL_CTX_new(TLS_server_method());
        if (!FTls->ctx)
            throw std::runtime_error("OpenSSL: SSL_CTX_new failed");
        if (tls->MinVersion || tls->MaxVersion) {
            // Old protocol versions need the lowest security level to be offered at all.
            SSL_CTX_set_security_level(FTls->ctx, 0);
            // The cipher list of TLS 1.2 and below carries a security level too, so it is lowered
            // along with the context's.
            SSL_CTX_set_cipher_list(FTls->ctx, "DEFAULT:@SECLEVEL=0");
        }
        if (tls->MinVersion)
            SSL_CTX_set_min_proto_version(FTls->ctx, tls->MinVersion);
        if (tls->MaxVersion)
            SSL_CTX_set_max_proto_version(FTls->ctx, tls->MaxVersion);
        Owned<X509, X509_free> cert(ReadCertificate(tls->Server.CertificatePem));
        Owned<BIO, BIO_free_all> keyBio(
            BIO_new_mem_buf(tls->Server.KeyPem.data(), static_cast<int>(tls->Server.KeyPem.size())));
        Owned<EVP_PKEY, EVP_PKEY_free> key(PEM_read_bio_PrivateKey(keyBio.p, nullptr, nullptr, nullptr));
        // The context takes its own references, so the local owners may release theirs at the end
        // of the block.
        if (SSL_CTX_use_certificate(FTls->ctx, cert.p) != 1 || SSL_CTX_use_PrivateKey(FTls->ctx, key.p) != 1)
            throw std::runtime_error("OpenSSL: server certificate refused");
        if (tls->OfferHttp2)
            SSL_CTX_set_alpn_select_cb(FTls->ctx, EscolherHttp2, nullptr);
        if (!tls->ClientCaPem.empty()) {
            Owned<X509, X509_free> ca(ReadCertificate(tls->ClientCaPem));
            X509_STORE_add_cert(SSL_CTX_get_cert_store(FTls->ctx), ca.p);
            // SSL_VERIFY_PEER alone only asks for a certificate; the second flag makes the
            // handshake fail when the client sends none.
            SSL_CTX_set_verify(FTls->ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
            // Resuming a session of a verified client needs a context id.
            static const unsigned char contexto[] = "loopback";
            // The -1 leaves out the string's terminating zero.
            SSL_CTX_set_session_id_context(FTls->ctx, contexto, sizeof contexto - 1);
        }
    }

    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener < 0)
        throw std::runtime_error("socket failed");
    // The port stays 0, so the system picks a free one, and getsockname below reads it back.
    // Servers running side by side therefore do not collide.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(FListener, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(FListener, 16) != 0 ||
        getsockname(FListener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        // The destructor does not run for a constructor that throws, so the socket is closed here.
        close(FListener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Run(); });
}

// The thread polls the listener, so it must have ended before the socket is closed. An idle or
// stalled server notices FStop within about 20 ms, but a handler at work is waited for, and a
// silent client can hold a read for up to 5 seconds.
LoopbackHttpServer::~LoopbackHttpServer() {
    FStop = true;
    FThread.join();
    close(FListener);
}

std::string LoopbackHttpServer::Url(const std::string &path) const {
    return std::string(FTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort) + path;
}

std::vector<LoopbackRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests;
}

// Connections are served strictly in turn: while one is stalled, the others wait in the listen
// queue.
void LoopbackHttpServer::Run() {
    while (!FStop) {
        pollfd p{FListener, POLLIN, 0};
        // The short timeout bounds how long FStop can go unnoticed. A timeout and an interrupted
        // poll both just go round again.
        if (poll(&p, 1, 20) <= 0)
            continue;
        const int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the TLS handshake, so a client that fails it or sends nothing still
        // counts.
        ++FConnections;
        // A client that stops talking must not hold the server forever.
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        Serve(fd);
        close(fd);
    }
}

void LoopbackHttpServer::Serve(int fd) {
    SSL *ssl = nullptr;
    // Holds a reference to the pointer, so it sees the session created below and ends it on every
    // return. That happens before Run closes the socket, while the closing message can still be
    // sent.
    struct SslGuard {
        SSL *&s;
        ~SslGuard() {
            if (s) {
                SSL_shutdown(s);
                SSL_free(s);
            }
        }
    } guard{ssl};
    if (FTls) {
        ssl = SSL_new(FTls->ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            // OpenSSL keeps errors in a queue per thread. Old entries would disturb the next
            // connection, which this same thread serves.
            ERR_clear_error();
            return;
        }
    }
    // Either way a result of zero or less means end, error or timeout, so the callers treat these
    // alike.
    auto receive = [&](char *buf, int n) -> int {
        return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(recv(fd, buf, static_cast<size_t>(n), 0));
    };
    auto sendAll = [&](const std::string &data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // send may take only part of the data, so the loop continues from what has gone out.
            const int n = ssl ? SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent))
                              : static_cast<int>(send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL));
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    };

    std::string in;
    char buf[16384];
    std::size_t headerEnd;
    // A read may run past the blank line, so the start of the body can already be in this buffer.
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
        const int n = receive(buf, sizeof buf);
        if (n <= 0)
            return;
        in.append(buf, static_cast<std::size_t>(n));
    }
    LoopbackRequest request;
    std::size_t lineEnd = in.find("\r\n");
    const std::string requestLine = in.substr(0, lineEnd);
    // The target lies between the first and the last space. In "GET /a HTTP/1.1" these are at 3
    // and 6, which gives "/a" and a version starting at 7.
    const std::size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    request.Method = requestLine.substr(0, sp1);
    request.Target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request.Version = requestLine.substr(sp2 + 1);
    // headerEnd is where the last header's own line break begins, so that line is still found
    // whole. Without headers the loop does not run.
    for (std::size_t at = lineEnd + 2; at < headerEnd;) {
        const std::size_t end = in.find("\r\n", at);
        const std::string line = in.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            request.Headers.emplace_back(line.substr(0, colon), line.substr(v));
        }
        at = end + 2;
    }
    const std::string length = request.Header("Content-Length");
    const std::size_t bodyLength = length.empty() ? 0 : std::stoul(length);
    request.Body = in.substr(headerEnd + 4);
    // Body bytes that came with the header count: of 10 announced with 6 already here, 4 are still
    // awaited. If the client stops early the request is dropped, neither logged nor answered.
    while (request.Body.size() < bodyLength) {
        const int n = receive(buf, sizeof buf);
        if (n <= 0)
            return;
        request.Body.append(buf, static_cast<std::size_t>(n));
    }
    {
        // Logged before the handler runs, so a test also sees requests that are then stalled,
        // closed or answered with an error.
        std::lock_guard<std::mutex> lock(FMutex);
        FRequests.push_back(request);
    }

    LoopbackReply reply;
    try {
        reply = FHandler(request);
    } catch (const std::exception &e) {
        reply = LoopbackReply{500, "Internal Server Error", {}, e.what()};
    }
    // The client gets no HTTP bytes at all, only the end of the connection.
    if (reply.Close)
        return;
    if (reply.Stall) {
        // Until the client hangs up (or says anything more) or the server stops.
        pollfd p{fd, POLLIN, 0};
        while (!FStop && poll(&p, 1, 20) == 0) {
        }
        return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.Status) + " " + reply.Reason + "\r\n";
    for (const auto &[name, value] : reply.Headers)
        out += name + ": " + value + "\r\n";
    // The length is that of the full body even for HEAD, which gets the headers alone.
    out += "Content-Length: " + std::to_string(reply.Body.size()) + "\r\nConnection: close\r\n\r\n";
    if (request.Method != "HEAD")
        out += reply.Body;
    sendAll(out);
}

} // namespace testsupport
