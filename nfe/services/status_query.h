// TNFeStatusServico: asks the configured state's authorisation service
// whether it is in operation (true on 107) and keeps its answer: status,
// reason, receipt time, mean answer time and observation. With
// WebServices.AjustaAguardaConsultaRet the mean answer time becomes the wait
// before receipt queries. The shared virtual service's clock runs an hour
// ahead outside daylight saving; its receipt time is corrected.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/services/nfe_web_service.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TNFeStatusServico : public TNFeWebService {
public:
    explicit TNFeStatusServico(TDfxNFe *AOwner);

    std::string ClassName() const override { return "TNFeStatusServico"; }
    void Clear() override;

    const std::string &versao() const { return Fversao; }
    TnfxTipoAmbiente tpAmb() const { return FtpAmb; }
    const std::string &verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    const std::string &xMotivo() const { return FxMotivo; }
    int cUF() const { return FcUF; }
    rtl::TDateTime dhRecbto() const { return FdhRecbto; }
    int TMed() const { return FTMed; } // seconds
    rtl::TDateTime dhRetorno() const { return FdhRetorno; }
    const std::string &xObs() const { return FxObs; }

protected:
    void DefinirServicoEAction() override;
    void PassarParametrosIntegrador() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string TextoLogRetorno() override;
    std::string TextoErroServico(const std::exception &E) override;

private:
    std::string Fversao;
    TnfxTipoAmbiente FtpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0;
    std::string FxMotivo;
    int FcUF = 0;
    rtl::TDateTime FdhRecbto = 0;
    int FTMed = 0;
    rtl::TDateTime FdhRetorno = 0;
    std::string FxObs;
};

} // namespace nfe
