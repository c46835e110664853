/*
 * Sends the component's events as one signed batch and brings the answers back to the events they
 * belong to. DefinirURL takes address, environment and layout from the first event, and the
 * version it finds later selects the schemas. DefinirDadosMsg writes the batch, signs each event
 * separately, joins the pieces and validates them, leaving the signed text in FPDadosMsg.
 * TratarResposta needs that same text again, because MontarProcEvento cuts the signed parts out of
 * it to build each registered event's final document. The event list belongs to the component and
 * is both read and updated here.
 */
#include "nfe/services/event_sending.h"

#include "nfe/document/access_key.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/document/folders.h"
#include "nfe/document/proc_nfe.h"
#include "nfe/document/state_codes.h"
#include "nfe/services/nfe_component.h"
#include "nfe/services/service_answer.h"
#include "nfe/services/xml_pieces.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_declaration.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace {

constexpr const char *NamespaceAssinatura = "http://www.w3.org/2000/09/xmldsig#";

} // namespace

// A type that falls to schErro cannot be sent: DefinirDadosMsg and ValidarDetalhes both throw on
// it. A new event type therefore needs a case here, and also one in DefinirURL if it goes to a
// state's service.
TSchemaNFe SchemaDoEvento(TnfxTpEvento tpEvento) {
    switch (tpEvento) {
    case teCCe:
        return schEnvCCe;
    case teCancelamento:
        return schcancNFe;
    case teManifDestConfirmacao:
        return schManifDestConfirmacao;
    case teManifDestCiencia:
        return schManifDestCiencia;
    case teManifDestDesconhecimento:
        return schManifDestDesconhecimento;
    case teManifDestOperNaoRealizada:
        return schManifDestOperNaoRealizada;
    case teEPECNFe:
        return schEnvEPEC;
    case tePedProrrog1:
        return schPedProrrog1;
    case tePedProrrog2:
        return schPedProrrog2;
    case teCanPedProrrog1:
        return schCanPedProrrog1;
    case teCanPedProrrog2:
        return schCanPedProrrog2;
    case teCancSubst:
        return schCancSubst;
    case teComprEntregaNFe:
        return schCompEntrega;
    case teCancComprEntregaNFe:
        return schCancCompEntrega;
    case teAtorInteressadoNFe:
        return schAtorInteressadoNFe;
    default:
        return schErro;
    }
}

// The list is kept as a plain pointer, so it must outlive this object. A null pointer is accepted
// here and refused in DefinirURL.
TNFeEnvEvento::TNFeEnvEvento(TDfxNFe *AOwner, TEventoNFe *AEvento) : TNFeWebService(AOwner), FEvento(AEvento) {
    Clear();
}

void TNFeEnvEvento::Clear() {
    TNFeWebService::Clear();
    FPStatus = stNFeEvento;
    FPLayout = LayNFeEvento;
    FPArqEnv = "ped-eve";
    FPArqResp = "eve";
    FcStat = 0;
    FxMotivo.clear();
    FCNPJ.clear();
    // Without a configuration the environment keeps its previous value, which is homologation for
    // a new object.
    if (FPConfiguracoes)
        FTpAmb = FPConfiguracoes->WebServices().Ambiente;
    FEventoRetorno = std::make_unique<TRetEventoNFe>();
}

void TNFeEnvEvento::DefinirURL() {
    // Checked before any event is read.
    if (!FEvento || FEvento->Evento.Count() == 0)
        throw EDfxNFeException(std::string(SemEventosNoLote));
    // The first event speaks for the whole batch: its environment, key and type decide where
    // everything is sent. Events that need different destinations must go in separate batches.
    const TConfiguracoesNFe &conf = *FPConfiguracoesNFe;
    const TInfEvento &evento = FEvento->Evento[0].InfEvento;
    // Set again on each call, because an earlier batch may have switched the layout to one of the
    // two alternatives below.
    FPLayout = LayNFeEvento;
    double versao = VersaoDFParaNumero(conf.Geral().VersaoDF);
    FCNPJ = evento.CNPJ;
    FTpAmb = evento.tpAmb;
    const TnfxModeloDF modelo = ModeloPelaChave(evento.chNFe);
    FIE = evento.detEvento.IE;

    // The state comes from the access key, not from the configured one, so the event goes to where
    // the document was issued.
    std::string secao = SecaoDoEstado(CodigoUFDaChaveAcesso(evento.chNFe));

    // This one combination keeps the section of the key's state and changes only the layout. In
    // any other configuration teEPECNFe reaches the default below and goes to "AN".
    if (evento.tpEvento == teEPECNFe && conf.WebServices().UFCodigo() == 35 && conf.Geral().ModeloDF() == moNFCe) {
        FPLayout = LayNFCeEPEC;
    } else {
        // The types listed stay with the state; the rest go to the national environment with its
        // own layout. For example, teCCe keeps the key's section, while teManifDestCiencia gets
        // LayNFeEventoAN and "AN".
        switch (evento.tpEvento) {
        case teCCe:
        case teCancelamento:
        case tePedProrrog1:
        case tePedProrrog2:
        case teCanPedProrrog1:
        case teCanPedProrrog2:
        case teCancSubst:
            break;
        default:
            FPLayout = LayNFeEventoAN;
            secao = "AN";
        }
    }

    // The version returned here picks the schema files in DefinirDadosMsg and ValidarDetalhes, so
    // this step has to come before them.
    FVersaoNumero = LerEnderecoDoServico(modelo, secao, FTpAmb, versao);
}

