#include "platform/net/curl_transport.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/response_body.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"

namespace net {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw EHttpError("Falha ao iniciar a biblioteca HTTP", HttpFailure::Other);
    });
}

// Frees what one request allocates, on every path.
struct HeaderList {
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const std::string &line) {
        curl_slist *grown = curl_slist_append(list, line.c_str());
        if (!grown)
            throw std::bad_alloc();
        list = grown;
    }
};

struct Mime {
    curl_mime *mime = nullptr;
    ~Mime() { curl_mime_free(mime); }
};

// What the callbacks collect while the request runs.
struct Exchange {
    HttpResponse response;
    std::size_t cap = 0;
    bool tooLarge = false;
    // Where a redirect answer points, resolved against the request's address.
    std::string redirectUrl;
    // The scheme libcurl spoke, in lower case ("https").
    std::string scheme;
};

size_t WriteBody(char *data, size_t size, size_t count, void *user) {
    auto &x = *static_cast<Exchange *>(user);
    const size_t n = size * count;
    if (n > x.cap - x.response.Body.size()) {
        x.tooLarge = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    x.response.Body.append(data, n);
    return n;
}

size_t ReadHeader(char *data, size_t size, size_t count, void *user) {
    auto &x = *static_cast<Exchange *>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // Each answer of a redirect chain starts over; only the last one stays.
        x.response.Headers.clear();
        return n;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        x.response.Headers.emplace_back(std::string(rtl::TrimXmlSpace(line.substr(0, colon))),
                                        std::string(rtl::TrimXmlSpace(line.substr(colon + 1))));
    return n;
}

// Watches a transfer: breaks it off when the caller raised the request's
// abort flag, or when no byte went either way for the read time-out.
// (libcurl's low-speed limit averages over five seconds, so a stall right
// after a request body was sent would be seen that much late.)
struct Watch {
    const std::atomic<bool> *abort = nullptr;
    long readTimeoutMs = 0;
    curl_off_t received = -1, sent = -1;
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
    bool stalled = false;
};

int Progress(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto &watch = *static_cast<Watch *>(user);
    if (watch.abort && watch.abort->load())
        return 1;
    if (watch.readTimeoutMs <= 0)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (received != watch.received || sent != watch.sent) {
        watch.received = received;
        watch.sent = sent;
        watch.lastByte = now;
    } else if (now - watch.lastByte >= std::chrono::milliseconds(watch.readTimeoutMs)) {
        watch.stalled = true;
        return 1;
    }
    return 0;
}

CURLcode ConfigureSsl(CURL *, void *sslContext, void *user) {
    const auto &tls = *static_cast<const HttpTlsOptions *>(user);
    try {
        tls.ConfigureSslContext(sslContext);
    } catch (...) {
        return CURLE_SSL_CERTPROBLEM;
    }
    return CURLE_OK;
}

HttpFailure FailureOf(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return HttpFailure::Tls;
    default:
        return HttpFailure::Other;
    }
}

curl_blob Blob(const std::string &bytes) {
    return curl_blob{const_cast<char *>(bytes.data()), bytes.size(), CURL_BLOB_COPY};
}

[[noreturn]] void Refuse(const std::string &what, const std::string &url) {
    throw EHttpError("Requisição HTTP recusada: " + what + ": " + url, HttpFailure::Request, 0, url);
}

bool HasAny(std::string_view text, std::string_view bytes) {
    return text.find_first_of(bytes) != std::string_view::npos;
}

