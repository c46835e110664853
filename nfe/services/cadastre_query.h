// TNFeConsultaCadastro: the taxpayer-cadastre query of a state by state
// registration, CNPJ or CPF (one of them; setting one clears the others).
// The message is always of version "2.00"; in layout 4.00 the SOAP body holds
// consultaCadastro around nfeDadosMsg, except for MT; below 4.00 the header's
// cUF is the queried state's. True when the state found the taxpayer (111,
// one registration; 112, several); RetConsCad then holds them.
#pragma once

#include <memory>
#include <string>

#include "nfe/services/messages/cadastre_messages.h"
#include "nfe/services/nfe_web_service.h"

namespace nfe {

class TNFeConsultaCadastro : public TNFeWebService {
public:
    explicit TNFeConsultaCadastro(TDfxNFe *AOwner);

    std::string ClassName() const override { return "TNFeConsultaCadastro"; }
    void Clear() override;

    // The query: kept between calls. UF empty takes WebServices.UF at the
    // call and keeps it.
    const std::string &UF() const { return FUF; }
    void SetUF(const std::string &Value) { FUF = Value; }
    const std::string &IE() const { return FIE; }
    void SetIE(const std::string &Value);
    const std::string &CNPJ() const { return FCNPJ; }
    void SetCNPJ(const std::string &Value);
    const std::string &CPF() const { return FCPF; }
    void SetCPF(const std::string &Value);

    // The answer of the last call.
    const std::string &versao() const { return Fversao; }
    const std::string &verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    const std::string &xMotivo() const { return FxMotivo; }
    rtl::TDateTime DhCons() const { return FdhCons; }
    int cUF() const { return FcUF; }
    TRetConsCad &RetConsCad() { return *FRetConsCad; }

protected:
    void PrepararChamada() override;
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    void EncerrarChamada() override;
    std::string TextoCodigoUF() override;
    std::string TextoLogRetorno() override;

private:
    // Layout 4.00 outside MT: the message travels inside consultaCadastro.
    bool CorpoConsultaCadastro() const;

    std::string FOldBodyElement;
    std::string Fversao, FverAplic;
    int FcStat = 0;
    std::string FxMotivo;
    std::string FUF, FIE, FCNPJ, FCPF;
    int FcUF = 0;
    rtl::TDateTime FdhCons = 0;
    std::unique_ptr<TRetConsCad> FRetConsCad;
};

} // namespace nfe
