/*
 * Plays a SOAP 1.2 web service over the loopback HTTPS server, judging each request and then
 * replying as the current mode says. Add registers services. For each request the server's thread
 * calls Answer, which finds the service by path, cuts the message out of the envelope and checks
 * it with libxml2, the schemas and xmlsec1. What fails is only noted in the problem list, so a bad
 * request to a known path still goes on to the mode's reply, and a test has to look at Problems()
 * itself. FMutex guards the services, problems and messages, which the test's thread and the
 * server's thread share.
 */
#include "fake_tax_authority.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "xml_schema_check.h"

namespace testsupport {

namespace {

const char *const Soap12 = "http://www.w3.org/2003/05/soap-envelope";

// Nodes found in the tree belong to it, so they may be used only while the owning pointer lives.
struct DocFree {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

// Compares the local name and the namespace URI, so the client may choose any prefix. A null node
// or one without a namespace gives false, which lets callers pass on the result of a failed search
// untested.
bool Named(const xmlNode *n, const char *name, const char *ns) {
    return n && n->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char *>(n->name)) == name && n->ns &&
           std::string(reinterpret_cast<const char *>(n->ns->href)) == ns;
}

// The search begins at n itself, so a caller moving on to the next sibling passes n->next.
// Whitespace text and comments between elements are skipped.
xmlNode *FirstElement(xmlNode *n) {
    for (; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// Works one character at a time, so the ampersands it writes are not escaped again: "<a>&" becomes
// "&lt;a&gt;&amp;". Quotes stay, as the result is used as element content and not in an attribute.
std::string Escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// Base64 text decoded by OpenSSL; empty when it is no Base64.
std::string FromBase64(const std::string &text) {
    if (text.empty() || text.size() % 4 != 0)
        return "";
    // Four characters hold three bytes, so 8 characters need room for 6.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return "";
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" returns 3, and the two "=" take
    // that down to the single byte "M".
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i)
        --size;
    out.resize(size);
    return out;
}

// A gzip stream inflated by zlib; empty when it is none.
std::string Gunzip(const std::string &data) {
    z_stream z{};
    // 15 asks for the largest window and the added 16 for a gzip header, so a zlib or raw deflate
    // stream is refused.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return "";
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int rc = Z_OK;
    char buffer[16384];
    // A stream that breaks off makes no more progress, which inflate reports as an error rather
    // than Z_OK. The loop then ends without Z_STREAM_END and the partial output is dropped.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "";
}

// The text between the start tag `<name ...>` and `</name>`.
std::string ElementText(const std::string &xml, const std::string &name) {
    // Searches the text instead of parsing it, so the content comes back byte for byte, as
    // signature checks need. It runs from the first start tag to the last end tag. For "a" in <a
    // x="1">b</a>, open is 8 and close is 10, which leaves the one character "b" at 9.
    const std::size_t start = xml.find("<" + name);
    const std::size_t open = start == std::string::npos ? std::string::npos : xml.find('>', start);
    const std::size_t close = xml.rfind("</" + name + ">");
    return open != std::string::npos && close != std::string::npos && close > open
               ? xml.substr(open + 1, close - open - 1)
               : std::string();
}

// The evento elements of an envEvento message, in order.
std::vector<std::string> Eventos(const std::string &envEvento) {
    std::vector<std::string> eventos;
    // The 9 is the length of "</evento>", so each piece includes its end tag.
    for (std::size_t p = envEvento.find("<evento "); p != std::string::npos; p = envEvento.find("<evento ", p + 1))
        eventos.push_back(envEvento.substr(p, envEvento.find("</evento>", p) + 9 - p));
    return eventos;
}

// xmlsec1's verdict on the signature of `element` ("<ns>:<name>") in `xml`.
std::string XmlSecProblem(const std::string &xml, const std::string &element, const std::string &trusted,
                          const std::string &untrusted) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/quorvel-authority-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return "mkstemp failed";
    const bool written = ::write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size());
    ::close(fd);
    std::string out;
    if (written) {
        // Without --id-attr xmlsec1 would not know that Id is an identifier and could not resolve
        // the signature's reference to it. The 2>&1 brings its error messages into the pipe, where
        // they become the problem text.
        const std::string command = "xmlsec1 --verify --trusted-pem " + trusted + " --untrusted-pem " + untrusted +
                                    " --id-attr:Id " + element + " " + name + " 2>&1";
        FILE *p = ::popen(command.c_str(), "r");
        char buffer[4096];
        // Reads to the end of the output before pclose, so the command is not left blocked on a
        // full pipe.
        for (std::size_t n; p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        // The -1 for a pipe that did not open fails WIFEXITED, so it counts as a failed check.
        const int status = p ? ::pclose(p) : -1;
        // An empty result means that the signature held, so the output of a successful run is
        // dropped and a failure without output gets a text of its own.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            out.clear();
        else if (out.empty())
            out = "xmlsec1 failed";
    }
    ::unlink(name);
    return out;
}

} // namespace

FakeTaxAuthority::FakeTaxAuthority(TestCertificate server, std::string clientCaPem, std::string trustedPemFile,
                                   std::string untrustedPemFile)
    : FTrusted(std::move(trustedPemFile)), FUntrusted(std::move(untrustedPemFile)) {
    LoopbackTls tls;
    tls.Server = std::move(server);
    tls.ClientCaPem = std::move(clientCaPem);
    // Comes last because the server's thread may call Answer as soon as it exists.
    FServer = std::make_unique<LoopbackHttpServer>([this](const LoopbackRequest &r) { return Answer(r); }, tls);
}

// A fixed answer is checked before it is stored, so an invalid one is never served. A service with
// an Answerer has no answer yet; Answer checks each one as it is made.
void FakeTaxAuthority::Add(AuthorityService service) {
    const std::string errors =
        service.Answerer || service.AnswerSchema.empty() ? "" : SchemaErrors(service.Answer, service.AnswerSchema);
    if (!errors.empty())
        throw std::runtime_error("the fake authority's answer is invalid: " + errors);
    std::lock_guard<std::mutex> lock(FMutex);
    FServices.push_back(std::move(service));
}

std::vector<std::string> FakeTaxAuthority::Messages() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FMessages;
}

