/*
 * Sends one request about a taxpayer's NFC-e security codes and reads the authority's answer. The
 * public inputs go into the XML built by DefinirDadosMsg; TratarResposta parses the reply into
 * FretAdmCSCNFCe, which the log text then reads. The sequence of the steps belongs to the base
 * class.
 */
#include "nfe/services/csc_administration.h"

#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"

namespace nfe {

TAdministrarCSCNFCe::TAdministrarCSCNFCe(TDfxNFe *AOwner) : TNFeWebService(AOwner) {
    Clear();
}

void TAdministrarCSCNFCe::Clear() {
    TNFeWebService::Clear();
    FPStatus = stAdmCSCNFCe;
    FPLayout = LayAdministrarCSCNFCe;
    FPArqEnv = "ped-csc";
    FPArqResp = "csc";
    // The answer object is replaced, so a reference taken earlier from retAdmCSCNFCe() is no
    // longer valid after Clear.
    FretAdmCSCNFCe = std::make_unique<TRetAdmCSCNFCe>();
}

void TAdministrarCSCNFCe::DefinirServicoEAction() {
    FPServico = RaizServico() + "CscNFCe";
    FPSoapAction = FPServico + "/admCscNFCe";
}

void TAdministrarCSCNFCe::DefinirDadosMsg() {
    TAdmCSCNFCe adm;
    adm.tpAmb = FPConfiguracoes->WebServices().Ambiente;
    adm.raizCNPJ = RaizCNPJ;
    adm.indOP = indOP;
    adm.idCsc = idCsc;
    adm.codigoCsc = codigoCsc;
    adm.Versao = FPVersaoServico;
    // The generator's options must be in place before GerarXML builds the text.
    AplicarOpcoesGerador(adm.Gerador().Opcoes);
    adm.GerarXML();
    FPDadosMsg = adm.Gerador().ArquivoFormatoXML;
}

bool TAdministrarCSCNFCe::TratarResposta() {
    FPRetWS = ExtractServiceAnswer(FPRetornoWS, {"cscNFCeResult", "nfeResultMsg"});
    ExigirRetorno();
    FretAdmCSCNFCe->Leitor().SetArquivo(RetornoDecodificado());
    FretAdmCSCNFCe->LerXml();
    FPMsg = FretAdmCSCNFCe->xMotivo;
    // A status such as 149 or 154 returns false, with the authority's reason already in FPMsg.
    return FretAdmCSCNFCe->cStat >= 150 && FretAdmCSCNFCe->cStat <= 153;
}

std::string TAdministrarCSCNFCe::TextoLogRetorno() {
    const TRetAdmCSCNFCe &r = *FretAdmCSCNFCe;
    return "Versão Layout: " + r.versao + " \r\n" + "Ambiente: " + TipoAmbienteToStr(r.tpAmb) + " \r\n" +
           "Status Código: " + std::to_string(r.cStat) + " \r\n" + "Status Descrição: " + r.xMotivo + " \r\n";
}

std::string TAdministrarCSCNFCe::TextoErroServico(const std::exception &) {
    return "WebService Administrar CSC da NFC-e:\r\n- Inativo ou Inoperante tente novamente.";
}

} // namespace nfe
