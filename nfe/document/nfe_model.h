// TNFe: one NF-e document in memory (layouts 2.00 to 4.00), a tree of plain
// groups named like the layout's tags. It checks nothing: it holds values,
// and only reading a text into it can fail. Copies are deep: two documents
// never share a group or a list item.
#pragma once

#include <string_view>

#include "nfe/document/nfe_header.h"
#include "nfe/document/nfe_items.h"
#include "nfe/document/nfe_totals.h"
#include "nfe/document/proc_nfe.h"
#include "nfe/document/signature.h"

namespace nfe {

// The namespace that the NF-e schema publishes and documents declare as
// their default.
inline constexpr std::string_view NamespaceNFe = "http://www.portalfiscal.inf.br/nfe";

class TNFe {
public:
    // Sets the defaults of a new document: Brazil (1058, "BRASIL") in the
    // issuer's and the receiver's addresses, layout version unset (0).
    TNFe();

    TInfNFe infNFe;
    TIde Ide;
    TEmit Emit;
    TAvulsa Avulsa;
    TDest Dest;
    TRetirada Retirada;
    TEntrega Entrega;
    TautXMLCollection autXML;
    TDetCollection Det;
    TTotal Total;
    TTransp Transp;
    TCobr Cobr;
    TpagCollection pag;
    TinfIntermed infIntermed;
    TInfAdic InfAdic;
    TExporta exporta;
    TCompra compra;
    TCana cana;
    TinfNFeSupl infNFeSupl;
    TSignature signature;
    TProcNFe procNFe;
    TinfRespTec infRespTec;

    // Makes this document an independent copy of `Source`.
    void Assign(const TNFe &Source);

    // Reads an NF-e text given as bytes (UTF-8, UTF-16 with its mark, or
    // Windows-1252) into this document with a reader of its own; what the
    // reader raises reaches the caller.
    void SetXMLString(std::string_view XML);
};

} // namespace nfe
