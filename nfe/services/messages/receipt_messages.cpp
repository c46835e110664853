/*
 * Writes the query for a batch receipt and reads its answer for a family of documents. The message
 * group tag given to the constructors completes the element names: "NFe" yields consReciNFe,
 * retConsReciNFe, protNFe and chNFe. TRetConsReciDFe reads the answer's own fields first and then,
 * for a processed batch, one item per protocol.
 */
#include "nfe/services/messages/receipt_messages.h"

#include <exception>
#include <utility>

#include "nfe/services/messages/message_support.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

constexpr int LoteProcessado = 104;

} // namespace

TConsReciDFe::TConsReciDFe(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg)
    : FVersao(std::move(AVersao)), FNameSpace(std::move(ANameSpace)), FtagGrupoMsg(std::move(AtagGrupoMsg)) {}

bool TConsReciDFe::GerarXML() {
    const std::string raiz = "consReci" + FtagGrupoMsg;
    FGerador.ArquivoFormatoXML.clear();
    FGerador.wGrupo(RootTag(raiz, FNameSpace, FVersao));
    FGerador.wCampo(tcStr, "BP03", "tpAmb", 1, 1, 1, TipoAmbienteToStr(tpAmb), "Identificação do Ambiente");
    FGerador.wCampo(tcEsp, "BP04", "nRec", 15, 15, 1, nRec, "Numero do recibo");
    FGerador.wGrupo("/" + raiz);
    return FGerador.ListaDeAlertas.empty();
}

// Digits only, so separators in the receipt number never reach the file name.
std::string TConsReciDFe::ObterNomeArquivo() const {
    return rtl::SomenteDigitos(nRec) + "-ped-rec.xml";
}

TRetConsReciDFe::TRetConsReciDFe(std::string AtagGrupoMsg) : FtagGrupoMsg(std::move(AtagGrupoMsg)) {}

bool TRetConsReciDFe::LerXML() {
    try {
        const std::string raiz = "retConsReci" + FtagGrupoMsg;
        // Gives false without touching any field when the root is absent; an exception later on
        // also gives false, but keeps what was read.
        if (FLeitor.rExtrai(1, raiz).empty())
            return false;
        versao = ReadVersion(FLeitor, raiz);
        tpAmb = ReadEnvironment(FLeitor);
        verAplic = ReadText(FLeitor, "verAplic");
        nRec = ReadText(FLeitor, "nRec");
        cStat = ReadInteger(FLeitor, "cStat");
        xMotivo = ReadText(FLeitor, "xMotivo");
        cUF = ReadInteger(FLeitor, "cUF");
        cMsg = ReadInteger(FLeitor, "cMsg");
        xMsg = ReadText(FLeitor, "xMsg");
        // Any other status carries no protocol that can be trusted.
        if (cStat == LoteProcessado)
            LerProtocolos();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Runs after the answer's own fields are read, because each protocol extracted here becomes the
// current group. Protocols are appended, so a second read into the same object adds to the list.
void TRetConsReciDFe::LerProtocolos() {
    const std::string grupo = "prot" + FtagGrupoMsg;
    for (int i = 1;; ++i) {
        std::string prot(FLeitor.rExtrai(1, grupo, "", i));
        if (prot.empty())
            break;
        TProtDFeCollectionItem &item = ProtDFe.New();
        // The protocol's text is kept before infProt is looked for, so a protocol without infProt
        // still leaves an item, holding nothing but that text.
        item.XMLprotDFe = std::move(prot);
        if (FLeitor.rExtrai(2, "infProt").empty())
            continue;
        item.Id = FLeitor.rAtributo("Id", "infProt").RawText();
        item.tpAmb = ReadEnvironment(FLeitor);
        item.verAplic = ReadText(FLeitor, "verAplic");
        item.chDFe = ReadText(FLeitor, "ch" + FtagGrupoMsg);
        item.dhRecbto = ReadDateTime(FLeitor, "dhRecbto");
        item.nProt = ReadText(FLeitor, "nProt");
        item.digVal = ReadText(FLeitor, "digVal");
        item.cStat = ReadInteger(FLeitor, "cStat");
        item.xMotivo = ReadText(FLeitor, "xMotivo");
        item.cMSg = ReadInteger(FLeitor, "cMsg");
        item.xMsg = ReadText(FLeitor, "xMsg");
    }
}

} // namespace nfe
