// The DANFE linked to the NF-e component itself rather than to a stand-in:
// the two ends of the link, the component's print hooks reaching the DANFE's
// operations, and the PDF folders built by the component's file settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nfe/danfe/nfe_danfe.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "nfe/services/nfe_component.h"
#include "nfe/writer/document_set.h"
#include "platform/rtl/date_time.h"
#include "temp_folder.h"

namespace nfe {
namespace {

// Returns the message so that a test can compare it in one line. Other exception types are not
// caught and fail the test; the fixed text at the end stands for a call that did not raise.
std::string ErrorOf(const std::function<void()> &operation) {
    try {
        operation();
    } catch (const EDfxDFeException &e) {
        return e.what();
    }
    return "(no error)";
}

class DocumentsInMemory : public NFeDocumentSet {
public:
    std::vector<TNFe> Documents;
    int Count() const override { return static_cast<int>(Documents.size()); }
    // at() raises on a bad index, and a negative one turns into a huge unsigned value that is
    // refused the same way.
    const TNFe &Document(int Index) const override { return Documents.at(static_cast<std::size_t>(Index)); }
};

TEST(DanfeAndComponent, TheComponentPrintsThroughTheLinkedDanfe) {
    TDfxNFe nfe;
    TDfxNFeDANFEClass danfe;
    nfe.SetDANFE(&danfe);
    EXPECT_EQ(danfe.DfxNFe(), &nfe);

    struct Case {
        // The linked class does not implement these operations and raises an error naming the one
        // called. That name is how the test sees which operation each hook reached.
        void (TDfxNFe::*hook)();
        const char *operation;
    };
    for (const Case &c :
         {Case{&TDfxNFe::ImprimirEvento, "ImprimirEVENTO"}, Case{&TDfxNFe::ImprimirEventoPDF, "ImprimirEVENTOPDF"},
          Case{&TDfxNFe::ImprimirInutilizacao, "ImprimirINUTILIZACAO"},
          Case{&TDfxNFe::ImprimirInutilizacaoPDF, "ImprimirINUTILIZACAOPDF"}})
        EXPECT_EQ(ErrorOf([&] { (nfe.*c.hook)(); }),
                  std::string(c.operation) + " não implementado em: TDfxNFeDANFEClass");
}

TEST(DanfeAndComponent, DestroyingEitherEndClearsTheOther) {
    TDfxNFeDANFEClass danfe;
    {
        // Declared in an inner block so that the component dies first while danfe lives on; the
        // second half does the reverse.
        TDfxNFe nfe;
        danfe.SetDfxNFe(&nfe);
        EXPECT_EQ(nfe.DANFE(), &danfe);
    }
    EXPECT_EQ(danfe.DfxNFe(), nullptr);

    TDfxNFe nfe;
    {
        TDfxNFeDANFEClass curto;
        nfe.SetDANFE(&curto);
        EXPECT_EQ(curto.DfxNFe(), &nfe);
    }
    EXPECT_EQ(nfe.DANFE(), nullptr);
    EXPECT_EQ(ErrorOf([&] { nfe.ImprimirEvento(); }), "Componente DANFE não associado.");

    // Relinking moves both ends.
    TDfxNFeDANFEClass outro;
    // danfe is linked first so that outro has a link to take over. Linking from outro's side must
    // also clear danfe, or danfe would keep pointing at a component that no longer knows it.
    nfe.SetDANFE(&danfe);
    outro.SetDfxNFe(&nfe);
    EXPECT_EQ(nfe.DANFE(), &outro);
    EXPECT_EQ(danfe.DfxNFe(), nullptr);
}

TEST(DanfeAndComponent, PdfSubFoldersComeFromTheComponentsFileSettings) {
    testsupport::TempFolder folder;
    // The component owns the set; this pointer is a borrowed view of it, filled in by the factory.
    // The next use relies on the constructor having run that factory.
    DocumentsInMemory *documentos = nullptr;
    TDfxNFe nfe(std::make_unique<TDFeSSL>(), [&](TDfxNFe &) {
        auto set = std::make_unique<DocumentsInMemory>();
        documentos = set.get();
        return set;
    });
    TNFe &nota = documentos->Documents.emplace_back();
    nota.Ide.modelo = 55;
    nota.Ide.dEmi = rtl::EncodeDate(2024, 3, 15);
    nota.Emit.CNPJCPF = "11222333000181";
    TArquivosConfNFe &arquivos = nfe.Configuracoes().Arquivos();
    arquivos.SepararPorCNPJ = true;
    arquivos.SetSepararPorMes(true);
    arquivos.AdicionarLiteral = true;
    arquivos.EmissaoPathNFe = true;

    TDfxNFeDANFEClass danfe;
    danfe.SetDfxNFe(&nfe);
    danfe.SetPathPDF(folder.Path() + "pdf");
    danfe.UsaSeparadorPathPDF = true;
    // The subfolders follow the options above: the issuer's CNPJ, then year and month of the issue
    // date (15 March 2024 gives 202403), then the literal NFe. The folder has to exist on disk
    // once PathPDF has returned.
    const std::string esperada = folder.Path() + "pdf/11222333000181/202403/NFe/";
    EXPECT_EQ(danfe.PathPDF(), esperada);
    EXPECT_TRUE(std::filesystem::is_directory(esperada));
}

} // namespace
} // namespace nfe