// A line break (or a NUL, which ends the text for libcurl) in anything that
// becomes a header line would start a header of the sender's choosing, and a
// ";" in a cookie value a cookie; such requests are refused whole, before
// anything is sent. Values are not quoted in the message: they may be secret.
void CheckRequest(const HttpRequest &request) {
    using namespace std::string_view_literals;
    const std::string_view lineBreaks = "\r\n\0"sv;
    const std::string_view blanks = " \t"sv;
    if (request.Method.empty() || HasAny(request.Method, lineBreaks) || HasAny(request.Method, blanks))
        Refuse("método inválido", request.Url);
    if (HasAny(request.Url, lineBreaks))
        Refuse("quebra de linha no endereço", request.Url);
    if (HasAny(request.ContentType, lineBreaks))
        Refuse("quebra de linha no Content-Type", request.Url);
    for (const auto &[name, value] : request.Headers) {
        if (name.empty() || HasAny(name, lineBreaks) || HasAny(name, blanks) || HasAny(name, ":"))
            Refuse("nome de cabeçalho inválido", request.Url);
        if (HasAny(value, lineBreaks))
            Refuse("quebra de linha no cabeçalho \"" + name + "\"", request.Url);
    }
    for (const auto &[name, value] : request.Cookies) {
        if (name.empty() || HasAny(name, lineBreaks) || HasAny(name, blanks) || HasAny(name, ";=,"))
            Refuse("nome de cookie inválido", request.Url);
        if (HasAny(value, lineBreaks) || HasAny(value, ";"))
            Refuse("quebra de linha ou \";\" no cookie \"" + name + "\"", request.Url);
    }
    for (const HttpPart &part : request.Parts)
        if (HasAny(part.ContentType, lineBreaks))
            Refuse("quebra de linha no Content-Type da parte \"" + part.Name + "\"", request.Url);
}

} // namespace

// Every request gets a fresh easy handle, so that no option of one request
// leaks into the next; the cookies, open connections and TLS sessions live in
// the share object that the handles of one transport have in common.
struct CurlHttpTransport::Handle {
    CURLSH *share = nullptr;
    ~Handle() {
        if (share)
            curl_share_cleanup(share);
    }
};

