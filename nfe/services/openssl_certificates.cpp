/*
 * Turns PFX or DER bytes into OpenSSL handles and uses them to digest, sign and verify streams.
 * Key, certificate and chain are shared state: loading replaces them, unloading frees them, and
 * signing or checking a signature asks for a load when the needed handle is missing. All digest
 * work passes through Resumir, whose context the caller then finishes as a plain digest, a
 * signature or a verification.
 */
#include "nfe/services/openssl_certificates.h"

#include <openssl/crypto.h>

#include <vector>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "nfe/services/pfx_data.h"
#include "nfe/services/x509_data.h"
#include "platform/rtl/base64.h"

namespace nfe {

namespace {

constexpr std::int64_t BlocoLeitura = 32768;

} // namespace

std::string NomeMembroDigest(TSSLDgst Digest) {
    switch (Digest) {
    case dgstMD2:
        return "dgstMD2";
    case dgstMD4:
        return "dgstMD4";
    case dgstMD5:
        return "dgstMD5";
    case dgstRMD160:
        return "dgstRMD160";
    case dgstSHA:
        return "dgstSHA";
    case dgstSHA1:
        return "dgstSHA1";
    case dgstSHA256:
        return "dgstSHA256";
    case dgstSHA512:
        return "dgstSHA512";
    }
    // A value outside the enum still gets a readable name, such as "dgst99" for 99.
    return "dgst" + std::to_string(static_cast<int>(Digest));
}

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL &ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) {}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
    // Needed before the PFX is opened, since older PFX files use ciphers such as RC2 that OpenSSL
    // 3 keeps in its legacy provider.
    if (!CarregarProvedoresOpenSSL())
        throw EDfxDFeException("Erro ao carregar bibliotecas do OpenSSL");
    LerPFX(FpDFeSSL.DadosPFX());
}

void TDFeOpenSSL::LerPFX(const std::string &DadosPFX) {
    // Released before opening, so a PFX that fails to open does not leave the former key and
    // certificate in use.
    FPrivKey.reset();
    FCert.reset();
    FCadeia.reset();
    ConteudoPFX conteudo = AbrirPFX(DadosPFX, FpDFeSSL.Senha());
    FPrivKey = std::move(conteudo.Chave);
    FCert = std::move(conteudo.Certificado);
    FCadeia = std::move(conteudo.Cadeia);
    LerDadosCertificado(FCert.get(), FpDadosCertificado);
}

std::string TDFeOpenSSL::OpenSSLVersion() const {
    return OpenSSL_version(OPENSSL_VERSION);
}

std::string TDFeOpenSSL::NomeDigest(TSSLDgst Digest) const {
    switch (Digest) {
    case dgstMD2:
        return "md2";
    case dgstMD4:
        return "md4";
    case dgstMD5:
        return "md5";
    case dgstRMD160:
        return "rmd160";
    case dgstSHA:
        return "sha";
    case dgstSHA1:
        return "sha1";
    case dgstSHA256:
        return "sha256";
    case dgstSHA512:
        return "sha512";
    }
    return std::to_string(static_cast<int>(Digest));
}

void TDFeOpenSSL::DigestIndisponivel(TSSLDgst Digest) const {
    throw EDfxDFeException("Erro ao carregar Digest: " + NomeDigest(Digest));
}

EVP_MD_CTXPtr TDFeOpenSSL::Resumir(rtl::TStream &AStream, TSSLDgst Digest) const {
    // A plain digest may be the first use of OpenSSL in the process, with no certificate loaded
    // before it; repeated calls load nothing again.
    CarregarProvedoresOpenSSL();
    const EVP_MD *md = EVP_get_digestbyname(NomeDigest(Digest).c_str());
    EVP_MD_CTXPtr contexto(EVP_MD_CTX_new());
    // A name the library knows may still lack an implementation (one that
    // lives in a provider not loaded), which only the start reveals.
    if (md == nullptr || !contexto || EVP_DigestInit_ex(contexto.get(), md, nullptr) != 1) {
        // Called only to empty the error queue, as the exception names just the digest.
        // DigestIndisponivel does not return, so md and contexto are valid below.
        ErroOpenSSL();
        DigestIndisponivel(Digest);
    }
    const std::int64_t tamanho = AStream.Size();
    // The digest covers the stream from its first byte, wherever the caller had left the position.
    // A stream of 70000 bytes is taken in as 32768, 32768 and 4464.
    AStream.Seek(0, rtl::TSeekOrigin::soBeginning);
    std::vector<unsigned char> bloco(BlocoLeitura);
    std::int64_t lidos = 0;
    while (lidos < tamanho) {
        const std::int64_t n = AStream.Read(bloco.data(), BlocoLeitura);
        if (n <= 0)
            break;
        EVP_DigestUpdate(contexto.get(), bloco.data(), static_cast<std::size_t>(n));
        lidos += n;
    }
    return contexto;
}

