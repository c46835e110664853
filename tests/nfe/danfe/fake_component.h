// An NF-e component as the DANFE sees it, held in memory: documents, events,
// a voiding, file settings and a path builder that records how it was called.
#pragma once

#include <string>
#include <vector>

#include "nfe/document/danfe_link.h"
#include "nfe/document/nfe_model.h"
#include "nfe/services/messages/printed_records.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class FakeNFeComponent : public NFeComponentView, public PrintedRecordsView {
public:
    FakeNFeComponent() = default;
    ~FakeNFeComponent() override;

    std::vector<TNFe> Documents;
    TEventoNFe Eventos;
    TinutNFe Inutilizacao;
    std::string ModelName = "NFe";
    bool FoldersByEmissionDate = false;
    bool AddLiteral = false;

    // The arguments of the last GetPath call; `Calls` counts them.
    struct PathCall {
        std::string APath, ALiteral, CNPJ, IE, ModeloDescr;
        rtl::TDateTime Data = 0;
    };
    PathCall LastPath;
    int Calls = 0;

    int DocumentCount() const override { return static_cast<int>(Documents.size()); }
    const TNFe &Document(int Index) const override { return Documents.at(static_cast<std::size_t>(Index)); }
    std::string GetNomeModeloDFe() const override { return ModelName; }
    bool EmissaoPathNFe() const override { return FoldersByEmissionDate; }
    bool AdicionarLiteral() const override { return AddLiteral; }
    // Appends "sub/" to the path.
    std::string GetPath(const std::string &APath, const std::string &ALiteral, const std::string &CNPJ,
                        const std::string &IE, rtl::TDateTime Data, const std::string &ModeloDescr) override;

    const TEventoNFe &EventoNFe() const override { return Eventos; }
    const TinutNFe &InutNFe() const override { return Inutilizacao; }

    LinkedDanfe *DANFE() const override { return FDANFE; }
    void SetDANFE(LinkedDanfe *Value) override;

private:
    LinkedDanfe *FDANFE = nullptr;
};

// A DF-e component of another kind, which a DANFE must refuse.
class FakeOtherComponent : public DFeComponentView {};

} // namespace nfe
