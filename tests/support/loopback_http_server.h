// A small HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: one thread
// answers connections one after another through a handler, optionally over
// TLS with a certificate made at test time, and records every request.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct LoopbackRequest {
    std::string Method;
    std::string Target;  // path and query, as sent
    std::string Version; // "HTTP/1.1", as sent
    HeaderFields Headers;
    std::string Body;
    // The first header of that name (case ignored), or empty.
    std::string Header(std::string_view name) const;
};

struct LoopbackReply {
    int Status = 200;
    std::string Reason = "OK";
    HeaderFields Headers;
    std::string Body;
    // Never answer: hold the connection until the client gives up.
    bool Stall = false;
    // Hang up without answering.
    bool Close = false;
};

// A certificate and its private key, both in PEM.
struct TestCertificate {
    std::string CertificatePem;
    std::string KeyPem;
};

// A self-signed certificate for "localhost" and 127.0.0.1 (P-256 key).
TestCertificate MakeSelfSignedCertificate(const std::string &commonName);

struct LoopbackTls {
    TestCertificate Server;
    // TLS protocol versions (TLS1_VERSION...) to accept; 0 leaves OpenSSL's.
    int MinVersion = 0;
    int MaxVersion = 0;
    // When set, clients must present a certificate this one signed.
    std::string ClientCaPem;
    // Choose HTTP/2 ("h2") when a client offers it in the handshake, as
    // servers that speak it do. This server only speaks HTTP/1.1 after
    // that: a client that took the offer sends the HTTP/2 preface, which
    // is recorded as a request "PRI * HTTP/2.0".
    bool OfferHttp2 = false;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<LoopbackReply(const LoopbackRequest &)>;

    explicit LoopbackHttpServer(Handler handler, std::optional<LoopbackTls> tls = std::nullopt);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string Url(const std::string &path = "") const;
    std::vector<LoopbackRequest> Requests() const;
    // Connections accepted so far, whether or not a request came through.
    int Connections() const { return FConnections; }

private:
    struct Tls;
    void Run();
    void Serve(int fd);

    Handler FHandler;
    std::unique_ptr<Tls> FTls;
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    mutable std::mutex FMutex;
    std::vector<LoopbackRequest> FRequests;
    std::thread FThread;
};

} // namespace testsupport
