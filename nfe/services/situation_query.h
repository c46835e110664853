// TNFeConsulta: the situation of one invoice by its access key (consSitNFe).
// It keeps the authorisation protocol, the older cancellation record and the
// events the authority registered for the invoice; the protocol it reports
// is a cancellation's when there is one. When the invoice is in the
// component's document set it is brought up to date (protocol data, nfeProc
// form) and saved, with a combined invoice-and-events file; each event can
// be saved as its own procEventoNFe file. File names taken from the answer
// are digits of the expected length only, so an answer never names a file
// outside its folder.
#pragma once

#include <string>

#include "nfe/document/proc_nfe.h"
#include "nfe/services/messages/situation_messages.h"
#include "nfe/services/nfe_web_service.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TNotasFiscais;

class TNFeConsulta : public TNFeWebService {
public:
    // `ANotasFiscais` is the component's document set (not owned; may be null).
    TNFeConsulta(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais);

    std::string ClassName() const override { return "TNFeConsulta"; }
    void Clear() override;

    // The access key: its digits, when they form a valid key; otherwise
    // EDfxNFeException "Chave "<value>" inválida." and the key stays.
    const std::string &NFeChave() const { return FNFeChave; }
    void SetNFeChave(const std::string &Value);
    bool ExtrairEventos = false;

    // The answer of the last call.
    const std::string &Protocolo() const { return FProtocolo; }
    rtl::TDateTime DhRecbto() const { return FDhRecbto; }
    const std::string &XMotivo() const { return FXMotivo; }
    const std::string &versao() const { return Fversao; }
    TnfxTipoAmbiente TpAmb() const { return FTpAmb; }
    const std::string &verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    int cUF() const { return FcUF; }
    const std::string &RetNFeDFe() const { return FRetNFeDFe; }
    const TProcNFe &protNFe() const { return FprotNFe; }
    const TRetCancNFe &retCancNFe() const { return FretCancNFe; }
    const TRetEventoNFeCollection &procEventoNFe() const { return FprocEventoNFe; }

    // Saves each complete procEventoNFe element of `Eventos` as its own
    // file in the event folder, named after its event Id's 52 digits (the
    // time stamp when it has none such). Stops at the first incomplete
    // element and logs what is left.
    void GravarEventosExtraidos(const std::string &Eventos);

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void PassarParametrosIntegrador() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string TextoCodigoUF() override;
    std::string TextoLogRetorno() override;
    std::string IdentificadorArquivo() override;

private:
    // Brings the document of the key up to date from the answer.
    void AtualizarDocumento(NotaFiscal &NF, const TRetConsSitNFe &r, const std::string &Eventos);

    TNotasFiscais *FNotasFiscais;
    std::string FNFeChave;
    std::string FProtocolo;
    rtl::TDateTime FDhRecbto = 0;
    std::string FXMotivo;
    std::string Fversao;
    TnfxTipoAmbiente FTpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0, FcUF = 0;
    std::string FRetNFeDFe;
    TProcNFe FprotNFe;
    TRetCancNFe FretCancNFe;
    TRetEventoNFeCollection FprocEventoNFe;
};

} // namespace nfe
