// Events and answers for the situation, event, container and component
// tests: signed event documents built by hand (the authority's view of
// them), registered answers, the situation answer that carries them, and the
// answers of the voiding, distribution and CSC services.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace nfe {

// The Id digits of an event: its code, the key and a two-digit sequence.
std::string IdEvento(const std::string &tpEvento, const std::string &chave, int nSeq);
// A signed evento of layout 1.00 (production, SP, the issuer of the test
// invoices): "110110" a correction letter, "110111" a cancellation.
std::string EventoAssinado(DFeSecurity &ssl, const std::string &tpEvento, const std::string &chave, int nSeq);
// The authority's infEvento answer for an event.
std::string InfEventoRet(const std::string &tpEvento, const std::string &chave, int nSeq, int cStat,
                         const std::string &nProt);
// A procEventoNFe of an event and its answer.
std::string ProcEvento(const std::string &evento, const std::string &infEventoRet);
// The event protocols registered for a key, as a situation answer lists them.
std::string ProcEventoRegistrado(DFeSecurity &ssl, const std::string &tpEvento, const std::string &chave, int nSeq,
                                 const std::string &nProt);
// retConsSitNFe with an optional protocol and events.
std::string RetConsSitNFe(int cStat, const std::string &chave, const std::string &protNFe,
                          const std::string &eventos = "");
// retEnvEvento with the answer entries given (each a retEvento element).
std::string RetEnvEvento(int cStat, const std::string &retEventos);
std::string RetEvento(const std::string &infEventoRet);

// The authority's services of SP in production beside the batch's.
inline const std::string WsConsulta = NsWsdl + "NFeConsultaProtocolo4";
inline const std::string WsEvento = NsWsdl + "NFeRecepcaoEvento4";

// Registers the situation query of SP answering through `responder`.
void ServicoConsulta(LoteBench &b, std::function<std::string(const std::string &)> responder);

// One retEvento per event of an envEvento message, in order: status
// `cStat`, and for 135 the protocol "1352500000009" + the event's place in two digits.
std::vector<std::string> EntradasDosEventos(const std::string &envEvento, int cStat);
// Registers the event service of SP answering through `responder`.
void ServicoEvento(LoteBench &b, std::function<std::string(const std::string &)> responder);

// retInutNFe of the range 4520 to 4525 of series 1: 102 voided, else refused.
std::string RetInutNFe(int cStat);
inline const std::string WsInutilizacao = NsWsdl + "NFeInutilizacao4";

// A document as a docZip carries it: gzip by zlib, then Base64.
std::string DocZip(const std::string &nsu, const std::string &schema, const std::string &documento);
// A summary of the invoice of `chave`, and the distribution answer (138) with docZip entries.
std::string ResNFe(const std::string &chave);
std::string RetDistDFeInt(const std::string &docs);
inline const std::string WsDistribuicao = NsWsdl + "NFeDistribuicaoDFe";
inline const std::string WsCsc = NsWsdl + "CscNFCe";

} // namespace nfe
