// TDFeSSLXmlSignLibXml2: the XML-signature provider on libxml2. It signs an
// element with an enveloped XML-DSig signature (Canonical XML 1.0, RSA with
// SHA-1, SHA-256 or SHA-512 by the facade's SSLDgst), digesting and signing
// through the facade, so that the private key stays the certificate
// provider's; it checks such a signature with the certificate the signature
// carries (an integrity check: whether that certificate is trusted is not
// asked), and validates a document against an XML schema.
//
// Documents are parsed per call without network access, entity
// substitution or DTD loading, and a document with a DOCTYPE is refused;
// libxml2's process-wide settings are left alone.
#pragma once

#include <string>

#include "nfe/services/ssl_types.h"
#include "nfe/services/xml_signer.h"

namespace nfe {

class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
public:
    using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;

    std::string ClassName() const override { return "TDFeSSLXmlSignLibXml2"; }

    std::string Assinar(const std::string &ConteudoXML, const std::string &docElement, const std::string &infElement,
                        const std::string &SignatureNode, const std::string &SelectionNamespaces,
                        const std::string &IdSignature, const std::string &IdAttr) override;
    bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &MsgErro) override;
    // Proves the digest of the one element the Reference names (which must
    // be infElement) and the signature of the found Signature's SignedInfo.
    bool VerificarAssinatura(const std::string &ConteudoXML, std::string &MsgErro, const std::string &infElement,
                             const std::string &SignatureNode, const std::string &SelectionNamespaces,
                             const std::string &IdSignature, const std::string &IdAttr) override;

    // The digest of a signature's SignatureMethod ("rsa-sha1", "rsa-sha256",
    // "rsa-sha512"); raises for none or another.
    static TSSLDgst DigestDoMetodoAssinatura(const std::string &XML);
};

} // namespace nfe
