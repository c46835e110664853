/*
 * Writes an event batch as the envEvento request and names the file it is saved under. GerarXML
 * writes the fields common to the events and leaves the content that depends on the event type to
 * EscreverDetalhes, which uses the smaller helpers for authors, destinations and amounts. All of
 * them append to the one TGerador they are given, so the order of the calls is the order of the
 * elements in the XML. Invalid data is mostly written anyway and recorded as an alert, and the
 * alerts decide GerarXML's result.
 */
#include <string>

#include "nfe/document/access_key.h"
#include "nfe/document/code_rules.h"
#include "nfe/document/time_zones.h"
#include "nfe/services/messages/event_batch.h"
#include "nfe/services/messages/message_support.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// The interested-party event's conditions, exactly as the schema lists
// them: written with their accents even when the writer folds accents.
constexpr std::string_view CondicaoUsoAtorInteressado =
    "O emitente ou destinatário da NF-e, declara que permite o transportador declarado no campo CNPJ/CPF deste "
    "evento a autorizar os transportadores subcontratados ou redespachados a terem acesso ao download da NF-e";

// A moment in the registering state's local time with its UTC offset.
std::string DataHoraComFuso(rtl::TDateTime DataHora, int cUF) {
    // The state code is turned into its abbreviation, which gives the offset; the moment is passed
    // along because an offset can depend on the date. A result such as "2024-05-10T14:30:00-03:00"
    // has 19 + 6 = 25 characters, the exact length dhEntrega and dhHashComprovante ask for.
    return DataHoraISO(DataHora) + DeslocamentoUTCDaUF(SiglaDoCodigoUF(cUF), DataHora);
}

// Joins "ID", the event type, the key's digits and the sequence number, padded to two digits below
// 10. With a 6-digit type and a 44-digit key that makes 2 + 6 + 44 + 2 = 54 characters, the length
// GerarXML checks for. Sequence 3 ends in "03", 12 in "12".
std::string Identificador(const TInfEvento &evento) {
    const std::string seq = evento.nSeqEvento >= 0 && evento.nSeqEvento < 10 ? "0" + std::to_string(evento.nSeqEvento)
                                                                             : std::to_string(evento.nSeqEvento);
    return "ID" + evento.TipoEvento() + rtl::SomenteDigitos(evento.chNFe) + seq;
}

