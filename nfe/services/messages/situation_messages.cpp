/*
 * Builds the situation query for one invoice and reads the answer to it. The request is written
 * afresh into the generator on each call and filed under the digits of the access key. Reading
 * moves a single TLeitor through the answer: an rExtrai call picks the group that the Read helpers
 * after it look in, so extractions and reads cannot be reordered freely. The root's fields come
 * first because cStat decides which later groups are looked for.
 */
#include "nfe/services/messages/situation_messages.h"

#include <algorithm>
#include <exception>

#include "nfe/services/messages/message_support.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

bool Contem(std::initializer_list<int> lista, int valor) {
    return std::find(lista.begin(), lista.end(), valor) != lista.end();
}

} // namespace

bool TConsSitNFe::GerarXML() {
    TGerador &g = FGerador;
    g.ArquivoFormatoXML.clear();
    g.wGrupo(RootTag("consSitNFe", AtributoNamespaceNFe, Versao));
    g.wCampo(tcStr, "EP03", "tpAmb", 1, 1, 1, FieldValue(TipoAmbienteToStr(tpAmb)), "Identificação do Ambiente");
    g.wCampo(tcStr, "EP04", "xServ", 9, 9, 1, FieldValue("CONSULTAR"), "Descrição do serviço");
    // Minimum and maximum are both 44, so only a key of exactly that length fits the field.
    g.wCampo(tcEsp, "EP05", "chNFe", 44, 44, 1, FieldValue(chNFe), "Chave da NFe");
    g.wGrupo("/consSitNFe");
    return g.ListaDeAlertas.empty();
}

std::string TConsSitNFe::ObterNomeArquivo() const {
    return rtl::SomenteDigitos(chNFe) + "-ped-sit.xml";
}

bool TRetConsSitNFe::LerXml() {
    TLeitor &l = FLeitor;
    try {
        // Tested before the first assignment: an answer without this root leaves the fields as
        // they were.
        if (l.rExtrai(1, "retConsSitNFe").empty())
            return false;
        versao = l.rAtributo("versao").RawText();
        tpAmb = ReadEnvironment(l);
        verAplic = ReadText(l, "verAplic");
        nRec = ReadText(l, "nRec");
        cStat = ReadInteger(l, "cStat");
        xMotivo = ReadText(l, "xMotivo");
        cUF = ReadInteger(l, "cUF");
        dhRecbto = ReadDateTime(l, "dhRecbto");
        chNfe = ReadText(l, "chNFe");

        // Only these situations carry the invoice's own protocol.
        if (Contem({100, 101, 104, 110, 150, 151, 155, 301, 302, 303}, cStat) && !l.rExtrai(1, "protNFe").empty()) {
            // The element's text is taken before infProt is extracted, since that makes infProt
            // the current group.
            XMLprotNFe = l.Grupo();
            if (!l.rExtrai(2, "infProt").empty()) {
                protNFe.tpAmb = ReadEnvironment(l);
                protNFe.verAplic = ReadText(l, "verAplic");
                protNFe.chNFe = ReadText(l, "chNFe");
                protNFe.dhRecbto = ReadDateTime(l, "dhRecbto");
                protNFe.nProt = ReadText(l, "nProt");
                protNFe.digVal = ReadText(l, "digVal");
                protNFe.cStat = ReadInteger(l, "cStat");
                protNFe.xMotivo = ReadText(l, "xMotivo");
                protNFe.cMsg = ReadInteger(l, "cMsg");
                protNFe.xMsg = ReadText(l, "xMsg");
            }
        }

        // Only the status is reset, so 0 after a good read means that the answer gave no
        // cancellation status. The cancellation group is looked for under three of the codes
        // above: 101 tries both the protocol and infCanc, while 110 tries the protocol alone.
        retCancNFe.cStat = 0;
        if (Contem({101, 151, 155}, cStat) && !l.rExtrai(1, "infCanc").empty()) {
            retCancNFe.tpAmb = ReadEnvironment(l);
            retCancNFe.verAplic = ReadText(l, "verAplic");
            retCancNFe.cStat = ReadInteger(l, "cStat");
            retCancNFe.xMotivo = ReadText(l, "xMotivo");
            retCancNFe.cUF = ReadInteger(l, "cUF");
            retCancNFe.chNFE = ReadText(l, "chNFe");
            retCancNFe.dhRecbto = ReadDateTime(l, "dhRecbto");
            retCancNFe.nProt = ReadText(l, "nProt");
        }

        procEventoNFe.Clear();
        // The last argument is the occurrence number, counted from 1, and the first number without
        // a match ends the loop. With two events, 1 and 2 are read and 3 stops it.
        for (int i = 1; !l.rExtrai(1, "procEventoNFe", "", i).empty(); ++i) {
            TRetEventoNFe &evento = procEventoNFe.New().RetEventoNFe;
            // The event gets its own reader, so parsing it does not move `l` away from the answer
            // that the next round searches.
            evento.Leitor().SetArquivo(l.Grupo());
            evento.XML = l.Grupo();
            // The outcome is not looked at: an event that yields little stays in the list with its
            // XML.
            evento.LerXml();
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace nfe
