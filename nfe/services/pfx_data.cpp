#include "nfe/services/pfx_data.h"

namespace nfe {

const char *const ErroLerPFX = "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada";

bool AbrirPFX(const std::string &dados, const std::string &senha, ConteudoPFX &conteudo) {
    CarregarProvedoresOpenSSL();
    BIOPtr bio = BIOLeitura(dados);
    if (!bio)
        return false;
    PKCS12Ptr pfx(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!pfx) {
        ErroOpenSSL();
        return false;
    }
    EVP_PKEY *chave = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *outros = nullptr;
    const bool aberto = PKCS12_parse(pfx.get(), senha.c_str(), &chave, &cert, &outros) == 1;
    ErroOpenSSL();
    EVP_PKEYPtr donoChave(chave);
    X509Ptr donoCert(cert);
    X509StackPtr donoOutros(outros);
    // OpenSSL pairs the key with the certificate that matches it, wherever
    // that stands among the others and whatever key ids the PFX carries.
    if (!aberto || !donoChave || !donoCert)
        return false;
    if (!donoOutros)
        donoOutros.reset(sk_X509_new_null());

    conteudo.Chave = std::move(donoChave);
    conteudo.Certificado = std::move(donoCert);
    conteudo.Cadeia = std::move(donoOutros);
    return true;
}

} // namespace nfe
