// Events of every type with valid data, as a caller fills them, and small
// helpers shared by the event and situation tests.
#pragma once

#include <string>

#include "message_test_support.h"
#include "nfe/document/time_zones.h"
#include "nfe/services/messages/event_batch.h"

namespace nfe::testing {

// Keys with valid check digits: an SP business invoice of series 1, one of
// series 920 issued by a person (CPF 11144477735), and a consumer invoice.
extern const std::string Chave55;
extern const std::string Chave920;
extern const std::string Chave65;
extern const std::string CNPJEmitente; // the issuer of Chave55 and Chave65
extern const std::string CPFEmitente;  // the issuer of Chave920
// The interested-party event's conditions, as the schema lists them.
extern const std::string CondicaoUsoAtorInteressado;

// 10 March 2023 14:05:06, a moment outside any daylight-saving season.
rtl::TDateTime Momento();

// Fills the event's common fields, the details its type writes and a
// signature of dummy Base64 values for `chave`.
void PreencherEvento(TInfEventoCollectionItem &item, TnfxTpEvento tipo, const std::string &chave);

// A batch of version "1.00", lot 1, with one event of that type.
TEventoNFe Lote(TnfxTpEvento tipo, const std::string &chave);

// Compares every field of two events, details, signature and answer.
void EsperarMesmoEvento(const TInfEventoCollectionItem &esperado, const TInfEventoCollectionItem &lido);
void EsperarMesmaInfEvento(const TInfEvento &esperado, const TInfEvento &lido);

// Table-mode time zones while alive; the previous mode comes back after.
class FusoPorTabela {
public:
    FusoPorTabela();
    ~FusoPorTabela();

private:
    TTimeZoneConf FAnterior;
};

} // namespace nfe::testing
