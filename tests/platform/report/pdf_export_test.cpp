/*
 * Checks exported PDFs from the outside: reports are paginated with the Qt measurer, written by
 * ExportPdf, and read back with pdfinfo, pdffonts, pdftotext, pdftoppm and zbarimg, which must be
 * installed. The fixture exports a three-page portrait report and a two-page landscape one afresh
 * for each of its tests. The tests outside the fixture build small reports of their own, for paper
 * sizes and for exports that must throw.
 */
#include "platform/report/pdf_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/report/paginator.h"
#include "platform/report/qt_text.h"
#include "report_fixtures.h"
#include "sample_report.h"

namespace report {
namespace {

using namespace testing;

// The quotes make the shell read a path with blanks as one word; the path itself must hold no
// single quote.
std::string Quoted(const std::string &path) {
    return "'" + path + "'";
}

// A failing tool marks the test as failed but does not stop it, and its output is still returned.
// The status starts at -1 so that a command that could not be started also counts as a failure.
std::string Tool(const std::string &command) {
    int status = -1;
    std::string output = RunCommand(command + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << command;
    return output;
}

// Runs of blanks and line breaks read as one blank.
std::string Squeezed(const std::string &text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// "Page size: W x H pts" of pdfinfo, for page `page`.
std::pair<double, double> PageSizePoints(const std::string &pdf, int page) {
    const std::string info =
        Tool("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + Quoted(pdf));
    std::smatch m;
    // With -f and -l pdfinfo prints one line per page with the number in it, as in "Page    1
    // size: 595 x 842 pts".
    const std::regex size("Page +" + std::to_string(page) + " size: +([0-9.]+) x ([0-9.]+) pts");
    if (!std::regex_search(info, m, size)) {
        ADD_FAILURE() << info;
        return {0, 0};
    }
    return {std::stod(m[1]), std::stod(m[2])};
}

class PdfExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        FFirst = MakeSampleReport("A", 100, TPageOrientation::Portrait);
        FSecond = MakeSampleReport("B", 30, TPageOrientation::Landscape);
        FDoc = Paginate({&FFirst->Report, &FSecond->Report}, QtTextMeasurer());
        FPdf = TempPath("sample.pdf");
        ExportPdf(FDoc, FPdf,
                  {"DANFE - Nota fiscal nº 000.001.234", "Quorvel",
                   "Número:000.001.234; Data de emissão: 05/03/2024; Destinatário: Açougue São João"});
    }

    // Declared before FDoc, so the document is destroyed first and the reports after it.
    std::unique_ptr<SampleReport> FFirst, FSecond;
    TPagedDocument FDoc;
    std::string FPdf;
};

TEST_F(PdfExportTest, InfoCarriesPagesTitleAndKeywords) {
    const std::string info = Tool("pdfinfo " + Quoted(FPdf));
    // Three pages of report A and two of report B; the closing line break keeps 5 from matching
    // 50.
    EXPECT_NE(info.find("Pages:           5\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           DANFE - Nota fiscal nº 000.001.234\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Quorvel\n"), std::string::npos) << info;
    const std::string meta = Tool("pdfinfo -meta " + Quoted(FPdf));
    EXPECT_NE(meta.find("<pdf:Keywords>Número:000.001.234; Data de emissão: 05/03/2024; Destinatário: Açougue São "
                        "João</pdf:Keywords>"),
              std::string::npos)
        << meta;
    EXPECT_NE(meta.find("DANFE - Nota fiscal nº 000.001.234</rdf:li>"), std::string::npos) << meta;

    // Without a title of its own the file takes the first report's.
    const std::string untitled = TempPath("untitled.pdf");
    ExportPdf(FDoc, untitled, {});
    EXPECT_NE(Tool("pdfinfo " + Quoted(untitled)).find("Title:           Relatório A\n"), std::string::npos);
}

TEST_F(PdfExportTest, FontsAreEmbeddedAndTextReadsBack) {
    const std::string fonts = Tool("pdffonts " + Quoted(FPdf));
    int families = 0;
    std::istringstream lines(fonts);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Liberation", 0) != 0)
            continue;
        ++families;
        EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
    }
    // One table line stands for one face: the header's Courier New key gives Mono and the summary
    // memo's Times New Roman gives Serif.
    EXPECT_EQ(families, 4) << fonts; // Sans, Sans Bold, Mono, Serif

    const std::string layout = Tool("pdftotext -layout -f 1 -l 1 " + Quoted(FPdf) + " -");
    for (const char *text : {"NOTA FISCAL ELETRÔNICA", "fl. 1/3", "DESTINATÁRIO / REMETENTE", "Nº 000.001.234",
                             "DESCRIÇÃO DO PRODUTO / SERVIÇO", "Item 37 - Açúcar refinado", "DADOS ADICIONAIS"})
        EXPECT_NE(layout.find(text), std::string::npos) << text;
    // Together with the text of item 37 above, this pins the page break: 37 rows fit on page 1 and
    // the 38th goes to the next.
    EXPECT_EQ(layout.find("Item 38 -"), std::string::npos);
    const std::string third = Tool("pdftotext -layout -f 3 -l 3 " + Quoted(FPdf) + " -");
    EXPECT_NE(third.find("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES"), std::string::npos);
    // The memo wraps, so the sentence may be split over lines; squeezing makes the search
    // independent of where.
    EXPECT_NE(Squeezed(third).find("optante pelo Simples Nacional."), std::string::npos);

    // The stub's rotated label is text too.
    const std::string raw = Tool("pdftotext -raw -f 1 -l 1 " + Quoted(FPdf) + " -");
    EXPECT_NE(Squeezed(raw).find("RECEBEMOS DE ACME OS PRODUTOS"), std::string::npos) << raw;
    EXPECT_EQ(Squeezed(Tool("pdftotext -raw -f 2 -l 2 " + Quoted(FPdf) + " -")).find("RECEBEMOS"), std::string::npos);
}

TEST_F(PdfExportTest, BarcodeScansAsTheAccessKey) {
    const std::string prefix = TempPath("page");
    // pdftoppm pads the page number to the digits of the page count, so five pages give
    // "page-1.png"; with ten or more the name would be "page-01.png".
    Tool("pdftoppm -r 300 -f 1 -l 1 -png " + Quoted(FPdf) + " " + Quoted(prefix));
    const std::string scan = Tool("zbarimg -q " + Quoted(prefix + "-1.png"));
    // Equality, not a search: a second symbol found on the page would add a line and fail.
    EXPECT_EQ(scan, "CODE-128:" + SampleKey + "\n");
}

TEST(PdfPaper, PagesTakeTheirReportsPaper) {
    EnsureQtApplication();
    const struct {
        const char *name;
        TPaperSize size;
        TPageOrientation orientation;
        double widthMm, heightMm;
    } papers[] = {
        {"A4", TPaperSize::A4, TPageOrientation::Portrait, 210, 297},
        {"A4 landscape", TPaperSize::A4, TPageOrientation::Landscape, 297, 210},
        {"90 x 280 mm", TPaperSize::Custom, TPageOrientation::Portrait, 90, 280},
        {"Letter", TPaperSize::Letter, TPageOrientation::Portrait, 215.9, 279.4},
    };
    // Held by pointer, so the addresses collected in chain stay valid when this vector grows.
    std::vector<std::unique_ptr<TReport>> reports;
    std::vector<TReport *> chain;
    for (const auto &paper : papers) {
        reports.push_back(std::make_unique<TReport>(paper.name));
        TReport &r = *reports.back();
        r.PaperSize = paper.size;
        r.Orientation = paper.orientation;
        r.PaperWidthMm = paper.widthMm;
        r.PaperHeightMm = paper.heightMm;
        // One low band keeps a report to a single page, so page i + 1 of the file belongs to
        // papers[i].
        TReportBand &band = r.AddBand("b", TBandType::btTitle);
        band.Height = 20;
        band.Add<TLabel>("l").Caption = paper.name;
        chain.push_back(&r);
    }
    const std::string pdf = TempPath("papers.pdf");
    ExportPdf(Paginate(chain, QtTextMeasurer()), pdf, {});
    for (size_t i = 0; i < std::size(papers); ++i) {
        SCOPED_TRACE(papers[i].name);
        auto [width, height] = PageSizePoints(pdf, static_cast<int>(i + 1));
        // The writer keeps page boxes in whole points: A4 is 595 x 842.
        EXPECT_NEAR(width, papers[i].widthMm * 72 / 25.4, 0.5);
        // A point is 1/72 inch: 280 mm is 793.70 points, a box of 794 is 0.30 off, and rounding to
        // whole points costs 0.5 at most.
        EXPECT_NEAR(height, papers[i].heightMm * 72 / 25.4, 0.5);
    }
}

TEST(PdfFailures, UnwritablePathsAndEmptyJobsRaise) {
    EnsureQtApplication();
    TReport r("r");
    r.AddBand("b", TBandType::btTitle).Height = 10;
    TPagedDocument doc = Paginate({&r}, QtTextMeasurer());

    const std::string file = TempPath("plain-file");
    std::ofstream(file) << "keep";
    EXPECT_THROW(ExportPdf(doc, file + "/inside.pdf", {}), EReportError);
    EXPECT_THROW(ExportPdf(doc, TempPath("no/such/folder/x.pdf"), {}), EReportError);
    EXPECT_THROW(ExportPdf(TPagedDocument(), file, {}), EReportError);
    std::ifstream in(file);
    std::string kept;
    in >> kept;
    // The job without pages was aimed at this file, so it must have thrown before truncating it.
    EXPECT_EQ(kept, "keep");
}

} // namespace
} // namespace report
