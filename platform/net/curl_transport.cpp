#include "platform/net/curl_transport.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

#include "platform/rtl/ascii_text.h"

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
    // Declared before the handle, so that the handle goes first.
    Exchange x;
    char errorText[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    Mime mime;
    std::string body;
    std::string cookies;

    Easy easy;
    CURL *const c = easy.curl;
    if (!c)
        throw EHttpError("Falha ao criar a conexão HTTP", HttpFailure::Other);
    curl_easy_setopt(c, CURLOPT_SHARE, FHandle->share);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory

    x.cap = request.MaxResponseBytes;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.FollowRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(request.MaxRedirects));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.TimeoutMs);
    if (request.AcceptCompressed)
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);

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
    std::string contentType = request.ContentType;
    if (!request.Parts.empty()) {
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
    } else if (!request.FormFields.empty()) {
        body = EncodeFormFields(request.FormFields);
        if (contentType.empty())
            contentType = "application/x-www-form-urlencoded";
    } else {
        body = request.Body;
    }
    if (!contentType.empty())
        headers.Add("Content-Type: " + contentType);
    for (const auto &[name, value] : request.Headers)
        headers.Add(name + ": " + value);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);

    for (const auto &[name, value] : request.Cookies)
        cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    if (!cookies.empty())
        curl_easy_setopt(c, CURLOPT_COOKIE, cookies.c_str());

    const bool hasBody = mime.mime == nullptr && (!body.empty() || request.Method == "POST");
    if (request.Method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.Method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        if (request.Method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
        if (hasBody) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        }
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        if (x.tooLarge)
            throw EHttpError("Resposta HTTP maior que o limite de " + std::to_string(request.MaxResponseBytes) +
                                 " bytes: " + request.Url,
                             HttpFailure::TooLarge, 0, request.Url);
        const std::string reason = errorText[0] ? errorText : curl_easy_strerror(rc);
        throw EHttpError("Falha na requisição HTTP a " + request.Url + ": " + reason, FailureOf(rc), 0, request.Url);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    x.response.StatusCode = static_cast<int>(status);
    char *effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        x.response.EffectiveUrl = effective;
    return std::move(x.response);
}

} // namespace net