// An 11-digit number as CPF, a 14-digit one as CNPJ, each alerted when its
// check digits fail; any other length writes nothing.
void EscreverCPFouCNPJ(TGerador &g, const std::string &numero, std::string_view IDCNPJ, std::string_view IDCPF) {
    // The number must come in as bare digits, since its length alone picks the tag: a CPF with its
    // two dots and dash has 14 characters and would be written as a CNPJ. A number with wrong
    // check digits is still written, and the alert makes GerarXML return false. Mind the parameter
    // order, CNPJ's ID before CPF's.
    if (numero.size() == 11) {
        g.wCampo(tcStr, IDCPF, "CPF", 11, 11, 1, FieldValue(numero), "CPF");
        if (!CPFValido(numero))
            g.wAlerta(IDCPF, "CPF", "CPF", "Conteúdo inválido");
    } else if (numero.size() == 14) {
        g.wCampo(tcStr, IDCNPJ, "CNPJ", 14, 14, 1, FieldValue(numero), "CNPJ(MF)");
        if (!CNPJValido(numero))
            g.wAlerta(IDCNPJ, "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
    }
}

void EscreverAutor(TGerador &g, const TInfEvento &evento) {
    // An author given in the event wins; otherwise the issuer is taken from the access key.
    std::string autor = rtl::SomenteDigitos(evento.CNPJ);
    if (autor.empty())
        autor = EmitenteDaChaveAcesso(evento.chNFe);
    // Issuers of these series are persons: their CPF is stored with three
    // leading zeros. The recipient of a manifestation is a company.
    const int serie = SerieDaChaveAcesso(evento.chNFe);
    // Dropping the first three of 14 digits leaves the 11 of the CPF: "00012345678901" becomes
    // "12345678901". An author already given with 11 digits is left alone, and so are series 909
    // and 970, just outside the range. Manifestations are excluded because the series belongs to
    // the issuer, not to the recipient who signs them.
    if (autor.size() == 14 && serie >= 910 && serie <= 969 && !EhManifestacaoDestinatario(evento.tpEvento)) {
        autor = autor.substr(3);
    }
    EscreverCPFouCNPJ(g, autor, "HP10", "HP11");
}

// The three fields open the details of several event types in this fixed order; the IDs label them
// in alerts.
void EscreverAutorDetalhe(TGerador &g, const TDetEvento &det, std::string_view IDOrgao, std::string_view IDTipo,
                          std::string_view IDVersao) {
    g.wCampo(tcInt, IDOrgao, "cOrgaoAutor", 1, 2, 1, FieldValue(det.cOrgaoAutor));
    g.wCampo(tcStr, IDTipo, "tpAutor", 1, 1, 1, FieldValue(TipoAutorToStr(det.tpAutor)));
    g.wCampo(tcStr, IDVersao, "verAplic", 1, 20, 1, FieldValue(det.verAplic));
}

// The destination's identification: a foreign id, else a CPF or a CNPJ.
void EscreverIdentificacaoDestino(TGerador &g, const TDestinatario &dest) {
    // A foreign id takes precedence over a CPF or CNPJ. For UF "EX" the foreign id field is used
    // even when empty, so a CNPJCPF filled in there is ignored.
    if (!dest.idEstrangeiro.empty() || dest.UF == "EX") {
        g.wCampo(tcStr, "P30", "idEstrangeiro", 5, 20, 1, FieldValue(dest.idEstrangeiro));
    } else {
        EscreverCPFouCNPJ(g, rtl::SomenteDigitos(dest.CNPJCPF), "P28", "P29");
    }
}

// Called inside dest for model 55 and after it otherwise, so it must not open or close a group
// itself.
void EscreverValoresEPEC(TGerador &g, const TDetEvento &det) {
    g.wCampo(tcDe2, "P32", "vNF", 1, 15, 1, FieldValue(det.vNF), "Valor Total do DF-e");
    g.wCampo(tcDe2, "P33", "vICMS", 1, 15, 1, FieldValue(det.vICMS), "Valor do ICMS");
}

// The invoice model inside the access key chooses between two layouts. Model 55 requires dest, and
// its amounts, vST included, go inside that group. Other models write dest only when it has a UF
// and an identification, put vNF and vICMS after it, and have no vST. dhEmi takes its offset from
// cOrgaoAutor, which must therefore be set.
void EscreverEPEC(TGerador &g, const TInfEvento &evento) {
    const TDetEvento &det = evento.detEvento;
    EscreverAutorDetalhe(g, det, "P20", "P21", "P22");
    g.wCampo(tcStr, "P23", "dhEmi", 1, 50, 1, FieldValue(DataHoraComFuso(det.dhEmi, det.cOrgaoAutor)));
    g.wCampo(tcStr, "P24", "tpNF", 1, 1, 1, FieldValue(TipoNFeToStr(det.tpNF)));
    g.wCampo(tcStr, "P25", "IE", 2, 14, 1, FieldValue(det.IE));

    if (ModeloDaChaveAcesso(evento.chNFe) == "55") {
        g.wGrupo("dest");
        g.wCampo(tcStr, "P27", "UF", 2, 2, 1, FieldValue(det.dest.UF));
        EscreverIdentificacaoDestino(g, det.dest);
        if (!det.dest.IE.empty())
            g.wCampo(tcStr, "P31", "IE", 2, 14, 1, FieldValue(det.dest.IE));
        EscreverValoresEPEC(g, det);
        g.wCampo(tcDe2, "P34", "vST", 1, 15, 1, FieldValue(det.vST), "Valor TOTAL Icms substituição Tributária");
        g.wGrupo("/dest");
        return;
    }
    // A consumer invoice may have no identified destination.
    if (!det.dest.UF.empty() && (!det.dest.CNPJCPF.empty() || !det.dest.idEstrangeiro.empty())) {
        g.wGrupo("dest");
        g.wCampo(tcStr, "P27", "UF", 2, 2, 1, FieldValue(det.dest.UF));
        EscreverIdentificacaoDestino(g, det.dest);
        g.wGrupo("/dest");
    }
    EscreverValoresEPEC(g, det);
}

void EscreverDetalhes(TGerador &g, const TInfEvento &evento) {
    const TDetEvento &det = evento.detEvento;
    // Within a case the fields must keep the sequence shown. Types that need nothing beyond
    // descEvento, such as the confirmation by the recipient, fall to the default and write nothing
    // here.
    switch (evento.tpEvento) {
    case teCCe:
        g.wCampo(tcStr, "HP20", "xCorrecao", 15, 1000, 1, FieldValue(det.xCorrecao));
        g.wCampo(tcStr, "HP20a", "xCondUso", 1, 5000, 1, FieldValue(det.xCondUso()));
        break;
    case teCancelamento:
        g.wCampo(tcStr, "HP20", "nProt", 15, 15, 1, FieldValue(det.nProt));
        g.wCampo(tcStr, "HP21", "xJust", 15, 255, 1, FieldValue(det.xJust));
        break;
    case teManifDestOperNaoRealizada:
        g.wCampo(tcStr, "HP21", "xJust", 15, 255, 1, FieldValue(det.xJust));
        break;
    case teEPECNFe:
        EscreverEPEC(g, evento);
        break;
    case tePedProrrog1:
    case tePedProrrog2:
        g.wCampo(tcStr, "P19", "nProt", 15, 15, 1, FieldValue(det.nProt));
        for (const TitemPedidoCollectionItem &item : det.itemPedido) {
            // The attribute goes into the start tag only; the closing call takes the bare name.
            g.wGrupo("itemPedido numItem=\"" + std::to_string(item.numItem) + "\"");
            g.wCampo(tcDe2, "P22", "qtdeItem", 1, 15, 1, FieldValue(item.qtdeItem), "***");
            g.wGrupo("/itemPedido");
        }
        break;
    case teCanPedProrrog1:
    case teCanPedProrrog2:
        // The 54 characters match the length of an event Id as Identificador builds it.
        g.wCampo(tcStr, "P19", "idPedidoCancelado", 54, 54, 1, FieldValue(det.idPedidoCancelado));
        g.wCampo(tcStr, "P20", "nProt", 15, 15, 1, FieldValue(det.nProt));
        break;
    case teCancSubst:
        g.wCampo(tcInt, "HP20", "cOrgaoAutor", 1, 2, 1, FieldValue(det.cOrgaoAutor));
        // The substituting invoice's issuer is the only author it accepts.
        g.wCampo(tcInt, "HP21", "tpAutor", 1, 1, 1, FieldValue(1));
        g.wCampo(tcStr, "HP22", "verAplic", 1, 20, 1, FieldValue(det.verAplic));
        g.wCampo(tcStr, "HP23", "nProt", 15, 15, 1, FieldValue(det.nProt));
        g.wCampo(tcStr, "HP30", "xJust", 15, 255, 1, FieldValue(det.xJust));
        // An invalid key is still written; the check after it only adds an alert.
        g.wCampo(tcStr, "HP31", "chNFeRef", 44, 44, 1, FieldValue(det.chNFeRef), "Chave do DFe");
        if (!ChaveDeAcessoValida(det.chNFeRef))
            g.wAlerta("HP31", "chNFeRef", "", "Chave de NFe Refenciada inválida");
        break;
    case teComprEntregaNFe:
        EscreverAutorDetalhe(g, det, "P20", "P21", "P22");
        g.wCampo(tcStr, "P30", "dhEntrega", 25, 25, 1, FieldValue(DataHoraComFuso(det.dhEntrega, det.cOrgaoAutor)),
                 "Data de emissão");
        g.wCampo(tcStr, "P31", "nDoc", 2, 20, 1, FieldValue(det.nDoc));
        g.wCampo(tcStr, "P32", "xNome", 2, 60, 1, FieldValue(det.xNome));
        g.wCampo(tcDe6, "P33", "latGPS", 1, 10, 0, FieldValue(det.latGPS));
        g.wCampo(tcDe6, "P34", "longGPS", 1, 11, 0, FieldValue(det.longGPS));
        g.wCampo(tcStr, "P35", "hashComprovante", 28, 28, 1, FieldValue(det.hashComprovante));
        g.wCampo(tcStr, "P36", "dhHashComprovante", 25, 25, 1,
                 FieldValue(DataHoraComFuso(det.dhHashComprovante, det.cOrgaoAutor)), "Data de emissão");
        break;
    case teCancComprEntregaNFe:
        EscreverAutorDetalhe(g, det, "P20", "P21", "P22");
        g.wCampo(tcStr, "P23", "nProtEvento", 15, 15, 1, FieldValue(det.nProtEvento));
        break;
    case teAtorInteressadoNFe:
        EscreverAutorDetalhe(g, det, "P20", "P21", "P22");
        // The schema takes one party per event: the first is written, and
        // every other one is an alert, so that the caller sends one event
        // per party instead of a request the authority refuses.
        for (int i = 0; i < det.autXML.Count(); ++i) {
            const std::string &parte = det.autXML[i].CNPJCPF;
            if (i > 0) {
                g.wAlerta("P24", "autXML", "Pessoa autorizada " + parte + " fora do evento: um evento por pessoa",
                          "Conteúdo inválido");
                continue;
            }
            g.wGrupo("autXML");
            g.wCampoCNPJCPF("P24", "P25", parte, true, true);
            g.wGrupo("/autXML");
        }
        g.wCampo(tcStr, "P26", "tpAutorizacao", 1, 1, 1, FieldValue(AutorizacaoToStr(det.tpAutorizacao)));
        // The conditions belong to a permission only. They come from the constant, not from
        // det.xCondUso, and the final false keeps their accents from being folded.
        if (det.tpAutorizacao == taPermite) {
            g.wCampo(tcStr, "P27", "xCondUso", 1, 255, 1, FieldValue(CondicaoUsoAtorInteressado), "", false);
        }
        break;
    default:
        break;
    }
}

} // namespace

