// The libcurl transport against a loopback server: methods and bodies,
// cookies, redirects, compression, the size cap, time-outs and TLS.
#include "platform/net/curl_transport.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <atomic>
#include <functional>

#include "loopback_http_server.h"
#include "platform/rtl/inflate.h"

namespace net {
namespace {

using testsupport::LoopbackHttpServer;
using testsupport::LoopbackReply;
using testsupport::LoopbackRequest;

HttpRequest Get(const std::string &url) {
    HttpRequest r;
    r.Url = url;
    return r;
}

// The failure kind of a request that must fail.
HttpFailure FailureOf(CurlHttpTransport &transport, const HttpRequest &request) {
    // Just EHttpError is caught; an exception of another type leaves the helper and fails the test
    // by itself.
    try {
        transport.Send(request);
    } catch (const EHttpError &e) {
        return e.Failure();
    }
    // Reached when Send returned normally. The failure is recorded without stopping the test, and
    // the value below merely satisfies the return type.
    ADD_FAILURE() << "the request to " << request.Url << " did not fail";
    return HttpFailure::Other;
}

// Two requests go through one transport. The cookie set by the first answer must come back with
// the second request, next to the cookie that request brings itself, while the first request's own
// header must not.
TEST(CurlHttpTransport, SendsHeadersAndKeepsTheCookiesAnswersSet) {
    LoopbackHttpServer server([](const LoopbackRequest &r) {
        LoopbackReply reply;
        // The cookie is set on one path alone, so its presence in the second request shows that
        // the transport stored it.
        if (r.Target == "/captcha")
            reply.Headers = {{"Set-Cookie", "sid=abc123; Path=/"}, {"Content-Type", "image/png"}};
        reply.Body = "ok " + r.Target;
        return reply;
    });
    CurlHttpTransport transport;
    HttpRequest first = Get(server.Url("/captcha"));
    first.Headers = {{"X-Trace", "1"}};
    const net::HttpResponse answer = transport.Send(first);
    EXPECT_EQ(answer.StatusCode, 200);
    EXPECT_EQ(answer.Body, "ok /captcha");
    // The server sent "Content-Type"; the lookup ignores letter case.
    EXPECT_EQ(answer.Header("content-type"), "image/png");

    HttpRequest second = Get(server.Url("/query"));
    second.Cookies = {{"flag", "1"}};
    transport.Send(second);

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Header("X-Trace"), "1");
    // The cookie store of a new transport is empty, so the first request carries no Cookie header.
    EXPECT_EQ(seen[0].Header("Cookie"), "");
    // Both cookies share one header. The test searches for each, so their order does not matter.
    const std::string cookies = seen[1].Header("Cookie");
    EXPECT_NE(cookies.find("sid=abc123"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("flag=1"), std::string::npos) << cookies;
    EXPECT_EQ(seen[1].Header("X-Trace"), ""); // headers belong to one request
}

TEST(CurlHttpTransport, PostsFormFieldsPercentEncoded) {
    LoopbackHttpServer server([](const LoopbackRequest &) { return LoopbackReply{}; });
    CurlHttpTransport transport;
    HttpRequest post = Get(server.Url("/valida"));
    post.Method = "POST";
    // The value mixes the characters that have a meaning in a form body with a space and a byte
    // above 127. The space must become "+", a real "+" must become %2B, and the single byte E9
    // must go out as %E9, without conversion to another character set.
    post.FormFields = {{"cnpj", "11222333000181"}, {"captcha", "a&b=c+d%e f\xE9"}};
    transport.Send(post);
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Method, "POST");
    // The request set no content type; the transport derives it from the form fields.
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].Body, "cnpj=11222333000181&captcha=a%26b%3Dc%2Bd%25e+f%E9");
}

