// Feeds arbitrary text to the INI reader of an NF-e, as a caller hands it
// over: it may refuse the text with the loader's messages or a value with
// the conversion error, nothing else. What it read writes INI text that
// reads back into a model writing the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/writer/nfe_ini.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/ini_input.h"

namespace {

nfe::TNFe Ler(const std::string &Texto) {
    rtl::TMemIniFile ini;
    ini.SetText(Texto);
    nfe::TNFe n;
    nfe::LerNFeIni(ini, n, nfe::NFeIniPadroes{});
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string entrada(reinterpret_cast<const char *>(data), size);
    // Only text: a name would have the target read files of the machine.
    if (!rtl::EhTextoIni(entrada))
        return 0;
    nfe::TNFe lido;
    try {
        lido = Ler(rtl::LerIniArquivoOuString(entrada));
    } catch (const rtl::EConvertError &) {
        return 0;
    }
    const std::string escrito = nfe::EscreverNFeIni(lido);
    if (nfe::EscreverNFeIni(Ler(rtl::LerIniArquivoOuString(escrito))) != escrito)
        std::abort();
    return 0;
}
