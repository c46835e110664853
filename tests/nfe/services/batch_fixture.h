// Signed invoices and authority answers for the batch and receipt tests.
// The invoices are the supplier invoice of the test data (layout 4.00, SP,
// production) or the 3.10 sample (homologation), their placeholder
// signatures taken away, numbered anew and signed through the component's
// facade with the test PKI's "empresa" certificate.
#pragma once

#include <string>
#include <vector>

#include "authority_bench.h"

namespace nfe {

// The access key of the supplier invoice numbered `nNF`, check digit included.
std::string ChaveDaNota(int nNF);
// That invoice signed; `troca` pairs are replaced in it before signing.
std::string NotaAssinada(DFeSecurity &ssl, int nNF, const std::vector<std::pair<std::string, std::string>> &troca = {});
// The 3.10 sample signed.
std::string Nota310Assinada(DFeSecurity &ssl);

// One invoice of a batch as the authority sees it.
struct NotaDoLote {
    std::string Chave;
    std::string DigestValue;
};
// The invoices of an enviNFe message, in order.
std::vector<NotaDoLote> NotasDoLote(const std::string &enviNFe);

// A protNFe of layout 4.00; digVal and nProt are left out when empty.
std::string ProtNFe(const std::string &chave, int cStat, const std::string &digVal, const std::string &nProt = "");
// The reason text the tests give a protocol status.
std::string MotivoProtocolo(int cStat);

// retEnviNFe answers: received (103) with a receipt, or processed (104)
// with the protocols given.
std::string RetEnviNFeRecebido(const std::string &nRec);
std::string RetEnviNFeProcessado(const std::string &protocolos, const std::string &versao = "4.00");
// retConsReciNFe: in processing (105) or processed (104) with protocols.
std::string RetConsReciNFe(int cStat, const std::string &protocolos, const std::string &nRec = "351000000000015");

// The authority's batch and receipt services of SP in production.
inline const std::string WsAutorizacao = NsWsdl + "NFeAutorizacao4";
inline const std::string WsRetAutorizacao = NsWsdl + "NFeRetAutorizacao4";

// A bench in production whose documents are signed by the facade.
struct LoteBench : AuthorityBench {
    LoteBench();
    TNotasFiscais &Notas() { return *nfe->NotasFiscais(); }
    // Loads the signed supplier invoices numbered `numeros` into the set.
    void Carregar(const std::vector<int> &numeros);
    // Registers the authorisation service answering through `responder`.
    void Autorizacao(std::function<std::string(const std::string &)> responder,
                     const std::string &esquema = "enviNFe_v4.00.xsd");
    void RetAutorizacao(std::function<std::string(const std::string &)> responder);
};

} // namespace nfe
