/*
 * Asks the service for the result of a batch by its receipt number and reads the answer into
 * FNFeRetorno. The shared base builds the message and parses the reply; each derived service
 * decides through TratarResposta what the status code means. TNFeRetRecepcao repeats the query in
 * Executar and, once the status is 104, lets AplicarProtocolos copy the results into the
 * documents. Clear in each service puts a new answer object in place, so the last answer can be
 * read until then.
 */
#include "nfe/services/receipt_query.h"

#include "nfe/document/state_codes.h"
#include "nfe/services/messages/message_support.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

std::string LinhasComuns(const TRetConsReciDFe &r) {
    return "Versão Layout: " + r.versao + " \r\n" + "Ambiente: " + TipoAmbienteToStr(r.tpAmb) + " \r\n" +
           "Versão Aplicativo: " + r.verAplic + " \r\n" + "Recibo: " + r.nRec + " \r\n" +
           "Status Código: " + std::to_string(r.cStat) + " \r\n" + "Status Descrição: " + r.xMotivo + " \r\n" +
           "UF: " + CodigoUFParaSigla(r.cUF) + " \r\n";
}

} // namespace

// ---- ReceiptQueryBase

ReceiptQueryBase::ReceiptQueryBase(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais)
    : BatchServiceBase(AOwner, ANotasFiscais,
                       {LayNfeRetAutorizacao, LayNfeRetRecepcao, "NfeRetRecepcao2", "NfeRetAutorizacao",
                        "NFeRetAutorizacao4", "nfeRetAutorizacaoLote"}),
      FNFeRetorno(std::make_unique<TRetConsReciDFe>("NFe")) {}

void ReceiptQueryBase::Clear() {
    TNFeWebService::Clear();
    FPLayout = LayNfeRetRecepcao;
    FPArqEnv = "ped-rec";
    FPArqResp = "pro-rec";
    LimparResposta();
    FxMsg.clear();
    FcMsg = 0;
}

std::string ReceiptQueryBase::Recibo() const {
    return std::string(rtl::TrimControls(FRecibo));
}

void ReceiptQueryBase::PassarParametrosIntegrador() {
    TNFeWebService::PassarParametrosIntegrador();
    if (TemIntegrador())
        ParametrosIntegrador("NfeRetAutorizacaoLote12");
}

void ReceiptQueryBase::DefinirDadosMsg() {
    TConsReciDFe cons(FPVersaoServico, AtributoNamespaceNFe, "NFe");
    cons.tpAmb = FTpAmb;
    cons.nRec = FRecibo;
    // The generator's options must be set before GerarXML, which writes the text that is read from
    // the generator just after.
    AplicarOpcoesGerador(cons.Gerador().Opcoes);
    cons.GerarXML();
    FPDadosMsg = cons.Gerador().ArquivoFormatoXML;
}

void ReceiptQueryBase::LerResposta() {
    // The names are tried in order and the first with content other than white space wins, so an
    // empty nfeRetAutorizacaoResult does not hide a filled nfeResultMsg.
    FPRetWS = ExtractServiceAnswer(FPRetornoWS, {"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult",
                                                 "nfeResultMsg", "nfeRetRecepcao2Result"});
    ExigirRetorno();
    FNFeRetorno->Leitor().SetArquivo(RetornoDecodificado());
    FNFeRetorno->LerXML();
    const TRetConsReciDFe &r = *FNFeRetorno;
    CopiarResposta(r);
    FcMsg = r.cMsg;
    FxMsg = r.xMsg;
}

// ---- TNFeRetRecepcao

TNFeRetRecepcao::TNFeRetRecepcao(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais)
    : ReceiptQueryBase(AOwner, ANotasFiscais) {
    // Called here and not left to the base constructor, where a virtual call would not reach this
    // class's override.
    Clear();
}

void TNFeRetRecepcao::Clear() {
    ReceiptQueryBase::Clear();
    FPStatus = stNFeRetRecepcao;
    // What the previous answer's protocols put into the documents goes.
    if (FNotasFiscais)
        for (int p = 0; p < FNFeRetorno->ProtDFe.Count(); ++p) {
            // The key is reduced to its digits because it is compared with NumID. A protocol that
            // matches no document changes nothing.
            const std::string chave = rtl::SomenteDigitos(FNFeRetorno->ProtDFe[p].chDFe);
            for (int i = 0; i < FNotasFiscais->Count(); ++i) {
                NotaFiscal &nf = (*FNotasFiscais)[i];
                if (nf.NumID() != chave)
                    continue;
                TProcNFe &proc = nf.NFe().procNFe;
                proc.verAplic.clear();
                proc.chNFe.clear();
                proc.dhRecbto = 0;
                proc.nProt.clear();
                proc.digVal.clear();
                proc.cStat = 0;
                proc.xMotivo.clear();
                proc.cMsg = 0;
                proc.xMsg.clear();
            }
        }
    // Replaced last, because the loops above still need the keys of the former answer. References
    // obtained from NFeRetorno() before this point are no longer valid.
    FNFeRetorno = std::make_unique<TRetConsReciDFe>("NFe");
}

