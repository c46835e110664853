/*
 * Turns the document set into one enviNFe message and reads back either a receipt or a protocol
 * that goes into the matching document. The message depends on FVersaoDF and FPLayout, so the
 * inherited PrepararChamada and DefinirURL have to run before DefinirDadosMsg. LeituraAssincrona
 * then decides which of the two answer objects TratarResposta fills and TextoLogRetorno prints.
 * The lot number and the two switches survive Clear, while the answer is emptied.
 */
#include "nfe/services/batch_sending.h"

#include "nfe/document/code_rules.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/document/state_codes.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/inflate.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace {

// Every occurrence of `de`, in any ASCII case, replaced by `para`.
std::string TrocarSemCaixa(const std::string &texto, const std::string &de, const std::string &para) {
    // The search runs on a lower-case copy and the pieces are cut from the original. Lowering
    // works character by character and keeps the length, so a position in one is valid in the
    // other.
    const std::string baixo = [&] {
        std::string s = texto;
        for (char &c : s)
            c = rtl::LowerAscii(c);
        return s;
    }();
    std::string alvo = de;
    for (char &c : alvo)
        c = rtl::LowerAscii(c);
    std::string saida;
    std::size_t inicio = 0;
    // `de` must not be empty, or the search would stop advancing. With "<RetEnviNFe>" and `de`
    // "retEnviNFe" the match is at 1: "<" and `para` are appended, inicio becomes 11, and the tail
    // ">" follows after the loop.
    for (std::size_t p; (p = baixo.find(alvo, inicio)) != std::string::npos; inicio = p + alvo.size())
        saida.append(texto, inicio, p - inicio).append(para);
    saida.append(texto, inicio, std::string::npos);
    return saida;
}

} // namespace

TNFeRecepcao::TNFeRecepcao(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais)
    : BatchServiceBase(AOwner, ANotasFiscais,
                       {LayNfeAutorizacao, LayNfeRecepcao, "NfeRecepcao2", "NfeAutorizacao", "NFeAutorizacao4",
                        "nfeAutorizacaoLote"}) {
    // Also creates the two answer objects, which the accessors dereference without a test.
    Clear();
}

std::string TNFeRecepcao::Lote() const {
    return std::string(rtl::TrimControls(FLote));
}

std::string TNFeRecepcao::Recibo() const {
    return std::string(rtl::TrimControls(FRecibo));
}

void TNFeRecepcao::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeRecepcao;
    FPLayout = LayNfeRecepcao;
    FPArqEnv = "env-lot";
    FPArqResp = "rec";
    LimparResposta();
    FTMed = 0;
    FRecibo.clear();
    FdhRecbto = 0;
    FProtocolo.clear();
    // New objects replace the old ones, so a reference taken earlier from NFeRetorno or
    // NFeRetornoSincrono is invalid after Clear.
    FNFeRetornoSincrono = std::make_unique<TRetConsSitNFe>();
    FNFeRetorno = std::make_unique<TretEnvNFe>();
}

void TNFeRecepcao::DefinirServicoEAction() {
    BatchServiceBase::DefinirServicoEAction();
    if (Zipado) {
        // Extends what the base class has just left in FPSoapAction, so that call comes first.
        // Below 4.00 an action ending in NfeAutorizacao then ends in NfeAutorizacaoLoteZip;
        // FPServico keeps its name.
        FPSoapAction += FVersaoDF < ve400 ? "LoteZip" : "ZIP";
        FPBodyElement = "nfeDadosMsgZip";
    } else {
        FPBodyElement = "nfeDadosMsg";
    }
}

void TNFeRecepcao::PassarParametrosIntegrador() {
    TNFeWebService::PassarParametrosIntegrador();
    if (!TemIntegrador())
        return;
    // The document's own values; a set without documents has none to give.
    if (FNotasFiscais && FNotasFiscais->Count() > 0)
        ParametrosDoDocumento(FNotasFiscais->GetItem(0).NFe());
    FPDFeOwner->Integrador()->SetMetodo("NfeAutorizacaoLote12",
                                        FPConfiguracoes->WebServices().Ambiente == taHomologacao);
}

