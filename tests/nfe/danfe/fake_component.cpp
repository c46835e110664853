/*
 * Records each path request for tests to inspect and ties the component to a DANFE through the
 * shared link routine.
 */
#include "fake_component.h"

namespace nfe {

FakeNFeComponent::~FakeNFeComponent() {
    // Unlinks while FDANFE still exists.
    SetDANFE(nullptr);
}

std::string FakeNFeComponent::GetPath(const std::string &APath, const std::string &ALiteral, const std::string &CNPJ,
                                      const std::string &IE, rtl::TDateTime Data, const std::string &ModeloDescr) {
    LastPath = {APath, ALiteral, CNPJ, IE, ModeloDescr, Data};
    ++Calls;
    return APath + "sub/";
}

void FakeNFeComponent::SetDANFE(LinkedDanfe *Value) {
    LinkComponentToDanfe(*this, FDANFE, Value);
}

} // namespace nfe
