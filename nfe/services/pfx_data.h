// Opening PFX (PKCS#12) bytes with their password.
#pragma once

#include <string>

#include "nfe/services/openssl_handles.h"

namespace nfe {

// The private key of a PFX, its certificate and the other certificates the
// PFX carries (normally the issuing chain).
struct ConteudoPFX {
    EVP_PKEYPtr Chave;
    X509Ptr Certificado;
    X509StackPtr Cadeia;
};

// False when the bytes are no PKCS#12 structure, the password does not open
// them, or they hold no private key with its certificate. Among several
// certificates the key's own is taken, wherever it stands.
bool AbrirPFX(const std::string &dados, const std::string &senha, ConteudoPFX &conteudo);

// The text of a PFX that does not open. A wrong password and damaged bytes
// cannot be told apart, so both get it.
extern const char *const ErroLerPFX;

} // namespace nfe
