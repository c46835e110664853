// Print, preview and PDF jobs of the DANFE printer, run with a small form:
// one job for all documents, page numbers per document, the printer's
// settings, a cancelled dialog, a failing form, and the PDF files' names and
// metadata.
#include <gtest/gtest.h>

#include <QPrinter>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "fake_component.h"
#include "nfe/danfe/danfe_rl.h"
#include "platform/report/preview_window.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"

namespace nfe {
namespace {

using namespace nfe::testing;
using report::testing::WhenModal;

// Resumes the search one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty piece would match at each position, so callers pass a non-empty one.
int Count(const std::string &text, const std::string &piece) {
    int n = 0;
    for (auto pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1))
        ++n;
    return n;
}

class PrintJobs : public ::testing::Test {
protected:
    void SetUp() override {
        report::testing::EnsureQtApplication();
        // The folder carries the running test's name, which keeps the files of one test out of
        // another's listing. current_test_info() is set while a test runs, and that includes
        // SetUp.
        FFolder = report::testing::TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FFolder);
        FComponent.Documents = {MakeDocument(1234), MakeDocument(1235), MakeDocument(1236)};
        FDanfe.SetDfxNFe(&FComponent);
        FDanfe.FormRetrato = TestFormClass(2);
        FDanfe.SetPathPDF(FFolder);
        FDanfe.MostraStatus = false;
    }

    // Sorted, because directory_iterator gives no fixed order and the tests compare against
    // literal lists.
    std::vector<std::string> FilesInFolder() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(FFolder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string FFolder;
    FakeNFeComponent FComponent;
    TDfxNFeDANFeRL FDanfe;
};

TEST_F(PrintJobs, AllDocumentsPreviewAsOneJobWithPageNumbersPerDocument) {
    const std::string pdf = FFolder + "/preview.pdf";
    int pages = 0;
    std::string caption;
    // Registered before the print call, because pages and caption are checked as soon as that call
    // returns. The ASSERT inside leaves just the lambda; pages would then stay 0 and the later
    // check for 6 would fail as well.
    WhenModal([&](QWidget *modal) {
        auto *preview = dynamic_cast<report::TPreviewWindow *>(modal);
        ASSERT_NE(preview, nullptr);
        pages = preview->PageCount();
        caption = preview->windowTitle().toStdString();
        preview->SaveAsPdf(pdf);
    });
    FDanfe.ImprimirDANFE(nullptr);
    EXPECT_EQ(TestForm::Live, 0);
    EXPECT_EQ(pages, 6);
    EXPECT_EQ(caption, "DANFe");
    const std::string text = PdfText(pdf);
    // Numbering starts again with each document: three first pages of two, not one run from 1 to
    // 6.
    EXPECT_EQ(Count(text, "fl. 1/2"), 3) << text;
    EXPECT_EQ(Count(text, "fl. 2/2"), 3) << text;
    for (const char *numero : {"Nota 000.001.234", "Nota 000.001.235", "Nota 000.001.236"})
        EXPECT_EQ(Count(text, numero), 2) << numero;
}

// Records the printer's settings when the job is done with it.
class RecordingPrinter : public QPrinter {
public:
    // The starting values differ from what the test expects, so settings that were not recorded
    // cannot pass.
    struct Seen {
        int copies = 0;
        QPrinter::DuplexMode duplex = QPrinter::DuplexAuto;
        std::string job;
    };
    explicit RecordingPrinter(Seen &seen) : QPrinter(QPrinter::HighResolution), FSeen(seen) {}
    // The job owns the printer and frees it, so the destructor is the last point where the
    // settings can be read. The QPrinter base is still alive while this body runs.
    ~RecordingPrinter() override { FSeen = {copyCount(), duplex(), docName().toStdString()}; }

private:
    Seen &FSeen;
};

TEST_F(PrintJobs, WithoutPreviewTheJobGoesToThePrinter) {
    const std::string pdf = FFolder + "/impresso.pdf";
    RecordingPrinter::Seen seen;
    // The captured locals must outlive the print call, as the printer writes to seen when it is
    // destroyed.
    FDanfe.CriarImpressora = [&] {
        auto printer = std::make_unique<RecordingPrinter>(seen);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf));
        printer->setDuplex(QPrinter::DuplexLongSide);
        return printer;
    };
    FDanfe.MostraPreview = false;
    FDanfe.SetNumCopias(2);
    // A document pointer limits the job to that one document; nullptr stands for the component's
    // whole list.
    FDanfe.ImprimirDANFE(&FComponent.Documents[1]);
    EXPECT_EQ(seen.copies, 2);
    EXPECT_EQ(seen.duplex, QPrinter::DuplexNone);
    EXPECT_EQ(seen.job, "Teste");
    const std::string info = PdfInfo(pdf);
    // Two copies of one document's two pages.
    EXPECT_NE(info.find("Pages:           4\n"), std::string::npos) << info;
    EXPECT_EQ(Count(PdfText(pdf), "Nota 000.001.235"), 4);
}

TEST_F(PrintJobs, ACancelledDialogPrintsNothingAndRaisesNothing) {
    const std::string pdf = FFolder + "/cancelado.pdf";
    FDanfe.CriarImpressora = [&] {
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf));
        return printer;
    };
    FDanfe.MostraPreview = false;
    FDanfe.MostraSetup = true;
    bool sawDialog = false;
    // The handler just notes that the dialog came up and accepts nothing, so the job has to end
    // there without a file.
    WhenModal([&](QWidget *) { sawDialog = true; });
    EXPECT_NO_THROW(FDanfe.ImprimirDANFE(nullptr));
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(PrintJobs, AFailingFormIsFreedAndLeavesNothingBehind) {
    FDanfe.FormRetrato = TestFormClass(1, true);
    // The form raises in BeforePrint. Cancelada has to be down again even when the exception
    // leaves the call, because the same printer object goes on to the next job.
    EXPECT_THROW(FDanfe.ImprimirDANFECancelado(nullptr), std::runtime_error);
    EXPECT_FALSE(FDanfe.Cancelada);
    EXPECT_EQ(TestForm::Live, 0);
    EXPECT_THROW(FDanfe.ImprimirDANFEPDF(nullptr), std::runtime_error);
    EXPECT_EQ(TestForm::Live, 0);
    EXPECT_TRUE(FilesInFolder().empty());
    EXPECT_EQ(FDanfe.ArquivoPDF(), "");
}

