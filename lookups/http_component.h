// TDfxHTTP: the HTTP side that the look-up components share. Each component
// keeps one transport for its lifetime, so that the cookies of one answer go
// with its next request; tests and callers may hand it another transport.
#pragma once

#include <memory>
#include <string>

#include "platform/net/http_transport.h"

namespace lookups {

class TDfxHTTP {
public:
    TDfxHTTP() = default;
    virtual ~TDfxHTTP() = default;
    TDfxHTTP(const TDfxHTTP &) = delete;
    TDfxHTTP &operator=(const TDfxHTTP &) = delete;

    // The transport; a libcurl one is made on first use unless one was set.
    net::HttpTransport &Transport();
    void SetTransport(std::shared_ptr<net::HttpTransport> transport) { FTransport = std::move(transport); }

    // The HTTP proxy every request goes through: its host and port. No host
    // leaves libcurl's default (the environment's proxy variables).
    const std::string &ProxyHost() const { return FProxyHost; }
    void SetProxyHost(std::string value) { FProxyHost = std::move(value); }
    const std::string &ProxyPort() const { return FProxyPort; }
    void SetProxyPort(std::string value) { FProxyPort = std::move(value); }

    // The last answer: status, headers and body.
    const net::HttpResponse &HTTPResponse() const { return FResponse; }
    int HTTPResultCode() const { return FResponse.StatusCode; }
    void LimparResposta() { FResponse = net::HttpResponse(); }

protected:
    // Sends the request and keeps its answer; an answer other than 200 (after
    // redirects) raises net::EHttpError with the status, the address and the
    // start of the answer.
    const net::HttpResponse &HTTPMethod(const net::HttpRequest &request);
    const net::HttpResponse &HTTPGet(const std::string &url, const net::HttpFields &headers = {});

private:
    std::shared_ptr<net::HttpTransport> FTransport;
    net::HttpResponse FResponse;
    std::string FProxyHost;
    std::string FProxyPort;
};

} // namespace lookups
