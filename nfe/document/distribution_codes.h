// Codes read from the answers of the distribution service: a summarised
// document's situation, a transport event's modal and the schema of a
// compressed document. These are read only. One-byte ordinals, order fixed.
#pragma once

#include <cstdint>
#include <string_view>

namespace nfe {

// cSitNFe of a summarised document; fallback snAutorizado.
enum TSituacaoDFe : std::uint8_t { snAutorizado, snDenegado, snCancelado, snEncerrado };
TSituacaoDFe StrToSituacaoDFe(bool &ok, std::string_view s);

// modal of a transport document; fallback mdRodoviario. Codes have two figures.
enum TpcteModal : std::uint8_t {
    mdRodoviario,
    mdAereo,
    mdAquaviario,
    mdFerroviario,
    mdDutoviario,
    mdMultimodal,
};
TpcteModal StrToModal(bool &ok, std::string_view s);

// The schema attribute of a docZip, read by enumerator name.
enum TSchemaDFe : std::uint8_t {
    schresNFe,
    schresEvento,
    schprocNFe,
    schprocEventoNFe,
    schresCTe,
    schprocCTe,
    schprocCTeOS,
    schprocEventoCTe,
    schresMDFe,
    schprocMDFe,
    schprocEventoMDFe,
    schresBPe,
    schprocBPe,
    schprocEventoBPe,
};
// "resNFe_1.01" gives schresNFe: the version after the first "_" is dropped
// and "sch" put in front unless the text already starts with it (letter case
// counts there, not in the look-up). Raises the run-time layer's general
// rtl::Exception, not the DF-e exception, for a name that is no schema.
TSchemaDFe StrToSchemaDFe(std::string_view s);

} // namespace nfe
