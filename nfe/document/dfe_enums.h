// Enumerations shared by the DF-e documents that have no code of their own.
// Settings and stored documents keep them as one-byte ordinals, so the order
// of the enumerators is fixed: a new one may only be added at the end.
#pragma once

#include <cstdint>

namespace nfe {

// How a decimal count is given: as a number of places or as a mask.
enum TDetFormato : std::uint8_t { tdetInteger, tdetMascara };

// The kind of a field, by which the tag-level writer formats a value and the
// tag-level reader parses one.
enum TnfxTipoCampo : std::uint8_t {
    tcStr,
    tcInt,
    tcDat,
    tcDatHor,
    tcEsp,
    tcDe2,
    tcDe3,
    tcDe4,
    tcDe6,
    tcDe8,
    tcDe10,
    tcHor,
    tcDatCFe,
    tcHorCFe,
    tcDatVcto,
    tcDatHorCFe,
    tcBoolStr,
    tcStrOrig,
    tcNumStr,
};

// The form in which a generated document is saved.
enum TnfxFormatoGravacao : std::uint8_t { fgXML, fgTXT };

// When the writer emits the signature element.
enum TnfxTagAssinatura : std::uint8_t {
    taSempre,
    taNunca,
    taSomenteSeAssinada,
    taSomenteParaNaoAssinada,
};

// The base on which the DANFE computes the approximate tax share.
enum TnfxPercentualTributos : std::uint8_t { ptValorProdutos, ptValorNF, ptPersonalizado };

// Where the DANFE places the receipt stub, and how it draws it.
enum TPosRecibo : std::uint8_t { prCabecalho, prRodape, prEsquerda };
enum TPosReciboLayout : std::uint8_t { prlPadrao, prlBarra };

// When the DANFE prints an item's discount and surcharge.
enum TnfxImprimeDescAcrescItem : std::uint8_t { idaiSempre, idaiNunca, idaiComValor };

// Whether the service tax is withheld.
enum TnfxindISSRet : std::uint8_t { iirSim, iirNao };

// Which unit, quantity and price the DANFE prints for an item.
enum TImprimirUnidQtdeValor : std::uint8_t {
    iuComercial,
    iuTributavel,
    iuComercialETributavel,
};

// When the writer forces a tag that the authority would otherwise reject.
enum TForcarGeracaoTag : std::uint8_t {
    fgtNunca,
    fgtSomenteProducao,
    fgtSomenteHomologacao,
    fgtSempre,
};

} // namespace nfe
