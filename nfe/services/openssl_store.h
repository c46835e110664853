// TDFeOpenSSLStore: the OpenSSL provider with a certificate store, behind the
// store-based provider choices. Beside PFX bytes and files it loads a
// certificate by serial from the facade's store (StoreLocation, StoreName),
// opening the entry's PFX with the facade's password; it lists the store and
// lets the user pick a certificate. Its digest table is the store providers':
// dgstSHA is SHA-1 and RIPEMD-160 is refused.
#pragma once

#include <string>

#include "nfe/services/certificate_store.h"
#include "nfe/services/openssl_certificates.h"

namespace nfe {

class TDFeOpenSSLStore : public TDFeOpenSSL {
public:
    using TDFeOpenSSL::TDFeOpenSSL;

    std::string ClassName() const override { return "TDFeOpenSSLStore"; }

    // The entry's PFX once loaded from the store, else the facade's DadosPFX.
    std::string GetCertPFXData() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void DescarregarCertificado() override;
    // Offers the store's certificates to the facade's OnSelecionarCertificado
    // and makes the serial it returns the facade's NumeroSerie. Without a
    // handler nothing is chosen, as when a dialog is cancelled.
    std::string SelecionarCertificado() override;
    // The store's certificates in the order of their serials.
    void LerCertificadosStore() override;

protected:
    std::string NomeDigest(TSSLDgst Digest) const override;
    [[noreturn]] void DigestIndisponivel(TSSLDgst Digest) const override;

private:
    // The store the facade names; raises when it names none that can exist.
    CertificateStore Store() const;

    std::string FPFXStore;
};

} // namespace nfe
