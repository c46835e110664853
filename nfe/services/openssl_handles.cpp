#include "nfe/services/openssl_handles.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <climits>

namespace nfe {

void FreeX509Stack(STACK_OF(X509) * stack) {
    sk_X509_pop_free(stack, X509_free);
}

namespace {

// The providers stay loaded for the life of the process and are unloaded at
// its end, before the library cleans up after itself.
struct Provedores {
    OSSL_PROVIDER *padrao = nullptr;
    OSSL_PROVIDER *legado = nullptr;
    Provedores() {
        // Loading any provider by hand turns off the implicit default one,
        // so both are loaded.
        padrao = OSSL_PROVIDER_load(nullptr, "default");
        legado = OSSL_PROVIDER_load(nullptr, "legacy");
        ERR_clear_error();
    }
    ~Provedores() {
        if (legado != nullptr)
            OSSL_PROVIDER_unload(legado);
        if (padrao != nullptr)
            OSSL_PROVIDER_unload(padrao);
    }
    Provedores(const Provedores &) = delete;
    Provedores &operator=(const Provedores &) = delete;
};

} // namespace

bool CarregarProvedoresOpenSSL() {
    static const Provedores provedores;
    return provedores.padrao != nullptr;
}

std::string ErroOpenSSL() {
    const unsigned long codigo = ERR_get_error();
    ERR_clear_error();
    if (codigo == 0)
        return "";
    char texto[256];
    ERR_error_string_n(codigo, texto, sizeof texto);
    return texto;
}

BIOPtr BIOLeitura(const std::string &bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    return BIOPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::string ConteudoBIO(BIO *bio) {
    char *dados = nullptr;
    const long tamanho = BIO_get_mem_data(bio, &dados);
    if (tamanho <= 0 || dados == nullptr)
        return "";
    return std::string(dados, static_cast<std::size_t>(tamanho));
}

} // namespace nfe
