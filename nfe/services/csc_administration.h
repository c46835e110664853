// TAdministrarCSCNFCe: lists, creates or revokes the taxpayer's NFC-e
// security codes (admCscNFCe). True when the authority administered them
// (150 to 153).
#pragma once

#include <memory>
#include <string>

#include "nfe/services/messages/csc_messages.h"
#include "nfe/services/nfe_web_service.h"

namespace nfe {

class TAdministrarCSCNFCe : public TNFeWebService {
public:
    explicit TAdministrarCSCNFCe(TDfxNFe *AOwner);

    std::string ClassName() const override { return "TAdministrarCSCNFCe"; }
    void Clear() override;

    // Inputs, kept between calls.
    std::string RaizCNPJ;
    TnfxIndOperacao indOP = ioConsultaCSC;
    int idCsc = 0;
    std::string codigoCsc;

    TRetAdmCSCNFCe &retAdmCSCNFCe() { return *FretAdmCSCNFCe; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string TextoLogRetorno() override;
    std::string TextoErroServico(const std::exception &) override;

private:
    std::unique_ptr<TRetAdmCSCNFCe> FretAdmCSCNFCe;
};

} // namespace nfe
