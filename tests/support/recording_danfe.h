// A DANFE for the tests of what prints (header only, for tests that link
// nfe_document): it keeps the link to its component as the DANFE base does
// and records each print call as its slot + "(one)" for a document or
// "(all)" for none, with the document given.
#pragma once

#include <string>
#include <vector>

#include "nfe/document/danfe_link.h"

namespace testsupport {

class RecordingDanfe : public nfe::LinkedDanfe {
public:
    RecordingDanfe() = default;
    RecordingDanfe(const RecordingDanfe &) = delete;
    RecordingDanfe &operator=(const RecordingDanfe &) = delete;
    ~RecordingDanfe() override { SetDfxNFe(nullptr); }

    std::vector<std::string> Printed;
    std::vector<const nfe::TNFe *> Documents;
    nfe::TnfxTipoImpressao Tipo = nfe::tiRetrato;
    std::string PDF;

    nfe::NFeComponentView *DfxNFe() const override { return FDfxNFe; }
    void SetDfxNFe(nfe::DFeComponentView *Value) override { nfe::LinkDanfeToComponent(*this, FDfxNFe, Value); }

    void ImprimirDANFE(nfe::TNFe *NFE) override { Print("DANFE", NFE); }
    void ImprimirDANFECancelado(nfe::TNFe *NFE) override { Print("DANFECancelado", NFE); }
    void ImprimirDANFEResumido(nfe::TNFe *NFE) override { Print("DANFEResumido", NFE); }
    void ImprimirDANFEPDF(nfe::TNFe *NFE) override { Print("DANFEPDF", NFE); }
    void ImprimirDANFEResumidoPDF(nfe::TNFe *NFE) override { Print("DANFEResumidoPDF", NFE); }
    void ImprimirEVENTO(nfe::TNFe *NFE) override { Print("EVENTO", NFE); }
    void ImprimirEVENTOPDF(nfe::TNFe *NFE) override { Print("EVENTOPDF", NFE); }
    void ImprimirINUTILIZACAO(nfe::TNFe *NFE) override { Print("INUTILIZACAO", NFE); }
    void ImprimirINUTILIZACAOPDF(nfe::TNFe *NFE) override { Print("INUTILIZACAOPDF", NFE); }
    nfe::TnfxTipoImpressao TipoDANFE() const override { return Tipo; }
    const std::string &ArquivoPDF() const override { return PDF; }

private:
    void Print(const std::string &Slot, nfe::TNFe *NFE) {
        Printed.push_back(Slot + (NFE != nullptr ? "(one)" : "(all)"));
        Documents.push_back(NFE);
    }

    nfe::NFeComponentView *FDfxNFe = nullptr;
};

} // namespace testsupport