std::string TDFeOpenSSL::CalcHash(rtl::TStream &AStream, TSSLDgst Digest, bool Assina) {
    if (Assina && !FPrivKey)
        CarregarCertificado();
    EVP_MD_CTXPtr contexto = Resumir(AStream, Digest);
    if (Assina) {
        // Checked again because the load above may end without a private key.
        if (!FPrivKey)
            throw EDfxDFeException("Erro ao assinar com o Certificado: chave privada não carregada");
        // EVP_PKEY_get_size gives the largest possible signature, 256 bytes for a 2048-bit RSA
        // key. The real length comes back in tamanho, and the text is cut to it. The result is raw
        // bytes, not hexadecimal or Base64.
        std::string assinatura(static_cast<std::size_t>(EVP_PKEY_get_size(FPrivKey.get())), '\0');
        unsigned int tamanho = 0;
        if (EVP_SignFinal(contexto.get(), reinterpret_cast<unsigned char *>(assinatura.data()), &tamanho,
                          FPrivKey.get()) != 1)
            throw EDfxDFeException("Erro ao assinar com o Certificado: " + ErroOpenSSL());
        assinatura.resize(tamanho);
        return assinatura;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_DigestFinal_ex(contexto.get(), digest, &tamanho);
    return std::string(reinterpret_cast<const char *>(digest), tamanho);
}

bool TDFeOpenSSL::ValidarHash(rtl::TStream &AStream, TSSLDgst Digest, std::string_view Hash, bool Assinado) {
    if (Assinado && !FCert)
        CarregarCertificado();
    EVP_MD_CTXPtr contexto = Resumir(AStream, Digest);
    if (Assinado) {
        // The answer is 1 for a match, 0 for a mismatch and negative for an error, so only 1
        // counts as true. The public key is borrowed from FCert and must not be freed here.
        const int resultado = EVP_VerifyFinal(contexto.get(), reinterpret_cast<const unsigned char *>(Hash.data()),
                                              static_cast<unsigned int>(Hash.size()), X509_get0_pubkey(FCert.get()));
        // A failed check can leave entries in the error queue that would otherwise surface in the
        // message of a later, unrelated failure.
        ErroOpenSSL();
        return resultado == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_DigestFinal_ex(contexto.get(), digest, &tamanho);
    return Hash.find(std::string_view(reinterpret_cast<const char *>(digest), tamanho)) != std::string_view::npos;
}

void TDFeOpenSSL::DescarregarCertificado() {
    FPrivKey.reset();
    FCert.reset();
    FCadeia.reset();
    TDFeSSLCryptClass::DescarregarCertificado();
}

bool TDFeOpenSSL::CarregarCertificadoPublico(std::string_view DadosX509Base64) {
    // Done first so that a private key from an earlier PFX is never paired with this certificate.
    // It also means that a false result leaves no certificate loaded.
    DescarregarCertificado();
    std::string der;
    try {
        der = rtl::DecodeBase64(DadosX509Base64);
    } catch (const rtl::EConvertError &) {
        // Text that is not Base64 is answered like bytes that are no certificate, with false and
        // no exception.
        return false;
    }
    X509Ptr cert = LerCertificadoDER(der);
    if (!cert)
        return false;
    FCert = std::move(cert);
    LerDadosCertificado(FCert.get(), FpDadosCertificado);
    return true;
}

} // namespace nfe
