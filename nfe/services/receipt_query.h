// The receipt query of an asynchronous batch (consReciNFe), sent by two
// services. TNFeRetRecepcao waits, asks again while the batch is still being
// processed (105), and merges each protocol of the processed batch (104) into
// the matching document, turning authorised ones into saved nfeProc
// documents. TNFeRecibo asks once and keeps the answer: true on 104, the
// documents untouched. The receipt is kept between calls, so a query whose
// answer was lost can simply be run again.
#pragma once

#include <memory>
#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/services/batch_service_base.h"
#include "nfe/services/messages/receipt_messages.h"

namespace nfe {

class TNotasFiscais;

// What both receipt services share: the message and the reading of the
// answer into the fields below.
class ReceiptQueryBase : public BatchServiceBase {
public:
    ReceiptQueryBase(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais);

    void Clear() override;

    // The receipt to query; read trimmed, kept between calls.
    std::string Recibo() const;
    void SetRecibo(const std::string &Value) { FRecibo = Value; }

    int cMsg() const { return FcMsg; }
    const std::string &xMsg() const { return FxMsg; }
    TRetConsReciDFe &NFeRetorno() { return *FNFeRetorno; }

protected:
    void PassarParametrosIntegrador() override;
    void DefinirDadosMsg() override;
    // Reads the answer; the status code is left to the service to judge.
    void LerResposta();

    std::string FRecibo;
    int FcMsg = 0;
    std::string FxMsg;
    std::unique_ptr<TRetConsReciDFe> FNFeRetorno;
};

class TNFeRetRecepcao : public ReceiptQueryBase {
public:
    TNFeRetRecepcao(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais);

    std::string ClassName() const override { return "TNFeRetRecepcao"; }
    // Also takes out of the documents the protocol data that the previous
    // answer had put there.
    void Clear() override;
    // Waits WebServices.AguardarConsultaRet, then queries, and queries again
    // after each interval (IntervaloTentativas, at least 1000 ms) while the
    // batch is in processing, at most Tentativas times more. True when the
    // batch was processed and at least one document is confirmed. A failed
    // query stops at once; the component is idle again however it ends.
    bool Executar() override;

    const std::string &Protocolo() const { return FProtocolo; }
    void SetProtocolo(const std::string &Value) { FProtocolo = Value; }
    const std::string &ChaveNFe() const { return FChaveNFe; }
    void SetChaveNFe(const std::string &Value) { FChaveNFe = Value; }

protected:
    bool TratarResposta() override;
    void EncerrarChamada() override;
    std::string IdentificadorArquivo() override;
    std::string TextoLogRetorno() override;

private:
    bool AplicarProtocolos();

    std::string FProtocolo, FChaveNFe;
};

class TNFeRecibo : public ReceiptQueryBase {
public:
    TNFeRecibo(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais);

    std::string ClassName() const override { return "TNFeRecibo"; }
    void Clear() override;

protected:
    bool TratarResposta() override;
    std::string TextoLogRetorno() override;
};

} // namespace nfe