// A request with Parts goes out as multipart, and its FormFields become parts too. A request with
// a Body sends those bytes unchanged under the content type it names.
TEST(CurlHttpTransport, PostsMultipartPartsAndRawBodies) {
    LoopbackHttpServer server([](const LoopbackRequest &) { return LoopbackReply{}; });
    CurlHttpTransport transport;
    HttpRequest upload = Get(server.Url("/upload"));
    upload.Method = "POST";
    upload.FormFields = {{"pasta", "compras"}};
    upload.Parts = {{"arquivo", "<nfe/>", "nota.xml", "text/xml"}};
    transport.Send(upload);

    HttpRequest put = Get(server.Url("/raw"));
    put.Method = "PUT";
    put.ContentType = "application/soap+xml; charset=utf-8";
    put.Body = "<env/>";
    transport.Send(put);

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    // rfind with position 0 tests for a prefix. The boundary after it is chosen by the transport,
    // so it is not compared.
    EXPECT_EQ(seen[0].Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    const std::string &body = seen[0].Body;
    // A plain field has neither a file name nor a content type: the blank line follows its
    // disposition at once.
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"pasta\"\r\n\r\ncompras\r\n"), std::string::npos);
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"arquivo\"; filename=\"nota.xml\"\r\n"
                        "Content-Type: text/xml\r\n\r\n<nfe/>\r\n"),
              std::string::npos)
        << body;
    EXPECT_EQ(seen[1].Method, "PUT");
    EXPECT_EQ(seen[1].Header("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_EQ(seen[1].Body, "<env/>");
}

// The same redirect is requested twice: followed by default, and with FollowRedirects off, where
// the 302 itself is the answer and not a failure.
TEST(CurlHttpTransport, FollowsRedirectsUnlessTold) {
    LoopbackHttpServer server([](const LoopbackRequest &r) {
        if (r.Target == "/old")
            return LoopbackReply{302, "Found", {{"Location", "/new"}, {"X-Old", "1"}}, ""};
        return LoopbackReply{200, "OK", {{"X-New", "1"}}, "moved here"};
    });
    CurlHttpTransport transport;
    net::HttpResponse followed = transport.Send(Get(server.Url("/old")));
    EXPECT_EQ(followed.StatusCode, 200);
    EXPECT_EQ(followed.Body, "moved here");
    // The effective URL is that of the last hop, here built from the relative Location "/new".
    EXPECT_EQ(followed.EffectiveUrl, server.Url("/new"));
    EXPECT_EQ(followed.Header("X-New"), "1");
    EXPECT_EQ(followed.Header("X-Old"), ""); // only the final answer's headers

    HttpRequest stay = Get(server.Url("/old"));
    stay.FollowRedirects = false;
    net::HttpResponse kept = transport.Send(stay);
    EXPECT_EQ(kept.StatusCode, 302);
    EXPECT_EQ(kept.Header("Location"), "/new");
}

// Every target but "/file" redirects to "/loop", so that request can end just by reaching the
// redirect limit.
TEST(CurlHttpTransport, StopsRedirectLoopsAndRefusesOtherSchemes) {
    LoopbackHttpServer server([](const LoopbackRequest &r) {
        if (r.Target == "/file")
            return LoopbackReply{302, "Found", {{"Location", "file:///etc/passwd"}}, ""};
        return LoopbackReply{302, "Found", {{"Location", "/loop"}}, ""};
    });
    CurlHttpTransport transport;
    EXPECT_EQ(FailureOf(transport, Get(server.Url("/loop"))), HttpFailure::Redirect);
    EXPECT_EQ(server.Requests().size(), 11u); // the request and its 10 redirects
    // A redirect to a file URL must fail as a redirect, and not return the contents of a local
    // file.
    EXPECT_EQ(FailureOf(transport, Get(server.Url("/file"))), HttpFailure::Redirect);
}

// A request that starts on HTTPS never goes on in clear, whatever the
// redirect; the caller's cookies and Authorization header reach only the host
// the caller named, while a redirect within that host keeps them.
TEST(CurlHttpTransport, RedirectsFromHttpsStayOnHttpsAndCredentialsStayWithTheNamedHost) {
    // Both TLS servers use this self-signed certificate, and each request trusts it through CaPem,
    // so the redirects are not stopped by certificate checks.
    const testsupport::TestCertificate cert = testsupport::MakeSelfSignedCertificate("localhost");
    testsupport::LoopbackTls tls;
    tls.Server = cert;
    // The answer repeats method and body, which shows what survived the redirect: "GET " with
    // nothing after the blank means that the body was dropped.
    auto echo = [](const LoopbackRequest &r) { return LoopbackReply{200, "OK", {}, r.Method + " " + r.Body}; };
    LoopbackHttpServer plain(echo);
    LoopbackHttpServer other(echo, tls);
    const std::string otherHost = "https://localhost:" + std::to_string(other.Port());
    // The handler reads target and status by reference, and the loop sets them before each Send.
    // They are declared ahead of the server, so they are destroyed after it.
    std::string target;
    int status = 0;
    LoopbackHttpServer origin(
        [&](const LoopbackRequest &r) {
            if (r.Target == "/start")
                return LoopbackReply{status, "Moved", {{"Location", target}}, ""};
            return echo(r);
        },
        tls);

    // Builds a fresh request each time, with a body, a cookie and an Authorization header, so that
    // each hop can be checked for all three.
    auto request = [&] {
        HttpRequest r = Get(origin.Url("/start"));
        r.Method = "POST";
        r.Body = "<segredo/>";
        r.Cookies = {{"sid", "abc"}};
        r.Headers = {{"Authorization", "Basic dXNlcjpwYXNz"}};
        r.Tls.CaPem = cert.CertificatePem;
        return r;
    };
    CurlHttpTransport transport;
    for (const int code : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(code);
        status = code;
        // 307 and 308 repeat the request as it was; after 301, 302 and 303 the POST goes on as a
        // GET without its body.
        const bool keepsPost = code == 307 || code == 308;

        // First round: a target in clear. It must fail, and the message must name the address that
        // was refused.
        target = plain.Url("/clear");
        try {
            transport.Send(request());
            ADD_FAILURE() << "followed to " << target;
        } catch (const EHttpError &e) {
            EXPECT_EQ(e.Failure(), HttpFailure::Redirect);
            EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
        }

        // Second round: another server, over HTTPS. The redirect is followed, but the cookie and
        // the Authorization header must be gone.
        target = otherHost + "/away";
        EXPECT_EQ(transport.Send(request()).Body, keepsPost ? "POST <segredo/>" : "GET ");
        const LoopbackRequest away = other.Requests().back();
        EXPECT_EQ(away.Header("Cookie"), "");
        EXPECT_EQ(away.Header("Authorization"), "");

        // Third round: a path on the server first asked, where both credentials must still arrive.
        target = "/here";
        EXPECT_EQ(transport.Send(request()).Body, keepsPost ? "POST <segredo/>" : "GET ");
        const LoopbackRequest here = origin.Requests().back();
        EXPECT_EQ(here.Target, "/here");
        EXPECT_EQ(here.Header("Cookie"), "sid=abc");
        EXPECT_EQ(here.Header("Authorization"), "Basic dXNlcjpwYXNz");
    }
    // Counts connections as well as requests, so a connection opened and dropped before any data
    // was sent would show too.
    EXPECT_EQ(plain.Connections(), 0);
    EXPECT_TRUE(plain.Requests().empty());
}

// The caller sees the plain text. The request did not ask for compression itself, so the
// Accept-Encoding header found at the end is the transport's own.
TEST(CurlHttpTransport, DecodesGzipBodies) {
    const std::string text(5000, 'x');
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        return LoopbackReply{200, "OK", {{"Content-Encoding", "gzip"}}, rtl::DeflateData(text, true)};
    });
    CurlHttpTransport transport;
    EXPECT_EQ(transport.Send(Get(server.Url("/"))).Body, text);
    EXPECT_NE(server.Requests().at(0).Header("Accept-Encoding").find("gzip"), std::string::npos);
}