void TNFeRecepcao::DefinirDadosMsg() {
    const TGeralConfNFe &geral = FPConfiguracoesNFe->Geral();
    std::string indSinc;
    // An NF-e batch of layout 2.00 sent to the older service goes without indSinc; a 4.00 batch
    // carries it even when asynchronous, as 0.
    if (FPLayout == LayNfeAutorizacao || geral.ModeloDF() == moNFCe || FVersaoDF >= ve310)
        indSinc = std::string("<indSinc>") + (Sincrono ? "1" : "0") + "</indSinc>";

    // Each signed text is spliced in as it stands, because rebuilding it could break its
    // signature. Cutting from "<NFe" to "</NFe>" drops what surrounds the invoice, such as an XML
    // declaration, which may not stand inside enviNFe.
    std::string notas;
    if (FNotasFiscais)
        for (int i = 0; i < FNotasFiscais->Count(); ++i)
            notas += "<NFe" + rtl::TextoEntre((*FNotasFiscais)[i].XMLAssinado(), "<NFe", "</NFe>") + "</NFe>";

    FPDadosMsg = "<enviNFe xmlns=\"" + std::string(NamespaceNFe) + "\" versao=\"" + FPVersaoServico + "\"><idLote>" +
                 FLote + "</idLote>" + indSinc + notas + "</enviNFe>";

    // The UTF-8 bytes as they stand: the authority reads the gzip as UTF-8.
    if (Zipado)
        FPDadosMsg = rtl::EncodeBase64(rtl::DeflateData(FPDadosMsg, true, -1));

    // Measured after zipping, so a batch whose plain XML is too long can still pass. Exactly
    // 512000 bytes pass; 614400 raise the error and are reported as 600 Kbytes.
    if (FPDadosMsg.size() > TamanhoMaximoDados)
        LevantarErro("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " +
                     std::to_string(FPDadosMsg.size() / 1024) + " Kbytes");
    // Without this, IdentificadorArquivo would name a synchronous call after the receipt of an
    // earlier one.
    FRecibo.clear();
}

bool TNFeRecepcao::LeituraAssincrona() const {
    // Sincrono alone is not enough: with NF-e as the configured model and a batch below 3.10 the
    // answer is still read as a receipt.
    return !Sincrono || (FPConfiguracoesNFe->Geral().ModeloDF() == moNFe && FVersaoDF < ve310);
}

