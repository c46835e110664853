// The link between the NF-e component and its DANFE printer, seen from each
// end. Neither room includes the other, so each end knows the other only
// through these interfaces; the component prints through LinkedDanfe.
//
// The link is kept in step from both ends: setting either end's pointer sets
// the other's, and clearing it clears the other's. Each end clears the link
// when it is destroyed, so neither keeps a pointer to a destroyed object.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_model.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class LinkedDanfe;

// Any DF-e component, as a print component sees it. Only an NF-e component
// can be linked to a DANFE; other kinds are refused.
class DFeComponentView {
public:
    virtual ~DFeComponentView() = default;
};

// The NF-e component as its DANFE sees it: the loaded documents, the file
// settings that place PDF files, and the DANFE slot.
class NFeComponentView : public DFeComponentView {
public:
    // The documents loaded in the component, in load order.
    virtual int DocumentCount() const = 0;
    virtual const TNFe &Document(int Index) const = 0;

    // The model the component is set up for ("NFe" or "NFCe").
    virtual std::string GetNomeModeloDFe() const = 0;

    // File settings: date folders by the document's emission date rather
    // than today, and a literal folder by model.
    virtual bool EmissaoPathNFe() const = 0;
    virtual bool AdicionarLiteral() const = 0;
    // `APath` extended by the sub-folders the file settings ask for.
    virtual std::string GetPath(const std::string &APath, const std::string &ALiteral, const std::string &CNPJ,
                                const std::string &IE, rtl::TDateTime Data, const std::string &ModeloDescr) = 0;

    // The linked DANFE (not owned). Setting it unlinks the previous DANFE
    // (its SetDfxNFe(nullptr) when it still points here) and links the new
    // one (its SetDfxNFe(this) when it does not yet). The destructor of an
    // implementation must call SetDANFE(nullptr).
    virtual LinkedDanfe *DANFE() const = 0;
    virtual void SetDANFE(LinkedDanfe *Value) = 0;
};

// The DANFE as the NF-e component and its document set see it: the other
// end of the link, the print operations they call, the kind of DANFE that
// new documents take as their tpImp and the PDF file that mails attach.
class LinkedDanfe {
public:
    virtual ~LinkedDanfe() = default;

    virtual NFeComponentView *DfxNFe() const = 0;
    // Links to `Value` (nullptr unlinks), keeping the component's DANFE slot
    // in step. Raises EDfxNFeException for a component that is not an NF-e
    // component, keeping the previous link. The destructor of an
    // implementation must call SetDfxNFe(nullptr).
    virtual void SetDfxNFe(DFeComponentView *Value) = 0;

    // The print operations. A null document means every document loaded in
    // the linked component, or its event batch or voiding.
    virtual void ImprimirDANFE(TNFe *NFE) = 0;
    virtual void ImprimirDANFECancelado(TNFe *NFE) = 0;
    virtual void ImprimirDANFEResumido(TNFe *NFE) = 0;
    virtual void ImprimirDANFEPDF(TNFe *NFE) = 0;
    virtual void ImprimirDANFEResumidoPDF(TNFe *NFE) = 0;
    virtual void ImprimirEVENTO(TNFe *NFE) = 0;
    virtual void ImprimirEVENTOPDF(TNFe *NFE) = 0;
    virtual void ImprimirINUTILIZACAO(TNFe *NFE) = 0;
    virtual void ImprimirINUTILIZACAOPDF(TNFe *NFE) = 0;

    virtual TnfxTipoImpressao TipoDANFE() const = 0;
    // The full name of the file the last PDF print wrote.
    virtual const std::string &ArquivoPDF() const = 0;
};

// The two halves of the link protocol, one for each end's setter, so that
// both ends move the link the same way: the end's own pointer `Link` changes
// first, then the end it left is told to let go and the new one to point
// back (each stops when it finds the link already as meant).

// For LinkedDanfe::SetDfxNFe. Raises EDfxNFeException "DfxDANFE.NFE deve ser
// do tipo TDfxNFe" for a component that is not an NF-e component, keeping
// the previous link.
void LinkDanfeToComponent(LinkedDanfe &Danfe, NFeComponentView *&Link, DFeComponentView *Value);
// For NFeComponentView::SetDANFE.
void LinkComponentToDanfe(NFeComponentView &Component, LinkedDanfe *&Link, LinkedDanfe *Value);

} // namespace nfe
