#include "fake_component.h"

namespace nfe {

FakeNFeComponent::~FakeNFeComponent() {
    SetDANFE(nullptr);
}

std::string FakeNFeComponent::GetPath(const std::string &APath, const std::string &ALiteral, const std::string &CNPJ,
                                      const std::string &IE, rtl::TDateTime Data, const std::string &ModeloDescr) {
    LastPath = {APath, ALiteral, CNPJ, IE, ModeloDescr, Data};
    ++Calls;
    return APath + "sub/";
}

// The same protocol as the real component: our slot changes first, then the
// previous DANFE is told to let go and the new one to point here.
void FakeNFeComponent::SetDANFE(LinkedDanfe *Value) {
    if (Value == FDANFE)
        return;
    LinkedDanfe *antigo = FDANFE;
    FDANFE = Value;
    if (antigo && antigo->DfxNFe() == this)
        antigo->SetDfxNFe(nullptr);
    if (Value && Value->DfxNFe() != this)
        Value->SetDfxNFe(this);
}

} // namespace nfe
