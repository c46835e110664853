/*
 * Turns the XML of an event and of its answer into the event model, and adds stored events to a
 * batch. LerXml hands the event document to LerEvento and then the answer to LerRetorno, so one
 * text can fill both. They share FLeitor, whose current group changes with the element extracted;
 * fields of an outer element are therefore read before an inner one is extracted. TEventoNFe reads
 * each text through a fresh TRetEventoNFe and copies the result into a new item.
 */
#include "nfe/services/messages/event_reader.h"

#include <exception>

#include "nfe/services/messages/event_batch.h"
#include "nfe/services/messages/message_support.h"

namespace nfe {

namespace {

// For coordinates, whose six decimals would not fit ReadAmount's two. v starts at 0, so the result
// is defined even when the conversion stores nothing.
double ReadNumber(TLeitor &leitor, std::string_view tag) {
    double v = 0;
    leitor.rCampo(tcDe6, tag).TryAsFloat(v);
    return v;
}

TnfxTpEvento ReadNFeEventType(TLeitor &leitor) {
    bool ok;
    return StrToTpEventoNFe(ok, ReadText(leitor, "tpEvento"));
}

// "1.00" is kept as "1": the number's shortest text, to two places.
std::string VersaoCurta(const FieldValue &valor) {
    std::string texto;
    if (!valor.FormatDecimal(2, '.', texto))
        return "0";
    // The point ends this loop, so "10.00" shrinks to "10." and then "10", never to "1"; "1.10"
    // gives "1.1".
    while (texto.back() == '0')
        texto.pop_back();
    if (texto.back() == '.')
        texto.pop_back();
    return texto;
}

} // namespace

void TRetEventoNFe::LerEvento() {
    TLeitor &l = FLeitor;
    if (!l.rExtrai(2, "infEvento").empty()) {
        InfEvento.id = l.rAtributo("Id").RawText();
        InfEvento.SetcOrgao(ReadInteger(l, "cOrgao"));
        InfEvento.tpAmb = ReadEnvironment(l);
        // The author stands before the details, which may name other
        // parties (an EPEC's destination, interested parties): it is read
        // from the text before them.
        const std::string infEvento = l.Grupo();
        // Without a detEvento, find returns npos and substr keeps the whole text.
        l.SetGrupo(infEvento.substr(0, infEvento.find("<detEvento")));
        InfEvento.CNPJ = l.rCampoCNPJCPF();
        l.SetGrupo(infEvento);
        InfEvento.chNFe = ReadText(l, "chNFe");
        InfEvento.dhEvento = ReadDateTime(l, "dhEvento");
        InfEvento.tpEvento = ReadNFeEventType(l);
        InfEvento.nSeqEvento = ReadInteger(l, "nSeqEvento");
        InfEvento.versaoEvento = VersaoCurta(l.rCampo(tcDe2, "verEvento"));

        if (!l.rExtrai(3, "detEvento").empty()) {
            TDetEvento &det = InfEvento.detEvento;
            bool ok;
            det.descEvento = ReadText(l, "descEvento");
            det.xCorrecao = ReadText(l, "xCorrecao");
            det.SetxCondUso(ReadText(l, "xCondUso"));
            det.nProt = ReadText(l, "nProt");
            det.xJust = ReadText(l, "xJust");
            det.cOrgaoAutor = ReadInteger(l, "cOrgaoAutor");
            det.tpAutor = StrToTipoAutor(ok, ReadText(l, "tpAutor"));
            det.verAplic = ReadText(l, "verAplic");
            det.chNFeRef = ReadText(l, "chNFeRef");
            det.dhEmi = ReadDateTime(l, "dhEmi");
            det.tpNF = StrToTipoNFe(ok, ReadText(l, "tpNF"));
            det.IE = ReadText(l, "IE");
            // A consumer invoice's EPEC states its amounts beside the
            // destination, a business invoice's inside it.
            det.vNF = ReadAmount(l, "vNF");
            det.vICMS = ReadAmount(l, "vICMS");
            det.vST = ReadAmount(l, "vST");
            det.idPedidoCancelado = ReadText(l, "idPedidoCancelado");
            det.dhEntrega = ReadDateTime(l, "dhEntrega");
            det.nDoc = ReadText(l, "nDoc");
            det.xNome = ReadText(l, "xNome");
            det.latGPS = ReadNumber(l, "latGPS");
            det.longGPS = ReadNumber(l, "longGPS");
            det.hashComprovante = ReadText(l, "hashComprovante");
            det.dhHashComprovante = ReadDateTime(l, "dhHashComprovante");
            det.nProtEvento = ReadText(l, "nProtEvento");
            det.tpAutorizacao = StrToAutorizacao(ok, ReadText(l, "tpAutorizacao"));

            // From here on detEvento is no longer the current group, so its own fields must be
            // read above. The IE below is the destination's, the earlier one the event's.
            if (!l.rExtrai(4, "dest").empty()) {
                det.dest.UF = ReadText(l, "UF");
                det.dest.CNPJCPF = l.rCampoCNPJCPF();
                det.dest.idEstrangeiro = ReadText(l, "idEstrangeiro");
                det.dest.IE = ReadText(l, "IE");
            }
            // Occurrences count from 1 and the first empty extraction ends the loop.
            for (int i = 1; !l.rExtrai(4, "autXML", "", i).empty(); ++i) {
                det.autXML.New().CNPJCPF = l.rCampoCNPJCPF();
            }
            for (int i = 1; !l.rExtrai(4, "itemPedido", "", i).empty(); ++i) {
                TitemPedidoCollectionItem &item = det.itemPedido.New();
                std::int64_t numItem = 0;
                l.rAtributo("numItem").TryAsInteger(numItem);
                item.numItem = static_cast<int>(numItem);
                item.qtdeItem = ReadAmount(l, "qtdeItem");
            }
        }
    }

    // The signature stands beside infEvento, hence level 2 again. The batch writer emits it only
    // when URI is not empty.
    if (!l.rExtrai(2, "Signature").empty()) {
        signature.URI = l.rAtributo("Reference URI=").RawText();
        signature.DigestValue = ReadText(l, "DigestValue");
        signature.SignatureValue = ReadText(l, "SignatureValue");
        signature.X509Certificate = ReadText(l, "X509Certificate");
    }
}

// Needs retEnvEvento or a lone retEvento as the current group, set by LerXml. The message's own
// fields come first, because the loop moves the group to each infEvento.
void TRetEventoNFe::LerRetorno() {
    TLeitor &l = FLeitor;
    versao = l.rAtributo("versao").RawText();
    idLote = ReadInteger(l, "idLote");
    tpAmb = ReadEnvironment(l);
    verAplic = ReadText(l, "verAplic");
    cOrgao = ReadInteger(l, "cOrgao");
    cStat = ReadInteger(l, "cStat");
    xMotivo = ReadText(l, "xMotivo");

    for (int i = 1; !l.rExtrai(2, "infEvento", "", i).empty(); ++i) {
        TRetInfEvento &ret = retEvento.New().RetInfEvento;
        ret.XML = l.Grupo();
        ret.Id = l.rAtributo("Id").RawText();
        ret.tpAmb = ReadEnvironment(l);
        ret.verAplic = ReadText(l, "verAplic");
        ret.cOrgao = ReadInteger(l, "cOrgao");
        ret.cStat = ReadInteger(l, "cStat");
        ret.xMotivo = ReadText(l, "xMotivo");
        ret.chNFe = ReadText(l, "chNFe");
        ret.tpEvento = ReadNFeEventType(l);
        ret.xEvento = ReadText(l, "xEvento");
        ret.nSeqEvento = ReadInteger(l, "nSeqEvento");
        ret.CNPJDest = ReadText(l, "CNPJDest");
        if (ret.CNPJDest.empty())
            ret.CNPJDest = ReadText(l, "CPFDest");
        ret.emailDest = ReadText(l, "emailDest");
        ret.cOrgaoAutor = ReadInteger(l, "cOrgaoAutor");
        ret.dhRegEvento = ReadDateTime(l, "dhRegEvento");
        ret.nProt = ReadText(l, "nProt");
        for (int k = 1; !l.rExtrai(3, "chNFePend", "", k).empty(); ++k) {
            ret.chNFePend.New().ChavePend = ReadText(l, "chNFePend");
        }
    }
}

// An event without an answer still gives true, through resultado. An exception gives false even
// when the event was already read.
bool TRetEventoNFe::LerXml() {
    bool resultado = false;
    try {
        if (!FLeitor.rExtrai(1, "evento").empty()) {
            LerEvento();
            resultado = true;
        }
        // retEnvEvento is tried first because a batch answer also contains retEvento elements, and
        // one of those would be taken for the whole answer. The successful test also sets the
        // group for LerRetorno.
        if (FLeitor.rExtrai(1, "retEnvEvento").empty() && FLeitor.rExtrai(1, "retEvento").empty())
            return resultado;
        LerRetorno();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Appends an item whatever the outcome: after a failed read it holds the raw text and the fields
// read so far, so callers must check the result.
bool TEventoNFe::LerXMLFromString(const std::string &AXML) {
    TRetEventoNFe lido;
    lido.Leitor().SetArquivo(AXML);
    const bool resultado = lido.LerXml();

    TInfEventoCollectionItem &item = Evento.New();
    item.XML = AXML;
    item.InfEvento = lido.InfEvento;
    item.InfEvento.SetcOrgao(lido.InfEvento.cOrgao());
    item.signature = lido.signature;
    // One text makes one item, so only the first answer is carried over.
    if (!lido.retEvento.Empty())
        item.RetInfEvento = lido.retEvento[0].RetInfEvento;
    return resultado;
}

// Loading happens outside LerXml's try block, so an unreadable file raises rtl::EFOpenError here
// instead of giving false.
bool TEventoNFe::LerXML(const std::string &CaminhoArquivo) {
    return LerXMLFromString(ReadMessageFile(CaminhoArquivo));
}

} // namespace nfe