// Rebuilds the whole text from the batch at each call. The XML is completed even when alerts
// arise, so false means that alerts exist, not that the text is missing.
bool TEventoNFe::GerarXML() {
    TGerador &g = FGerador;
    g.ArquivoFormatoXML.clear();
    const std::string versao = "versao=\"" + Versao + "\"";
    g.wGrupo(RootTag("envEvento", AtributoNamespaceNFe, Versao));
    g.wCampo(tcInt, "HP03", "idLote", 1, 15, 1, FieldValue(idLote), "Numero do Lote");

    for (TInfEventoCollectionItem &item : Evento) {
        TInfEvento &evento = item.InfEvento;
        // The Id is recomputed and stored in the item, replacing one read or set before, so it
        // always follows the current type, key and sequence.
        evento.id = Identificador(evento);

        g.wGrupo(RootTag("evento", AtributoNamespaceNFe, Versao));
        g.wGrupo("infEvento Id=\"" + evento.id + "\"");
        // A missing key, for instance, leaves 2 + 6 + 0 + 2 = 10 characters.
        if (evento.id.size() < 54)
            g.wAlerta("HP07", "ID", "", "ID de Evento inválido");
        g.wCampo(tcInt, "HP08", "cOrgao", 1, 2, 1, FieldValue(evento.cOrgao()));
        g.wCampo(tcStr, "HP09", "tpAmb", 1, 1, 1, FieldValue(TipoAmbienteToStr(evento.tpAmb)),
                 "Identificação do Ambiente");
        EscreverAutor(g, evento);
        g.wCampo(tcStr, "HP12", "chNFe", 44, 44, 1, FieldValue(evento.chNFe), "Chave do DFe");
        if (!ChaveDeAcessoValida(evento.chNFe))
            g.wAlerta("HP12", "chNFe", "", "Chave de NFe inválida");
        g.wCampo(tcStr, "HP13", "dhEvento", 1, 50, 1, FieldValue(DataHoraComFuso(evento.dhEvento, evento.cOrgao())));
        g.wCampo(tcInt, "HP14", "tpEvento", 6, 6, 1, FieldValue(evento.TipoEvento()));
        g.wCampo(tcInt, "HP15", "nSeqEvento", 1, 2, 1, FieldValue(evento.nSeqEvento));
        g.wCampo(tcStr, "HP16", "verEvento", 1, 4, 1, FieldValue(Versao));

        g.wGrupo("detEvento " + versao);
        g.wCampo(tcStr, "HP19", "descEvento", 4, 60, 1, FieldValue(evento.DescEvento()));
        EscreverDetalhes(g, evento);
        g.wGrupo("/detEvento");
        g.wGrupo("/infEvento");

        // An item without a signature URI goes out unsigned. The signature has a generator of its
        // own, so the indentation option must be copied before its GerarXML runs; the finished
        // text is then inserted after infEvento, still inside evento.
        if (!item.signature.URI.empty()) {
            item.signature.Gerador().Opcoes.IdentarXML = g.Opcoes.IdentarXML;
            item.signature.GerarXML();
            g.wTexto(item.signature.Gerador().ArquivoFormatoXML);
        }
        g.wGrupo("/evento");
    }

    g.wGrupo("/envEvento");
    return g.ListaDeAlertas.empty();
}

