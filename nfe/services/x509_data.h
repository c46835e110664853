// Reading the NF-e layer's view of an X.509 certificate: serial, thumbprint,
// names, the holder's CNPJ or CPF, the authority, the end of validity and
// the DER bytes.
#pragma once

#include <string>

#include "nfe/services/certificate_data.h"
#include "nfe/services/openssl_handles.h"

namespace nfe {

// Clears `dados`, then fills every field from `cert`; Tipo becomes tpcA1 (a
// key that came with the certificate is held in software).
//
// The holder's name and CNPJ come from the value of the subject's common
// name attribute ("NAME:CNPJ"), not from the printed subject, in which
// another attribute's value may hold "CN=". The CNPJ comes from there or,
// when that has none, from the ICP-Brasil alternative names: the legal person's CNPJ
// (2.16.76.1.3.3) or else the CPF inside the natural person's data
// (2.16.76.1.3.1). DataVenc is the instant of the end of validity in local
// time, by the process clock's offset at that instant.
void LerDadosCertificado(X509 *cert, TDadosCertificado &dados);

// The certificate in PEM text, and one read back from PEM or DER bytes
// (null when the bytes hold none).
std::string CertificadoPEM(X509 *cert);
X509Ptr LerCertificadoPEM(const std::string &pem);
X509Ptr LerCertificadoDER(const std::string &der);

} // namespace nfe
