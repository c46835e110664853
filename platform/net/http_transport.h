// The HTTP client seam. Web services, registry look-ups and the suite client
// build an HttpRequest and hand it to an HttpTransport; the product uses the
// libcurl transport (curl_transport.h), tests a scripted fake or a loopback
// server. Bodies are bytes: the caller decides their code page.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace net {

using HttpField = std::pair<std::string, std::string>;
using HttpFields = std::vector<HttpField>;

// One part of a multipart/form-data body. A part with a file name is sent as
// a file upload.
struct HttpPart {
    std::string Name;
    std::string Data;
    std::string FileName;
    std::string ContentType;
};

// TLS settings of one request. Connections always negotiate TLS 1.2 or
// later: older versions are refused by current servers and libraries alike.
struct HttpTlsOptions {
    // Trusted authorities in PEM; empty means the system's store.
    std::string CaPem;
    bool VerifyPeer = true;
    bool VerifyHost = true;
    // Client certificate and key as bytes: "PEM" (certificate and key in
    // PEM, the key may also sit in ClientCertificate) or "P12" (a PKCS#12
    // bundle in ClientCertificate, KeyPassword opening it).
    std::string ClientCertificate;
    std::string ClientCertificateType = "PEM";
    std::string ClientKey;
    std::string KeyPassword;
    // Called with the OpenSSL SSL_CTX* before the handshake, for callers that
    // hold their certificate and key as OpenSSL objects rather than bytes.
    std::function<void(void *sslContext)> ConfigureSslContext;
};

struct HttpRequest {
    std::string Method = "GET";
    std::string Url;
    // Extra request headers, sent in order. An "Authorization" header goes
    // only to the host (and port) of Url, never to another one a redirect
    // leads to.
    HttpFields Headers;
    // The body's Content-Type; form and multipart bodies get theirs when empty.
    std::string ContentType;
    // The body, when there are neither form fields nor parts.
    std::string Body;
    // Sent as an application/x-www-form-urlencoded body, percent-encoded;
    // with parts, as the first plain parts of the multipart body.
    HttpFields FormFields;
    std::vector<HttpPart> Parts;
    // Cookies for this request only, beside those the transport keeps; like
    // "Authorization", they go only to the host of Url.
    HttpFields Cookies;
    // Redirects (301, 302, 303, 307, 308) lead only to http and https
    // addresses, and a request that starts on https follows only https ones.
    // 301, 302 and 303 turn a POST into a GET without body; 307 and 308 send
    // the same request again.
    bool FollowRedirects = true;
    int MaxRedirects = 10;
    // Ask for gzip or deflate and hand the body over decoded; a body that
    // does not decode to its end is a failure.
    bool AcceptCompressed = true;
    // 0: no limit.
    long ConnectTimeoutMs = 30000;
    long TimeoutMs = 120000;
    // A wait of this long without a byte either way fails the request
    // (HttpFailure::Timeout); checked about once a second. 0: no limit.
    long ReadTimeoutMs = 0;
    // Speak HTTP/1.0, for servers that know nothing later.
    bool Http10 = false;
    // Speak HTTP/1.1 and never HTTP/2, even with a server that offers it
    // (Http10 wins when both are set).
    bool Http11 = false;
    // The body, after decoding, may not exceed this; a longer one is an error.
    std::size_t MaxResponseBytes = 32u << 20;
    HttpTlsOptions Tls;
    // An HTTP proxy ("http://host:port"), and its user and password; empty
    // leaves libcurl's default (the environment's proxy variables).
    std::string ProxyUrl;
    std::string ProxyUser;
    std::string ProxyPassword;
    // Set from another thread to break the request off; it then fails with
    // HttpFailure::Aborted.
    const std::atomic<bool> *Abort = nullptr;
};

struct HttpResponse {
    int StatusCode = 0;
    // The headers of the final answer (after redirects), in order.
    HttpFields Headers;
    // Decoded when the server compressed it on request (the headers still
    // name the content encoding that was on the wire).
    std::string Body;
    // The address that gave the final answer.
    std::string EffectiveUrl;

    // The value of the first header of that name (case ignored), or empty.
    std::string Header(std::string_view name) const;
};

// What went wrong with a request.
enum class HttpFailure {
    Connect,  // the host could not be resolved or reached
    Timeout,  // connecting or the whole exchange took too long
    Tls,      // the handshake failed or the peer could not be verified
    TooLarge, // the body passed MaxResponseBytes
    Status,   // the server answered with a status the caller does not accept
    Other,    // anything else: malformed answers, bad URLs
    Redirect, // a redirect refused (to another scheme, from https to http) or one too many
    Encoding, // the body does not decode by its Content-Encoding (cut, damaged, unknown)
    Request,  // the request would change meaning on the wire (a line break in a header
              // or cookie, "; " in a cookie value); refused before connecting
    Aborted,  // the caller broke the request off (HttpRequest::Abort)
};

class EHttpError : public rtl::Exception {
public:
    EHttpError(const std::string &message, HttpFailure failure, int statusCode = 0, std::string url = {},
               int libraryCode = 0)
        : rtl::Exception(message), FFailure(failure), FStatusCode(statusCode), FUrl(std::move(url)),
          FLibraryCode(libraryCode) {}
    HttpFailure Failure() const { return FFailure; }
    int StatusCode() const { return FStatusCode; }
    const std::string &Url() const { return FUrl; }
    // The HTTP library's own result code of a failed exchange, or 0.
    int LibraryCode() const { return FLibraryCode; }

private:
    HttpFailure FFailure;
    int FStatusCode;
    std::string FUrl;
    int FLibraryCode;
};

// Sends requests one at a time and keeps the cookies that answers set, for
// the requests that follow on the same transport. One transport serves one
// thread at a time.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // The answer whatever its status; transport failures raise EHttpError.
    virtual HttpResponse Send(const HttpRequest &request) = 0;
};

// The application/x-www-form-urlencoded form of `fields`: letters, digits and
// "-", ".", "_", "*" stay, a blank becomes "+", every other byte "%XX".
std::string EncodeFormFields(const HttpFields &fields);
std::string EncodeFormValue(std::string_view value);

// Raises EHttpError (HttpFailure::Status) unless the answer's status is 200,
// with the status, the address and the start of the answer in the message.
void CheckStatusOk(const HttpResponse &response, const std::string &url);

} // namespace net
