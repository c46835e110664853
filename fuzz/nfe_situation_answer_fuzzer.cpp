// Feeds arbitrary bytes to the situation answer reader, as an authority's
// answer arrives with the invoice's protocol, cancellation and events: it
// must report, never raise, and keep only the events of the answer read last.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/services/messages/situation_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string texto(reinterpret_cast<const char *>(data), size);

    nfe::TRetConsSitNFe ret;
    ret.Leitor().SetArquivo(texto);
    const bool primeira = ret.LerXml();
    const int eventos = ret.procEventoNFe.Count();
    const bool segunda = ret.LerXml();
    if (primeira != segunda || (primeira && ret.procEventoNFe.Count() != eventos))
        std::abort();
    return 0;
}
