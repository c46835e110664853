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
#include "nfe/services/batch_service_base.h"
#include "nfe/services/messages/batch_messages.h"
#include "nfe/services/messages/situation_messages.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TNFeRecepcao : public BatchServiceBase {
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
    rtl::TDateTime dhRecbto() const { return FdhRecbto; }
    int TMed() const { return FTMed; }
    const std::string &Protocolo() const { return FProtocolo; }
    TretEnvNFe &NFeRetorno() { return *FNFeRetorno; }
    TRetConsSitNFe &NFeRetornoSincrono() { return *FNFeRetornoSincrono; }

protected:
    void DefinirServicoEAction() override;
    void PassarParametrosIntegrador() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string IdentificadorArquivo() override;
    std::string TextoLogRetorno() override;

private:
    // Whether the answer is read as a receipt rather than a protocol.
    bool LeituraAssincrona() const;

    std::string FLote, FRecibo;
    rtl::TDateTime FdhRecbto = 0;
    int FTMed = 0;
    std::string FProtocolo;
    std::unique_ptr<TRetConsSitNFe> FNFeRetornoSincrono;
    std::unique_ptr<TretEnvNFe> FNFeRetorno;
};

} // namespace nfe
