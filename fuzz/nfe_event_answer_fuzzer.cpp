// Feeds arbitrary bytes to the event readers, as an authority's answer or a
// stored event document arrives: the answer reader must report, never
// raise, and an event loaded into a batch must write again whatever it holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/services/messages/event_batch.h"
#include "nfe/services/messages/event_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string texto(reinterpret_cast<const char *>(data), size);

    nfe::TRetEventoNFe ret;
    ret.Leitor().SetArquivo(texto);
    ret.LerXml();
    ret.LerXml(); // answers are appended, never confused with the first read

    nfe::TEventoNFe lote;
    lote.Versao = "1.00";
    lote.LerXMLFromString(texto);
    if (lote.Evento.Count() != 1)
        std::abort();
    lote.GerarXML();
    return 0;
}
