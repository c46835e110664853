/*
 * Keeps two objects that point at each other in step: each half updates its own pointer, then
 * calls the other end's setter only where that end still disagrees.
 */
#include "nfe/document/danfe_link.h"

#include "nfe/document/dfe_exception.h"

namespace nfe {

void LinkDanfeToComponent(LinkedDanfe &Danfe, NFeComponentView *&Link, DFeComponentView *Value) {
    if (Value == Link)
        return;
    auto *novo = dynamic_cast<NFeComponentView *>(Value);
    if (Value && !novo)
        throw EDfxNFeException("DfxDANFE.NFE deve ser do tipo TDfxNFe");
    NFeComponentView *antigo = Link;
    // Changed before the setters run, so the other end finds this side already as meant and does
    // not call back.
    Link = novo;
    if (antigo && antigo->DANFE() == &Danfe)
        antigo->SetDANFE(nullptr);
    if (novo && novo->DANFE() != &Danfe)
        novo->SetDANFE(&Danfe);
}

void LinkComponentToDanfe(NFeComponentView &Component, LinkedDanfe *&Link, LinkedDanfe *Value) {
    if (Value == Link)
        return;
    LinkedDanfe *antigo = Link;
    Link = Value;
    if (antigo && antigo->DfxNFe() == &Component)
        antigo->SetDfxNFe(nullptr);
    if (Value && Value->DfxNFe() != &Component)
        Value->SetDfxNFe(&Component);
}

} // namespace nfe
