/*
 * Plays the remote end of the suite on a loopback port, so that programs can be tested against
 * real HTTP. A request reaches Answer, which logs it, lets Mode override the reply, and otherwise
 * passes it to the file commands, the keyed lookups or the upload reader. Replies are small XML
 * texts with a status; uploads get plain HTML. What a client sent wrongly is also noted as a
 * problem, so a test can find it even if the client hides the failure. Requests, uploads, problems
 * and the next code share one mutex, and the getters return copies.
 */
#include "fake_suite_server.h"

#include <openssl/evp.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// The text between the first "<tag>" and the first "</tag>" after it.
std::string Element(const std::string &Text, const std::string &Tag) {
    // Matches the bare tag only, without attributes. A missing element and an empty one both give
    // an empty string, so callers can't tell them apart.
    const std::string open = "<" + Tag + ">", close = "</" + Tag + ">";
    const std::size_t start = Text.find(open);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + open.size();
    // Searched from behind the opening tag, so a stray closing tag earlier in the text is passed
    // over.
    const std::size_t end = Text.find(close, from);
    return end == std::string::npos ? std::string() : Text.substr(from, end - from);
}

// Returns -1 for anything but a hex digit, which lets DecodeBody check both digits before
// combining them.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// UTF-8 to Latin-1 (which the tests' Windows-1252 letters share); what
// Latin-1 lacks or what is no UTF-8 becomes "?".
std::string Utf8ToLatin1(const std::string &Text) {
    std::string out;
    for (std::size_t i = 0; i < Text.size();) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The top bits of the first byte give the length of the sequence. 0 marks a byte that
        // can't start one.
        int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > Text.size()) {
            out += '?';
            ++i;
            continue;
        }
        // Keeps the payload bits of the first byte: five for length 2, four for 3, three for 4.
        // For C3 A9 this is 3, and 3 << 6 | 0x29 gives 0xE9, the Latin-1 "é".
        unsigned code = c & (0xFF >> (length + 1));
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(Text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        out += valid && code <= 0xFF ? static_cast<char>(code) : '?';
        // A well-formed character beyond Latin-1 is skipped whole, so the three bytes of a euro
        // sign give one "?". After a broken sequence only one byte is skipped, because the next
        // may start a good character.
        i += valid ? length : 1;
    }
    return out;
}

std::string Base64Decode(const std::string &Text) {
    // Base64 comes in groups of four. The check also guarantees the last characters that the
    // padding loop reads.
    if (Text.empty() || Text.size() % 4 != 0)
        return {};
    std::string out(Text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(Text.data()), static_cast<int>(Text.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts padding as data, so it is taken off here: 32 characters ending in
    // "==" decode to 24, less 2 makes 22.
    std::size_t padding = 0;
    while (padding < 2 && Text[Text.size() - 1 - padding] == '=')
        ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

// A key is the time (9 digits), five capitals and the date (8 digits).
bool KeyLooksRight(const std::string &Key) {
    // 9 + 5 + 8 characters make 22, which Base64 turns into 32. Only the shape is checked, not
    // whether the digits form a real time or date.
    const std::string plain = Base64Decode(Key);
    if (Key.size() != 32 || plain.size() != 22)
        return false;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // The capitals stand at positions 9 to 13, with digits on both sides.
        const bool letter = i >= 9 && i < 14;
        if (letter ? !std::isupper(static_cast<unsigned char>(plain[i]))
                   : !std::isdigit(static_cast<unsigned char>(plain[i])))
            return false;
    }
    return true;
}

LoopbackReply Xml(const std::string &Inner) {
    LoopbackReply reply;
    reply.Headers = {{"Content-Type", "text/xml; charset=ISO-8859-1"}};
    // Inner goes in unchanged, so callers pass finished elements in the declared encoding.
    reply.Body = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><orv><resp>" + Inner + "</resp></orv>";
    return reply;
}

LoopbackReply Status(const std::string &Status, const std::string &Elements = {}) {
    return Xml("<status>" + Status + "</status>" + Elements);
}

// The value of a parameter of a header value ("name=\"x\"" or "name=x").
std::string Parameter(const std::string &Header, const std::string &Name) {
    std::size_t at = 0;
    // Skips a match that is the tail of a longer name: looking for "name" in "filename=x" finds an
    // "e" before it and searches on. A match counts at the start or after a blank or semicolon.
    do
        at = Header.find(Name + "=", at == 0 ? 0 : at + 1);
    while (at != std::string::npos && at > 0 && Header[at - 1] != ' ' && Header[at - 1] != ';');
    if (at == std::string::npos)
        return {};
    std::size_t from = at + Name.size() + 1;
    if (from < Header.size() && Header[from] == '"')
        return Header.substr(from + 1, Header.find('"', from + 1) - from - 1);
    const std::size_t end = Header.find(';', from);
    return Header.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

} // namespace

FakeSuiteServer::FakeSuiteServer(std::string Root) : FRoot(std::move(Root)) {
    // LocalFolder appends straight to the root, so the slash must be there. An empty root stays
    // empty and means the current directory.
    if (!FRoot.empty() && FRoot.back() != '/')
        FRoot += '/';
    // Started after the root is ready, since the handler uses this object and a request may come
    // at once.
    FServer = std::make_unique<LoopbackHttpServer>([this](const LoopbackRequest &r) { return Answer(r); });
    FPort = FServer->Port();
}

FakeSuiteServer::~FakeSuiteServer() = default;

// Only the server goes. The logged requests, uploads and problems can still be read, while
// Connections returns 0 from then on.
void FakeSuiteServer::Shutdown() {
    FServer.reset();
}

// Maps a Windows path into the root: the colon is dropped and backslashes turn round, so
// "C:\Notas" becomes "C/Notas" below it. Leading slashes are removed because the root already ends
// in one.
std::string FakeSuiteServer::LocalFolder(const std::string &Pasta) const {
    std::string path;
    for (char c : Pasta) {
        if (c == ':')
            continue;
        path += c == '\\' ? '/' : c;
    }
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return FRoot + path;
}

// The body is one "name=value" pair. The name is kept as sent and only the value is unescaped; a
// plus stays a plus. Unescaping comes first because the escapes spell UTF-8 bytes: "x=%C3%A7"
// turns into the two bytes of "ç" and then into the single byte E7.
std::string FakeSuiteServer::DecodeBody(const std::string &Body) {
    const std::size_t equals = Body.find('=');
    std::string text = Body.substr(0, equals == std::string::npos ? Body.size() : equals + 1);
    if (equals != std::string::npos) {
        for (std::size_t i = equals + 1; i < Body.size(); ++i) {
            // A percent sign without two hex digits behind it is kept as it stands.
            if (Body[i] == '%' && i + 2 < Body.size() && HexValue(Body[i + 1]) >= 0 && HexValue(Body[i + 2]) >= 0) {
                text += static_cast<char>(HexValue(Body[i + 1]) * 16 + HexValue(Body[i + 2]));
                i += 2;
            } else {
                text += Body[i];
            }
        }
    }
    return Utf8ToLatin1(text);
}

std::vector<SuiteRequest> FakeSuiteServer::Requests() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests;
}

std::vector<SuiteUpload> FakeSuiteServer::Uploads() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FUploads;
}

