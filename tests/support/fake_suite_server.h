// The retail suite's servers on 127.0.0.1 for tests of the suite client: one
// loopback HTTP server that is the file server, the web service (both answer
// POSTs to "/") and the upload page "/upload.php" at once, so a test points
// every port and address of the client's settings at Port().
//
// The file server works over a folder: a folder named in a request ("c:\dados")
// is Root() + "c/dados" (LocalFolder). The web service answers CADPART, PART,
// PROD and CEP from the fixtures a test fills in. Answers are
// "text/xml; charset=ISO-8859-1". Requests are decoded as a server would:
// percent-decoded after their first "=", then read as UTF-8; the log keeps
// each one in Windows-1252, as the client's texts are.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_http_server.h"

namespace testsupport {

// How the server misbehaves.
enum class SuiteMode {
    Normal,
    Falha, // every request answers the status "FALHA" (uploads go on)
    Http500,
    Stall, // never answers
};

struct SuiteRequest {
    std::string Target;  // path and query as sent
    std::string Version; // "HTTP/1.0"
    std::string Body;    // the bytes as sent
    std::string Text;    // the decoded request, Windows-1252
    std::string Tipo;    // its tpreq, or "UPLOAD"
};

// One part of an upload's multipart body.
struct SuiteUpload {
    std::string Target;
    std::string Name, FileName, ContentType, Data;
};

class FakeSuiteServer {
public:
    // Root: the folder the file server serves; it must exist.
    explicit FakeSuiteServer(std::string Root);
    ~FakeSuiteServer();

    int Port() const { return FPort; }
    const std::string &Root() const { return FRoot; }
    // Where the server keeps a folder a request names.
    std::string LocalFolder(const std::string &Pasta) const;
    // Stops listening: the port is then one nobody serves.
    void Shutdown();

    std::atomic<SuiteMode> Mode{SuiteMode::Normal};

    // Fixtures: the elements after the status of an "OK" answer, by CNPJ,
    // barcode and postal code; what is missing answers the status "NAOENCONTRADO".
    std::map<std::string, std::string> Parts, Products, PostalCodes;
    // When set, the whole answer to every CADPART; otherwise each gets the
    // status "OK" and the next code from 1.
    std::string CadpartAnswer;

    // Every request so far, decoded, and the parts of every upload.
    std::vector<SuiteRequest> Requests() const;
    std::vector<SuiteUpload> Uploads() const;
    // What the server found wrong in requests (a bad key, an unknown type).
    std::vector<std::string> Problems() const;
    // Connections accepted so far.
    int Connections() const;

    // The decoding the server applies, for tests that check the wire.
    static std::string DecodeBody(const std::string &Body);

private:
    LoopbackReply Answer(const LoopbackRequest &Request);
    LoopbackReply FileServer(const std::string &Tipo, const std::string &Text);
    LoopbackReply WebService(const std::string &Tipo, const std::string &Text);
    LoopbackReply Upload(const LoopbackRequest &Request);
    void Problem(const std::string &Text);

    std::string FRoot;
    mutable std::mutex FMutex;
    std::vector<SuiteRequest> FRequests;
    std::vector<SuiteUpload> FUploads;
    std::vector<std::string> FProblems;
    int FNextCode = 1;
    int FPort = 0;
    std::unique_ptr<LoopbackHttpServer> FServer;
};

} // namespace testsupport