bool TNFeRecepcao::TratarResposta() {
    FPRetWS = ExtractServiceAnswer(FPRetornoWS,
                                   {"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeAutorizacaoLoteZipResult",
                                    "nfeResultMsg", "nfeResultMsgZip", "nfeRecepcaoLote2Result"});
    ExigirRetorno();

    if (LeituraAssincrona()) {
        FNFeRetorno->Leitor().SetArquivo(RetornoDecodificado());
        FNFeRetorno->LerXml();
        const TretEnvNFe &r = *FNFeRetorno;
        CopiarResposta(r);
        FdhRecbto = r.infRec.dhRecbto;
        FTMed = r.infRec.tMed;
        FRecibo = r.infRec.nRec;
        return FcStat == 103;
    }

    // The synchronous answer carries one protocol, read as a situation answer.
    std::string texto = FPRetWS;
    // Renaming the root element lets the situation reader parse either batch answer.
    if (texto.find("retEnviNFe") != std::string::npos)
        texto = TrocarSemCaixa(texto, "retEnviNFe", "retConsSitNFe");
    else
        texto = TrocarSemCaixa(texto, "retConsReciNFe", "retConsSitNFe");
    FNFeRetornoSincrono->Leitor().SetArquivo(rtl::ConverterEntidadesXML(texto, false));
    FNFeRetornoSincrono->LerXml();
    const TRetConsSitNFe &r = *FNFeRetornoSincrono;
    CopiarResposta(r);
    FRecibo = r.nRec;
    FdhRecbto = r.dhRecbto;
    // The protocol's status and reason outrank the batch's: a batch at 104 with a protocol at 100
    // leaves 100 in FcStat. Without a protocol status the batch's own remains. CopiarResposta sets
    // the same fields and so has to run before.
    FcStat = r.protNFe.cStat > 0 ? r.protNFe.cStat : r.cStat;
    FxMotivo = !r.protNFe.xMotivo.empty() ? r.protNFe.xMotivo : r.xMotivo;
    FPMsg = FxMotivo;
    // Tests r.cStat, since FcStat may by now hold the protocol's status.
    if (r.cStat != 104 || !TDfxNFe::CstatProcessado(r.protNFe.cStat))
        return false;

    FProtocolo = r.protNFe.nProt;
    // When no document has the protocol's key, nothing is merged or saved, yet the call still
    // counts as successful.
    if (NotaFiscal *nf = DocumentoPelaChave(r.protNFe.chNFe)) {
        ConferirDigestValue(*nf, r.protNFe.digVal);
        TProcNFe &proc = nf->NFe().procNFe;
        proc.cStat = r.protNFe.cStat;
        proc.chNFe = r.protNFe.chNFe;
        proc.dhRecbto = r.protNFe.dhRecbto;
        proc.nProt = r.protNFe.nProt;
        proc.digVal = r.protNFe.digVal;
        proc.xMotivo = r.protNFe.xMotivo;
        proc.cMsg = r.protNFe.cMsg;
        proc.xMsg = r.protNFe.xMsg;
        proc.tpAmb = r.tpAmb;
        proc.verAplic = r.verAplic;
        GravarNFeProc(*nf, r.XMLprotNFe);
    }
    return true;
}

std::string TNFeRecepcao::IdentificadorArquivo() {
    // The result depends on when it is asked, and a synchronous call also switches the answer
    // file's FPArqResp: lot number and "pro-lot" while there is no receipt, receipt and "pro-rec"
    // once one was read.
    if (!Sincrono)
        return Lote();
    if (!Recibo().empty()) {
        FPArqResp = "pro-rec";
        return Recibo();
    }
    FPArqResp = "pro-lot";
    return Lote();
}

std::string TNFeRecepcao::TextoLogRetorno() {
    if (!LeituraAssincrona()) {
        const TRetConsSitNFe &r = *FNFeRetornoSincrono;
        return "Versão Layout: " + r.versao + " \r\n" + "Ambiente: " + TipoAmbienteToStr(r.tpAmb) + " \r\n" +
               "Versão Aplicativo: " + r.verAplic + " \r\n" + "Status Código: " + std::to_string(r.protNFe.cStat) +
               " \r\n" + "Status Descrição: " + r.protNFe.xMotivo + " \r\n" + "UF: " + CodigoUFParaSigla(r.cUF) +
               " \r\n" + "dhRecbto: " + TextoDataHora(r.dhRecbto) + " \r\n" + "chNFe: " + r.chNfe + " \r\n";
    }
    const TretEnvNFe &r = *FNFeRetorno;
    return "Versão Layout: " + r.versao + " \r\n" + "Ambiente: " + TipoAmbienteToStr(r.tpAmb) + " \r\n" +
           "Versão Aplicativo: " + r.verAplic + " \r\n" + "Status Código: " + std::to_string(r.cStat) + " \r\n" +
           "Status Descrição: " + r.xMotivo + " \r\n" + "UF: " + CodigoUFParaSigla(r.cUF) + " \r\n" +
           "Recibo: " + r.infRec.nRec + " \r\n" + "Recebimento: " + TextoDataHora(r.infRec.dhRecbto) + " \r\n" +
           "Tempo Médio: " + std::to_string(r.infRec.tMed) + " \r\n";
}

} // namespace nfe
