// TNFeEnvioWebService: sends a message the caller wrote to an address and
// SOAP action the caller names (the SOAP action is also the namespace of
// the envelope's elements). The content of the answer's soap:Body is RetWS;
// the call succeeds whatever it holds. No request or answer file is written.
#pragma once

#include <string>

#include "nfe/services/nfe_web_service.h"

namespace nfe {

class TNFeEnvioWebService : public TNFeWebService {
public:
    explicit TNFeEnvioWebService(TDfxNFe *AOwner);

    std::string ClassName() const override { return "TNFeEnvioWebService"; }
    void Clear() override;

    // Inputs, kept between calls.
    std::string XMLEnvio;
    std::string URLEnvio;
    std::string SoapActionEnvio;
    // The versao attribute of the message's first element that has one.
    const std::string &Versao() const { return FVersao; }

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    std::string GerarVersaoDadosSoap() override;
    bool TratarResposta() override;
    std::string TextoErroServico(const std::exception &) override;

private:
    std::string FVersao;
};

} // namespace nfe