bool TNFeRetRecepcao::Executar() {
    // Sets the component idle when an exception leaves the function. The destructor swallows what
    // SetStatus throws, since a second exception during unwinding would end the process.
    struct Ocioso {
        TDfxNFe *nfe;
        ~Ocioso() {
            if (nfe)
                try {
                    nfe->SetStatus(stIdle);
                } catch (...) {
                }
        }
    } ocioso{FPDFeOwnerNFe};
    if (FPDFeOwnerNFe)
        FPDFeOwnerNFe->SetStatus(stNFeRetRecepcao);

    const TWebServicesConf &ws = FPConfiguracoes->WebServices();
    rtl::SleepMs(ws.AguardarConsultaRet);
    // The interval has a floor of one second: 400 becomes 1000, while 5000 stays 5000.
    const std::uint32_t intervalo = ws.IntervaloTentativas() > 1000 ? ws.IntervaloTentativas() : 1000;
    int repeticoes = 0;
    // The query stands first in the condition, so one is sent even when Tentativas is 0. With
    // Tentativas 3 and a batch that stays in processing, there are four queries with three pauses
    // between them.
    while (ReceiptQueryBase::Executar() && repeticoes < ws.Tentativas()) {
        ++repeticoes;
        rtl::SleepMs(intervalo);
    }
    // The guard is disarmed so that on the normal path idle is set once, by the call below, whose
    // exceptions do reach the caller.
    ocioso.nfe = nullptr;
    if (FPDFeOwnerNFe)
        FPDFeOwnerNFe->SetStatus(stIdle);
    return FcStat == 104 ? AplicarProtocolos() : false;
}

bool TNFeRetRecepcao::TratarResposta() {
    LerResposta();
    // True means "ask again" here, and Executar's loop depends on it; in TNFeRecibo the same
    // method returns true for a finished batch.
    return FcStat == 105;
}

bool TNFeRetRecepcao::AplicarProtocolos() {
    TProtDFeCollection &protocolos = FNFeRetorno->ProtDFe;
    if (protocolos.Count() > 0) {
        // The first protocol's reason is the message by default; the lists built further down
        // replace FPMsg but leave FxMotivo.
        FPMsg = protocolos[0].xMotivo;
        FxMotivo = protocolos[0].xMotivo;
    }
    for (int p = 0; p < protocolos.Count(); ++p) {
        const TProtDFeCollectionItem &prot = protocolos[p];
        NotaFiscal *nf = DocumentoPelaChave(prot.chDFe);
        if (!nf)
            continue;
        // Checked before anything is copied, so if the check raises, this document's protocol
        // fields stay as they were.
        ConferirDigestValue(*nf, prot.digVal);
        TProcNFe &proc = nf->NFe().procNFe;
        proc.tpAmb = prot.tpAmb;
        proc.verAplic = prot.verAplic;
        proc.chNFe = prot.chDFe;
        proc.dhRecbto = prot.dhRecbto;
        proc.nProt = prot.nProt;
        proc.digVal = prot.digVal;
        proc.cStat = prot.cStat;
        proc.xMotivo = prot.xMotivo;
        proc.cMsg = prot.cMSg;
        proc.xMsg = prot.xMsg;
        // Comes after the fields are filled, so the document already carries its protocol when it
        // is saved.
        if (TDfxNFe::CstatProcessado(prot.cStat))
            GravarNFeProc(*nf, prot.XMLprotDFe);
    }

    // A denied invoice is confirmed as well; the reason names it, so that a
    // batch whose first protocol authorises does not hide it.
    bool algumaConfirmada = false;
    std::string naoConfirmadas, denegadas;
    if (FNotasFiscais)
        for (int i = 0; i < FNotasFiscais->Count(); ++i) {
            // Goes through all documents, not just those the answer named, so one without a
            // protocol is judged by the status it already holds. A line reads
            // number->status-message, as in "12->999-Texto".
            const NotaFiscal &nf = (*FNotasFiscais)[i];
            const std::string linha =
                std::to_string(nf.NFe().Ide.nNF) + "->" + std::to_string(nf.cStat()) + "-" + nf.Msg() + "\r\n";
            if (!nf.Confirmada())
                naoConfirmadas += linha;
            else if (!TDfxNFe::CstatAutorizadoUso(nf.cStat()))
                denegadas += linha;
            algumaConfirmada = algumaConfirmada || nf.Confirmada();
        }
    if (!naoConfirmadas.empty() || !denegadas.empty())
        FPMsg = (naoConfirmadas.empty() ? "" : "Nota(s) não confirmadas:\r\n" + naoConfirmadas) +
                (denegadas.empty() ? "" : "Nota(s) com uso denegado:\r\n" + denegadas);

    if (protocolos.Count() > 0) {
        // Must stay at the end: FcStat changes here from the batch's 104 to the first protocol's
        // own code. Executar has tested for 104 before calling this method, and later readers of
        // the status see the protocol's code.
        FChaveNFe = protocolos[0].chDFe;
        FProtocolo = protocolos[0].nProt;
        FcStat = protocolos[0].cStat;
    }
    return algumaConfirmada;
}

// The status stays the service's until Executar has finished its rounds.
void TNFeRetRecepcao::EncerrarChamada() {
    RestaurarChamada();
}

std::string TNFeRetRecepcao::IdentificadorArquivo() {
    return Recibo();
}

std::string TNFeRetRecepcao::TextoLogRetorno() {
    const TRetConsReciDFe &r = *FNFeRetorno;
    return LinhasComuns(r) + "cMsg: " + std::to_string(r.cMsg) + " \r\n" + "xMsg: " + r.xMsg + " \r\n";
}

// ---- TNFeRecibo

TNFeRecibo::TNFeRecibo(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais) : ReceiptQueryBase(AOwner, ANotasFiscais) {
    Clear();
}

void TNFeRecibo::Clear() {
    ReceiptQueryBase::Clear();
    FPStatus = stNFeRecibo;
    // The object behind NFeRetorno() is exchanged, so a caller must not hold a reference to it
    // across Clear.
    FNFeRetorno = std::make_unique<TRetConsReciDFe>("NFe");
}

bool TNFeRecibo::TratarResposta() {
    LerResposta();
    return FcStat == 104;
}

std::string TNFeRecibo::TextoLogRetorno() {
    return LinhasComuns(*FNFeRetorno);
}

} // namespace nfe