void TNFeEnvEvento::DefinirServicoEAction() {
    // Before ve400 the action is the service name itself and both are overwritten. From ve400 on,
    // each is filled only when empty, so a value already present is respected.
    if (FPConfiguracoesNFe->Geral().VersaoDF < ve400) {
        FPServico = RaizServico() + "RecepcaoEvento";
        FPSoapAction = FPServico;
        return;
    }
    if (FPServico.empty())
        FPServico = RaizServico() + "NFeRecepcaoEvento4";
    if (FPSoapAction.empty())
        FPSoapAction = FPServico + "/nfeRecepcaoEvento";
}

void TNFeEnvEvento::PassarParametrosIntegrador() {
    TNFeWebService::PassarParametrosIntegrador();
    if (!TemIntegrador())
        return;
    TNotasFiscais *notas = FPDFeOwnerNFe->NotasFiscais();
    // Only a cancellation passes document data, and it takes them from the first loaded document.
    // With no document set or an empty one, that part is skipped and the method name is still
    // given to the integrator.
    if (FEvento && FEvento->Evento.Count() > 0 && FEvento->Evento[0].InfEvento.tpEvento == teCancelamento && notas &&
        notas->Count() > 0)
        ParametrosDoDocumento(notas->GetItem(0).NFe());
    FPDFeOwner->Integrador()->SetMetodo("RecepcaoEvento", FPConfiguracoes->WebServices().Ambiente == taHomologacao);
}

void TNFeEnvEvento::DefinirDadosMsg() {
    TEventoNFe lote;
    lote.idLote = idLote;
    lote.Evento = FEvento->Evento;
    // Every event takes the batch's environment, even if its own differed, and any earlier
    // signature is dropped, since signing adds a new one to the text below.
    for (TInfEventoCollectionItem &item : lote.Evento) {
        item.InfEvento.tpAmb = FTpAmb;
        item.InfEvento.SetcOrgao(item.InfEvento.cOrgao());
        item.signature = TSignature();
    }
    lote.Versao = FPVersaoServico;
    AplicarOpcoesGerador(lote.Gerador().Opcoes);
    // Reading the last entry needs a batch that is not empty, which DefinirURL has already
    // ensured. The last event's type sets the accent option for the whole batch.
    const TSchemaNFe ultimo = SchemaDoEvento(lote.Evento[lote.Evento.Count() - 1].InfEvento.tpEvento);
    // This must come after AplicarOpcoesGerador, which would otherwise put the configured accent
    // setting back.
    if (ultimo == schAtorInteressadoNFe)
        lote.Gerador().Opcoes.RetirarAcentos = false;
    lote.GerarXML();
    const std::string xml = lote.Gerador().ArquivoFormatoXML;

    // The text is split into the part before the first event and the events themselves. From
    // "<envEvento ..><idLote>1</idLote><evento ..>A</evento></envEvento>", cabecalho gets
    // everything up to "</idLote>" and eventos gets "<evento ..>A</evento>". The blank in the
    // search text keeps longer element names from matching.
    const std::size_t primeiro = xml.find("<evento ");
    const std::string cabecalho = xml.substr(0, primeiro);
    std::string eventos;
    if (primeiro != std::string::npos) {
        const std::size_t fim = xml.rfind("</envEvento>");
        eventos = xml.substr(primeiro, fim == std::string::npos || fim < primeiro ? std::string::npos : fim - primeiro);
    }

    // Each event signed alone; a declaration that signing hands back has no
    // place inside the batch.
    std::string assinados;
    // Elements are counted from 1 and the first empty cut ends the loop. AssinarDadosMsg leaves
    // its result in FPDadosMsg, which therefore holds a single event during the loop and becomes
    // the batch only after it.
    for (int i = 1;; ++i) {
        const std::string evento = RecortarElemento(eventos, "evento", i);
        if (evento.empty())
            break;
        AssinarDadosMsg(evento, "evento", "infEvento", "Falha ao assinar o Envio de Evento ");
        assinados += rtl::WithoutXmlDeclaration(FPDadosMsg);
    }
    // The closing tag is added by hand because the split left it out of eventos.
    FPDadosMsg = cabecalho + assinados + "</envEvento>";

    FPMsg.clear();
    std::string erro;
    const std::string esquema = FPDFeOwnerNFe->GerarNomeArqSchema(FPLayout, FVersaoNumero);
    // Validation runs on the signed batch, the text that will be sent. A last event without a
    // schema is refused even when the batch itself validates; the fixed text is used only if the
    // validator gave none.
    if (!FPDFeOwner->SSL().Validar(FPDadosMsg, esquema, erro) || ultimo == schErro) {
        FPMsg = erro;
        if (ultimo == schErro && FPMsg.empty())
            FPMsg = "Schema do Evento não foi definido";
        throw EDfxNFeException("Falha na validação da Mensagem do Evento: " + FPMsg);
    }
    ValidarDetalhes(xml);

    // The ids are taken back from the local batch by position. TratarResposta needs them, as it
    // names the saved files after them.
    for (int i = 0; i < FEvento->Evento.Count() && i < lote.Evento.Count(); ++i)
        FEvento->Evento[i].InfEvento.id = lote.Evento[i].InfEvento.id;
}