namespace {

struct Easy {
    CURL *curl = curl_easy_init();
    ~Easy() {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

// What one exchange of a request's chain of redirects sends: the caller's
// request, at `url`, with its body and credentials unless a redirect took
// them away.
struct Hop {
    std::string url;
    std::string method;
    bool withBody = true;
    bool withCredentials = true;
    // After an exchange in https, libcurl itself may speak nothing else.
    bool httpsOnly = false;
};

bool IsAuthorization(const std::string &name) {
    return rtl::SameTextCp1252(name, "Authorization");
}

// The scheme, host and port of an address (the port filled in from the
// scheme when absent); false when it does not parse.
struct Origin {
    std::string scheme, host, port;
};

bool OriginOf(const std::string &url, Origin &out) {
    CURLU *const u = curl_url();
    if (!u)
        throw std::bad_alloc();
    struct Free {
        CURLU *u;
        ~Free() { curl_url_cleanup(u); }
    } free{u};
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    auto part = [&](CURLUPart which, unsigned flags, std::string &into) {
        char *text = nullptr;
        if (curl_url_get(u, which, &text, flags) != CURLUE_OK)
            return false;
        into = rtl::LowerCaseCp1252(text);
        curl_free(text);
        return true;
    };
    return part(CURLUPART_SCHEME, 0, out.scheme) && part(CURLUPART_HOST, 0, out.host) &&
           part(CURLUPART_PORT, CURLU_DEFAULT_PORT, out.port);
}

bool IsFollowed(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One exchange, without following a redirect: the answer with its body as it
// came (not decoded), and the address a redirect points to. Transport
// failures raise.
Exchange Perform(CURLSH *share, const HttpRequest &request, const Hop &hop, long timeoutMs) {
    // Declared before the handle, so that the handle goes first.
    Exchange x;
    char errorText[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    Mime mime;
    std::string body;
    std::string cookies;
    Watch watch{request.Abort, request.ReadTimeoutMs};

    Easy easy;
    CURL *const c = easy.curl;
    if (!c)
        throw EHttpError("Falha ao criar a conexão HTTP", HttpFailure::Other);
    curl_easy_setopt(c, CURLOPT_SHARE, share);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory

    x.cap = request.MaxResponseBytes;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, hop.httpsOnly ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L); // Send decides, hop by hop
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    if (request.Http10)
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    else if (request.Http11)
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Bodies arrive as sent; Send decodes them whole, so that a cut or damaged
    // stream is seen.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    if (request.Abort || request.ReadTimeoutMs > 0) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
    }
    if (!request.ProxyUrl.empty())
        curl_easy_setopt(c, CURLOPT_PROXY, request.ProxyUrl.c_str());
    if (!request.ProxyUrl.empty() && !request.ProxyUser.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, request.ProxyUser.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, request.ProxyPassword.c_str());
    }

    const HttpTlsOptions &tls = request.Tls;
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, tls.VerifyPeer ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, tls.VerifyHost ? 2L : 0L);
    curl_blob ca = Blob(tls.CaPem), cert = Blob(tls.ClientCertificate), key = Blob(tls.ClientKey);
    if (!tls.CaPem.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
    if (!tls.ClientCertificate.empty()) {
        curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &cert);
        curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, tls.ClientCertificateType.c_str());
    }
    if (!tls.ClientKey.empty())
        curl_easy_setopt(c, CURLOPT_SSLKEY_BLOB, &key);
    if (!tls.KeyPassword.empty())
        curl_easy_setopt(c, CURLOPT_KEYPASSWD, tls.KeyPassword.c_str());
    if (tls.ConfigureSslContext) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, ConfigureSsl);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &tls);
    }

    headers.Add("Expect:"); // no 100-continue round trip before a body
    std::string contentType = hop.withBody ? request.ContentType : std::string();
    if (hop.withBody && !request.Parts.empty()) {
        mime.mime = curl_mime_init(c);
        auto add = [&](const std::string &name, const std::string &data, const std::string &fileName,
                       const std::string &type) {
            curl_mimepart *part = curl_mime_addpart(mime.mime);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, data.data(), data.size());
            if (!fileName.empty())
                curl_mime_filename(part, fileName.c_str());
            if (!type.empty())
                curl_mime_type(part, type.c_str());
        };
        for (const auto &[name, value] : request.FormFields)
            add(name, value, {}, {});
        for (const HttpPart &part : request.Parts)
            add(part.Name, part.Data, part.FileName, part.ContentType);
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.mime);
        contentType.clear(); // libcurl writes the type with its boundary
    } else if (hop.withBody && !request.FormFields.empty()) {
        body = EncodeFormFields(request.FormFields);
        if (contentType.empty())
            contentType = "application/x-www-form-urlencoded";
    } else if (hop.withBody) {
        body = request.Body;
    }
    if (!contentType.empty())
        headers.Add("Content-Type: " + contentType);
    bool acceptEncoding = false;
    for (const auto &[name, value] : request.Headers) {
        if (!hop.withCredentials && IsAuthorization(name))
            continue;
        acceptEncoding = acceptEncoding || rtl::SameTextCp1252(name, "Accept-Encoding");
        headers.Add(name + ": " + value);
    }
    if (request.AcceptCompressed && !acceptEncoding)
        headers.Add("Accept-Encoding: gzip, deflate");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);

    if (hop.withCredentials)
        for (const auto &[name, value] : request.Cookies)
            cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    if (!cookies.empty())
        curl_easy_setopt(c, CURLOPT_COOKIE, cookies.c_str());

    const bool hasBody = mime.mime == nullptr && (!body.empty() || hop.method == "POST");
    if (hop.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        if (hop.method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        if (hasBody) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        }
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (x.tooLarge)
            throw EHttpError("Resposta HTTP maior que o limite de " + std::to_string(request.MaxResponseBytes) +
                                 " bytes: " + hop.url,
                             HttpFailure::TooLarge, 0, hop.url);
        if (rc == CURLE_ABORTED_BY_CALLBACK && watch.stalled)
            throw EHttpError("Tempo esgotado esperando a resposta HTTP de " + hop.url, HttpFailure::Timeout, 0, hop.url,
                             static_cast<int>(rc));
        if (rc == CURLE_ABORTED_BY_CALLBACK && request.Abort && request.Abort->load())
            throw EHttpError("Requisição HTTP interrompida: " + hop.url, HttpFailure::Aborted, 0, hop.url,
                             static_cast<int>(rc));
        const std::string reason = errorText[0] ? errorText : curl_easy_strerror(rc);
        throw EHttpError("Falha na requisição HTTP a " + hop.url + ": " + reason, FailureOf(rc), 0, hop.url,
                         static_cast<int>(rc));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    x.response.StatusCode = static_cast<int>(status);
    char *effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        x.response.EffectiveUrl = effective;
    char *location = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        x.redirectUrl = location;
    char *scheme = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme)
        x.scheme = rtl::LowerCaseCp1252(scheme);
    return x;
}

