/*
 * Checks how the folder and document name for PDF files are derived from what the caller sets, and
 * when sub-folders are added. The two setters share state: a full path given to either one can
 * change both folder and name, so several tests set one and read the other. Reading the folder
 * works it out anew, asking the linked component for sub-folders only if the option is on and a
 * document exists. The program folder and the clock are global to the process, so they are fixed
 * for a test and put back after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_component.h"
#include "nfe/danfe/nfe_danfe.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/program_folder.h"

namespace nfe {
namespace {

class PdfPath : public ::testing::Test {
protected:
    void SetUp() override { rtl::SetProgramFolder("/opt/quorvel"); }
    void TearDown() override {
        rtl::SetProgramFolder("");
        // The fixed clock is a local of the test body and is already destroyed here, so the global
        // pointer to it must not outlive the test.
        rtl::SetCurrentClock(nullptr);
    }
    TDfxNFeDANFEClass danfe;
};

TEST_F(PdfPath, ReadEmptyIsTheProgramFolderPdf) {
    EXPECT_EQ(danfe.PathPDF(), "/opt/quorvel/pdf/");
}

TEST_F(PdfPath, AFullFileNameSetsFolderAndDocumentName) {
    // The blanks around the text are dropped before it is split at the last separator.
    danfe.SetPathPDF("  /srv/danfes/nota.pdf ");
    EXPECT_EQ(danfe.PathPDF(), "/srv/danfes/");
    EXPECT_EQ(danfe.NomeDocumento(), "nota.pdf");

    // A backslash separates folders too.
    danfe.SetPathPDF("C:\\danfe\\saida\\outra.pdf");
    EXPECT_EQ(danfe.PathPDF(), "C:\\danfe\\saida\\");
    EXPECT_EQ(danfe.NomeDocumento(), "outra.pdf");
}

TEST_F(PdfPath, AFolderGetsItsSeparatorAndEmptyTextChangesNothing) {
    danfe.SetPathPDF("/srv/danfes");
    EXPECT_EQ(danfe.PathPDF(), "/srv/danfes/");
    // Blank text comes after a folder is set, so a fall back to the program folder would show
    // here.
    danfe.SetPathPDF("");
    danfe.SetPathPDF("   ");
    EXPECT_EQ(danfe.PathPDF(), "/srv/danfes/");

    // A name without extension gets ".pdf"; one that has an extension keeps it, as "relatorio.txt"
    // does in the next test.
    danfe.SetNomeDocumento("danfe");
    EXPECT_EQ(danfe.NomeDocumento(), "danfe.pdf");
    danfe.SetNomeDocumento("  ");
    danfe.SetNomeDocumento("");
    EXPECT_EQ(danfe.NomeDocumento(), "danfe.pdf");
    EXPECT_EQ(danfe.PathPDF(), "/srv/danfes/");
}

TEST_F(PdfPath, ADocumentNameWithAFolderMovesTheFolder) {
    danfe.SetNomeDocumento("/tmp/saida/relatorio.txt");
    EXPECT_EQ(danfe.NomeDocumento(), "relatorio.txt");
    EXPECT_EQ(danfe.PathPDF(), "/tmp/saida/");
    // A folder alone moves the folder and keeps the name.
    danfe.SetNomeDocumento("/tmp/outra/");
    EXPECT_EQ(danfe.NomeDocumento(), "relatorio.txt");
    EXPECT_EQ(danfe.PathPDF(), "/tmp/outra/");
}

TEST_F(PdfPath, SubFoldersAreLeftAloneWithoutComponentOrDocument) {
    danfe.UsaSeparadorPathPDF = true;
    EXPECT_EQ(danfe.PathPDF(), "/opt/quorvel/pdf/");
    FakeNFeComponent nfe;
    danfe.SetDfxNFe(&nfe);
    EXPECT_EQ(danfe.PathPDF(), "/opt/quorvel/pdf/");
    // The count of calls proves that a component without documents is not even asked.
    EXPECT_EQ(nfe.Calls, 0);
}

TEST_F(PdfPath, SubFoldersComeFromTheFirstDocumentThroughThePathBuilder) {
    const rtl::TDateTime emissao = rtl::EncodeDate(2024, 3, 15);
    // 2025-01-02 12:00 UTC, local time the same.
    rtl::FixedClock relogio(1735819200000);
    rtl::SetCurrentClock(&relogio);

    FakeNFeComponent nfe;
    nfe.ModelName = "NFCe";
    // The two documents differ in model and CNPJ, so the CNPJ expected below can only come from
    // the first.
    for (int modelo : {55, 1}) {
        TNFe &nota = nfe.Documents.emplace_back();
        nota.Ide.modelo = modelo;
        nota.Ide.dEmi = emissao;
        nota.Emit.CNPJCPF = modelo == 55 ? "11222333000181" : "99999999000191";
        nota.Emit.IE = "123456789";
    }
    danfe.SetDfxNFe(&nfe);
    danfe.SetPathPDF("/srv/pdf");

    // Without asking, no sub-folders.
    EXPECT_EQ(danfe.PathPDF(), "/srv/pdf/");
    EXPECT_EQ(nfe.Calls, 0);

    danfe.UsaSeparadorPathPDF = true;
    struct Case {
        int modelo;
        bool literal, porEmissao;
        const char *expectedLiteral;
    };
    // The document's model decides the literal: 55 gives "NFe" although the component is named
    // "NFCe". Model 0 falls back to the component's name, 57 gives no literal, and neither does 55
    // when literals are off.
    const Case cases[] = {
        {55, true, true, "NFe"}, {65, true, false, "NFCe"}, {0, true, true, "NFCe"},
        {57, true, true, ""},    {55, false, true, ""},
    };
    // Only the document and the component change between cases; the folder is not set again, so a
    // result kept from an earlier read would fail.
    for (const Case &c : cases) {
        nfe.Documents[0].Ide.modelo = c.modelo;
        nfe.AddLiteral = c.literal;
        nfe.FoldersByEmissionDate = c.porEmissao;
        EXPECT_EQ(danfe.PathPDF(), "/srv/pdf/sub/") << c.modelo;
        EXPECT_EQ(nfe.LastPath.APath, "/srv/pdf/");
        EXPECT_EQ(nfe.LastPath.ALiteral, c.expectedLiteral) << c.modelo;
        EXPECT_EQ(nfe.LastPath.ModeloDescr, c.expectedLiteral) << c.modelo;
        EXPECT_EQ(nfe.LastPath.CNPJ, "11222333000181");
        EXPECT_EQ(nfe.LastPath.IE, "123456789");
        // Dates count in days, so 0.5 is the noon of the fixed clock, used when folders do not go
        // by emission date.
        EXPECT_DOUBLE_EQ(nfe.LastPath.Data, c.porEmissao ? emissao : rtl::EncodeDate(2025, 1, 2) + 0.5) << c.modelo;
    }
}

} // namespace
} // namespace nfe
