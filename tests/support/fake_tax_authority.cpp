#include "fake_tax_authority.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "xml_schema_check.h"

namespace testsupport {

namespace {

const char *const Soap12 = "http://www.w3.org/2003/05/soap-envelope";

struct DocFree {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

bool Named(const xmlNode *n, const char *name, const char *ns) {
    return n && n->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char *>(n->name)) == name && n->ns &&
           std::string(reinterpret_cast<const char *>(n->ns->href)) == ns;
}

xmlNode *FirstElement(xmlNode *n) {
    for (; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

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

// xmlsec1's verdict on the signature of `element` ("<ns>:<name>") in `xml`.
std::string XmlSecProblem(const std::string &xml, const std::string &element, const std::string &trusted,
                          const std::string &untrusted) {
    char name[] = "/tmp/quorvel-authority-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return "mkstemp failed";
    const bool written = ::write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size());
    ::close(fd);
    std::string out;
    if (written) {
        const std::string command = "xmlsec1 --verify --trusted-pem " + trusted + " --untrusted-pem " + untrusted +
                                    " --id-attr:Id " + element + " " + name + " 2>&1";
        FILE *p = ::popen(command.c_str(), "r");
        char buffer[4096];
        for (std::size_t n; p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        const int status = p ? ::pclose(p) : -1;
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
    FServer = std::make_unique<LoopbackHttpServer>([this](const LoopbackRequest &r) { return Answer(r); }, tls);
}

void FakeTaxAuthority::Add(AuthorityService service) {
    const std::string errors = SchemaErrors(service.Answer, service.AnswerSchema);
    if (!errors.empty())
        throw std::runtime_error("the fake authority's answer is invalid: " + errors);
    std::lock_guard<std::mutex> lock(FMutex);
    FServices.push_back(std::move(service));
}

std::vector<std::string> FakeTaxAuthority::Problems() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FProblems;
}

void FakeTaxAuthority::Problem(const std::string &text) {
    std::lock_guard<std::mutex> lock(FMutex);
    FProblems.push_back(text);
}

LoopbackReply FakeTaxAuthority::Answer(const LoopbackRequest &request) {
    AuthorityService service;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        bool found = false;
        for (const AuthorityService &s : FServices)
            if (s.Path == request.Target) {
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
    if (action != (service.SoapAction.empty() ? "" : "\"" + service.SoapAction + "\""))
        Problem("SOAPAction: " + action);
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(request.Body.data(), static_cast<int>(request.Body.size()),
                                                       nullptr, nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode *envelope = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    xmlNode *body = nullptr;
    if (Named(envelope, "Envelope", Soap12))
        for (xmlNode *n = FirstElement(envelope->children); n; n = FirstElement(n->next))
            if (Named(n, "Body", Soap12))
                body = n;
    xmlNode *dados = body ? FirstElement(body->children) : nullptr;
    xmlNode *mensagem = dados ? FirstElement(dados->children) : nullptr;
    if (!Named(dados, "nfeDadosMsg", service.Namespace.c_str()) || !mensagem) {
        Problem("no SOAP 1.2 envelope with nfeDadosMsg in " + service.Namespace);
    } else {
        // The message alone, as the client wrote it inside the body element.
        const std::size_t abre = request.Body.find('>', request.Body.find("<nfeDadosMsg"));
        const std::size_t fecha = request.Body.rfind("</nfeDadosMsg>");
        const std::string texto = abre != std::string::npos && fecha != std::string::npos && fecha > abre
                                      ? request.Body.substr(abre + 1, fecha - abre - 1)
                                      : std::string();
        if (!service.RequestSchema.empty()) {
            const std::string errors = SchemaErrors(texto, service.RequestSchema);
            if (!errors.empty())
                Problem("schema: " + errors);
        }
        if (!service.SignedElement.empty()) {
            const std::string problem = XmlSecProblem(texto, service.SignedElement, FTrusted, FUntrusted);
            if (!problem.empty())
                Problem("signature: " + problem);
        }
    }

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
    const std::string fim = result.substr(0, result.find(' '));
    std::string corpo = "<" + env + ":Body>";
    if (mode != AuthorityMode::NoResult)
        corpo += result == "nfeResultMsg"
                     ? "<nfeResultMsg xmlns=\"" + service.Namespace + "\">" + conteudo + "</nfeResultMsg>"
                     : "<" + result + ">" + conteudo + "</" + fim + ">";
    corpo += "</" + env + ":Body>";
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
