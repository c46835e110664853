#include "nfe/services/messages/batch_messages.h"

#include <exception>

#include "nfe/services/messages/message_support.h"

namespace nfe {

bool TretEnvNFe::LerXml() {
    try {
        if (FLeitor.rExtrai(1, "retEnviNFe").empty())
            return false;
        versao = ReadVersion(FLeitor, "retEnviNFe");
        tpAmb = ReadEnvironment(FLeitor);
        verAplic = ReadText(FLeitor, "verAplic");
        cStat = ReadInteger(FLeitor, "cStat");
        xMotivo = ReadText(FLeitor, "xMotivo");
        cUF = ReadInteger(FLeitor, "cUF");
        // Read from the whole answer, not from infRec: a synchronous answer
        // has none, and its dhRecbto is the batch's own, ahead of any protocol.
        infRec.nRec = ReadText(FLeitor, "nRec");
        infRec.dhRecbto = ReadDateTime(FLeitor, "dhRecbto");
        infRec.tMed = ReadInteger(FLeitor, "tMed");
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace nfe
