/*
 * Resolves the facade's store location and name to a path and hands the PFX found there to the
 * base provider. The store object is built anew for each operation, so a changed location or name
 * counts from the next one. The bytes of a PFX loaded by serial stay in FPFXStore until the
 * certificate is unloaded, and until then GetCertPFXData prefers them to the base's. Digest names
 * go to the base once the store's own two cases are settled.
 */
#include "nfe/services/openssl_store.h"

#include <filesystem>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"

namespace nfe {

CertificateStore TDFeOpenSSLStore::Store() const {
    const std::string raiz = FpDFeSSL.StoreRoot(FpDFeSSL.StoreLocation());
    if (raiz.empty() || !NomeDeStoreValido(FpDFeSSL.StoreName()))
        throw EDfxDFeException(ClassName() + ". Erro ao abrir StoreName: " + FpDFeSSL.StoreName() +
                               " Location: " + std::to_string(static_cast<int>(FpDFeSSL.StoreLocation())));
    return CertificateStore((std::filesystem::path(raiz) / FpDFeSSL.StoreName()).string());
}

std::string TDFeOpenSSLStore::GetCertPFXData() {
    if (!FPFXStore.empty())
        return FPFXStore;
    return TDFeOpenSSL::GetCertPFXData();
}

void TDFeOpenSSLStore::CarregarCertificadoDeNumeroSerie() {
    const std::string serie = FpDFeSSL.NumeroSerie();
    const auto pfx = Store().LerPFX(serie);
    if (!pfx)
        throw EDfxDFeException("Certificado Série: \"" + serie + "\", não encontrado!");
    LerPFX(*pfx);
    // Kept only after LerPFX has returned, so a PFX that fails to open is not remembered here.
    FPFXStore = *pfx;
}

void TDFeOpenSSLStore::DescarregarCertificado() {
    FPFXStore.clear();
    TDFeOpenSSL::DescarregarCertificado();
}

std::string TDFeOpenSSLStore::SelecionarCertificado() {
    // Unloading comes first, so the former certificate is gone even when no serial comes back.
    DescarregarCertificado();
    LerCertificadosStore();
    if (!FpDFeSSL.OnSelecionarCertificado)
        return "";
    const std::string serie = FpDFeSSL.OnSelecionarCertificado(FpListaCertificados);
    if (!serie.empty())
        FpDFeSSL.SetNumeroSerie(serie);
    return serie;
}

void TDFeOpenSSLStore::LerCertificadosStore() {
    FpListaCertificados.Clear();
    Store().Listar(FpListaCertificados);
}

std::string TDFeOpenSSLStore::NomeDigest(TSSLDgst Digest) const {
    if (Digest == dgstRMD160)
        throw EDfxDFeException("Digest " + NomeMembroDigest(Digest) + " não suportado em " + ClassName());
    if (Digest == dgstSHA)
        return TDFeOpenSSL::NomeDigest(dgstSHA1);
    return TDFeOpenSSL::NomeDigest(Digest);
}

void TDFeOpenSSLStore::DigestIndisponivel(TSSLDgst Digest) const {
    throw EDfxDFeException("O Provedor de Criptografia não suporta o algoritmo: " + NomeMembroDigest(Digest));
}

} // namespace nfe
