// The product's HttpTransport, over libcurl: HTTP and HTTPS only (redirects
// included), TLS 1.2 or later, gzip and deflate bodies, cookies kept for the
// transport's lifetime.
#pragma once

#include <memory>

#include "platform/net/http_transport.h"

namespace net {

class CurlHttpTransport final : public HttpTransport {
public:
    CurlHttpTransport();
    ~CurlHttpTransport() override;
    CurlHttpTransport(const CurlHttpTransport &) = delete;
    CurlHttpTransport &operator=(const CurlHttpTransport &) = delete;

    HttpResponse Send(const HttpRequest &request) override;

private:
    struct Handle;
    std::unique_ptr<Handle> FHandle;
};

} // namespace net
