/*
 * Asks the configured state's service whether it is operating and keeps the answer in fields. The
 * request is built from the settings alone, and TratarResposta then overwrites environment and
 * state with what the answer reports. It also corrects the receipt time for the shared virtual
 * service and may write a new waiting time into the settings, which outlives this object's next
 * Clear. The result is true for status 107 alone; for another status the fields are filled all the
 * same.
 */
#include "nfe/services/status_query.h"

#include <cmath>

#include "nfe/document/code_rules.h"
#include "nfe/document/state_codes.h"
#include "nfe/document/time_zones.h"
#include "nfe/services/messages/message_support.h"
#include "nfe/services/messages/status_messages.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

TNFeStatusServico::TNFeStatusServico(TDfxNFe *AOwner) : TNFeWebService(AOwner) {
    Clear();
}

void TNFeStatusServico::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeStatusServico;
    FPLayout = LayNfeStatusServico;
    FPArqEnv = "ped-sta";
    FPArqResp = "sta";
    Fversao.clear();
    FverAplic.clear();
    FcStat = 0;
    FxMotivo.clear();
    FdhRecbto = 0;
    FTMed = 0;
    FdhRetorno = 0;
    FxObs.clear();
    // Without a configuration the environment and the state code keep their earlier values.
    if (FPConfiguracoes) {
        FtpAmb = FPConfiguracoes->WebServices().Ambiente;
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
}

void TNFeStatusServico::DefinirServicoEAction() {
    const TGeralConfNFe &geral = FPConfiguracoesNFe->Geral();
    // Below 4.00 both names are rebuilt on each call; from 4.00 on only an empty one is filled.
    // Only the branch for state 29 and the 4.00 form append an operation to the action; the other
    // uses the service name itself.
    if (geral.VersaoDF < ve400) {
        if (FPConfiguracoes->WebServices().UFCodigo() == 29 && geral.ModeloDF() == moNFe && geral.VersaoDF == ve310 &&
            geral.FormaEmissao == teNormal) {
            FPServico = RaizServico() + "NfeStatusServico";
            FPSoapAction = FPServico + "/NfeStatusServicoNF";
        } else {
            FPServico = RaizServico() + "NfeStatusServico2";
            FPSoapAction = FPServico;
        }
        return;
    }
    if (FPServico.empty())
        FPServico = RaizServico() + "NFeStatusServico4";
    if (FPSoapAction.empty())
        FPSoapAction = FPServico + "/nfeStatusServicoNF";
}

void TNFeStatusServico::PassarParametrosIntegrador() {
    TNFeWebService::PassarParametrosIntegrador();
    if (TemIntegrador())
        ParametrosIntegrador("NfeStatusServico2Soap12");
}

void TNFeStatusServico::DefinirDadosMsg() {
    TConsStatServ consStatServ(FPVersaoServico, AtributoNamespaceNFe, "", true);
    // Read from the settings rather than from FtpAmb and FcUF, which hold the previous answer's
    // values after a call.
    consStatServ.tpAmb = FPConfiguracoes->WebServices().Ambiente;
    consStatServ.cUF = FPConfiguracoes->WebServices().UFCodigo();
    AplicarOpcoesGerador(consStatServ.Gerador().Opcoes);
    consStatServ.GerarXML();
    FPDadosMsg = consStatServ.Gerador().ArquivoFormatoXML;
}

bool TNFeStatusServico::TratarResposta() {
    FPRetWS =
        ExtractServiceAnswer(FPRetornoWS, {"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"});
    ExigirRetorno();
    TRetConsStatServ resposta("");
    resposta.Leitor().SetArquivo(RetornoDecodificado());
    resposta.LerXml();
    Fversao = resposta.versao;
    FtpAmb = resposta.tpAmb;
    FverAplic = resposta.verAplic;
    FcStat = resposta.cStat;
    FxMotivo = resposta.xMotivo;
    FcUF = resposta.cUF;

    // The shared virtual service answers with a clock an hour ahead of the
    // states it serves while they are outside daylight saving.
    FdhRecbto = resposta.dhRecbto;
    const std::string &host = FPConfiguracoes->WebServices().VirtualServiceHost;
    // An empty host must be ruled out first, since find with an empty string matches at 0 in any
    // URL. A receipt time of 0 means none was given and is left alone.
    if (!host.empty() && FPURL.find(host) != std::string::npos && resposta.dhRecbto != 0) {
        // Days become whole minutes through 1440 minutes a day; the small addend keeps a
        // difference of exactly 60 from rounding down to 59. A gap of 50 minutes 59 seconds counts
        // as 50 and is not corrected. An answer of 15:00 at 14:00 local time gives 60 and, outside
        // daylight saving, becomes 14:00.
        const double minutos =
            std::floor(std::fabs(resposta.dhRecbto - rtl::CurrentClock().NowLocal()) * 1440.0 + 1e-6);
        if (minutos > 50 && !DentroDoHorarioDeVerao(CodigoUFParaSigla(resposta.cUF), resposta.dhRecbto))
            FdhRecbto = resposta.dhRecbto - 1.0 / 24.0;
    }

    FTMed = resposta.tMed;
    FdhRetorno = resposta.dhRetorno;
    FxObs = resposta.xObs;
    FPMsg = FxMotivo + "\r\n" + FxObs;
    // Seconds become milliseconds: a mean time of 2 sets a wait of 2000.
    if (FPConfiguracoes->WebServices().AjustaAguardaConsultaRet)
        FPConfiguracoes->WebServices().AguardarConsultaRet = static_cast<std::uint32_t>(FTMed) * 1000u;
    return FcStat == 107;
}

std::string TNFeStatusServico::TextoLogRetorno() {
    return "Versão Layout: " + Fversao + " \r\n" + "Ambiente: " + TipoAmbienteToStr(FtpAmb) + "\r\n" +
           "Versão Aplicativo: " + FverAplic + " \r\n" + "Status Código: " + std::to_string(FcStat) + "\r\n" +
           "Status Descrição: " + FxMotivo + "\r\n" + "UF: " + SiglaDoCodigoUF(FcUF) + "\r\n" +
           "Recebimento: " + TextoDataHora(FdhRecbto) + "\r\n" + "Tempo Médio: " + std::to_string(FTMed) + "\r\n" +
           "Retorno: " + TextoDataHora(FdhRetorno) + "\r\n" + "Observação: " + FxObs + "\r\n";
}

// The exception's own text is ignored, so the user reads the same message whatever the cause.
std::string TNFeStatusServico::TextoErroServico(const std::exception &) {
    return "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.";
}

} // namespace nfe
