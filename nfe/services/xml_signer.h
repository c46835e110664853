// TDFeSSLXmlSignClass: the base of the XML-signature providers behind the
// security facade: enveloped signing, schema validation and signature checks.
// The base offers none of them and says so.
#pragma once

#include <string>

namespace nfe {

class TDFeSSL;

class TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignClass(TDFeSSL &ADFeSSL) : FpDFeSSL(ADFeSSL) {}
    virtual ~TDFeSSLXmlSignClass() = default;
    TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass &) = delete;
    TDFeSSLXmlSignClass &operator=(const TDFeSSLXmlSignClass &) = delete;

    virtual std::string ClassName() const { return "TDFeSSLXmlSignClass"; }

    // The document with a signature of infElement's content placed as the
    // last child of docElement.
    virtual std::string Assinar(const std::string &ConteudoXML, const std::string &docElement,
                                const std::string &infElement, const std::string &SignatureNode,
                                const std::string &SelectionNamespaces, const std::string &IdSignature,
                                const std::string &IdAttr);
    // True when the document is valid against the schema file; otherwise
    // false with the validator's message in MsgErro.
    virtual bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &MsgErro);
    // True when the document's signature holds; otherwise false with the
    // reason in MsgErro.
    virtual bool VerificarAssinatura(const std::string &ConteudoXML, std::string &MsgErro,
                                     const std::string &infElement, const std::string &SignatureNode,
                                     const std::string &SelectionNamespaces, const std::string &IdSignature,
                                     const std::string &IdAttr);

protected:
    TDFeSSL &FpDFeSSL;
};

} // namespace nfe
