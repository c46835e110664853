// An HttpTransport that answers from a test's function and records every
// request, so that tests of HTTP clients run without a network. For test
// programs that link platform_net.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/http_transport.h"

namespace testsupport {

class ScriptedTransport : public net::HttpTransport {
public:
    using Script = std::function<net::HttpResponse(const net::HttpRequest &)>;
    explicit ScriptedTransport(Script script) : FScript(std::move(script)) {}

    net::HttpResponse Send(const net::HttpRequest &request) override {
        Requests.push_back(request);
        return FScript(request);
    }

    std::vector<net::HttpRequest> Requests;

private:
    Script FScript;
};

// A 200 answer with a body and, optionally, its Content-Type.
inline net::HttpResponse Answer(std::string body, std::string contentType = "", int status = 200) {
    net::HttpResponse r;
    r.StatusCode = status;
    if (!contentType.empty())
        r.Headers.emplace_back("Content-Type", std::move(contentType));
    r.Body = std::move(body);
    return r;
}

} // namespace testsupport