TEST_F(PrintJobs, EachDocumentGetsItsOwnPdf) {
    FComponent.Documents.pop_back();
    FDanfe.ImprimirDANFEPDF(nullptr);
    const std::string first = FFolder + "/" + KeyFor(1234) + "-nfe.pdf";
    const std::string second = FFolder + "/" + KeyFor(1235) + "-nfe.pdf";
    // The paths come in document order, joined by CR LF with none after the last.
    EXPECT_EQ(FDanfe.ArquivoPDF(), first + "\r\n" + second);
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{KeyFor(1234) + "-nfe.pdf", KeyFor(1235) + "-nfe.pdf"}));

    const std::string info = PdfInfo(first);
    EXPECT_NE(info.find("Title:           DANFE - Nota fiscal nº 000.001.234\n"), std::string::npos) << info;
    EXPECT_NE(PdfInfo(first, "-meta")
                  .find("<pdf:Keywords>Número:000.001.234; Data de emissão: 14/06/2019; Destinatário: Mercado São "
                        "João; CNPJ: 98765432000198; Valor total: 1.234,50</pdf:Keywords>"),
              std::string::npos);
    const std::string fonts = report::testing::RunCommand("pdffonts '" + second + "'");
    // Every font line says "yes" under "emb".
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\n[^\\n]+ yes +(yes|no) +(yes|no) +\\d+ +\\d+\\n"))) << fonts;
    // The check above is met by a single embedded font; this one fails on a line that says "no" in
    // that column. The two yes/no columns and two numbers after it pin down which column is meant.
    EXPECT_FALSE(std::regex_search(fonts, std::regex("\\n[^\\n]+ no +(yes|no) +(yes|no) +\\d+ +\\d+\\n"))) << fonts;
    EXPECT_EQ(report::testing::RunCommand("qpdf --check '" + second + "' >/dev/null 2>&1 && echo ok"), "ok\n");
}

TEST_F(PrintJobs, ANamedDocumentNumbersTheFilesAfterTheFirst) {
    FDanfe.SetNomeDocumento("saida");
    FDanfe.ImprimirDANFEPDF(nullptr);
    EXPECT_EQ(FDanfe.ArquivoPDF(),
              FFolder + "/saida.pdf\r\n" + FFolder + "/saida-2.pdf\r\n" + FFolder + "/saida-3.pdf");
    // In the sorted listing "-" comes before ".", so saida.pdf is last although it was the first
    // file written.
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"saida-2.pdf", "saida-3.pdf", "saida.pdf"}));
    EXPECT_NE(PdfInfo(FFolder + "/saida-3.pdf").find("nº 000.001.236"), std::string::npos);

    // One document keeps the name as it is.
    FDanfe.ImprimirDANFEPDF(&FComponent.Documents[0]);
    // The second job replaces the list of paths instead of adding to it.
    EXPECT_EQ(FDanfe.ArquivoPDF(), FFolder + "/saida.pdf");
}

TEST_F(PrintJobs, NothingToPrintWritesNothing) {
    FComponent.Documents.clear();
    // With a null form class ClasseDoFormulario raises, so a quiet return shows that the empty
    // list is noticed before a form is asked for.
    FDanfe.FormRetrato = nullptr; // never reached
    FDanfe.ImprimirDANFEPDF(nullptr);
    FDanfe.ImprimirDANFE(nullptr);
    FDanfe.ImprimirEVENTOPDF(nullptr);
    FDanfe.ImprimirINUTILIZACAOPDF(nullptr);
    EXPECT_EQ(FDanfe.ArquivoPDF(), "");
    TDfxNFeDANFeRL alone;
    alone.SetPathPDF(FFolder);
    alone.ImprimirDANFEPDF(nullptr);
    alone.ImprimirEVENTOPDF(nullptr);
    alone.ImprimirINUTILIZACAO(nullptr);
    alone.ImprimirINUTILIZACAOPDF(nullptr);
    EXPECT_EQ(alone.ArquivoPDF(), "");
    EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(PrintJobs, ScaleChangesGeometryAndFontsBy96ths) {
    TestForm form;
    report::TReportElement &numero = *form.RLNFe.FindElement("rllNumero");
    FDanfe.AlterarEscalaPadrao = true;
    FDanfe.NovaEscala = 96;
    AplicarEscala(FDanfe, form);
    EXPECT_EQ(numero.Left, 200);
    // 120/96 is a factor of 1.25: left 200 becomes 250, width 300 becomes 375 and band height 40
    // becomes 50. The pass at 96 has factor 1 and changed nothing, so this one still starts from
    // the original sizes.
    FDanfe.NovaEscala = 120;
    AplicarEscala(FDanfe, form);
    EXPECT_EQ(numero.Left, 250);
    EXPECT_EQ(numero.Width, 375);
    EXPECT_DOUBLE_EQ(numero.Font.Height, 13 * 1.25);
    EXPECT_EQ(form.RLNFe.FindBand("rlbCabecalho")->Height, 50);
}

} // namespace
} // namespace nfe
