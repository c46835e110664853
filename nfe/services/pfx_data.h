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

// The key, its certificate and the others. Among several certificates the
// key's own is taken, wherever it stands. Raises EDfxDFeException with
// ErroLerPFX when the bytes are no PKCS#12 structure or the password does not
// open them, and with ErroPFXSemChave (or ErroPFXSemCertificado) when they
// open but lack the private key (or its certificate): telling that user the
// password is wrong would send them looking in the wrong place.
ConteudoPFX AbrirPFX(const std::string &dados, const std::string &senha);

// The text of a PFX that does not open. A wrong password and damaged bytes
// cannot be told apart, so both get it.
extern const char *const ErroLerPFX;
extern const char *const ErroPFXSemChave;
extern const char *const ErroPFXSemCertificado;

} // namespace nfe
