/*
 * Builds a cadastre query for one state, sends it to that state's service and copies the answer's
 * fields out of FRetConsCad. DefinirURL settles an empty FUF, which the message and the header
 * code then use, so it has to run before them. PrepararChamada may change the inherited
 * FPBodyElement for the call, and EncerrarChamada puts it back.
 */
#include "nfe/services/cadastre_query.h"

#include "nfe/document/code_rules.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

TNFeConsultaCadastro::TNFeConsultaCadastro(TDfxNFe *AOwner) : TNFeWebService(AOwner) {
    Clear();
}

void TNFeConsultaCadastro::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeCadastro;
    FPLayout = LayNfeCadastro;
    FPArqEnv = "ped-cad";
    FPArqResp = "cad";
    FverAplic.clear();
    FcStat = 0;
    FxMotivo.clear();
    Fversao.clear();
    FdhCons = 0;
    if (FPConfiguracoes)
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    // Invalidates references handed out earlier by RetConsCad().
    FRetConsCad = std::make_unique<TRetConsCad>();
}

void TNFeConsultaCadastro::SetIE(const std::string &Value) {
    FIE = Value;
    // An empty value clears just its own field. Assigning all three in turn, two of them empty,
    // therefore keeps the filled one; SetCNPJ and SetCPF follow the same rule.
    if (!Value.empty()) {
        FCNPJ.clear();
        FCPF.clear();
    }
}

void TNFeConsultaCadastro::SetCNPJ(const std::string &Value) {
    FCNPJ = Value;
    if (!Value.empty()) {
        FIE.clear();
        FCPF.clear();
    }
}

void TNFeConsultaCadastro::SetCPF(const std::string &Value) {
    FCPF = Value;
    if (!Value.empty()) {
        FIE.clear();
        FCNPJ.clear();
    }
}

bool TNFeConsultaCadastro::CorpoConsultaCadastro() const {
    return FPConfiguracoesNFe && FPConfiguracoesNFe->Geral().VersaoDF == ve400 && rtl::UpperAscii(FUF) != "MT";
}

void TNFeConsultaCadastro::PrepararChamada() {
    TNFeWebService::PrepararChamada();
    // Saved even when the element stays as it is, because EncerrarChamada restores it
    // unconditionally.
    FOldBodyElement = FPBodyElement;
    if (CorpoConsultaCadastro())
        FPBodyElement = "consultaCadastro";
}

void TNFeConsultaCadastro::DefinirURL() {
    // Emptied first, so that a return without an owner leaves no address from an earlier call.
    FPVersaoServico.clear();
    FPURL.clear();
    if (!FPDFeOwnerNFe)
        return;
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe->Geral().VersaoDF);
    if (FUF.empty())
        FUF = FPConfiguracoesNFe->WebServices().UF();
    // The qualified name calls the TDfxDFe version directly, bypassing any override in the owner's
    // class.
    FPDFeOwnerNFe->TDfxDFe::LerServicoDeParams(
        FPDFeOwnerNFe->GetNomeModeloDFe(), FUF, FPConfiguracoesNFe->WebServices().Ambiente,
        LayOutParaNomeServico(LayNfeCadastro), versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = TextoVersao(versao);
}

void TNFeConsultaCadastro::DefinirServicoEAction() {
    if (FPConfiguracoesNFe->Geral().VersaoDF < ve400) {
        FPServico = RaizServico() + "CadConsultaCadastro2";
        FPSoapAction = FPServico;
        return;
    }
    // From 4.00 on, names found by DefinirURL are kept and these are the fallback; below 4.00 the
    // fixed name replaces them.
    if (FPServico.empty())
        FPServico = RaizServico() + "CadConsultaCadastro4";
    if (FPSoapAction.empty())
        FPSoapAction = FPServico + "/consultaCadastro";
}

void TNFeConsultaCadastro::DefinirDadosMsg() {
    TConsCad consCad;
    // A state's abbreviation is upper case; the schema takes no other.
    consCad.UF = rtl::UpperAscii(FUF);
    consCad.IE = FIE;
    consCad.CNPJ = FCNPJ;
    consCad.CPF = FCPF;
    consCad.Versao = "2.00";
    AplicarOpcoesGerador(consCad.Gerador().Opcoes);
    consCad.GerarXML();
    FPDadosMsg = consCad.Gerador().ArquivoFormatoXML;
    // FPBodyElement is consultaCadastro in this case, so the message has to bring its own
    // nfeDadosMsg.
    if (CorpoConsultaCadastro())
        FPDadosMsg = "<nfeDadosMsg>" + FPDadosMsg + "</nfeDadosMsg>";
}

std::string TNFeConsultaCadastro::TextoCodigoUF() {
    // With FUF "SP", whose IBGE code is 35, this gives <cUF>35</cUF>, whatever state the settings
    // name.
    return "<cUF>" + std::to_string(CodigoDaSiglaUF(FUF)) + "</cUF>";
}

bool TNFeConsultaCadastro::TratarResposta() {
    FPRetWS = ExtractServiceAnswer(FPRetornoWS, {"consultaCadastro2Result", "nfeResultMsg", "consultaCadastro4Result"});
    ExigirRetorno();
    FRetConsCad->Leitor().SetArquivo(RetornoDecodificado());
    FRetConsCad->LerXML();
    Fversao = FRetConsCad->versao;
    FverAplic = FRetConsCad->verAplic;
    FcStat = FRetConsCad->cStat;
    FxMotivo = FRetConsCad->xMotivo;
    FdhCons = FRetConsCad->dhCons;
    FcUF = FRetConsCad->cUF;
    FPMsg = FxMotivo;
    // The fields are copied before this verdict, so after a false result xMotivo still tells why.
    return FcStat == 111 || FcStat == 112;
}

void TNFeConsultaCadastro::EncerrarChamada() {
    // Needs a PrepararChamada before it: FOldBodyElement is empty until then and would blank the
    // body element.
    TNFeWebService::EncerrarChamada();
    FPBodyElement = FOldBodyElement;
}

std::string TNFeConsultaCadastro::TextoLogRetorno() {
    const TRetConsCad &r = *FRetConsCad;
    return "Versão Layout: " + r.versao + " \r\n" + "Versão Aplicativo: " + r.verAplic + " \r\n" +
           "Status Código: " + std::to_string(r.cStat) + " \r\n" + "Status Descrição: " + r.xMotivo + " \r\n" +
           "UF: " + SiglaDoCodigoUF(r.cUF) + " \r\n" + "Consulta: " + rtl::DataHoraParaTexto(r.dhCons) + " \r\n";
}

} // namespace nfe
