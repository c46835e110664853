/*
 * Turns PFX bytes and a password into an owned key, certificate and chain, or raises one of three
 * fixed messages. The bytes are read through a memory BIO, decoded as PKCS#12 and then parsed with
 * the password, and OpenSSL's own error text is dropped on the way.
 */
#include "nfe/services/pfx_data.h"

#include "nfe/document/dfe_exception.h"

namespace nfe {

const char *const ErroLerPFX = "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada";
const char *const ErroPFXSemChave =
    "Erro ao ler informações do Certificado.\r\nO arquivo PFX não contém a chave privada do certificado";
const char *const ErroPFXSemCertificado =
    "Erro ao ler informações do Certificado.\r\nO arquivo PFX não contém o certificado da chave privada";

ConteudoPFX AbrirPFX(const std::string &dados, const std::string &senha) {
    CarregarProvedoresOpenSSL();
    BIOPtr bio = BIOLeitura(dados);
    if (!bio)
        throw EDfxDFeException(ErroLerPFX);
    PKCS12Ptr pfx(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!pfx) {
        ErroOpenSSL();
        throw EDfxDFeException(ErroLerPFX);
    }
    EVP_PKEY *chave = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *outros = nullptr;
    const bool aberto = PKCS12_parse(pfx.get(), senha.c_str(), &chave, &cert, &outros) == 1;
    // Runs after a successful parse too, since entries may be left in the queue either way.
    ErroOpenSSL();
    ConteudoPFX conteudo;
    // The owners take the raw pointers before any check can raise, so a partial result is freed as
    // well.
    conteudo.Chave.reset(chave);
    conteudo.Certificado.reset(cert);
    conteudo.Cadeia.reset(outros);
    // OpenSSL pairs the key with the certificate that matches it, wherever
    // that stands among the others and whatever key ids the PFX carries.
    if (!aberto)
        throw EDfxDFeException(ErroLerPFX);
    // When key and certificate are both missing, the key is the one reported.
    if (!conteudo.Chave)
        throw EDfxDFeException(ErroPFXSemChave);
    if (!conteudo.Certificado)
        throw EDfxDFeException(ErroPFXSemCertificado);
    if (!conteudo.Cadeia)
        conteudo.Cadeia.reset(sk_X509_new_null());
    return conteudo;
}

} // namespace nfe
