/*
 * Sends requests through one shared transport and stores the answer before its status is checked,
 * so that a refused answer can still be read after the exception.
 */
#include "lookups/http_component.h"

#include "platform/net/curl_transport.h"

namespace lookups {

net::HttpTransport &TDfxHTTP::Transport() {
    if (!FTransport)
        FTransport = std::make_shared<net::CurlHttpTransport>();
    return *FTransport;
}

const net::HttpResponse &TDfxHTTP::HTTPMethod(const net::HttpRequest &request) {
    LimparResposta();
    // Changed on a copy, leaving the caller's request as it was; a proxy already named there takes
    // precedence.
    net::HttpRequest sent = request;
    if (!FProxyHost.empty() && sent.ProxyUrl.empty())
        sent.ProxyUrl = "http://" + FProxyHost + (FProxyPort.empty() ? "" : ":" + FProxyPort);
    FResponse = Transport().Send(sent);
    net::CheckStatusOk(FResponse, request.Url);
    return FResponse;
}

const net::HttpResponse &TDfxHTTP::HTTPGet(const std::string &url, const net::HttpFields &headers) {
    net::HttpRequest request;
    request.Url = url;
    request.Headers = headers;
    return HTTPMethod(request);
}

} // namespace lookups
