// TDFeSSLCryptClass: the base of the certificate and crypto providers behind
// the security facade. It loads a certificate from the facade's source (PFX
// bytes, PFX file, download address or store serial) in one fixed sequence
// and keeps its data; everything a concrete provider adds (opening PFX data,
// a store, digests and signatures) fails here with a "not supported" text
// that names the provider, so a facade without a provider says what is
// missing instead of doing nothing.
#pragma once

#include <string>
#include <string_view>

#include "nfe/services/certificate_data.h"
#include "nfe/services/ssl_types.h"
#include "platform/rtl/streams.h"

namespace nfe {

class TDFeSSL;

class TDFeSSLCryptClass {
public:
    explicit TDFeSSLCryptClass(TDFeSSL &ADFeSSL);
    virtual ~TDFeSSLCryptClass() = default;
    TDFeSSLCryptClass(const TDFeSSLCryptClass &) = delete;
    TDFeSSLCryptClass &operator=(const TDFeSSLCryptClass &) = delete;

    // The name the provider's error texts give.
    virtual std::string ClassName() const { return "TDFeSSLCryptClass"; }

    // A platform certificate handle for transports that want one; none here.
    virtual void *GetCertContextWinApi() { return nullptr; }
    // The certificate as PFX bytes: the facade's DadosPFX.
    virtual std::string GetCertPFXData();

    virtual void CarregarCertificadoDeArquivoPFX();
    virtual void CarregarCertificadoDeURLPFX();
    virtual void CarregarCertificadoDeDadosPFX();
    virtual void CarregarCertificadoDeNumeroSerie();
    // Fills DadosCertificado from the certificate just loaded.
    virtual void PreencherDadosCertificado() {}

    // Empties the data record and the store list.
    virtual void Clear();
    virtual std::string Versao() { return ""; }

    // The raw digest of the whole stream (from its start), or with Assina
    // the signature of that digest made with the certificate's private key.
    virtual std::string CalcHash(rtl::TStream &AStream, TSSLDgst Digest, bool Assina);
    // With Assinado, whether Hash is the certificate's signature of the
    // stream; without, whether Hash holds the stream's raw digest.
    virtual bool ValidarHash(rtl::TStream &AStream, TSSLDgst Digest, std::string_view Hash, bool Assinado);

    virtual void DescarregarCertificado();
    // The serial of a certificate the user picked, or empty when none was.
    virtual std::string SelecionarCertificado();
    // Fills ListaCertificados with the store's certificates.
    virtual void LerCertificadosStore();
    // Replaces the certificate by one without private key, read from its
    // DER bytes in Base64; false when they hold no certificate.
    virtual bool CarregarCertificadoPublico(std::string_view DadosX509Base64);

    // Unloads, then loads from the facade's first non-empty source: URLPFX,
    // DadosPFX, ArquivoPFX, NumeroSerie.
    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();

    bool CertificadoLido() const { return FpCertificadoLido; }
    void *CertContextWinApi() { return GetCertContextWinApi(); }
    std::string CertPFXData() { return GetCertPFXData(); }

    // The loaded certificate's data; a certificate is loaded first when none is.
    std::string CertNumeroSerie();
    std::string CertSubjectName();
    std::string CertRazaoSocial();
    std::string CertCNPJ();
    std::string CertIssuerName();
    std::string CertCertificadora();
    rtl::TDateTime CertDataVenc();
    TSSLTipoCertificado CertTipo();

    TDadosCertificado &DadosCertificado() { return FpDadosCertificado; }
    TListaCertificados &ListaCertificados() { return FpListaCertificados; }

protected:
    // Raises the text of an operation this provider does not offer.
    [[noreturn]] void NaoSuportado(std::string_view Operacao) const;

    TDadosCertificado FpDadosCertificado;
    TListaCertificados FpListaCertificados;
    TDFeSSL &FpDFeSSL;
    bool FpCertificadoLido = false;

private:
    const TDadosCertificado &DadosCarregados();
};

} // namespace nfe
