// Feeds arbitrary bytes to the cutting of a service answer out of a SOAP
// answer and to the readers of the cadastre, status and batch answers, as
// the services hand them what an authority sent: nothing may raise or read
// out of bounds, a cut content is a piece of the answer, and a cadastre read
// that succeeds leaves at least one registration.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/services/messages/batch_messages.h"
#include "nfe/services/messages/cadastre_messages.h"
#include "nfe/services/messages/status_messages.h"
#include "nfe/services/service_answer.h"
#include "platform/rtl/xml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string soap(reinterpret_cast<const char *>(data), size);

    for (const char *nome : {"nfeResultMsg", "nfeResultMsgZip", "consultaCadastro4Result", "Body"}) {
        const std::string conteudo = nfe::ExtractElementContent(soap, nome);
        if (!conteudo.empty() && soap.find(conteudo) == std::string::npos)
            std::abort();
    }
    const std::string ret = nfe::ExtractServiceAnswer(
        soap, {"consultaCadastro2Result", "nfeResultMsg", "nfeResultMsgZip", "nfeStatusServicoNF2Result"});
    if (!ret.empty() && soap.find(ret) == std::string::npos)
        std::abort();

    // The readers get the answer cut out and decoded, and the raw bytes.
    for (const std::string &texto : {rtl::ConverterEntidadesXML(ret, false), soap}) {
        nfe::TRetConsCad cad;
        cad.Leitor().SetArquivo(texto);
        if (cad.LerXML() && cad.InfCad.Count() < 1)
            std::abort();
        nfe::TRetConsStatServ sta("");
        sta.Leitor().SetArquivo(texto);
        sta.LerXml();
        nfe::TretEnvNFe env;
        env.Leitor().SetArquivo(texto);
        env.LerXml();
    }
    return 0;
}