void TNFeEnvEvento::ValidarDetalhes(const std::string &XmlLote) {
    for (int i = 0; i < FEvento->Evento.Count(); ++i) {
        const TSchemaNFe esquema = SchemaDoEvento(FEvento->Evento[i].InfEvento.tpEvento);
        std::string erro;
        if (esquema == schErro) {
            FPMsg = "Schema do Evento não foi definido";
            throw EDfxNFeException("Falha na validação da Mensagem do Evento: " + FPMsg);
        }
        // The detail is checked as a document of its own, so the element is rebuilt around its
        // content with the version and namespace it needs when standing alone. The index is i + 1
        // because RecortarElemento counts from 1.
        const std::string detalhe =
            "<detEvento versao=\"" + FPVersaoServico + "\" xmlns=\"" + std::string(NamespaceNFe) + "\">" +
            ConteudoDoElemento(RecortarElemento(XmlLote, "evento", i + 1), "detEvento") + "</detEvento>";
        if (!FPDFeOwner->SSL().Validar(detalhe, FPDFeOwnerNFe->GerarNomeArqSchemaEvento(esquema, FVersaoNumero),
                                       erro)) {
            FPMsg = erro;
            throw EDfxNFeException("Falha na validação dos dados do Evento: " + FPMsg);
        }
    }
}

int TNFeEnvEvento::EntradaDoEvento(int i) const {
    const TInfEvento &evento = FEvento->Evento[i].InfEvento;
    const TRetInfEventoCollection &entradas = FEventoRetorno->retEvento;
    // A match by key alone is only remembered while the search goes on, so a later exact match
    // still wins. For an event with sequence 1 and entries of the same key and type with sequences
    // 2 and 1, entry 0 is remembered but entry 1 is returned.
    int peloChave = -1;
    for (int j = 0; j < entradas.Count(); ++j) {
        const TRetInfEvento &ret = entradas[j].RetInfEvento;
        if (ret.chNFe != evento.chNFe)
            continue;
        if (ret.tpEvento == evento.tpEvento && ret.nSeqEvento == evento.nSeqEvento)
            return j;
        if (peloChave < 0)
            peloChave = j;
    }
    return peloChave;
}

// The signed parts are cut from the batch and not written anew, since a change in the signed
// content would break the signature. Each event carries one signature, so the i-th SignedInfo,
// SignatureValue and KeyInfo belong to the i-th infEvento. FPDadosMsg must still hold the signed
// batch when this runs.
std::string TNFeEnvEvento::MontarProcEvento(int i, int j, const std::string &Versao) const {
    const std::string versao = "versao=\"" + Versao + "\"";
    return "<procEventoNFe " + versao + " xmlns=\"" + std::string(NamespaceNFe) + "\"><evento " + versao + ">" +
           RecortarElemento(FPDadosMsg, "infEvento", i) + "<Signature xmlns=\"" + NamespaceAssinatura + "\">" +
           RecortarElemento(FPDadosMsg, "SignedInfo", i) + RecortarElemento(FPDadosMsg, "SignatureValue", i) +
           RecortarElemento(FPDadosMsg, "KeyInfo", i) + "</Signature></evento><retEvento " + versao + ">" +
           RecortarElemento(RetornoComoXml(), "infEvento", j) + "</retEvento></procEventoNFe>";
}

