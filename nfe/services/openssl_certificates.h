// TDFeOpenSSL: the certificate and crypto provider that works on PFX data
// with OpenSSL. A certificate comes from the facade's PFX bytes or file (or,
// once the HTTPS transport plugs it in, a download), never from a serial:
// this provider has no store. It reads the certificate's data, computes
// digests, signs them with the private key and checks signatures, also with
// a public certificate loaded on its own.
#pragma once

#include <string>
#include <string_view>

#include "nfe/services/certificate_provider.h"
#include "nfe/services/openssl_handles.h"

namespace nfe {

class TDFeOpenSSL : public TDFeSSLCryptClass {
public:
    explicit TDFeOpenSSL(TDFeSSL &ADFeSSL);

    std::string ClassName() const override { return "TDFeOpenSSL"; }

    // Opens the facade's DadosPFX with its password.
    void CarregarCertificadoDeDadosPFX() override;
    std::string Versao() override { return OpenSSLVersion(); }
    std::string CalcHash(rtl::TStream &AStream, TSSLDgst Digest, bool Assina) override;
    bool ValidarHash(rtl::TStream &AStream, TSSLDgst Digest, std::string_view Hash, bool Assinado) override;
    void DescarregarCertificado() override;
    bool CarregarCertificadoPublico(std::string_view DadosX509Base64) override;

    // OpenSSL's own version text.
    std::string OpenSSLVersion() const;
    // The build requires OpenSSL 3, so the library is never older than 1.1.0.
    bool OpenSSLOldVersion() const { return false; }

    // What a TLS client needs of the loaded certificate: its private key
    // (none for a public certificate), the certificate and the other
    // certificates of its PFX. Owned by the provider, valid until unloading.
    EVP_PKEY *ChavePrivada() const { return FPrivKey.get(); }
    X509 *Certificado() const { return FCert.get(); }
    STACK_OF(X509) * Cadeia() const { return FCadeia.get(); }

protected:
    // Opens PFX bytes with the facade's password and reads the
    // certificate's data; a PFX that does not open raises the wrong-password
    // text.
    void LerPFX(const std::string &DadosPFX);
    // OpenSSL's name of a digest.
    virtual std::string NomeDigest(TSSLDgst Digest) const;
    // Raises the text for a digest the library does not have.
    [[noreturn]] virtual void DigestIndisponivel(TSSLDgst Digest) const;

private:
    // A digest context that has taken in the whole stream.
    EVP_MD_CTXPtr Resumir(rtl::TStream &AStream, TSSLDgst Digest) const;

    EVP_PKEYPtr FPrivKey;
    X509Ptr FCert;
    X509StackPtr FCadeia;
};

// The name of a digest choice as written in code ("dgstSHA256").
std::string NomeMembroDigest(TSSLDgst Digest);

} // namespace nfe