// A compressed body that does not decode to its very end is a failure of its
// own, never a 200 with a short body. Bare deflate carries no check value, so
// only a flip that breaks its structure can show (here its block type).
TEST(CurlHttpTransport, RefusesCompressedBodiesThatDoNotDecodeToTheirEnd) {
    // The numbers jump about, 0, 7919, 15838 and so on, so the lines differ and the compressed
    // data stays long enough to be cut and altered in the middle.
    std::string text;
    for (int i = 0; text.size() < 100000; ++i)
        text += "linha " + std::to_string(i * 7919 % 100003) + " do documento\n";
    const std::string gzip = rtl::DeflateData(text, true);
    const std::string zlib = rtl::DeflateData(text, false);
    // Bare deflate is the zlib stream without its 2 header bytes and its 4-byte check value, hence
    // a length 6 shorter starting at 2.
    const std::string raw = zlib.substr(2, zlib.size() - 6);
    auto cut = [](const std::string &s, std::size_t n) { return s.substr(0, n); };
    // Takes the string by value, so the original stays whole for the other cases. XOR inverts just
    // the bits set in the mask.
    auto flip = [](std::string s, std::size_t at, char bits) {
        s[at] = static_cast<char>(s[at] ^ bits);
        return s;
    };
    // A gzip member starts with at least 10 header bytes and ends with 4 bytes of CRC and 4 of
    // length. So cutting 4 bytes removes just the length, and the byte 6 from the end belongs to
    // the CRC. Members may follow one another and decode as one text, but other trailing bytes are
    // an error. "deflate" is accepted both with and without the zlib wrapper. In a bare stream,
    // bit 0 of the first byte marks the last block and bits 1 and 2 hold its type, which the mask
    // 0x02 alters.
    const struct {
        const char *what;
        const char *encoding;
        std::string body;
        bool decodes;
    } cases[] = {
        {"gzip whole", "gzip", gzip, true},
        {"gzip in two members", "gzip",
         rtl::DeflateData(text.substr(0, 5000), true) + rtl::DeflateData(text.substr(5000), true), true},
        {"deflate whole", "deflate", zlib, true},
        {"raw deflate whole", "deflate", raw, true},
        {"gzip empty", "gzip", "", false},
        {"gzip header only", "gzip", cut(gzip, 10), false},
        {"gzip half", "gzip", cut(gzip, gzip.size() / 2), false},
        {"gzip without its size", "gzip", cut(gzip, gzip.size() - 4), false},
        {"gzip one byte short", "gzip", cut(gzip, gzip.size() - 1), false},
        {"gzip with a byte flipped", "gzip", flip(gzip, gzip.size() / 2, 0x10), false},
        {"gzip with its CRC flipped", "gzip", flip(gzip, gzip.size() - 6, 0x01), false},
        {"gzip and trailing bytes", "gzip", gzip + "lixo", false},
        {"deflate empty", "deflate", "", false},
        {"deflate half", "deflate", cut(zlib, zlib.size() / 2), false},
        {"deflate one byte short", "deflate", cut(zlib, zlib.size() - 1), false},
        {"deflate with a byte flipped", "deflate", flip(zlib, zlib.size() / 3, 0x04), false},
        {"raw deflate half", "deflate", cut(raw, raw.size() / 2), false},
        {"raw deflate one byte short", "deflate", cut(raw, raw.size() - 1), false},
        {"raw deflate with its block type flipped", "deflate", flip(raw, 0, 0x02), false},
        {"unknown coding", "br", gzip, false},
    };
    // Index shared with the handler: the loop moves it on once an answer was checked, so the
    // server sends the body of the case being tested. It must exist before the server that
    // captures it.
    std::size_t served = 0;
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        return LoopbackReply{200, "OK", {{"Content-Encoding", cases[served].encoding}}, cases[served].body};
    });
    CurlHttpTransport transport;
    for (; served < std::size(cases); ++served) {
        const auto &c = cases[served];
        SCOPED_TRACE(c.what);
        if (c.decodes)
            EXPECT_EQ(transport.Send(Get(server.Url("/"))).Body, text);
        else
            EXPECT_EQ(FailureOf(transport, Get(server.Url("/"))), HttpFailure::Encoding);
    }
}