bool TNFeEnvEvento::TratarResposta() {
    FEvento->idLote = idLote;
    FPRetWS =
        ExtractServiceAnswer(FPRetornoWS, {"nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", "nfeResultMsg"});
    ExigirRetorno();
    FEventoRetorno->Leitor().SetArquivo(RetornoDecodificado());
    FEventoRetorno->LerXml();
    FcStat = FEventoRetorno->cStat;
    FxMotivo = FEventoRetorno->xMotivo;
    FTpAmb = FEventoRetorno->tpAmb;
    FPMsg = FxMotivo;
    // Any other batch status ends here, before the entries are matched, and leaves the events'
    // earlier results as they were.
    if (FcStat != 128)
        return false;

    for (int i = 0; i < FEvento->Evento.Count(); ++i) {
        const int j = EntradaDoEvento(i);
        // An event the answer does not mention keeps what it had and does not stop the others.
        if (j < 0)
            continue;
        TInfEventoCollectionItem &evento = FEvento->Evento[i];
        // Held by reference, because the file name and document are stored in the answer entry as
        // well as in the event.
        TRetInfEvento &entrada = FEventoRetorno->retEvento[j].RetInfEvento;
        evento.RetInfEvento.tpAmb = entrada.tpAmb;
        evento.RetInfEvento.nProt = entrada.nProt;
        evento.RetInfEvento.dhRegEvento = entrada.dhRegEvento;
        evento.RetInfEvento.cStat = entrada.cStat;
        evento.RetInfEvento.xMotivo = entrada.xMotivo;

        // Stays empty for an event whose status is not one of the three below, so the assignments
        // after the block also remove a document left from an earlier call.
        std::string documento;
        if (entrada.cStat == 135 || entrada.cStat == 136 || entrada.cStat == 155) {
            // Both indexes move from counting from 0 to counting from 1. With i = 0 and j = 2, the
            // first signed event is joined with the third answer.
            documento = MontarProcEvento(i + 1, j + 1, FPDFeOwnerNFe->LerVersaoDeParams(LayNFeEvento));
            if (FPConfiguracoes->Arquivos().Salvar) {
                const std::string pasta = CaminhoComBarra(FPConfiguracoesNFe->Arquivos().GetPathEvento(
                    FEvento->Evento[0].InfEvento.tpEvento, evento.InfEvento.CNPJ, evento.InfEvento.detEvento.IE));
                const std::string nome = rtl::SomenteDigitos(evento.InfEvento.id) + "-procEventoNFe.xml";
                FPDFeOwner->Gravar(nome, documento, pasta, true);
                entrada.NomeArquivo = pasta + nome;
                evento.RetInfEvento.NomeArquivo = pasta + nome;
            }
            // Done after saving, so the file holds the document as it was built, while the copies
            // kept in memory hold the converted text.
            documento = rtl::ConverterEntidadesXML(documento, false);
        }
        entrada.XML = documento;
        evento.RetInfEvento.XML = documento;
    }
    // True means that the batch was processed, not that each event was accepted; the caller has to
    // look at each event's own cStat.
    return true;
}

std::string TNFeEnvEvento::IdentificadorArquivo() {
    return std::to_string(idLote);
}

std::string TNFeEnvEvento::TextoLogRetorno() {
    const TRetEventoNFe &r = *FEventoRetorno;
    std::string texto = "Versão Layout: " + r.versao + " \r\n" + "Ambiente: " + TipoAmbienteToStr(r.tpAmb) + " \r\n" +
                        "Versão Aplicativo: " + r.verAplic + " \r\n" + "Status Código: " + std::to_string(r.cStat) +
                        " \r\n" + "Status Descrição: " + r.xMotivo + " \r\n";
    // Only the first entry's registration time is logged, and the line is left out when the answer
    // has no entries.
    if (r.retEvento.Count() > 0)
        texto += "Recebimento: " + TextoDataHora(r.retEvento[0].RetInfEvento.dhRegEvento) + " \r\n";
    return texto;
}

} // namespace nfe
