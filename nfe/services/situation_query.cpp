/*
 * Asks the authority for the situation of one invoice by its access key and carries the answer
 * into the component's documents and files. SetNFeChave has to store a key first, because the
 * address, the state code and the message derive from it. TratarResposta copies the parsed answer
 * into the fields, settles which protocol to report and hands a matching document to
 * AtualizarDocumento. That method relies on FProtocolo and FDhRecbto being settled already. The
 * raw event text travels beside the parsed answer and ends in GravarEventosExtraidos, with or
 * without a document.
 */
#include "nfe/services/situation_query.h"

#include "nfe/document/access_key.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/document/folders.h"
#include "nfe/document/state_codes.h"
#include "nfe/services/messages/message_support.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"
#include "nfe/services/xml_pieces.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_declaration.h"

namespace nfe {

TNFeConsulta::TNFeConsulta(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {
    // Inside a constructor the virtual call resolves to this class's own Clear, whose fields are
    // all constructed by now.
    Clear();
}

// Resets the answer and the file name parts, but keeps FNFeChave and ExtrairEventos, so the same
// key can be queried again.
void TNFeConsulta::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeConsulta;
    FPLayout = LayNfeConsulta;
    FPArqEnv = "ped-sit";
    FPArqResp = "sit";
    FverAplic.clear();
    FcStat = 0;
    FXMotivo.clear();
    FProtocolo.clear();
    FDhRecbto = 0;
    Fversao.clear();
    FRetNFeDFe.clear();
    if (FPConfiguracoes) {
        FTpAmb = FPConfiguracoes->WebServices().Ambiente;
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
    FprotNFe = TProcNFe();
    FretCancNFe = TRetCancNFe();
    FprocEventoNFe.Clear();
}

void TNFeConsulta::SetNFeChave(const std::string &Value) {
    // The stored key is already checked, so passing it again skips the validation. An empty value
    // while no key is set also returns here, without an exception.
    if (Value == FNFeChave)
        return;
    const std::string digitos = rtl::SomenteDigitos(Value);
    if (!ChaveDeAcessoValida(digitos))
        throw EDfxNFeException("Chave \"" + Value + "\" inválida.");
    FNFeChave = digitos;
}

// The state comes from the key, not from the settings, so an invoice of another state is asked for
// at that state's address. The environment is the first document's when there is one;
// DefinirDadosMsg sends the same FTpAmb.
void TNFeConsulta::DefinirURL() {
    const TConfiguracoesNFe &conf = *FPConfiguracoesNFe;
    FcUF = CodigoUFDaChaveAcesso(FNFeChave);
    FTpAmb = FNotasFiscais && FNotasFiscais->Count() > 0 ? FNotasFiscais->GetItem(0).NFe().Ide.tpAmb
                                                         : conf.WebServices().Ambiente;
    LerEnderecoDoServico(ModeloPelaChave(FNFeChave), SecaoDoEstado(FcUF), FTpAmb,
                         VersaoDFParaNumero(conf.Geral().VersaoDF));
}

void TNFeConsulta::DefinirServicoEAction() {
    const TGeralConfNFe &geral = FPConfiguracoesNFe->Geral();
    // Below 4.00 both names are rebuilt on each call. From 4.00 on a name already present is kept,
    // and the action is built from the service, so the service must be filled first.
    if (geral.VersaoDF < ve400) {
        const bool bahia = FPConfiguracoes->WebServices().UFCodigo() == 29 && geral.ModeloDF() == moNFe &&
                           geral.VersaoDF == ve310 && geral.FormaEmissao == teNormal;
        FPServico = RaizServico() + (bahia ? "NfeConsulta" : "NfeConsulta2");
        FPSoapAction = FPServico;
        return;
    }
    if (FPServico.empty())
        FPServico = RaizServico() + "NFeConsultaProtocolo4";
    if (FPSoapAction.empty())
        FPSoapAction = FPServico + "/nfeConsultaNF";
}

void TNFeConsulta::PassarParametrosIntegrador() {
    TNFeWebService::PassarParametrosIntegrador();
    if (TemIntegrador())
        ParametrosIntegrador("NfeConsulta2Soap12");
}

void TNFeConsulta::DefinirDadosMsg() {
    TConsSitNFe cons;
    cons.tpAmb = FTpAmb;
    cons.chNFe = FNFeChave;
    cons.Versao = FPVersaoServico;
    // The writer's options have to be in place before GerarXML, which produces the text.
    AplicarOpcoesGerador(cons.Gerador().Opcoes);
    cons.GerarXML();
    FPDadosMsg = cons.Gerador().ArquivoFormatoXML;
}

// Taken from the key like the address: a key beginning with 35 gives state code 35, whatever state
// is configured.
std::string TNFeConsulta::TextoCodigoUF() {
    return "<cUF>" + std::to_string(CodigoUFDaChaveAcesso(FNFeChave)) + "</cUF>";
}

bool TNFeConsulta::TratarResposta() {
    FPRetWS = ExtractServiceAnswer(FPRetornoWS, {"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"});
    ExigirRetorno();
    // Kept as text besides the parsed answer, because the events are later cut out of it unparsed.
    const std::string resposta = RetornoComoXml();
    TRetConsSitNFe r;
    r.Leitor().SetArquivo(RetornoDecodificado());
    r.LerXml();

    Fversao = r.versao;
    FTpAmb = r.tpAmb;
    FverAplic = r.verAplic;
    FcStat = r.cStat;
    FXMotivo = r.xMotivo;
    FcUF = r.cUF;
    FPMsg = FXMotivo;

    bool protocoloAchado = false;
    // The protocol is chosen in steps: the older cancellation record first, then a cancellation
    // event, which overwrites it, and the authorisation's protocol only when neither was found.
    // With several cancellation events the last one in the list wins.
    if (r.retCancNFe.cStat > 0) {
        FretCancNFe = r.retCancNFe;
        FProtocolo = r.retCancNFe.nProt;
        FDhRecbto = r.retCancNFe.dhRecbto;
        FPMsg = r.xMotivo;
        protocoloAchado = true;
    }

    // Assigning the answer's protocol replaces the whole record, so the paths are put aside first
    // and restored wherever the answer brings an empty one.
    const std::string pathNFe = FprotNFe.PathNFe, pathReci = FprotNFe.PathRetConsReciNFe,
                      pathSit = FprotNFe.PathRetConsSitNFe;
    FprotNFe = r.protNFe;
    FprotNFe.PathNFe = r.protNFe.PathNFe.empty() ? pathNFe : r.protNFe.PathNFe;
    FprotNFe.PathRetConsReciNFe = r.protNFe.PathRetConsReciNFe.empty() ? pathReci : r.protNFe.PathRetConsReciNFe;
    FprotNFe.PathRetConsSitNFe = r.protNFe.PathRetConsSitNFe.empty() ? pathSit : r.protNFe.PathRetConsSitNFe;

    if (r.procEventoNFe.Count() > 0) {
        FprocEventoNFe = r.procEventoNFe;
        for (const TRetEventoNFeCollectionItem &item : FprocEventoNFe)
            for (const TRetInfEventoCollectionItem &ret : item.RetEventoNFe.retEvento) {
                const TRetInfEvento &info = ret.RetInfEvento;
                if (info.tpEvento == teCancelamento || info.tpEvento == teCancSubst) {
                    FProtocolo = info.nProt;
                    FDhRecbto = info.dhRegEvento;
                    FPMsg = info.xMotivo;
                    protocoloAchado = true;
                }
            }
    }

    // No cancellation was found, so the authorisation protocol supplies number, time and message;
    // the message replaces the answer's general reason set above.
    if (!protocoloAchado && !r.protNFe.nProt.empty()) {
        FProtocolo = r.protNFe.nProt;
        FDhRecbto = r.protNFe.dhRecbto;
        FPMsg = r.protNFe.xMotivo;
    }

    // Without an owning component there is nothing to update, and the call succeeds whatever the
    // status. With one, a status that is neither processed nor cancelled fails, though the fields
    // above are already filled.
    if (!FPDFeOwnerNFe)
        return true;
    if (!TDfxNFe::CstatProcessado(r.cStat) && !TDfxNFe::CstatCancelada(r.cStat))
        return false;

    // The events as the answer carries them: every procEventoNFe element.
    std::string eventos;
    if (!RecortarElemento(resposta, "procEventoNFe").empty()) {
        // Takes everything from the first event up to the closing tag of the answer, so several
        // events stay together in one string; without that closing tag the rest of the text is
        // taken.
        const std::size_t inicio = resposta.find("<procEventoNFe");
        const std::size_t fim = resposta.find("</retConsSitNFe", inicio);
        eventos = resposta.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
    }

    const TArquivosConfNFe &arquivos = FPConfiguracoesNFe->Arquivos();
    // With no documents loaded the events can still be saved, under the same two settings. With
    // documents loaded, only AtualizarDocumento saves them, so a key that matches none of them
    // leaves no files and still returns true.
    if (!FNotasFiscais || FNotasFiscais->Count() == 0) {
        if (ExtrairEventos && arquivos.Salvar && !eventos.empty())
            GravarEventosExtraidos(eventos);
        return true;
    }
    if (NotaFiscal *nf = DocumentoPelaChave(FNFeChave))
        AtualizarDocumento(*nf, r, eventos);
    return true;
}

void TNFeConsulta::AtualizarDocumento(NotaFiscal &NF, const TRetConsSitNFe &r, const std::string &Eventos) {
    TGeralConfNFe &geral = FPConfiguracoesNFe->Geral();
    TArquivosConfNFe &arquivos = FPConfiguracoesNFe->Arquivos();
    const bool cancelada = TDfxNFe::CstatCancelada(r.cStat);
    // Three rules in order, the later overriding the earlier: protocol markup in the answer asks
    // for an update, a cancelled invoice with AtualizarXMLCancelado off refuses it, and a protocol
    // whose own status counts as processed asks for it again.
    bool atualizar = !r.XMLprotNFe.empty();
    if (cancelada && !geral.AtualizarXMLCancelado)
        atualizar = false;
    if (TDfxNFe::CstatProcessado(r.protNFe.cStat))
        atualizar = true;

    // Runs before procNFe is touched, so a mismatch raises with the document's protocol data
    // unchanged. When either side has no digest there is nothing to compare and the check is
    // skipped.
    const std::string &digest = NF.NFe().signature.DigestValue;
    if (geral.ValidarDigest && !r.protNFe.digVal.empty() && !digest.empty() &&
        rtl::UpperAscii(r.protNFe.digVal) != rtl::UpperAscii(digest))
        throw EDfxNFeException("DigestValue do documento " + NF.NumID() + " não confere.");

    TProcNFe &proc = NF.NFe().procNFe;
    // Set even when no update follows, so the document still shows the status of the query.
    proc.cStat = r.cStat;
    if (atualizar) {
        // For a cancelled invoice the protocol number and time come from the fields TratarResposta
        // settled, hence the cancellation's when it found one, while digest and version stay those
        // of the authorisation protocol.
        if (cancelada && geral.AtualizarXMLCancelado) {
            proc.tpAmb = r.tpAmb;
            proc.verAplic = r.verAplic;
            proc.chNFe = r.chNfe;
            proc.cStat = r.cStat;
            proc.xMotivo = r.xMotivo;
            proc.dhRecbto = FDhRecbto;
            proc.nProt = FProtocolo;
            proc.digVal = r.protNFe.digVal;
            proc.Versao = r.protNFe.Versao;
            NF.GerarXML();
        } else {
            // The invoice text and the three paths are copied before the assignment below replaces
            // the whole protocol record; the paths are then restored unconditionally.
            const std::string xmlNFe = NF.XMLOriginal();
            const std::string pathNFe = proc.PathNFe, pathReci = proc.PathRetConsReciNFe,
                              pathSit = proc.PathRetConsSitNFe;
            proc = r.protNFe;
            proc.PathNFe = pathNFe;
            proc.PathRetConsReciNFe = pathReci;
            proc.PathRetConsSitNFe = pathSit;
            proc.XML_NFe.clear();
            proc.XML_prot.clear();
            std::string protocolo = r.XMLprotNFe;
            // Each apostrophe becomes a double quote, so attributes quoted either way end up alike
            // in the nfeProc text.
            for (char &c : protocolo)
                if (c == '\'')
                    c = '"';
            GerarNFeProc(NF, xmlNFe, protocolo, r.protNFe.Versao.empty() ? FPVersaoServico : r.protNFe.Versao);
        }
    }

    // Emptied first, so an answer without events leaves no combined text from an earlier document.
    // The text is built even when the settings save nothing and stays readable through RetNFeDFe.
    FRetNFeDFe.clear();
    if (!Eventos.empty())
        FRetNFeDFe = std::string(rtl::XmlDeclarationUtf8) + "<NFeDFe><procNFe versao=\"" + Fversao + "\">" +
                     ConteudoDoElemento(NF.XMLOriginal(), "nfeProc") + "</procNFe><procEventoNFe versao=\"" + Fversao +
                     "\">" + Eventos + "</procEventoNFe></NFeDFe>";

    if (!arquivos.Salvar || !atualizar)
        return;
    const TNFe &nfe = NF.NFe();
    // EmissaoPathNFe picks the date that selects the folder: the invoice's issue date, or the
    // current local time.
    const rtl::TDateTime data = arquivos.EmissaoPathNFe ? nfe.Ide.dEmi : rtl::CurrentClock().NowLocal();
    const std::string pasta = CaminhoComBarra(arquivos.GetPathNFe(data, nfe.Emit.CNPJCPF, nfe.Emit.IE, nfe.Ide.modelo));
    if (!FRetNFeDFe.empty())
        FPDFeOwner->Gravar(FNFeChave + "-NFeDFe.xml", FRetNFeDFe, pasta, true);
    SalvarNFe(NF);
    if (ExtrairEventos)
        GravarEventosExtraidos(Eventos);
}

void TNFeConsulta::GravarEventosExtraidos(const std::string &Eventos) {
    const std::string fechamento = "</procEventoNFe>";
    std::string_view resto = Eventos;
    for (;;) {
        // Each search starts where the previous one matched, and a miss is passed along as npos,
        // so the single test on fim covers a missing start, a missing ">" and a missing end tag.
        const std::size_t inicio = resto.find("<procEventoNFe");
        const std::size_t abertura = inicio == std::string_view::npos ? inicio : resto.find('>', inicio);
        const std::size_t fim = abertura == std::string_view::npos ? abertura : resto.find(fechamento, abertura);
        if (fim == std::string_view::npos) {
            // No complete element remains: what is left is logged, not saved.
            if (!rtl::TrimControls(resto).empty())
                RegistrarLog("Eventos incompletos não gravados: " + std::string(resto));
            return;
        }
        // Content between the opening tag's ">" and the closing tag: with ">" at 28 and the
        // closing tag at 38, it is the 9 characters from 29.
        const std::string conteudo(resto.substr(abertura + 1, fim - abertura - 1));
        // The event's own version where it states one: the answer's version
        // is the situation layout's, which no event document has.
        std::string versao = rtl::TextoEntre(resto.substr(inicio, abertura - inicio), "versao=\"", "\"");
        if (versao.empty())
            versao = Fversao;
        // From here on the three positions no longer fit resto, so content and version had to be
        // copied before. Removing the closing tag too makes each pass shorten the text, which ends
        // the loop.
        resto.remove_prefix(fim + fechamento.size());

        // The opening tag is written anew with the namespace, so the event stands as a document of
        // its own; other attributes of the original tag are not carried over.
        const std::string elemento = "<procEventoNFe versao=\"" + versao + "\" xmlns=\"" + std::string(NamespaceNFe) +
                                     "\">" + conteudo + fechamento;
        // The 52 digits are the event type (6), the access key (44) and the sequence number (2).
        std::string id = DigitosDoId(elemento, 52);
        if (id.empty())
            id = rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal(), "yyyymmddhhnnss");
        bool ok = false;
        const TnfxTpEvento tipo = StrToTpEventoNFe(ok, rtl::TextoEntre(elemento, "<tpEvento>", "</tpEvento>"));
        const std::string pasta = CaminhoComBarra(
            FPConfiguracoesNFe->Arquivos().GetPathEvento(tipo, rtl::TextoEntre(elemento, "<CNPJ>", "</CNPJ>"), "", 0));
        FPDFeOwner->Gravar(id + "-procEventoNFe.xml", elemento, pasta, true);
    }
}

// Protocol and receipt time are the ones TratarResposta settled on, possibly a cancellation's,
// whereas the digest is the authorisation protocol's.
std::string TNFeConsulta::TextoLogRetorno() {
    return "Versão Layout: " + Fversao + " \r\n" + "Identificador: " + FNFeChave + " \r\n" +
           "Ambiente: " + TipoAmbienteToStr(FTpAmb) + " \r\n" + "Versão Aplicativo: " + FverAplic + " \r\n" +
           "Status Código: " + std::to_string(FcStat) + " \r\n" + "Status Descrição: " + FXMotivo + " \r\n" +
           "UF: " + CodigoUFParaSigla(FcUF) + " \r\n" + "Chave Acesso: " + FNFeChave + " \r\n" +
           "Recebimento: " + TextoDataHora(FDhRecbto) + " \r\n" + "Protocolo: " + FProtocolo + " \r\n" +
           "Digest Value: " + FprotNFe.digVal + " \r\n";
}

std::string TNFeConsulta::IdentificadorArquivo() {
    return std::string(rtl::TrimControls(FNFeChave));
}

} // namespace nfe