// Header and cookie values go on the wire as they stand: a line break would
// add a header and "; " a cookie. Such requests never leave the client.
TEST(CurlHttpTransport, RefusesLineBreaksInHeadersAndCookiesBeforeConnecting) {
    // The server exists to count connections; its answer is not looked at.
    LoopbackHttpServer server([](const LoopbackRequest &) { return LoopbackReply{}; });
    // Each case changes one field of an otherwise good GET, so that field is the reason for the
    // refusal.
    const struct {
        const char *what;
        std::function<void(HttpRequest &)> spoil;
    } cases[] = {
        {"CR LF in a header value",
         [](HttpRequest &r) {
             // Written out as it stands, this value would end its line and add X-Admin as a header
             // of its own.
             r.Headers = {{"X-Trace", "1\r\nX-Admin: 1"}};
         }},
        {"LF in a header value",
         [](HttpRequest &r) {
             r.Headers = {{"X-Trace", "1\nX-Admin: 1"}};
         }},
        {"CR in a header value",
         [](HttpRequest &r) {
             // A lone CR is refused as well, not just the pair CR LF or a lone LF.
             r.Headers = {{"Authorization", "Basic a\rX"}};
         }},
        {"line break in a header name",
         [](HttpRequest &r) {
             r.Headers = {{"X-A\r\nX-B", "1"}};
         }},
        {"colon in a header name",
         [](HttpRequest &r) {
             r.Headers = {{"X-A: 1\r\nX-B", "1"}};
         }},
        {"line break in the content type", [](HttpRequest &r) { r.ContentType = "text/plain\r\nX-Admin: 1"; }},
        {"\"; \" in a cookie value",
         [](HttpRequest &r) {
             // Cookies are joined by "; ", so this value would reach the server as two cookies,
             // flag and admin.
             r.Cookies = {{"flag", "1; admin=1"}};
         }},
        {"CR LF in a cookie value",
         [](HttpRequest &r) {
             r.Cookies = {{"flag", "1\r\nX-Admin: 1"}};
         }},
        {"LF in a cookie value",
         [](HttpRequest &r) {
             // A line break at the very end counts too, although no text follows it.
             r.Cookies = {{"flag", "1\n"}};
         }},
        {"\"=\" in a cookie name",
         [](HttpRequest &r) {
             // It would go out as a=b=1, which a server reads as cookie a with the value b=1.
             r.Cookies = {{"a=b", "1"}};
         }},
        {"line break in the method", [](HttpRequest &r) { r.Method = "GET / HTTP/1.1\r\nX-Admin: 1\r\n"; }},
    };
    CurlHttpTransport transport;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest r = Get(server.Url("/"));
        c.spoil(r);
        EXPECT_EQ(FailureOf(transport, r), HttpFailure::Request);
    }
    // Checked after all cases: had even one request been refused late, the server would have
    // counted its connection.
    EXPECT_EQ(server.Connections(), 0);
}

