/*
 * Requests the voiding of a range of invoice numbers and keeps the authority's answer. The caller
 * sets year, CNPJ, model, series, range and justification; DefinirDadosMsg turns them into a
 * signed message and keeps its ID. TratarResposta reads the answer and joins it with that same
 * message into one document, named after the ID. FPDadosMsg and ID therefore have to stay as they
 * were sent until the answer is handled.
 */
#include "nfe/services/voiding.h"

#include "nfe/document/dfe_exception.h"
#include "nfe/document/folders.h"
#include "nfe/document/proc_nfe.h"
#include "nfe/document/state_codes.h"
#include "nfe/services/messages/voiding_messages.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"
#include "nfe/writer/row_helpers.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_declaration.h"

namespace nfe {

TNFeInutilizacao::TNFeInutilizacao(TDfxNFe *AOwner) : TNFeWebService(AOwner) {
    Clear();
}

// Resets the answer's fields and the joined document; the lines here leave justification, year,
// CNPJ and number range as the caller set them.
void TNFeInutilizacao::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeInutilizacao;
    FPLayout = LayNfeInutilizacao;
    FPArqEnv = "ped-inu";
    FPArqResp = "inu";
    FverAplic.clear();
    FcStat = 0;
    FxMotivo.clear();
    Fversao.clear();
    FdhRecbto = 0;
    Protocolo.clear();
    FXML_ProcInutNFe.clear();
    if (FPConfiguracoes) {
        FTpAmb = FPConfiguracoes->WebServices().Ambiente;
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
}

void TNFeInutilizacao::SetJustificativa(const std::string &Value) {
    // The checks and the stored value both use the trimmed text, so padding does not count towards
    // the minimum: 14 characters fall short, 15 pass.
    const std::string texto(rtl::TrimControls(Value));
    if (texto.empty())
        LevantarErro("Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica");
    else if (Caracteres(texto) < 15)
        LevantarErro("A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo "
                     "15 caracteres");
    FJustificativa = texto;
}

void TNFeInutilizacao::DefinirURL() {
    const TConfiguracoesNFe &conf = *FPConfiguracoesNFe;
    bool ok = false;
    // Modelo is a plain number the caller sets, so it is converted first, and an unknown one
    // raises before any address is looked up.
    const TnfxModeloDF modelo = StrToModeloDF(ok, std::to_string(Modelo));
    if (!ok)
        throw EDfxNFeException("Modelo Inválido: " + std::to_string(Modelo));
    LerEnderecoDoServico(modelo, conf.WebServices().UF(), conf.WebServices().Ambiente,
                         VersaoDFParaNumero(conf.Geral().VersaoDF));
}

void TNFeInutilizacao::DefinirServicoEAction() {
    const TGeralConfNFe &geral = FPConfiguracoesNFe->Geral();
    // Only exactly 4.00 takes this branch, where names already present are kept. In the state 29
    // branch below, the service is kept when filled but the action is rebuilt; otherwise both are
    // replaced.
    if (geral.VersaoDF == ve400) {
        if (FPServico.empty())
            FPServico = RaizServico() + "NFeInutilizacao4";
        if (FPSoapAction.empty())
            FPSoapAction = FPServico + "/nfeInutilizacaoNF";
        return;
    }
    if (FPConfiguracoes->WebServices().UFCodigo() == 29 && Modelo == 55 && geral.VersaoDF == ve310 &&
        geral.FormaEmissao == teNormal) {
        if (FPServico.empty())
            FPServico = RaizServico() + "NfeInutilizacao";
        FPSoapAction = FPServico + "/NfeInutilizacao";
    } else {
        FPServico = RaizServico() + "NfeInutilizacao2";
        FPSoapAction = FPServico;
    }
}

void TNFeInutilizacao::PassarParametrosIntegrador() {
    TNFeWebService::PassarParametrosIntegrador();
    if (TemIntegrador())
        ParametrosIntegrador("NfeInutilizacao2Soap12");
}

void TNFeInutilizacao::DefinirDadosMsg() {
    TinutNFe inut;
    AplicarOpcoesGerador(inut.Gerador().Opcoes);
    inut.tpAmb = FPConfiguracoes->WebServices().Ambiente;
    inut.cUF = FPConfiguracoes->WebServices().UFCodigo();
    inut.ano = Ano;
    inut.CNPJ = CNPJ;
    inut.modelo = Modelo;
    inut.serie = Serie;
    inut.nNFIni = NumeroInicial;
    inut.nNFFin = NumeroFinal;
    inut.xJust = FJustificativa;
    inut.Versao = FPVersaoServico;
    // The values and options above must be complete by now, because the signature is made over the
    // text this call produces.
    inut.GerarXML();
    // The writer's text is UTF-8 already: the signer takes it as it stands.
    AssinarDadosMsg(inut.Gerador().ArquivoFormatoXML, "inutNFe", "infInut",
                    "Falha ao assinar Inutilização Nota Fiscal Eletrônica ");
    // Signing may hand back a declaration, which has no place in a body.
    FPDadosMsg = std::string(rtl::WithoutXmlDeclaration(FPDadosMsg));
    // Kept for IdentificadorArquivo, which names the saved file after it.
    ID = inut.ID;
}

bool TNFeInutilizacao::TratarResposta() {
    FPRetWS =
        ExtractServiceAnswer(FPRetornoWS, {"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"});
    ExigirRetorno();
    TRetInutNFe r;
    r.Leitor().SetArquivo(RetornoDecodificado());
    r.LerXml();
    Fversao = r.versao;
    FTpAmb = r.tpAmb;
    FverAplic = r.verAplic;
    FcStat = r.cStat;
    FxMotivo = r.xMotivo;
    FcUF = r.cUF;
    FdhRecbto = r.dhRecbto;
    Protocolo = r.nProt;
    FPMsg = FxMotivo;

    // Under 102 the range is voided; 563 reports that a request for the same range already exists.
    // Both produce the joined document, but only 102 makes the call succeed.
    if (FcStat == 102 || FcStat == 563) {
        // The request and the answer go in without their own declarations, since an XML document
        // may have just one, at its very start.
        FXML_ProcInutNFe = std::string(rtl::XmlDeclarationUtf8) + "<ProcInutNFe versao=\"" + FPVersaoServico +
                           "\" xmlns=\"" + std::string(NamespaceNFe) + "\">" + FPDadosMsg +
                           std::string(rtl::WithoutXmlDeclaration(RetornoComoXml())) + "</ProcInutNFe>";
        const std::string pasta = CaminhoComBarra(PastaInutilizacao());
        const std::string nome = IdentificadorArquivo() + "-procInutNFe.xml";
        // Set even when saving is switched off, so the name alone does not show that a file
        // exists.
        NomeArquivo = pasta + nome;
        if (FPConfiguracoes->Arquivos().Salvar)
            FPDFeOwner->Gravar(nome, FXML_ProcInutNFe, pasta, true);
    }
    return FcStat == 102;
}

std::string TNFeInutilizacao::PastaInutilizacao() {
    TArquivosConfNFe &arquivos = FPConfiguracoesNFe->Arquivos();
    // The CNPJ is passed on only when folders are separated by it; otherwise an empty string takes
    // its place.
    return arquivos.GetPathInu(arquivos.SepararPorCNPJ ? CNPJ : std::string(), "");
}

// Reduces the ID to its digits, so letters in it never reach the file name; it depends on
// DefinirDadosMsg having set the ID.
std::string TNFeInutilizacao::IdentificadorArquivo() {
    return std::string(rtl::TrimControls(rtl::SomenteDigitos(ID)));
}

std::string TNFeInutilizacao::TextoLogRetorno() {
    return "Versão Layout: " + Fversao + " \r\n" + "Ambiente: " + TipoAmbienteToStr(FTpAmb) + " \r\n" +
           "Versão Aplicativo: " + FverAplic + " \r\n" + "Status Código: " + std::to_string(FcStat) + " \r\n" +
           "Status Descrição: " + FxMotivo + " \r\n" + "UF: " + CodigoUFParaSigla(FcUF) + " \r\n" +
           "Recebimento: " + TextoDataHora(FdhRecbto) + " \r\n";
}

} // namespace nfe
