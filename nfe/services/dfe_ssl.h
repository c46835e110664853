// TDFeSSL: the one object through which the NF-e layer reads its digital
// certificate, computes digests and signatures, signs and checks XML and
// validates it against a schema. It holds the certificate source and
// password, the transport settings and three exchangeable providers (a
// certificate and crypto provider, an HTTPS transport, an XML signer), each
// chosen by an enumeration, and adds what does not depend on them: argument
// checks with their texts, the XML declaration kept around signing, the
// digest output forms and HMAC.
//
// Documents, digests, signatures, PFX data and the password are byte
// strings (documents normally UTF-8); nothing here decodes or re-encodes them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/services/certificate_data.h"
#include "nfe/services/certificate_provider.h"
#include "nfe/services/dfe_security.h"
#include "nfe/services/http_transport.h"
#include "nfe/services/send_thread.h"
#include "nfe/services/ssl_types.h"
#include "nfe/services/xml_signer.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace nfe {

// Shows the store's certificates and returns the serial of the one picked,
// or empty when none was.
using TDFeSSLSelecionarCertificado = std::function<std::string(const TListaCertificados &Certificados)>;

class TDFeSSL : public DFeSecurity {
public:
    TDFeSSL();
    // Waits for the send threads given up on, which it aborted.
    ~TDFeSSL() override;
    TDFeSSL(const TDFeSSL &) = delete;
    TDFeSSL &operator=(const TDFeSSL &) = delete;

    // Back to the defaults: no source, no password, base providers.
    void Clear();

    TDFeSSLSelecionarCertificado OnSelecionarCertificado;

    // The certificate's sources. Setting one (to a new, non-empty value)
    // empties those it competes with; any change unloads the certificate.
    const std::string &URLPFX() const { return FURLPFX; }
    void SetURLPFX(std::string_view Value) override;
    const std::string &ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(std::string_view Value) override;
    const std::string &DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(std::string_view Value) override;
    // Kept without blanks, in upper case.
    const std::string &NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(std::string_view Value) override;

    // Held scrambled with a key taken from the clock when it is set; a new
    // password unloads the certificate.
    std::string Senha() const;
    void SetSenha(std::string_view Value) override;

    const std::string &NameSpaceURI() const { return FNameSpaceURI; }
    void SetNameSpaceURI(std::string_view Value) override { FNameSpaceURI = Value; }
    const std::string &ProxyHost() const { return FProxyHost; }
    void SetProxyHost(std::string_view Value) override { FProxyHost = Value; }
    const std::string &ProxyPort() const { return FProxyPort; }
    void SetProxyPort(std::string_view Value) override { FProxyPort = Value; }
    const std::string &ProxyUser() const { return FProxyUser; }
    void SetProxyUser(std::string_view Value) override { FProxyUser = Value; }
    const std::string &ProxyPass() const { return FProxyPass; }
    void SetProxyPass(std::string_view Value) override { FProxyPass = Value; }

