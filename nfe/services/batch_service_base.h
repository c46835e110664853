// BatchServiceBase: what a batch of invoices and the query of its receipt
// share. The batch's layout version is its first document's (the configured
// one without documents) and decides the SOAP header, which follows the
// documents' layout rather than the settings'. The address comes from the
// first document's model, state and environment (a document of another
// environment than the settings' raises EDfxNFeException before anything is
// built), from the contingency sections "SVC-AN" and "SVC-RS", and from the
// authorisation layout or, for layouts before 3.10, the older batch layout.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/services/nfe_web_service.h"

namespace nfe {

class TNotasFiscais;

class BatchServiceBase : public TNFeWebService {
public:
    // The layout version of the batch of the last call.
    TnfxVersaoDF VersaoDF() const { return FVersaoDF; }

    // The answer of the last call.
    const std::string &versao() const { return Fversao; }
    TnfxTipoAmbiente TpAmb() const { return FTpAmb; }
    const std::string &verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    int cUF() const { return FcUF; }
    const std::string &xMotivo() const { return FxMotivo; }

protected:
    // The names of one service: its two layouts, the namespace of the older
    // batch layout, of the authorisation layout before 4.00 and in 4.00, and
    // the operation that ends the 4.00 SOAP action.
    struct ServiceNames {
        TLayOut Autorizacao, Recepcao;
        const char *NomeRecepcao, *NomeAutorizacao, *NomeAutorizacao4, *Operacao4;
    };

    // `ANotasFiscais` is the component's document set (not owned).
    BatchServiceBase(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais, ServiceNames Nomes);

    void PrepararChamada() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;

    // Copies the fields every batch answer carries; Msg becomes its reason.
    template <class Resposta> void CopiarResposta(const Resposta &r) {
        Fversao = r.versao;
        FTpAmb = r.tpAmb;
        FverAplic = r.verAplic;
        FcStat = r.cStat;
        FxMotivo = r.xMotivo;
        FcUF = r.cUF;
        FPMsg = FxMotivo;
    }
    // Empties them, the environment and state back to the settings'.
    void LimparResposta();

    TNotasFiscais *FNotasFiscais;
    TnfxVersaoDF FVersaoDF = ve400;
    std::string Fversao;
    TnfxTipoAmbiente FTpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0, FcUF = 0;
    std::string FxMotivo;

private:
    ServiceNames FNomes;
};

} // namespace nfe