// A body past the cap fails whether it came that large or inflated to it,
// so a hostile server cannot make the client hold more than the cap.
TEST(CurlHttpTransport, RefusesBodiesBeyondTheCap) {
    const std::string big(64 * 1024, 'a');
    // 8 MiB of zeros shrink to very little, so the size appears while inflating and not in the
    // bytes received.
    const std::string bomb = rtl::DeflateData(std::string(8u << 20, '\0'), true);
    // Makes sure that the body really compressed; without that, the second path would merely
    // repeat the first.
    ASSERT_LT(bomb.size(), 64u * 1024);
    LoopbackHttpServer server([&](const LoopbackRequest &r) {
        if (r.Target == "/bomb")
            return LoopbackReply{200, "OK", {{"Content-Encoding", "gzip"}}, bomb};
        return LoopbackReply{200, "OK", {}, big};
    });
    CurlHttpTransport transport;
    for (const char *path : {"/plain", "/bomb"}) {
        HttpRequest r = Get(server.Url(path));
        // Half the size of the plain body, and far below the 8 MiB that the other one inflates to.
        r.MaxResponseBytes = 32 * 1024;
        EXPECT_EQ(FailureOf(transport, r), HttpFailure::TooLarge) << path;
    }
    HttpRequest fits = Get(server.Url("/plain"));
    // The cap is inclusive: a body of exactly that many bytes passes.
    fits.MaxResponseBytes = big.size();
    EXPECT_EQ(transport.Send(fits).Body.size(), big.size());
}