std::vector<std::string> FakeSuiteServer::Problems() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FProblems;
}

int FakeSuiteServer::Connections() const {
    return FServer ? FServer->Connections() : 0;
}

// Takes the mutex itself, so it must not be called with the mutex held: a std::mutex can't be
// locked twice by one thread.
void FakeSuiteServer::Problem(const std::string &Text) {
    std::lock_guard<std::mutex> lock(FMutex);
    FProblems.push_back(Text);
}

LoopbackReply FakeSuiteServer::Answer(const LoopbackRequest &Request) {
    const bool upload = Request.Target.rfind("/upload.php", 0) == 0;
    SuiteRequest logged{Request.Target, Request.Version, Request.Body, {}, "UPLOAD"};
    // An upload carries raw file bytes, so it isn't decoded. Its log entry keeps an empty text and
    // the type "UPLOAD".
    if (!upload) {
        logged.Text = DecodeBody(Request.Body);
        logged.Tipo = Element(logged.Text, "tpreq");
    }
    {
        // Logged before Mode is looked at, so failed and stalled requests show up too. The block
        // ends the lock early because the handlers below lock again.
        std::lock_guard<std::mutex> lock(FMutex);
        FRequests.push_back(logged);
    }
    switch (Mode.load()) {
    case SuiteMode::Falha:
        // This mode fails the XML requests only; uploads go on to be stored.
        if (upload)
            break;
        return Status("FALHA");
    case SuiteMode::Http500:
        return LoopbackReply{500, "Internal Server Error", {{"Content-Type", "text/html"}}, "<h1>erro</h1>"};
    case SuiteMode::Stall: {
        LoopbackReply stall;
        stall.Stall = true;
        return stall;
    }
    case SuiteMode::Normal:
        break;
    }
    if (upload)
        return Upload(Request);
    if (Request.Method != "POST" || Request.Target != "/") {
        Problem("not a POST to /: " + Request.Method + " " + Request.Target);
        return LoopbackReply{404, "Not Found", {}, {}};
    }
    const std::string &tipo = logged.Tipo;
    // These four need no key. Any other type, even an empty one, goes to WebService, which checks
    // the key first.
    if (tipo == "ATIVO" || tipo == "PATH" || tipo == "RECTXT" || tipo == "ENVIO")
        return FileServer(tipo, logged.Text);
    return WebService(tipo, logged.Text);
}

