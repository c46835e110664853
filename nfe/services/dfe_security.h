// What the DF-e component needs of its security facade (certificates, XML
// signing, HTTPS): the settings it hands over, the signing hook, the little
// it reads back and the four operations its documents go through. TDFeSSL
// implements it; the component owns its facade through it, so that tests may
// hand it a recording one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nfe/services/ssl_types.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class DFeSecurity {
public:
    virtual ~DFeSecurity() = default;

    // May sign in place of the provider (see TDFeSSLAntesDeAssinar).
    TDFeSSLAntesDeAssinar AntesDeAssinar;

    // Certificate sources and the certificate's password (bytes).
    virtual void SetURLPFX(std::string_view Value) = 0;
    virtual void SetArquivoPFX(std::string_view Value) = 0;
    virtual void SetDadosPFX(std::string_view Value) = 0;
    virtual void SetNumeroSerie(std::string_view Value) = 0;
    virtual void SetSenha(std::string_view Value) = 0;

    // The namespace of the documents the facade signs and validates.
    virtual void SetNameSpaceURI(std::string_view Value) = 0;

    // Transport: proxy, time-out in milliseconds, the optional send thread
    // that enforces it, and the protocol.
    virtual void SetProxyHost(std::string_view Value) = 0;
    virtual void SetProxyPort(std::string_view Value) = 0;
    virtual void SetProxyUser(std::string_view Value) = 0;
    virtual void SetProxyPass(std::string_view Value) = 0;
    virtual void SetTimeOut(std::int32_t Value) = 0;
    virtual void SetTimeOutPorThread(bool Value) = 0;
    virtual void SetSSLType(TSSLType Value) = 0;
    virtual TSSLType SSLType() const = 0;
    // Present the client certificate when sending.
    virtual bool UseCertificateHTTP() const = 0;
    virtual void SetUseCertificateHTTP(bool Value) = 0;

    // Provider choices. A choice the facade cannot honour raises and leaves
    // the current provider in place.
    virtual void SetSSLCryptLib(TSSLCryptLib Value) = 0;
    virtual void SetSSLHttpLib(TSSLHttpLib Value) = 0;
    virtual void SetSSLXmlSignLib(TSSLXmlSignLib Value) = 0;

    // The CNPJ (or CPF) of the certificate's holder; loads the certificate
    // when needed and raises when there is none to load.
    virtual std::string CertCNPJ() = 0;
    // The end of the certificate's validity, local time; loads it when needed.
    virtual rtl::TDateTime CertDataVenc() = 0;

    // One HTTP exchange: a POST of ConteudoXML (a GET when empty); the
    // answer's body. Failures raise EDfxDFeException.
    virtual std::string Enviar(const std::string &ConteudoXML, const std::string &AURL, const std::string &ASoapAction,
                               const std::string &AMimeType = "", const std::string &AAuthorizationHeader = "") = 0;
    // The codes of the last exchange: HTTP status and the transport's own.
    virtual std::int32_t HTTPResultCode() const = 0;
    virtual std::int32_t InternalErrorCode() const = 0;

    // Signs infElement's content, placing the signature in docElement.
    virtual std::string Assinar(const std::string &ConteudoXML, const std::string &docElement,
                                const std::string &infElement, const std::string &SignatureNode,
                                const std::string &SelectionNamespaces, const std::string &IdSignature,
                                const std::string &IdAttr) = 0;
    // Validates against a schema file; MsgErro holds the validator's text.
    virtual bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &MsgErro) = 0;
    virtual bool VerificarAssinatura(const std::string &ConteudoXML, std::string &MsgErro,
                                     const std::string &infElement, const std::string &SignatureNode,
                                     const std::string &SelectionNamespaces, const std::string &IdSignature,
                                     const std::string &IdAttr) = 0;
    // Raises when a document's CNPJ belongs to another company than the
    // certificate's.
    virtual void ValidarCNPJCertificado(std::string_view CNPJDocumento) = 0;
};

} // namespace nfe