// The body of the final answer decoded by its Content-Encoding (codings are
// undone from the last listed to the first), within the cap.
void DecodeBody(HttpResponse &response, const HttpRequest &request, const std::string &method) {
    if (!request.AcceptCompressed || method == "HEAD" || response.StatusCode == 204 || response.StatusCode == 304)
        return;
    std::vector<std::string> codings;
    for (const auto &[name, value] : response.Headers) {
        if (!rtl::SameTextCp1252(name, "Content-Encoding"))
            continue;
        for (std::size_t at = 0; at <= value.size();) {
            std::size_t comma = value.find(',', at);
            if (comma == std::string::npos)
                comma = value.size();
            const std::string_view coding = rtl::TrimControls(std::string_view(value).substr(at, comma - at));
            if (!coding.empty())
                codings.emplace_back(coding);
            at = comma + 1;
        }
    }
    const std::string &url = response.EffectiveUrl;
    for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
        try {
            response.Body = DecodeContentEncoding(*coding, response.Body, request.MaxResponseBytes);
        } catch (const rtl::EInflateTooLarge &) {
            throw EHttpError("Resposta HTTP maior que o limite de " + std::to_string(request.MaxResponseBytes) +
                                 " bytes depois de descompactada: " + url,
                             HttpFailure::TooLarge, response.StatusCode, url);
        } catch (const rtl::EInflateError &e) {
            throw EHttpError("Corpo da resposta HTTP cortado ou corrompido (Content-Encoding: " + *coding + "; " +
                                 e.what() + "): " + url,
                             HttpFailure::Encoding, response.StatusCode, url);
        }
    }
}

// The milliseconds left of the request's whole time-out (0, no limit, stays
// 0); a time-out spent on earlier redirects raises.
long TimeLeft(const HttpRequest &request, std::chrono::steady_clock::time_point start, const std::string &url) {
    if (request.TimeoutMs <= 0)
        return 0;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (spent >= request.TimeoutMs)
        throw EHttpError("Tempo esgotado na requisição HTTP a " + url, HttpFailure::Timeout, 0, url);
    return request.TimeoutMs - static_cast<long>(spent);
}

} // namespace

CurlHttpTransport::CurlHttpTransport() : FHandle(std::make_unique<Handle>()) {
    GlobalInit();
    FHandle->share = curl_share_init();
    if (!FHandle->share)
        throw EHttpError("Falha ao criar a conexão HTTP", HttpFailure::Other);
    for (curl_lock_data shared :
         {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
        curl_share_setopt(FHandle->share, CURLSHOPT_SHARE, shared);
}

CurlHttpTransport::~CurlHttpTransport() = default;

HttpResponse CurlHttpTransport::Send(const HttpRequest &request) {
    CheckRequest(request);
    Origin named;
    const bool knownOrigin = OriginOf(request.Url, named);
    Hop hop{request.Url, request.Method, true, true};
    const auto start = std::chrono::steady_clock::now();
    for (int redirects = 0;; ++redirects) {
        Exchange x = Perform(FHandle->share, request, hop, TimeLeft(request, start, hop.url));
        const int status = x.response.StatusCode;
        if (!request.FollowRedirects || !IsFollowed(status) || x.redirectUrl.empty()) {
            DecodeBody(x.response, request, hop.method);
            return std::move(x.response);
        }
        const std::string &next = x.redirectUrl;
        if (request.MaxRedirects >= 0 && redirects >= request.MaxRedirects)
            throw EHttpError("Número máximo de redirecionamentos (" + std::to_string(request.MaxRedirects) +
                                 ") excedido: " + request.Url,
                             HttpFailure::Redirect, status, next);
        // A request whose own address does not parse has no origin to
        // compare a redirect with: it is not followed.
        Origin target;
        if (!knownOrigin || !OriginOf(next, target) || (target.scheme != "http" && target.scheme != "https"))
            throw EHttpError("Redirecionamento recusado, de " + hop.url + " para " + next, HttpFailure::Redirect,
                             status, next);
        // What began encrypted stays encrypted: the body, the cookies and the
        // answer would otherwise cross the network in clear. The scheme libcurl
        // spoke counts as well as the one named, and it is told to speak only
        // https from here on, whatever it makes of the next address.
        hop.httpsOnly = hop.httpsOnly || named.scheme == "https" || x.scheme == "https";
        if (hop.httpsOnly && target.scheme != "https")
            throw EHttpError("Redirecionamento de HTTPS para HTTP recusado, de " + hop.url + " para " + next,
                             HttpFailure::Redirect, status, next);
        hop.withCredentials = target.host == named.host && target.port == named.port;
        if ((status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST")) {
            hop.method = "GET";
            hop.withBody = false;
        }
        hop.url = next;
    }
}

} // namespace net