std::vector<std::string> FakeTaxAuthority::Problems() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FProblems;
}

// Takes FMutex, which is not recursive, so callers must not hold it.
void FakeTaxAuthority::Problem(const std::string &text) {
    std::lock_guard<std::mutex> lock(FMutex);
    FProblems.push_back(text);
}

LoopbackReply FakeTaxAuthority::Answer(const LoopbackRequest &request) {
    AuthorityService service;
    {
        // The service is copied under the lock and used outside it, because the checks below are
        // slow and call Problem, which locks again.
        std::lock_guard<std::mutex> lock(FMutex);
        bool found = false;
        for (const AuthorityService &s : FServices)
            if (s.Path == request.Target) {
                // The search goes on after a match, so a service added later for the same path
                // replaces the earlier one.
                service = s;
                found = true;
            }
        if (!found)
            return LoopbackReply{404, "Not Found", {}, "no service at " + request.Target};
    }

    // What an authority checks of the request.
    if (request.Method != "POST")
        Problem("method " + request.Method);
    if (request.Header("Content-Type") != "application/soap+xml; charset=utf-8")
        Problem("Content-Type: " + request.Header("Content-Type"));
    const std::string action = request.Header("SOAPAction");
    // The header must carry the action in double quotes. A service without an action expects the
    // header to be missing or empty, which Header() does not tell apart.
    if (action != (service.SoapAction.empty() ? "" : "\"" + service.SoapAction + "\""))
        Problem("SOAPAction: " + action);
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(request.Body.data(), static_cast<int>(request.Body.size()),
                                                       nullptr, nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // Malformed XML gives no document, and the null passes through envelope, body and dados to end
    // as one problem about the envelope.
    xmlNode *envelope = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    xmlNode *body = nullptr;
    if (Named(envelope, "Envelope", Soap12))
        for (xmlNode *n = FirstElement(envelope->children); n; n = FirstElement(n->next))
            if (Named(n, "Body", Soap12))
                body = n;
    xmlNode *dados = body ? FirstElement(body->children) : nullptr;
    // The cadastre query of layout 4.00 wraps nfeDadosMsg in consultaCadastro,
    // the distribution service in nfeDistDFeInteresse.
    if (Named(dados, "consultaCadastro", service.Namespace.c_str()) ||
        Named(dados, "nfeDistDFeInteresse", service.Namespace.c_str()))
        dados = FirstElement(dados->children);
    const bool zip = Named(dados, "nfeDadosMsgZip", service.Namespace.c_str());
    xmlNode *mensagem = dados ? FirstElement(dados->children) : nullptr;
    std::string texto;
    if (zip) {
        texto = Gunzip(FromBase64(ElementText(request.Body, "nfeDadosMsgZip")));
        if (texto.empty())
            Problem("nfeDadosMsgZip holds no gzip stream in Base64");
    } else if (!Named(dados, "nfeDadosMsg", service.Namespace.c_str()) || !mensagem) {
        Problem("no SOAP 1.2 envelope with nfeDadosMsg in " + service.Namespace);
    } else {
        // The message alone, as the client wrote it inside the body element.
        texto = ElementText(request.Body, "nfeDadosMsg");
    }
    // An empty text has already been reported above, so it is neither logged nor checked further.
    if (!texto.empty()) {
        {
            // The lock ends with this block, since the checks that follow may call Problem.
            std::lock_guard<std::mutex> lock(FMutex);
            FMessages.push_back(texto);
        }
        if (!service.RequestSchema.empty()) {
            const std::string errors = SchemaErrors(texto, service.RequestSchema);
            if (!errors.empty())
                Problem("schema: " + errors);
        }
        if (!service.SignedElement.empty()) {
            // A batch carries one signed document per NFe or evento element:
            // each is checked alone.
            std::vector<std::string> assinados;
            if (texto.find("<enviNFe") != std::string::npos) {
                // "<NFe" also begins longer element names, so the next character must be a space
                // or ">". The 6 is the length of "</NFe>".
                for (std::size_t p = texto.find("<NFe"); p != std::string::npos; p = texto.find("<NFe", p + 1))
                    if (texto.compare(p, 5, "<NFe ") == 0 || texto.compare(p, 5, "<NFe>") == 0)
                        assinados.push_back(texto.substr(p, texto.find("</NFe>", p) + 6 - p));
            } else if (texto.find("<envEvento") != std::string::npos) {
                assinados = Eventos(texto);
            } else {
                assinados.push_back(texto);
            }
            for (const std::string &assinado : assinados) {
                const std::string problem = XmlSecProblem(assinado, service.SignedElement, FTrusted, FUntrusted);
                if (!problem.empty())
                    Problem("signature: " + problem);
            }
        }
    }
    // Each event's detail satisfies its own type's schema.
    if (texto.find("<envEvento") != std::string::npos)
        for (const std::string &evento : Eventos(texto)) {
            const std::string tipo = ElementText(evento, "tpEvento");
            // Rebuilds the element from its attributes and content; 10 is the length of
            // "<detEvento".
            const std::string detalhe = "<detEvento" +
                                        evento.substr(evento.find("<detEvento") + 10,
                                                      evento.find("</detEvento>") - evento.find("<detEvento") - 10) +
                                        "</detEvento>";
            std::string declarado = detalhe;
            // Cut out of its event, the element loses the default namespace it inherited, and the
            // schema would not recognise it. The declaration goes in right after the name, at
            // position 10, unless the text already has one.
            if (declarado.find("xmlns=") == std::string::npos)
                declarado.insert(10, " xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
            // The event type picks the schema file: 110111 is checked against e110111_v1.00.xsd.
            const std::string errors = SchemaErrors(declarado, "e" + tipo + "_v1.00.xsd");
            if (!errors.empty())
                Problem("detail schema of " + tipo + ": " + errors);
        }
    if (service.Answerer) {
        // Changes only this request's copy of the service. The message is empty when none could be
        // read, so an Answerer must cope with that.
        service.Answer = service.Answerer(texto);
        const std::string errors =
            service.AnswerSchema.empty() ? "" : SchemaErrors(service.Answer, service.AnswerSchema);
        if (!errors.empty())
            Problem("answer: " + errors);
    }

    // Read once, so a test that switches the mode meanwhile cannot get a reply mixed from two
    // modes. The checks have run by now, so a stalled or closed request is still logged.
    const AuthorityMode mode = Mode;
    LoopbackReply reply;
    reply.Headers.emplace_back("Content-Type", "application/soap+xml; charset=utf-8");
    std::string env = "soap", result = "nfeResultMsg", conteudo = service.Answer;
    switch (mode) {
    case AuthorityMode::Stall:
        reply.Stall = true;
        return reply;
    case AuthorityMode::Close:
        reply.Close = true;
        return reply;
    case AuthorityMode::Html500:
        return LoopbackReply{
            500, "Internal Server Error", {{"Content-Type", "text/html"}}, "<html><body>Erro interno</body></html>"};
    case AuthorityMode::NotXml:
        reply.Body = "Servico indisponivel";
        return reply;
    case AuthorityMode::PrefixEnv:
        env = "env";
        // Holds the tag name together with its namespace declaration, as both belong in the start
        // tag.
        result = "ns2:nfeResultMsg xmlns:ns2=\"" + service.Namespace + "\"";
        break;
    case AuthorityMode::Escaped:
        conteudo = Escape(conteudo);
        break;
    case AuthorityMode::EmptyResult:
        conteudo.clear();
        break;
    default:
        break;
    }
    // The end tag takes the name alone: everything before the first space, or the whole string
    // when there is none.
    const std::string fim = result.substr(0, result.find(' '));
    std::string corpo = "<" + env + ":Body>";
    if (mode != AuthorityMode::NoResult)
        corpo += result == "nfeResultMsg"
                     ? "<nfeResultMsg xmlns=\"" + service.Namespace + "\">" + conteudo + "</nfeResultMsg>"
                     : "<" + result + ">" + conteudo + "</" + fim + ">";
    corpo += "</" + env + ":Body>";
    // The byte-order mark has to be the very first bytes of the body, ahead of the XML
    // declaration.
    reply.Body = std::string(mode == AuthorityMode::Bom ? "\xEF\xBB\xBF" : "") +
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + env + ":Envelope xmlns:" + env + "=\"" + Soap12 +
                 "\">" + corpo + "</" + env + ":Envelope>";
    if (mode == AuthorityMode::Status203) {
        reply.Status = 203;
        reply.Reason = "Non-Authoritative Information";
    }
    return reply;
}

} // namespace testsupport