TEST(CurlHttpTransport, TimesOutAndReportsRefusedConnections) {
    LoopbackHttpServer server([](const LoopbackRequest &) {
        LoopbackReply stall;
        stall.Stall = true;
        return stall;
    });
    CurlHttpTransport transport;
    HttpRequest slow = Get(server.Url("/slow"));
    // A limit of 300 ms for the whole request; the stalled answer must end as a time-out, not as a
    // connection error.
    slow.TimeoutMs = 300;
    EXPECT_EQ(FailureOf(transport, slow), HttpFailure::Timeout);

    // A bound socket that does not listen refuses connections.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, which lets the system choose a free one at bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), len), 0);
    // Reads back the port that was chosen; it is in network byte order, hence the ntohs below.
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    EXPECT_EQ(FailureOf(transport, Get(closed)), HttpFailure::Connect);
    // Closed after the request, so that no other program could take the port and accept the
    // connection in the meantime.
    close(fd);
}

TEST(CurlHttpTransport, SpeaksHttp10WhenAskedAndGivesUpOnAStalledRead) {
    // Atomic because the test changes it while the server, which must run beside the blocking
    // Send, reads it in its handler.
    std::atomic<bool> stall{false};
    LoopbackHttpServer server([&](const LoopbackRequest &) {
        LoopbackReply reply;
        reply.Body = "ok";
        reply.Stall = stall.load();
        return reply;
    });
    CurlHttpTransport transport;
    HttpRequest old = Get(server.Url("/"));
    old.Method = "POST";
    old.Body = "a=b";
    // The setting belongs to the request: the next one, through the same transport, goes out as
    // HTTP/1.1 again.
    old.Http10 = true;
    EXPECT_EQ(transport.Send(old).Body, "ok");
    EXPECT_EQ(transport.Send(Get(server.Url("/"))).Body, "ok");
    // Must be an ASSERT, because the next lines index both entries.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[0].Version, "HTTP/1.0");
    EXPECT_EQ(server.Requests()[0].Body, "a=b");
    EXPECT_EQ(server.Requests()[1].Version, "HTTP/1.1");

    // No whole-request limit: only the wait for the next byte ends it, also
    // right after a body went out.
    stall = true;
    HttpRequest slow = Get(server.Url("/slow"));
    slow.Method = "POST";
    // A large body, so the wait for the answer begins after a real amount of sending.
    slow.Body = std::string(100000, 'x');
    slow.TimeoutMs = 0;
    // One second without a byte ends the request; it is reported with the same kind as the
    // whole-request limit.
    slow.ReadTimeoutMs = 1000;
    EXPECT_EQ(FailureOf(transport, slow), HttpFailure::Timeout);
}