    // The provider choices. Choosing another replaces the provider; the
    // loaded certificate goes with the old one.
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib Value) override;
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib Value) override;
    // xsXmlSec is not built in: choosing it raises and keeps the current signer.
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib Value) override;

    TSSLType SSLType() const override { return FSSLType; }
    void SetSSLType(TSSLType Value) override { FSSLType = Value; }
    TSSLStoreLocation StoreLocation() const { return FStoreLocation; }
    void SetStoreLocation(TSSLStoreLocation Value) { FStoreLocation = Value; }
    const std::string &StoreName() const { return FStoreName; }
    void SetStoreName(std::string_view Value) { FStoreName = Value; }
    // The folder that holds the stores of a location: the one set, else the
    // default (empty for a location that has no stores).
    std::string StoreRoot(TSSLStoreLocation Location) const;
    // An empty folder restores the default.
    void SetStoreRoot(TSSLStoreLocation Location, std::string_view Folder);
    // The folder whose ".pem" files name authorities the transport trusts
    // beside the system's: the "Root" store of the store location.
    std::string PastaAutoridades() const;

    std::int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(std::int32_t Value) override { FTimeOut = Value; }
    bool TimeOutPorThread() const { return FTimeOutPorThread; }
    void SetTimeOutPorThread(bool Value) override { FTimeOutPorThread = Value; }
    bool UseCertificateHTTP() const override { return FUseCertificateHTTP; }
    void SetUseCertificateHTTP(bool Value) override { FUseCertificateHTTP = Value; }
    TSSLDgst SSLDgst() const { return FSSLDgst; }
    void SetSSLDgst(TSSLDgst Value) { FSSLDgst = Value; }

    TDFeSSLCryptClass &SSLCryptClass() { return *FSSLCryptClass; }
    TDFeSSLHttpClass &SSLHttpClass() { return *FSSLHttpClass; }
    TDFeSSLXmlSignClass &SSLXmlSignClass() { return *FSSLXmlSignClass; }

    // The loaded certificate; reading its data loads it when needed.
    bool CertificadoLido() const { return FSSLCryptClass->CertificadoLido(); }
    void *CertContextWinApi();
    std::string CertNumeroSerie() { return FSSLCryptClass->CertNumeroSerie(); }
    std::string CertSubjectName() { return FSSLCryptClass->CertSubjectName(); }
    std::string CertRazaoSocial() { return FSSLCryptClass->CertRazaoSocial(); }
    std::string CertCNPJ() override { return FSSLCryptClass->CertCNPJ(); }
    std::string CertIssuerName() { return FSSLCryptClass->CertIssuerName(); }
    std::string CertCertificadora() { return FSSLCryptClass->CertCertificadora(); }
    rtl::TDateTime CertDataVenc() override { return FSSLCryptClass->CertDataVenc(); }
    TSSLTipoCertificado CertTipo() { return FSSLCryptClass->CertTipo(); }
    TDadosCertificado &DadosCertificado() { return FSSLCryptClass->DadosCertificado(); }
    TListaCertificados &ListaCertificados() { return FSSLCryptClass->ListaCertificados(); }

    // The codes of the transport's last exchange.
    std::int32_t HTTPResultCode() const override { return FSSLHttpClass->HTTPResultCode(); }
    std::int32_t InternalErrorCode() const override { return FSSLHttpClass->InternalErrorCode(); }

    // One HTTP exchange (a POST of ConteudoXML, a GET when it is empty); the
    // answer's body. An empty content type is "application/soap+xml;
    // charset=utf-8". One exchange of this facade runs at a time. With
    // TimeOutPorThread the exchange runs on a send thread that the caller
    // gives up on after TimeOut milliseconds ("Timeout - Não foi possível
    // obter a resposta do servidor"); that path sends no authorisation.
    std::string Enviar(const std::string &ConteudoXML, const std::string &AURL, const std::string &ASoapAction,
                       const std::string &AMimeType = "", const std::string &AAuthorizationHeader = "") override;
    // The transport's exchange with no status check; failures pass unchanged.
    void HTTPMethod(const std::string &AMethod, const std::string &AURL);
    std::string HTTPGet(const std::string &AURL);
    std::string HTTPPost(const std::string &ADataToSend, const std::string &AURL);

    // Signs infElement's content, placing the signature as the last child of
    // docElement. A document that declares UTF-8 comes back with the
    // declaration it came with, whatever the signer wrote.
    std::string Assinar(const std::string &ConteudoXML, const std::string &docElement, const std::string &infElement,
                        const std::string &SignatureNode, const std::string &SelectionNamespaces,
                        const std::string &IdSignature, const std::string &IdAttr) override;
    bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &MsgErro) override;
    bool VerificarAssinatura(const std::string &ConteudoXML, std::string &MsgErro, const std::string &infElement,
                             const std::string &SignatureNode, const std::string &SelectionNamespaces,
                             const std::string &IdSignature, const std::string &IdAttr) override;

    // The digest of the data (or, with Assina, its signature with the
    // certificate's private key) in the given form: upper-case hexadecimal,
    // Base64 or raw bytes. A string list counts as its lines, each followed
    // by CR LF.
    std::string CalcHash(rtl::TStream *AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina);
    std::string CalcHash(std::string_view BinaryString, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina);
    std::string CalcHash(const rtl::TStringList &AStringList, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina);
    std::string CalcHashArquivo(const std::string &NomeArquivo, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina);
    // Hash is raw: a digest, or with Assinado a signature.
    bool ValidarHash(rtl::TStream *AStream, TSSLDgst Digest, std::string_view Hash, bool Assinado);
    bool ValidarHash(std::string_view SourceString, TSSLDgst Digest, std::string_view Hash, bool Assinado);
    bool ValidarHash(const rtl::TStringList &AStringList, TSSLDgst Digest, std::string_view Hash, bool Assinado);
    // HMAC (RFC 2104) over the certificate provider's digest; raw bytes.
    std::string CalcHMAC(std::string_view BinaryString, std::string_view AKey, TSSLDgst Digest);

    void CarregarCertificado() { FSSLCryptClass->CarregarCertificado(); }
    void CarregarCertificadoSeNecessario() { FSSLCryptClass->CarregarCertificadoSeNecessario(); }
    void DescarregarCertificado();
    void LerCertificadosStore() { FSSLCryptClass->LerCertificadosStore(); }
    // The serial picked, after which that certificate is loaded; empty when
    // none was picked.
    std::string SelecionarCertificado();
    // Replaces the certificate by one without private key, for checking
    // signatures; false for empty data or data that hold no certificate.
    virtual bool CarregarCertificadoPublico(std::string_view DadosX509Base64);
    // Raises when the document's CNPJ is invalid or belongs to another
    // company than the certificate's; checks nothing unless both are CNPJs.
    void ValidarCNPJCertificado(std::string_view CNPJDocumento) override;

