// TProcNFe: the authorisation protocol of an NF-e and the nfeProc wrapper
// (the signed invoice followed by its protNFe) in which an authorised
// invoice is kept. The protocol comes from the fields set here, from a saved
// receipt-query answer or from a saved consultation answer; the invoice from
// a text or a file.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/identification_codes.h"
#include "nfe/document/tag_writer.h"
#include "platform/rtl/date_time.h"

namespace nfe {

// The namespace of NF-e documents, which the writer declares and the
// wrapper and the reader expect.
inline constexpr std::string_view NamespaceNFe = "http://www.portalfiscal.inf.br/nfe";

class TProcNFe {
public:
    std::string PathNFe;            // the signed invoice
    std::string PathRetConsReciNFe; // a saved receipt-query answer
    std::string PathRetConsSitNFe;  // a saved consultation answer
    TnfxTipoAmbiente tpAmb{};
    std::string verAplic;
    std::string chNFe;
    rtl::TDateTime dhRecbto = 0;
    std::string nProt;
    std::string digVal;
    int cStat = 0;
    std::string xMotivo;
    std::string Versao; // of the wrapper and the protocol, e.g. "4.00"
    int cMsg = 0;
    std::string xMsg;
    std::string XML_NFe;  // the invoice text
    std::string XML_prot; // the protNFe text, as read or built

    TProcNFe() = default;
    // Copies carry every field, never the writer's state.
    TProcNFe(const TProcNFe &Source) { Assign(Source); }
    TProcNFe &operator=(const TProcNFe &Source) {
        Assign(Source);
        return *this;
    }
    void Assign(const TProcNFe &Source);

    TGerador &Gerador() { return FGerador; }
    const TGerador &Gerador() const { return FGerador; }

    // Builds XML_NFe and XML_prot when both are empty (only XML_NFe, from
    // PathNFe, when the protocol's text is there), then writes the wrapper
    // into Gerador().ArquivoFormatoXML. Every problem is an alert in
    // Gerador().ListaDeAlertas and makes the result false; then nothing is
    // written. A protocol of another invoice is refused, and so is a wrapper
    // that would be empty or not well-formed.
    bool GerarXML();

private:
    bool CarregarNFe();
    void ProtocoloDoRecibo();
    void ProtocoloDaConsulta();
    void ProtocoloDosCampos();
    void EscreverNFeProc();

    TGerador FGerador;
};

} // namespace nfe
