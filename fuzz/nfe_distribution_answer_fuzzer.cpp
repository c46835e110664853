// Feeds arbitrary bytes to the reader of the distribution service's answer:
// once as the answer itself (damaged Base64 and compressed streams included),
// and once compressed into a docZip, so that the reading of the four kinds of
// document is reached with the fuzzer's own text. Whatever the bytes, the read
// either succeeds or raises the run-time layer's plain exception, never
// inflates past its cap, and every document it keeps starts with a declaration.
// The file name the distribution service would give each document is empty
// or the digits of a key or event id with the schema's ending: it never
// leaves the download folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nfe/services/distribution.h"
#include "nfe/services/messages/distribution_messages.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/inflate.h"

namespace {

constexpr const char *Schemas[] = {"resNFe_v1.01.xsd", "resEvento_v1.01.xsd", "procNFe_v4.00.xsd",
                                   "procEventoNFe_v1.00.xsd"};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void Read(const std::string &texto) {
    nfe::TRetDistDFeInt ret("NFe");
    ret.TamanhoMaximoDocZip = 1u << 20;
    ret.Leitor().SetArquivo(texto);
    try {
        ret.LerXml();
    } catch (const rtl::Exception &) {
        // A damaged answer is reported, never a crash.
    }
    for (const nfe::TdocZipCollectionItem &item : ret.docZip) {
        Check(item.XML.empty() || item.XML.rfind("<?xml", 0) == 0);
        Check(item.XML.size() <= ret.TamanhoMaximoDocZip + 64);
        const std::string nome = nfe::TDistribuicaoDFe::NomeDoArquivo(item);
        const std::size_t hifen = nome.find('-');
        Check(nome.empty() ||
              (hifen != std::string::npos && hifen > 0 && nome.find_first_not_of("0123456789") == hifen &&
               nome.find_first_of("/\\", hifen) == std::string::npos));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string texto(reinterpret_cast<const char *>(data), size);
    Read(texto);
    if (size == 0)
        return 0;

    // The first byte picks the wrapper and the schema; the rest is the document.
    const bool gzip = (data[0] & 1) != 0;
    const char *schema = Schemas[(data[0] >> 1) % 4];
    Read("<retDistDFeInt versao=\"1.01\"><cStat>138</cStat><loteDistDFeInt><docZip NSU=\"000000000000001\" schema=\"" +
         std::string(schema) + "\">" + rtl::EncodeBase64(rtl::DeflateData(texto.substr(1), gzip)) +
         "</docZip></loteDistDFeInt></retDistDFeInt>");
    return 0;
}
