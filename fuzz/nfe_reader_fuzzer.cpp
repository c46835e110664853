// Feeds arbitrary bytes to the NF-e reader as a supplier's invoice reaches
// it: whatever the text, reading either fills the document or raises the
// run-time layer's error, and the reader holds the text given afterwards.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/document/nfe_reader.h"
#include "platform/rtl/exceptions.h"

using namespace nfe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string texto(reinterpret_cast<const char *>(data), size);
    TNFe nfe;
    TNFeR leitor(nfe);
    leitor.Leitor().SetArquivo(texto);
    try {
        leitor.LerXml();
    } catch (const rtl::Exception &) {
        // A missing Id or version, an item number or a date that is no number.
    }
    if (leitor.Leitor().Arquivo() != texto)
        std::abort();
    // The same bytes through the document's own entry, which decodes them.
    try {
        TNFe outra;
        outra.SetXMLString(texto);
    } catch (const rtl::Exception &) {
    }
    return 0;
}
