// TRetEventoNFe: reads an event answer (retEnvEvento, or a lone retEvento)
// and an event document (evento, alone or inside procEventoNFe) into the
// event model.
#pragma once

#include <string>

#include "nfe/document/signature.h"
#include "nfe/document/tag_reader.h"
#include "nfe/services/messages/event_model.h"

namespace nfe {

class TRetEventoNFe {
public:
    TLeitor &Leitor() { return FLeitor; }

    int idLote = 0;
    std::string versao;
    TnfxTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    TInfEvento InfEvento;              // of an event document
    TSignature signature;              // of an event document
    TRetInfEventoCollection retEvento; // one item per answered event
    std::string XML;                   // the text read, kept by callers that want it

    // Reads Leitor().Arquivo(). True when an event document or an answer
    // was read; false when the text holds neither or reading failed, with
    // what was read until then kept. Answer items are appended.
    bool LerXml();

private:
    void LerEvento();
    void LerRetorno();

    TLeitor FLeitor;
};

} // namespace nfe