LoopbackReply FakeSuiteServer::FileServer(const std::string &Tipo, const std::string &Text) {
    if (Tipo == "ATIVO")
        return Status("OK");
    const std::string folder = LocalFolder(Element(Text, "pasta"));
    // With an error code the file checks return false for a path that can't be read and don't
    // throw.
    std::error_code error;
    if (Tipo == "PATH")
        return Status(fs::is_directory(folder, error) ? "OK" : "NAOEXISTE");
    const std::string file = folder + "/" + Element(Text, "arquivo");
    if (Tipo == "RECTXT") {
        if (!fs::is_regular_file(file, error))
            return Status("NAOEXISTE");
        std::ostringstream bytes;
        // Read in binary so that line ends and accented bytes go back exactly as stored.
        bytes << std::ifstream(file, std::ios::binary).rdbuf();
        return Status("OK", "<texto>" + bytes.str() + "</texto>");
    }
    // ENVIO: the text is everything between the first "<texto>" and the last
    // "</texto>", since a stored document may hold anything.
    const std::size_t start = Text.find("<texto>");
    const std::size_t end = Text.rfind("</texto>");
    // 7 is the length of "<texto>". The test refuses a closing tag that comes before the opening
    // one has ended. For "<texto>abc</texto>" start is 0 and end is 10, which leaves 3 characters.
    if (start == std::string::npos || end == std::string::npos || end < start + 7)
        return Status("FALHA");
    // Replaces an existing file. A missing folder is not created: the stream fails to open and the
    // reply is FALHA.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << Text.substr(start + 7, end - start - 7);
    return Status(out ? "OK" : "FALHA");
}

LoopbackReply FakeSuiteServer::WebService(const std::string &Tipo, const std::string &Text) {
    // A bad key is reported along with the type of request and stops it before any lookup.
    if (!KeyLooksRight(Element(Text, "chave"))) {
        Problem(Tipo + ": bad key \"" + Element(Text, "chave") + "\"");
        return Status("FALHA");
    }
    // A key the fixture lacks is a normal answer, so it isn't noted as a problem. Found entries
    // are the XML elements that follow the status.
    auto fromFixture = [&](const std::map<std::string, std::string> &fixture, const std::string &key) {
        const auto found = fixture.find(key);
        return found == fixture.end() ? Status("NAOENCONTRADO") : Status("OK", found->second);
    };
    if (Tipo == "CADPART") {
        // A test's own answer replaces everything inside the response, so it has to bring its
        // status element itself.
        if (!CadpartAnswer.empty())
            return Xml(CadpartAnswer);
        std::lock_guard<std::mutex> lock(FMutex);
        // Each registration gets the next number, counted under the lock so that two requests
        // can't share one.
        return Status("OK", "<codigo>" + std::to_string(FNextCode++) + "</codigo>");
    }
    if (Tipo == "PART")
        return fromFixture(Parts, Element(Text, "cnpj"));
    if (Tipo == "PROD")
        return fromFixture(Products, Element(Text, "barra"));
    if (Tipo == "CEP")
        return fromFixture(PostalCodes, Element(Text, "cep"));
    Problem("unknown request type \"" + Tipo + "\"");
    return Status("FALHA");
}

LoopbackReply FakeSuiteServer::Upload(const LoopbackRequest &Request) {
    const std::string boundary = Parameter(Request.Header("Content-Type"), "boundary");
    if (Request.Method != "POST" || boundary.empty()) {
        Problem("upload without a multipart body");
        return LoopbackReply{400, "Bad Request", {}, {}};
    }
    const std::string delimiter = "--" + boundary;
    const std::string &body = Request.Body;
    std::vector<SuiteUpload> parts;
    // Walks from delimiter to delimiter, with at on the first dash of each. The closing one is
    // followed by two more dashes and ends the loop.
    for (std::size_t at = body.find(delimiter); at != std::string::npos;) {
        std::size_t from = at + delimiter.size();
        if (body.compare(from, 2, "--") == 0)
            break;
        from += 2; // CR LF
        const std::size_t headersEnd = body.find("\r\n\r\n", from);
        // The line break before a delimiter belongs to the delimiter, so it is part of the search
        // and stays out of the data.
        const std::size_t next = body.find("\r\n" + delimiter, from);
        // If the next delimiter comes before the blank line, that blank line belongs to a later
        // part and this one has no end to its headers.
        if (headersEnd == std::string::npos || next == std::string::npos || next < headersEnd) {
            Problem("upload: a part without its end");
            return LoopbackReply{400, "Bad Request", {}, {}};
        }
        SuiteUpload part;
        part.Target = Request.Target;
        std::istringstream headers(body.substr(from, headersEnd - from));
        for (std::string line; std::getline(headers, line);) {
            // getline cuts at the line feed and leaves the carriage return.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            // Header names are case-insensitive, so they are compared in lower case.
            for (char &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Skips the colon and the one blank after it.
            const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 2);
            if (name == "content-disposition") {
                part.Name = Parameter(value, "name");
                part.FileName = Parameter(value, "filename");
            } else if (name == "content-type") {
                part.ContentType = value;
            }
        }
        // The 4 skips the blank line that ends the headers. The data may hold any bytes, zeros
        // included.
        part.Data = body.substr(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(part);
        // Past the line break, which puts at on the next delimiter again.
        at = next + 2;
    }
    // Stored only once the whole body has been read, so a broken upload leaves none of its parts
    // behind.
    std::lock_guard<std::mutex> lock(FMutex);
    FUploads.insert(FUploads.end(), parts.begin(), parts.end());
    LoopbackReply reply;
    reply.Headers = {{"Content-Type", "text/html"}};
    reply.Body = "arquivo recebido";
    return reply;
}

} // namespace testsupport