TEST(CurlHttpTransport, SpeaksTlsOnlyFromVersion12) {
    const testsupport::TestCertificate cert = testsupport::MakeSelfSignedCertificate("localhost");
    auto hello = [](const LoopbackRequest &) { return LoopbackReply{200, "OK", {}, "secure"}; };
    testsupport::LoopbackTls current;
    current.Server = cert;
    testsupport::LoopbackTls oldOnly = current;
    // Setting both bounds to TLS 1.0 leaves this server no newer version to offer.
    oldOnly.MinVersion = oldOnly.MaxVersion = TLS1_VERSION;
    LoopbackHttpServer modern(hello, current);
    LoopbackHttpServer legacy(hello, oldOnly);

    CurlHttpTransport transport;
    HttpRequest trusted = Get(modern.Url("/"));
    // The certificate is self-signed, so it serves as its own authority.
    trusted.Tls.CaPem = cert.CertificatePem;
    EXPECT_EQ(transport.Send(trusted).Body, "secure");

    // The system's authorities do not know the test certificate.
    EXPECT_EQ(FailureOf(transport, Get(modern.Url("/"))), HttpFailure::Tls);

    HttpRequest toLegacy = Get(legacy.Url("/"));
    // With the certificate trusted here as well, the protocol version is what remains to make the
    // handshake fail.
    toLegacy.Tls.CaPem = cert.CertificatePem;
    EXPECT_EQ(FailureOf(transport, toLegacy), HttpFailure::Tls);
    // The handshake failed before any request was sent.
    EXPECT_TRUE(legacy.Requests().empty());
}

TEST(CurlHttpTransport, PresentsAClientCertificate) {
    const testsupport::TestCertificate server = testsupport::MakeSelfSignedCertificate("localhost");
    const testsupport::TestCertificate client = testsupport::MakeSelfSignedCertificate("cliente");
    testsupport::LoopbackTls tls;
    tls.Server = server;
    // The server accepts client certificates issued by this authority; the self-signed client
    // certificate is its own issuer.
    tls.ClientCaPem = client.CertificatePem;
    LoopbackHttpServer secure([](const LoopbackRequest &) { return LoopbackReply{200, "OK", {}, "welcome"}; }, tls);

    auto base = [&] {
        HttpRequest r = Get(secure.Url("/"));
        r.Tls.CaPem = server.CertificatePem;
        return r;
    };
    CurlHttpTransport transport;
    // The kind of failure is not compared, but FailureOf still records an error if the request
    // succeeds.
    FailureOf(transport, base()); // refused without a certificate

    HttpRequest withBytes = base();
    // Certificate and key are handed over as PEM text, with no files involved.
    withBytes.Tls.ClientCertificate = client.CertificatePem;
    withBytes.Tls.ClientKey = client.KeyPem;
    EXPECT_EQ(transport.Send(withBytes).Body, "welcome");

    // The hook installs OpenSSL objects itself.
    HttpRequest withHook = base();
    withHook.Tls.ConfigureSslContext = [&](void *context) {
        auto *ctx = static_cast<SSL_CTX *>(context);
        // The BIO reads the PEM text in place without copying it, so the strings must outlive it;
        // they belong to the enclosing test.
        BIO *certBio = BIO_new_mem_buf(client.CertificatePem.data(), static_cast<int>(client.CertificatePem.size()));
        BIO *keyBio = BIO_new_mem_buf(client.KeyPem.data(), static_cast<int>(client.KeyPem.size()));
        X509 *x509 = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        // The context takes its own references to the certificate and the key, so the hook must
        // still free the ones it created.
        SSL_CTX_use_certificate(ctx, x509);
        SSL_CTX_use_PrivateKey(ctx, key);
        X509_free(x509);
        EVP_PKEY_free(key);
        BIO_free(certBio);
        BIO_free(keyBio);
    };
    // A new transport, so the answer cannot come over a connection that the earlier request opened
    // with its certificate.
    EXPECT_EQ(CurlHttpTransport().Send(withHook).Body, "welcome");
}

} // namespace
} // namespace net