// Corrections, cancellations and manifestations are named by batch number, EPEC and extension
// requests by the first event's access key. The key is fetched only when needed: batch 7 gives
// "7-cce.xml" even when empty, while an EPEC name for an empty batch raises EventoException. So
// does a type not listed, so callers must be ready for it.
std::string TEventoNFe::ObterNomeArquivo(TnfxTpEvento tpEvento) const {
    const std::string lote = std::to_string(idLote);
    auto chavePrimeiro = [this]() {
        if (Evento.Empty())
            throw EventoException("ERRO: Nenhum Evento adicionado ao Lote");
        return Evento[0].InfEvento.chNFe;
    };
    switch (tpEvento) {
    case teCCe:
        return lote + "-cce.xml";
    case teCancelamento:
    case teCancSubst:
        return lote + "-can-eve.xml";
    case teManifDestConfirmacao:
    case teManifDestCiencia:
    case teManifDestDesconhecimento:
    case teManifDestOperNaoRealizada:
        return lote + "-man-des.xml";
    case teEPECNFe:
        return chavePrimeiro() + "-ped-epec.xml";
    case tePedProrrog1:
    case tePedProrrog2:
        return chavePrimeiro() + "-ped-prorr.xml";
    case teCanPedProrrog1:
    case teCanPedProrrog2:
        return chavePrimeiro() + "-can-prorr.xml";
    default:
        throw EventoException("Obter nome do arquivo de Evento não Implementado!");
    }
}

} // namespace nfe
