/*
 * Fills the base web service's address, action and message fields from what the caller supplied,
 * and hands back the answer's SOAP body unread.
 */
#include "nfe/services/free_sending.h"

#include "nfe/document/tag_reader.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"

namespace nfe {

TNFeEnvioWebService::TNFeEnvioWebService(TDfxNFe *AOwner) : TNFeWebService(AOwner) {
    Clear();
    FPStatus = stEnvioWebService;
}

// The three inputs stay as the caller set them; only FVersao is dropped here.
void TNFeEnvioWebService::Clear() {
    TNFeWebService::Clear();
    FVersao.clear();
}

void TNFeEnvioWebService::DefinirURL() {
    FPURL = URLEnvio;
}

void TNFeEnvioWebService::DefinirServicoEAction() {
    FPSoapAction = SoapActionEnvio;
    FPServico = SoapActionEnvio;
}

// Must run before GerarVersaoDadosSoap, which writes out the FVersao read here.
void TNFeEnvioWebService::DefinirDadosMsg() {
    TLeitor leitor;
    leitor.SetArquivo(XMLEnvio);
    leitor.SetGrupo(XMLEnvio);
    FVersao = leitor.rAtributo("versao").AsString();
    FPDadosMsg = XMLEnvio;
}

std::string TNFeEnvioWebService::GerarVersaoDadosSoap() {
    return "<versaoDados>" + FVersao + "</versaoDados>";
}

// No status is looked for in the body, so the caller must read RetWS to learn whether the service
// accepted the message.
bool TNFeEnvioWebService::TratarResposta() {
    FPRetWS = ExtractServiceAnswer(FPRetornoWS, {"soap:Body"});
    ExigirRetorno();
    return true;
}

std::string TNFeEnvioWebService::TextoErroServico(const std::exception &) {
    return "WebService: " + FPServico + "\r\n- Inativo ou Inoperante tente novamente.";
}

} // namespace nfe
