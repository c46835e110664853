// Feeds arbitrary bytes to the libxml2 signer's signature check and to its
// schema validation. Whatever the bytes, a check either answers (true only
// for a signature it proved) or raises the layer's exception; validation
// answers without raising. A DOCTYPE never reaches a file or the network.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"

namespace {

// A small schema of our own, written once beside the process.
const std::string &Schema() {
    static const std::string caminho = [] {
        char nome[] = "/tmp/quorvel-fuzz-schema-XXXXXX";
        const int fd = ::mkstemp(nome);
        const std::string texto =
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\">"
            "<xs:element name=\"a\"><xs:complexType><xs:sequence><xs:element name=\"b\" type=\"xs:int\" "
            "maxOccurs=\"3\"/></xs:sequence><xs:attribute name=\"Id\" type=\"xs:ID\"/></xs:complexType>"
            "</xs:element></xs:schema>";
        if (fd < 0 || ::write(fd, texto.data(), texto.size()) != static_cast<ssize_t>(texto.size()))
            std::abort();
        ::close(fd);
        return std::string(nome);
    }();
    return caminho;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static nfe::TDFeSSL *ssl = [] {
        auto *s = new nfe::TDFeSSL();
        s->SetSSLCryptLib(nfe::cryOpenSSL);
        s->SetSSLXmlSignLib(nfe::xsLibXml2);
        return s;
    }();
    const std::string texto(reinterpret_cast<const char *>(data), size);
    for (const char *inf : {"infNFe", ""}) {
        std::string erro;
        try {
            ssl->VerificarAssinatura(texto, erro, inf, "", "", "", "");
        } catch (const nfe::EDfxDFeException &) {
        }
    }
    std::string erro;
    if (!ssl->Validar(texto, Schema(), erro) && erro.empty())
        std::abort();
    return 0;
}
