/*
 * Queries the national environment for a taxpayer's documents and events, and files each returned
 * entry under a name and folder derived from its own data. The Definir methods prepare address,
 * service and message from the public inputs, and TratarResposta then does the rest. It reads the
 * answer twice: the first reading drives the naming and saving of files, the second leaves decoded
 * texts for the log and for callers. The inputs survive Clear, while the reader and the list of
 * names do not.
 */
#include "nfe/services/distribution.h"

#include "nfe/document/event_codes.h"
#include "nfe/document/identification_codes.h"
#include "nfe/services/messages/message_support.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"
#include "nfe/services/xml_pieces.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

TDistribuicaoDFe::TDistribuicaoDFe(TDfxNFe *AOwner) : TNFeWebService(AOwner) {
    Clear();
}

// The base is cleared first, so that the values set afterwards are this service's own and stay in
// place. The constructor calls this too, which means the reader pointer is never null once the
// object exists.
void TDistribuicaoDFe::Clear() {
    TNFeWebService::Clear();
    FPStatus = stDistDFeInt;
    FPLayout = LayDistDFeInt;
    FPArqEnv = "con-dist-dfe";
    FPArqResp = "dist-dfe";
    FPBodyElement = "nfeDistDFeInteresse";
    FPHeaderElement.clear();
    FretDistDFeInt = std::make_unique<TRetDistDFeInt>("NFe");
    FlistaArqs.clear();
}

// The section is fixed to "AN", whatever state the author or the key belongs to; the key only
// supplies the model used in the lookup.
void TDistribuicaoDFe::DefinirURL() {
    LerEnderecoDoServico(ModeloPelaChave(chNFe), "AN", FPConfiguracoes->WebServices().Ambiente,
                         VersaoDFParaNumero(FPConfiguracoesNFe->Geral().VersaoDF));
}

void TDistribuicaoDFe::DefinirServicoEAction() {
    FPServico = RaizServico() + "NFeDistribuicaoDFe";
    FPSoapAction = FPServico + "/nfeDistDFeInteresse";
}

void TDistribuicaoDFe::DefinirDadosMsg() {
    TDistDFeInt dist(FPVersaoServico, AtributoNamespaceNFe, "nfeDadosMsg", "consChNFe", "chNFe", true);
    dist.tpAmb = FPConfiguracoes->WebServices().Ambiente;
    dist.cUFAutor = cUFAutor;
    dist.CNPJCPF = CNPJCPF;
    // The two NSU values and the key are trimmed here, on the way into the message; the public
    // fields keep the text the caller gave.
    dist.ultNSU = std::string(rtl::TrimControls(ultNSU));
    dist.NSU = std::string(rtl::TrimControls(NSU));
    dist.Chave = std::string(rtl::TrimControls(chNFe));
    // The options steer the writer, so they have to be in place before GerarXML runs.
    AplicarOpcoesGerador(dist.Gerador().Opcoes);
    dist.GerarXML();
    FPDadosMsg = dist.Gerador().ArquivoFormatoXML;
}

std::string TDistribuicaoDFe::NomeDoArquivo(const TdocZipCollectionItem &Item) {
    switch (Item.schema) {
    case schresNFe: {
        const std::string chave = DigitosExatos(Item.resDFe.chDFe, 44);
        return chave.empty() ? "" : chave + "-resNFe.xml";
    }
    case schresEvento: {
        // The name joins the type's digits, the key and the sequence number padded to two places.
        // A six-digit type with sequence 1 gives 6 + 44 + 2 = 52 digits ending in "01", as long as
        // the event id used for schprocEventoNFe below.
        const std::string chave = DigitosExatos(Item.resEvento.chDFe, 44);
        return chave.empty() ? ""
                             : rtl::SomenteDigitos(TpEventoToStr(Item.resEvento.tpEvento)) + chave +
                                   rtl::ZerosEsquerda(Item.resEvento.nSeqEvento, 2) + "-resEventoNFe.xml";
    }
    case schprocNFe: {
        const std::string chave = DigitosExatos(Item.resDFe.chDFe, 44);
        return chave.empty() ? "" : chave + "-nfe.xml";
    }
    case schprocEventoNFe: {
        const std::string id = DigitosExatos(Item.procEvento.Id, 52);
        return id.empty() ? "" : id + "-procEventoNFe.xml";
    }
    default:
        return "";
    }
}

