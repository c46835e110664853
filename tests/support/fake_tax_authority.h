// A tax authority on 127.0.0.1 for tests of the web-service clients: a
// loopback HTTPS server that requires a client certificate and, for each
// request, checks what an authority checks (content type, SOAP action, the
// SOAP 1.2 envelope, the message against its schema, each signature by the
// xmlsec1 command, each invoice of a batch alone; a compressed message is
// unpacked with zlib first) and answers a SOAP envelope around the service's
// answer. Switches make it misbehave the ways real servers do.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_http_server.h"

namespace testsupport {

struct AuthorityService {
    std::string Path;          // "/ws/NFeStatusServico4.asmx"
    std::string Namespace;     // the service namespace of the body element
    std::string SoapAction;    // expected, without quotes; empty: none
    std::string RequestSchema; // file of nfe/schemas/PL_009_V4 the message must satisfy
    std::string SignedElement; // "<namespace>:<element>" whose signature xmlsec1 checks; empty: unsigned
    std::string Answer;        // the service's answer document
    std::string AnswerSchema;  // the answer is checked against it once, when added (none when empty)
    // When set, answers each request from its message (as the authority
    // read it); each such answer is checked against AnswerSchema.
    std::function<std::string(const std::string &Message)> Answerer = nullptr;
};

enum class AuthorityMode {
    Normal,
    Stall,       // never answer
    Close,       // hang up without answering
    Html500,     // 500 with an HTML page
    Status203,   // 203 with the normal body
    NotXml,      // 200 with a text that is no XML
    NoResult,    // an envelope without the result element
    EmptyResult, // the result element empty
    PrefixEnv,   // the envelope with "env:" and the result with "ns2:"
    Escaped,     // the answer inside the result element entity-escaped
    Bom,         // a UTF-8 byte-order mark before the envelope
};

class FakeTaxAuthority {
public:
    // `server` and `clientCaPem` as for LoopbackTls; the PEM files xmlsec1
    // trusts and may use to build chains.
    FakeTaxAuthority(TestCertificate server, std::string clientCaPem, std::string trustedPemFile,
                     std::string untrustedPemFile);

    // Raises std::runtime_error when the answer does not satisfy its schema.
    void Add(AuthorityService service);
    std::string Url(const std::string &path) const { return FServer->Url(path); }
    LoopbackHttpServer &Server() { return *FServer; }

    std::atomic<AuthorityMode> Mode{AuthorityMode::Normal};
    // What the checks found wrong in the requests so far, one line each.
    std::vector<std::string> Problems() const;
    // The messages of the requests so far, as the authority read them: the
    // content of nfeDadosMsg (inside consultaCadastro where the client puts
    // one around it), or the gunzipped Base64 text of nfeDadosMsgZip.
    std::vector<std::string> Messages() const;

private:
    LoopbackReply Answer(const LoopbackRequest &request);
    void Problem(const std::string &text);

    std::string FTrusted, FUntrusted;
    std::vector<AuthorityService> FServices;
    mutable std::mutex FMutex;
    std::vector<std::string> FProblems;
    std::vector<std::string> FMessages;
    std::unique_ptr<LoopbackHttpServer> FServer;
};

} // namespace testsupport
