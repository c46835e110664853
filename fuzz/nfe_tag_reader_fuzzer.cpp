// Feeds arbitrary bytes to the tag-level reader and the well-formedness check,
// as a supplier's invoice arrives: groups are cut by tag and occurrence, fields
// read as every kind, attributes and entities decoded. Whatever the text, no
// read may leave it, and a cut group is always a piece of its level.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nfe/document/dfe_enums.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/xml_well_formed.h"
#include "platform/rtl/exceptions.h"

using namespace nfe;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void ReadFields(TLeitor &leitor) {
    for (int tipo = tcStr; tipo <= tcNumStr; ++tipo) {
        try {
            leitor.rCampo(static_cast<TnfxTipoCampo>(tipo), "vProd");
            leitor.rCampo(static_cast<TnfxTipoCampo>(tipo), "dhEmi", "det");
        } catch (const rtl::Exception &) {
            // Unreadable values and kinds are reported, never crash.
        }
    }
    leitor.rCampoCNPJCPF();
    leitor.rAtributo("Id", "infNFe");
    leitor.rAtributo("nItem");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string texto(reinterpret_cast<const char *>(data), size);
    std::string motivo;
    XmlBemFormado(texto, &motivo);
    DecodificarTextoXML(texto);

    TLeitor leitor;
    leitor.SetArquivo(texto);
    const std::string nfe(leitor.rExtrai(1, "infNFe"));
    Check(leitor.Nivel(0).find(nfe) != std::string::npos);
    ReadFields(leitor);
    for (int item = 1; item <= 4; ++item) {
        const std::string det(leitor.rExtrai(2, "det", "", item));
        if (det.empty())
            break;
        Check(leitor.Nivel(1).find(det) != std::string::npos);
        ReadFields(leitor);
        leitor.rExtrai(3, "ICMS");
        ReadFields(leitor);
    }
    leitor.rExtrai(11, "x");
    leitor.rExtrai(0, "x");
    return 0;
}
