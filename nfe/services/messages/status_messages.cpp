/*
 * Builds the service-status query and reads its answer for a family of documents whose root names
 * differ only in their ending. The ending and, for the request, the namespace, version and use of
 * cUF are fixed at construction, while the environment and state are set on the object before
 * GerarXML. On the answer side the caller loads the text into the reader first, and LerXml then
 * copies the root's fields one by one.
 */
#include "nfe/services/messages/status_messages.h"

#include <exception>
#include <utility>

#include "nfe/services/messages/message_support.h"

namespace nfe {

TConsStatServ::TConsStatServ(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg, bool AGerarcUF)
    : FVersao(std::move(AVersao)), FNameSpace(std::move(ANameSpace)), FtagGrupoMsg(std::move(AtagGrupoMsg)),
      FGerarcUF(AGerarcUF) {}

bool TConsStatServ::GerarXML() {
    // The same string opens and closes the root, so the two tags agree whatever ending was given.
    // An empty ending leaves plain consStatServ.
    const std::string raiz = "consStatServ" + FtagGrupoMsg;
    FGerador.ArquivoFormatoXML.clear();
    FGerador.wGrupo(RootTag(raiz, FNameSpace, FVersao));
    FGerador.wCampo(tcStr, "FP03", "tpAmb", 1, 1, 1, TipoAmbienteToStr(tpAmb), "Identificação do Ambiente");
    // Without the flag cUF is neither written nor checked, so its value does not matter then.
    if (FGerarcUF)
        FGerador.wCampo(tcInt, "FP04", "cUF", 2, 2, 1, cUF, "Código do UF (Unidade da Federação)");
    FGerador.wCampo(tcStr, "FP05", "xServ", 6, 6, 1, std::string("STATUS"), "Descrição do serviço");
    FGerador.wGrupo("/" + raiz);
    return FGerador.ListaDeAlertas.empty();
}

std::string TConsStatServ::ObterNomeArquivo() const {
    // The name comes from the clock and not from the query, so a later call gives another name. A
    // caller that needs the same file again must keep the string.
    return FileNameTimeStamp() + "-ped-sta.xml";
}

TRetConsStatServ::TRetConsStatServ(std::string AtagGrupoMsg) : FtagGrupoMsg(std::move(AtagGrupoMsg)) {}

bool TRetConsStatServ::LerXml() {
    try {
        const std::string raiz = "retConsStatServ" + FtagGrupoMsg;
        if (FLeitor.rExtrai(1, raiz).empty())
            return false;
        // The version is looked up by the root's full name, ending included, so it must be the
        // string that rExtrai matched.
        versao = ReadVersion(FLeitor, raiz);
        tpAmb = ReadEnvironment(FLeitor);
        verAplic = ReadText(FLeitor, "verAplic");
        cStat = ReadInteger(FLeitor, "cStat");
        xMotivo = ReadText(FLeitor, "xMotivo");
        cUF = ReadInteger(FLeitor, "cUF");
        dhRecbto = ReadDateTime(FLeitor, "dhRecbto");
        tMed = ReadInteger(FLeitor, "tMed");
        dhRetorno = ReadDateTime(FLeitor, "dhRetorno");
        xObs = ReadText(FLeitor, "xObs");
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace nfe
