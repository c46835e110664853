// TNFeRecepcao: sends the signed invoices of the component's document set
// as one batch (enviNFe) to the authorisation service of their state.
// Asynchronously the answer is a receipt (103) for the receipt query;
// synchronously (one invoice, 104 with a processed protocol) the protocol is
// merged into the document at once, which becomes an nfeProc and is saved.
// The layout, state, model and environment come from the first document; a
// document of another environment than the settings' stops the call before
// anything is built. Zipped, the UTF-8 message travels gzipped in Base64 in
// nfeDadosMsgZip. A body above 512000 bytes is refused.
#pragma once

#include <memory>
#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/services/messages/batch_messages.h"
#include "nfe/services/messages/situation_messages.h"
#include "nfe/services/nfe_web_service.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TNotasFiscais;

class TNFeRecepcao : public TNFeWebService {
public:
    // The largest body, in bytes of the final text (the message or its Base64).
    static constexpr std::size_t TamanhoMaximoDados = 512000;

    // `ANotasFiscais` is the component's document set (not owned).
    TNFeRecepcao(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais);

    std::string ClassName() const override { return "TNFeRecepcao"; }
    void Clear() override;

    // Inputs, kept between calls.
    std::string Lote() const;
    void SetLote(const std::string &Value) { FLote = Value; }
    bool Sincrono = false;
    bool Zipado = false;

    // The answer of the last call.
    std::string Recibo() const;
    const std::string &versao() const { return Fversao; }
    TnfxTipoAmbiente TpAmb() const { return FTpAmb; }
    const std::string &verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    int cUF() const { return FcUF; }
    const std::string &xMotivo() const { return FxMotivo; }
    rtl::TDateTime dhRecbto() const { return FdhRecbto; }
    int TMed() const { return FTMed; }
    const std::string &Protocolo() const { return FProtocolo; }
    // The layout version of the batch: the first document's.
    TnfxVersaoDF VersaoDF() const { return FVersaoDF; }
    TretEnvNFe &NFeRetorno() { return *FNFeRetorno; }
    TRetConsSitNFe &NFeRetornoSincrono() { return *FNFeRetornoSincrono; }

protected:
    void PrepararChamada() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void PassarParametrosIntegrador() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string IdentificadorArquivo() override;
    std::string TextoLogRetorno() override;

private:
    // Whether the answer is read as a receipt rather than a protocol.
    bool LeituraAssincrona() const;

    TNotasFiscais *FNotasFiscais;
    std::string FLote, FRecibo;
    std::string Fversao;
    TnfxTipoAmbiente FTpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0, FcUF = 0;
    std::string FxMotivo;
    rtl::TDateTime FdhRecbto = 0;
    int FTMed = 0;
    std::string FProtocolo;
    TnfxVersaoDF FVersaoDF = ve400;
    std::unique_ptr<TRetConsSitNFe> FNFeRetornoSincrono;
    std::unique_ptr<TretEnvNFe> FNFeRetorno;
};

// The layout version of a document set: the first document's, else the
// configured one. The batch and the receipt query share it.
TnfxVersaoDF VersaoDoLote(const TNotasFiscais *Notas, TnfxVersaoDF Configurada);

// The address of a batch's service, as the batch and its receipt query find
// it: model, state and environment from the first document (a document of
// another environment than the settings' raises EDfxNFeException), the
// contingency sections "SVC-AN" and "SVC-RS", and `Autorizacao` or
// `Recepcao` as the layout by the component's EhAutorizacao.
struct BatchAddress {
    TLayOut Layout = LayNfeRecepcao;
    TnfxTipoAmbiente TpAmb = taHomologacao;
    std::string VersaoServico, URL, Servico, SoapAction;
};
BatchAddress LerEnderecoDoLote(TDfxNFe &Owner, const TNotasFiscais *Notas, TnfxVersaoDF VersaoDF, TLayOut Autorizacao,
                               TLayOut Recepcao);

} // namespace nfe
