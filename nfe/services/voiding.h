// TNFeInutilizacao: voids a range of invoice numbers of one series that
// will never be used (inutNFe, signed on infInut). An answer 102 (voided)
// or 563 (an equal request was answered before) is kept with the signed
// request as a ProcInutNFe document and saved; only 102 is success. The
// signed request enters the SOAP body and the ProcInutNFe without any XML
// declaration, so both stay well-formed.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/services/nfe_web_service.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TNFeInutilizacao : public TNFeWebService {
public:
    explicit TNFeInutilizacao(TDfxNFe *AOwner);

    std::string ClassName() const override { return "TNFeInutilizacao"; }
    void Clear() override;

    // Inputs, kept between calls.
    std::string ID;
    std::string Protocolo;
    int Modelo = 0, Serie = 0;
    std::string CNPJ;
    int Ano = 0, NumeroInicial = 0, NumeroFinal = 0;
    std::string NomeArquivo;
    // Trimmed; empty or shorter than 15 characters goes through the error
    // path (and is stored only when the log handler handled the error).
    const std::string &Justificativa() const { return FJustificativa; }
    void SetJustificativa(const std::string &Value);

    // The answer of the last call.
    const std::string &versao() const { return Fversao; }
    TnfxTipoAmbiente TpAmb() const { return FTpAmb; }
    const std::string &verAplic() const { return FverAplic; }
    int cStat() const { return FcStat; }
    const std::string &xMotivo() const { return FxMotivo; }
    int cUF() const { return FcUF; }
    rtl::TDateTime dhRecbto() const { return FdhRecbto; }
    const std::string &XML_ProcInutNFe() const { return FXML_ProcInutNFe; }

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void PassarParametrosIntegrador() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string IdentificadorArquivo() override;
    std::string TextoLogRetorno() override;

private:
    std::string PastaInutilizacao();

    std::string FJustificativa;
    std::string Fversao;
    TnfxTipoAmbiente FTpAmb = taHomologacao;
    std::string FverAplic;
    int FcStat = 0;
    std::string FxMotivo;
    int FcUF = 0;
    rtl::TDateTime FdhRecbto = 0;
    std::string FXML_ProcInutNFe;
};

} // namespace nfe