std::string TDistribuicaoDFe::PastaDocumentoBaixado(const TdocZipCollectionItem &Item) {
    TArquivosConfNFe &arquivos = FPConfiguracoesNFe->Arquivos();
    rtl::TDateTime data = rtl::CurrentClock().NowLocal();
    // With EmissaoPathNFe the folder follows the document's own date instead of the clock. A zero
    // date counts as not filled, so the search goes from the invoice's issue date to the event
    // summary's date and then to the full event's date.
    if (arquivos.EmissaoPathNFe) {
        data = Item.resDFe.dhEmi;
        if (data == 0)
            data = Item.resEvento.dhEvento;
        if (data == 0)
            data = Item.procEvento.dhEvento;
    }
    switch (Item.schema) {
    case schresEvento:
        return arquivos.GetPathDownloadEvento(Item.resEvento.tpEvento, Item.resDFe.xNome, Item.resEvento.CNPJCPF,
                                              Item.resDFe.IE, data);
    case schprocEventoNFe:
        return arquivos.GetPathDownloadEvento(Item.procEvento.tpEvento, Item.resDFe.xNome, Item.procEvento.CNPJ,
                                              Item.resDFe.IE, data);
    case schresNFe:
    case schprocNFe:
        return arquivos.GetPathDownload(Item.resDFe.xNome, Item.resDFe.CNPJCPF, Item.resDFe.IE, data);
    default:
        return "";
    }
}

bool TDistribuicaoDFe::TratarResposta() {
    // The answer may come in either of two wrapper elements. ExigirRetorno follows at once, before
    // the text is handed to the reader.
    FPRetWS = ExtractServiceAnswer(FPRetornoWS, {"nfeDistDFeInteresseResult", "nfeResultMsg"});
    ExigirRetorno();
    FretDistDFeInt->Leitor().SetArquivo(FPRetWS);
    FretDistDFeInt->LerXml();

    const TArquivosConfNFe &arquivos = FPConfiguracoesNFe->Arquivos();
    for (TdocZipCollectionItem &item : FretDistDFeInt->docZip) {
        // Cleared in each round, so that after the loop NomeArq is empty when the last entry had
        // no content or no usable name, rather than showing an earlier entry's name.
        FNomeArq.clear();
        if (item.XML.empty())
            continue;
        FNomeArq = NomeDoArquivo(item);
        if (FNomeArq.empty()) {
            // Only the four schemas that NomeDoArquivo can name are logged, since for them an
            // empty name means bad digits. Entries of other schemas are passed over silently.
            if (item.schema == schresNFe || item.schema == schresEvento || item.schema == schprocNFe ||
                item.schema == schprocEventoNFe)
                RegistrarLog("Documento do NSU " + item.NSU + " sem nome de arquivo válido: não gravado");
            continue;
        }
        // The name is listed before the saving options are looked at, so the list also holds
        // documents that were not written to disk.
        FlistaArqs.push_back(FNomeArq);
        if (!arquivos.Salvar)
            continue;
        // SalvarEvento matters only once Salvar is on, because the check above has already skipped
        // the entry otherwise.
        const bool documento = item.schema == schresNFe || item.schema == schprocNFe;
        if (documento || arquivos.SalvarEvento)
            FPDFeOwner->Gravar(FNomeArq, item.XML, PastaDocumentoBaixado(item), true);
    }

    // Read again, decoded, so that the answer holds plain texts.
    FretDistDFeInt = std::make_unique<TRetDistDFeInt>("NFe");
    // The new reader replaces the one the loop used, so a reference to the earlier object or its
    // entries must not be kept past this point.
    FretDistDFeInt->Leitor().SetArquivo(RetornoDecodificado());
    FretDistDFeInt->LerXml();

    FPMsg = FretDistDFeInt->xMotivo;
    // The status decides only the result: entries found in the answer have already been named and,
    // if configured, saved by now.
    return FretDistDFeInt->cStat == 137 || FretDistDFeInt->cStat == 138;
}

std::string TDistribuicaoDFe::TextoLogRetorno() {
    const TRetDistDFeInt &r = *FretDistDFeInt;
    return "Versão Layout: " + r.versao + " \r\n" + "Ambiente: " + TipoAmbienteToStr(r.tpAmb) + " \r\n" +
           "Versão Aplicativo: " + r.verAplic + " \r\n" + "Status Código: " + std::to_string(r.cStat) + " \r\n" +
           "Status Descrição: " + r.xMotivo + " \r\n" + "Resposta: " + TextoDataHora(r.dhResp) + " \r\n" +
           "Último NSU: " + r.ultNSU + " \r\n" + "Máximo NSU: " + r.maxNSU + " \r\n";
}

// The exception's own text is not used; the message is the same for every failure.
std::string TDistribuicaoDFe::TextoErroServico(const std::exception &) {
    return "WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente novamente.";
}

} // namespace nfe
