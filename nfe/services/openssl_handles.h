// Owners for the OpenSSL objects the certificate code holds, so every path
// frees them, and the one-time loading of the library's algorithm providers.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace nfe {

template <class T, void (*Free)(T *)> struct OpenSSLFree {
    void operator()(T *p) const { Free(p); }
};

using BIOPtr = std::unique_ptr<BIO, OpenSSLFree<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, OpenSSLFree<X509, X509_free>>;
using EVP_PKEYPtr = std::unique_ptr<EVP_PKEY, OpenSSLFree<EVP_PKEY, EVP_PKEY_free>>;
using EVP_MD_CTXPtr = std::unique_ptr<EVP_MD_CTX, OpenSSLFree<EVP_MD_CTX, EVP_MD_CTX_free>>;
using PKCS12Ptr = std::unique_ptr<PKCS12, OpenSSLFree<PKCS12, PKCS12_free>>;

void FreeX509Stack(STACK_OF(X509) * stack);
using X509StackPtr = std::unique_ptr<STACK_OF(X509), OpenSSLFree<STACK_OF(X509), FreeX509Stack>>;

// Loads the "default" and the "legacy" algorithm providers once per process.
// Without the legacy one, PFX files protected with RC2 or 3DES (those of
// older tools) fail to open as if the password were wrong. False when the
// default provider cannot be loaded; a missing legacy provider only costs
// those older files.
bool CarregarProvedoresOpenSSL();

// The text of OpenSSL's oldest pending error (empty when none), clearing the
// error queue so a later failure is not blamed on this one.
std::string ErroOpenSSL();

// A memory BIO reading `bytes` in place; null when they are too many for one.
BIOPtr BIOLeitura(const std::string &bytes);
// Everything written into a memory BIO.
std::string ConteudoBIO(BIO *bio);

} // namespace nfe
