// A small ICP-Brasil-shaped test PKI, made by the openssl command: a root
// "AC RAIZ TESTE", an intermediate "AC TESTE RFB v5" and the holders'
// certificates it issued, each with its key and a PFX under SenhaPKI. It
// is made once per build tree, in a folder beside the test programs, and
// reused by every test process after.
#pragma once

#include <string>
#include <vector>

namespace nfe {

inline const std::string SenhaPKI = "1234";

// The holders' certificates, by the base name of their files
// (<name>.pem, <name>.key, <name>.pfx):
//   "empresa"   CN "EMPRESA TESTE:12345678000195", the CNPJ also as an
//               octet-string otherName; serial with its first bit set.
//   "sosan"     CN "OUTRA EMPRESA TESTE": the CNPJ 11222333000181 only in
//               the alternative name (UTF8String), after an extension whose
//               bytes end like the CNPJ object identifier.
//   "pessoa"    CN "JOÃO DA SILVA": the CPF 12345678909 inside the natural
//               person's data (2.16.76.1.3.1).
//   "expirada"  CN "EMPRESA VENCIDA:11222333000181", valid in 1998 only
//               (two-digit years).
// Besides: "empresa_legacy.pfx" (RC2/3DES, as older tools write),
// "varios.pfx" (the empresa key with three certificates, its own last and
// no key ids, written through the library) and
// "intermediaria.pem".
// For loopback HTTPS servers, each with its key: "servidor" (127.0.0.1 and
// localhost, issued by the root), "servidor_vencido" (expired in 2021),
// "servidor_outro_host" (another host name only), "servidor_estranho" (of
// an unrelated authority "estranha"), and the client "cliente_estranho"
// (.pfx too) of that authority.

// The folder of the PKI, made on first use.
const std::string &PastaPKI();
// A file of the PKI and its bytes.
std::string ArquivoPKI(const std::string &nome);
std::string BytesPKI(const std::string &nome);

// Runs the openssl command with `args` and returns what it wrote to its
// standard output; a failure raises std::runtime_error with its errors.
std::string OpenSSL(const std::vector<std::string> &args);

} // namespace nfe