protected:
    // The provider for a choice. The transport and the signer are the
    // bases until their own providers are built in.
    virtual std::unique_ptr<TDFeSSLCryptClass> CriarSSLCryptClass(TSSLCryptLib Lib);
    virtual std::unique_ptr<TDFeSSLHttpClass> CriarSSLHttpClass(TSSLHttpLib Lib);
    virtual std::unique_ptr<TDFeSSLXmlSignClass> CriarSSLXmlSignClass(TSSLXmlSignLib Lib);

private:
    // Stores a changed source; a non-empty one empties the sources it
    // competes with. Any change unloads the certificate.
    void TrocarFonte(std::string &Fonte, std::string_view Valor, std::initializer_list<std::string *> Concorrentes);

    std::string FURLPFX;
    std::string FArquivoPFX;
    std::string FDadosPFX;
    std::string FNameSpaceURI;
    std::string FNumeroSerie;
    std::string FProxyHost;
    std::string FProxyPass;
    std::string FProxyPort;
    std::string FProxyUser;
    std::string FSenha;
    std::string FK;
    std::unique_ptr<TDFeSSLCryptClass> FSSLCryptClass;
    TSSLCryptLib FSSLCryptLib = cryNone;
    std::unique_ptr<TDFeSSLHttpClass> FSSLHttpClass;
    TSSLHttpLib FSSLHttpLib = httpNone;
    std::unique_ptr<TDFeSSLXmlSignClass> FSSLXmlSignClass;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    TSSLType FSSLType = LT_all;
    TSSLStoreLocation FStoreLocation = slCurrentUser;
    std::string FStoreName;
    std::array<std::string, slSmartCard + 1> FStoreRoots;
    std::int32_t FTimeOut = 5000;
    bool FTimeOutPorThread = false;
    bool FUseCertificateHTTP = true;
    TSSLDgst FSSLDgst = dgstSHA1;
    std::mutex FHttpSendCriticalSection;
    // Send threads given up on, kept until they end.
    std::vector<std::unique_ptr<TDFeSendThread>> FAbandonadas;
};

} // namespace nfe
