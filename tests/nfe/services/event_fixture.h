// Events and answers for the situation, event and container tests: signed
// event documents built by hand (the authority's view of them), registered
// answers, and the situation answer that carries them.
#pragma once

#include <string>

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

} // namespace nfe
