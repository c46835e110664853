/*
 * Writes the request that manages security codes and reads its answer back. The request carries a
 * dadosCsc group only when a code is revoked, and any alert the writer collects makes the result
 * false. The answer is read from the outer group first and then one dadosCsc at a time, each
 * becoming a list item.
 */
#include "nfe/services/messages/csc_messages.h"

#include <exception>

#include "nfe/services/messages/message_support.h"

namespace nfe {

namespace {

// Six digits with leading zeros. A longer number stays whole, so that the
// length check reports it instead of a wrong code being revoked.
std::string IdentificadorCsc(int idCsc) {
    // 7 becomes "000007", while 1234567 keeps its seven digits and exceeds the limit of six given
    // to wCampo. A negative number is left unpadded, since the zeros would land before its minus
    // sign.
    std::string id = std::to_string(idCsc);
    if (idCsc >= 0 && id.size() < 6)
        id.insert(0, 6 - id.size(), '0');
    return id;
}

} // namespace

bool TAdmCSCNFCe::GerarXML() {
    TGerador &g = FGerador;
    g.ArquivoFormatoXML.clear();
    g.wGrupo(RootTag("admCscNFCe", AtributoNamespaceNFe, Versao));
    g.wCampo(tcStr, "AP03", "tpAmb", 1, 1, 1, TipoAmbienteToStr(tpAmb), "Identificação do Ambiente");
    g.wCampo(tcStr, "AP04", "indOp", 1, 1, 1, IndOperacaoToStr(indOP), "Indicador de Operação");
    g.wCampo(tcStr, "AP05", "raizCNPJ", 8, 8, 1, raizCNPJ, "Raiz do CNPJ");
    if (indOP == ioRevogaCSC) {
        g.wGrupo("dadosCsc");
        g.wCampo(tcStr, "AP07", "idCsc", 6, 6, 1, IdentificadorCsc(idCsc), "Identificador do CSC");
        g.wCampo(tcStr, "AP08", "codigoCsc", 16, 16, 1, codigoCsc, "Código do CSC");
        g.wGrupo("/dadosCsc");
    }
    g.wGrupo("/admCscNFCe");
    return g.ListaDeAlertas.empty();
}

std::string TAdmCSCNFCe::ObterNomeArquivo() const {
    return FileNameTimeStamp() + "-ped-csc.xml";
}

bool TRetAdmCSCNFCe::LerXml() {
    try {
        if (FLeitor.rExtrai(1, "retAdmCscNFCe").empty())
            return false;
        versao = ReadVersion(FLeitor, "retAdmCscNFCe");
        tpAmb = ReadEnvironment(FLeitor);
        bool ok = false;
        indOP = StrToIndOperacao(ok, ReadText(FLeitor, "indOp"));
        cStat = ReadInteger(FLeitor, "cStat");
        xMotivo = ReadText(FLeitor, "xMotivo");
        // Counts the groups found by this call rather than the list's size, because items of an
        // earlier read may still be in dadosCsc. The occurrence asked for is one higher, as the
        // reader numbers them from 1.
        int lidos = 0;
        for (; !FLeitor.rExtrai(2, "dadosCsc", "", lidos + 1).empty(); ++lidos) {
            TRetdadosCscCollectionItem &item = dadosCsc.New();
            item.idCsc = ReadInteger(FLeitor, "idCsc");
            item.codigoCsc = ReadText(FLeitor, "codigoCsc");
        }
        // Callers read the first item of a successful answer.
        if (lidos == 0)
            dadosCsc.New();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace nfe
