/*
 * Exercises printing and the preview without a real printer: QPrinter writes PDF files, and
 * pdfinfo reads back what the job contained. SetUpPrinter passes the options to the printer, and
 * PrintDocument then sends the pages. Dialogs block their caller, so a test queues its handler
 * with WhenModal first and then makes the call that opens the window.
 */
#include "platform/report/printing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPrinterInfo>
#include <QTimer>

#include <filesystem>
#include <regex>

#include "platform/report/paginator.h"
#include "platform/report/preview_window.h"
#include "platform/report/qt_text.h"
#include "report_fixtures.h"
#include "sample_report.h"

namespace report {
namespace {

using namespace testing;

// The exit status is not checked: a missing PDF gives empty text, on which the callers' searches
// fail.
std::string PdfInfo(const std::string &pdf, const std::string &flags = "") {
    return RunCommand("pdfinfo " + flags + " '" + pdf + "' 2>/dev/null");
}

class PrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        FFirst = MakeSampleReport("A", 50, TPageOrientation::Portrait);
        // Page 1 holds at most 37 item rows, so the 50 rows above need a second page; this report
        // takes the third.
        FSecond = MakeSampleReport("B", 10, TPageOrientation::Landscape);
        FDoc = Paginate({&FFirst->Report, &FSecond->Report}, QtTextMeasurer());
    }

    std::unique_ptr<SampleReport> FFirst, FSecond;
    TPagedDocument FDoc;
};

TEST_F(PrintingTest, PrinterTakesCopiesDuplexOffAndJobNameWithProgressShown) {
    ASSERT_EQ(FDoc.Pages.size(), 3u);
    const std::string pdf = TempPath("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // Set to duplex first, so the check below shows that SetUpPrinter turned it off.
    printer.setDuplex(QPrinter::DuplexLongSide);

    TPrintOptions options;
    options.Copies = 2;
    options.ShowProgress = true;
    SetUpPrinter(printer, options, "DANFE 000.001.234");
    EXPECT_EQ(printer.copyCount(), 2);
    EXPECT_EQ(printer.duplex(), QPrinter::DuplexNone);
    EXPECT_EQ(printer.docName().toStdString(), "DANFE 000.001.234");

    ASSERT_TRUE(PrintDocument(FDoc, printer, options));
    const std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("Title:           DANFE 000.001.234\n"), std::string::npos) << info;
    // Both copies are in the job, each with its own paper.
    EXPECT_NE(info.find("Pages:           6\n"), std::string::npos) << info;
    const std::string sizes = PdfInfo(pdf, "-f 1 -l 6");
    EXPECT_TRUE(std::regex_search(sizes, std::regex("Page +3 size: +842 x 595 pts"))) << sizes;
    // Page 6 is the landscape page of the second copy. Copies come one after the other, 1 2 3 1 2
    // 3; in the order 1 1 2 2 3 3 page 3 would be portrait.
    EXPECT_TRUE(std::regex_search(sizes, std::regex("Page +6 size: +842 x 595 pts"))) << sizes;
}

TEST_F(PrintingTest, MissingPrintersRaiseAndACancelledDialogPrintsNothing) {
    QPrinter named;
    TPrintOptions missing;
    missing.PrinterName = "Impressora que não existe";
    EXPECT_THROW(SetUpPrinter(named, missing, "job"), EReportError);
    // Tried only without a default printer, since otherwise the call could print on a real one.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        EXPECT_THROW(Print(FDoc, TPrintOptions()), EReportError);
    }

    const std::string pdf = TempPath("cancelled.pdf");
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    TPrintOptions withDialog;
    withDialog.ShowDialog = true;
    bool sawDialog = false;
    // Doing nothing to the dialog is enough: WhenModal rejects it afterwards, which is the
    // cancelling tested here.
    WhenModal([&](QWidget *) { sawDialog = true; });
    EXPECT_FALSE(PrintDocument(FDoc, printer, withDialog));
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(PrintingTest, PreviewShowsThePagesAndSavesThePdf) {
    TPreviewOptions options;
    options.Caption = "DANFe";
    options.OnTop = true;
    options.Pdf = {"DANFE - Nota fiscal nº 000.001.234", "Quorvel", "Número:000.001.234"};
    const std::string pdf = TempPath("preview.pdf");
    // Start values that no successful run leaves behind, so a handler that did not run fails the
    // checks.
    int pages = 0, shown = -1;
    std::string caption;
    bool onTop = false;
    WhenModal([&](QWidget *modal) {
        auto *preview = dynamic_cast<TPreviewWindow *>(modal);
        ASSERT_NE(preview, nullptr);
        pages = preview->PageCount();
        caption = preview->windowTitle().toStdString();
        onTop = preview->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // A page past the end is brought back to the last; indexes start at 0, so three pages give
        // 2.
        preview->ShowPage(99);
        shown = preview->CurrentPage();
        preview->SaveAsPdf(pdf);
    });
    ShowPreview(FDoc, options);

    EXPECT_EQ(pages, 3);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(caption, "DANFe");
    EXPECT_TRUE(onTop);
    const std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           DANFE - Nota fiscal nº 000.001.234\n"), std::string::npos) << info;
    EXPECT_NE(PdfInfo(pdf, "-meta").find("<pdf:Keywords>Número:000.001.234</pdf:Keywords>"), std::string::npos);

    // No handler is queued, so the exception has to come before a window opens and blocks.
    EXPECT_THROW(ShowPreview(TPagedDocument(), options), EReportError);
}

} // namespace
} // namespace report
