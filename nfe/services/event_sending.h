// TNFeEnvEvento: sends the component's event list as one envEvento batch.
// Each event is signed on its own; the batch is checked against its schema
// and each event's detail against its own type's schema before anything is
// sent. Each answer entry is matched to its event by key, type and sequence
// number (by key alone when nothing else fits); for each registered event a
// procEventoNFe document (the signed event and the answer) is kept with the
// event and may be saved under the event id's digits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/services/messages/event_batch.h"
#include "nfe/services/messages/event_reader.h"
#include "nfe/services/nfe_web_service.h"

namespace nfe {

// The refusal of an empty event batch, by the service and by the component.
inline constexpr std::string_view SemEventosNoLote = "ERRO: Nenhum Evento adicionado ao Lote";

// The schema of an event type's detail; schErro for a type without one.
TSchemaNFe SchemaDoEvento(TnfxTpEvento tpEvento);

class TNFeEnvEvento : public TNFeWebService {
public:
    // `AEvento` is the component's event list (not owned).
    TNFeEnvEvento(TDfxNFe *AOwner, TEventoNFe *AEvento);

    std::string ClassName() const override { return "TNFeEnvEvento"; }
    void Clear() override;

    int idLote = 0;

    // The answer of the last call.
    int cStat() const { return FcStat; }
    const std::string &xMotivo() const { return FxMotivo; }
    TnfxTipoAmbiente TpAmb() const { return FTpAmb; }
    TRetEventoNFe &EventoRetorno() { return *FEventoRetorno; }

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void PassarParametrosIntegrador() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string IdentificadorArquivo() override;
    std::string TextoLogRetorno() override;

private:
    // The answer entry of event `i`: the same key, type and sequence number,
    // else the first of the same key; -1 when none.
    int EntradaDoEvento(int i) const;
    // Checks each event's detail against its type's schema.
    void ValidarDetalhes(const std::string &XmlLote);
    // The procEventoNFe of request event `i` (from 1) and answer entry `j`
    // (from 1), of version `Versao`.
    std::string MontarProcEvento(int i, int j, const std::string &Versao) const;

    TEventoNFe *FEvento;
    int FcStat = 0;
    std::string FxMotivo;
    TnfxTipoAmbiente FTpAmb = taHomologacao;
    std::string FCNPJ, FIE;
    double FVersaoNumero = 0;
    std::unique_ptr<TRetEventoNFe> FEventoRetorno;
};

} // namespace nfe
