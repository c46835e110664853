// Reports with content a layout does not expect: a memo of megabytes, sizes
// that are not finite, barcodes too fine to print and elements wider than
// their band. The PDF tools are the judges of what is written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "platform/report/paginator.h"
#include "platform/report/pdf_export.h"
#include "platform/report/qt_text.h"
#include "report_fixtures.h"

namespace report {
namespace {

using namespace testing;

// The quotes keep the shell from splitting a path at its spaces. The path must not hold a single
// quote itself.
std::string Quoted(const std::string &path) {
    return "'" + path + "'";
}

// "w0000000 w0000001 ..." up to about Bytes bytes: every word is its own number.
std::string NumberedWords(size_t Bytes) {
    std::string text;
    // The loop adds words of nine bytes while the text is shorter than Bytes, so it overshoots by
    // at most eight bytes and the reserve is enough.
    text.reserve(Bytes + 16);
    char word[16];
    for (int i = 0; text.size() < Bytes; ++i) {
        std::snprintf(word, sizeof word, "w%07d ", i);
        text += word;
    }
    // Drops the blank after the last word. Bytes must be above zero, or there would be nothing to
    // drop.
    text.pop_back();
    return text;
}

// An A4 report whose one record prints a growing memo of Text.
struct MemoReport {
    TReport report{"memo"};
    explicit MemoReport(const std::string &Text) {
        TSubDetail &items = report.AddSubDetail("items");
        // Records count from 1 and eof is set at the first number past the end, so this gives
        // exactly one record.
        items.OnDataRecord = [](int record, bool &eof) { eof = record > 1; };
        TReportBand &band = items.AddBand("row");
        band.Height = 20;
        band.Grows = true;
        auto &memo = band.Add<TMemo>("text");
        memo.SetBounds(0, 0, 600, 20);
        memo.Grows = true;
        memo.Lines = Text;
    }
};

// The bytes of text the laid-out document holds.
size_t HeldTextBytes(const TPagedDocument &Document) {
    // Counts both the source text and the broken lines of each placed element. A piece that kept
    // the whole memo on its page would add the full text once per page, and the sum would give it
    // away.
    size_t held = 0;
    auto add = [&](const std::vector<TPlacedElement> &Elements) {
        for (const TPlacedElement &e : Elements) {
            held += e.Text.size();
            for (const std::string &line : e.Lines)
                held += line.size();
        }
    };
    for (const TPage &page : Document.Pages) {
        add(page.Background);
        for (const TPlacedGroup &group : page.EdgePanels)
            add(group.Elements);
        for (const TPlacedBand &band : page.Bands)
            add(band.Elements);
    }
    return held;
}

TEST(HostileReports, AMemoOverManyPagesIsHeldOnce) {
    size_t held[3] = {};
    const size_t sizes[3] = {128u << 10, 512u << 10, 2u << 20};
    for (int i = 0; i < 3; ++i) {
        MemoReport memo(NumberedWords(sizes[i]));
        TPagedDocument doc = Paginate({&memo.report}, FixedAdvanceMeasurer(7, 12));
        EXPECT_GT(doc.Pages.size(), 10u);
        held[i] = HeldTextBytes(doc);
        // The bound leaves room for the text twice over, whatever the number of pages. A copy per
        // page would exceed it at once, since there are more than ten pages.
        EXPECT_LE(held[i], 2 * sizes[i] + 64) << sizes[i];
    }
    // Four times the text holds about four times the bytes, not sixteen.
    EXPECT_LE(held[2], held[1] * 4 + held[1] / 10);
}

TEST(HostileReports, ALongMemoComesBackWholeFromThePdf) {
    EnsureQtApplication();
    const std::string text = NumberedWords(128u << 10);
    MemoReport memo(text);
    TPagedDocument doc = Paginate({&memo.report}, QtTextMeasurer());
    EXPECT_GT(doc.Pages.size(), 10u);
    const std::string pdf = TempPath("memo.pdf");
    ExportPdf(doc, pdf, {});
    int status = -1;
    RunCommand("qpdf --check " + Quoted(pdf) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    const std::string back = RunCommand("pdftotext -raw " + Quoted(pdf) + " - 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    // The tool ends lines and pages with newlines and form feeds. Folding each run of white space
    // into one blank gives back the single-spaced form of the source.
    const std::string words = std::regex_replace(back, std::regex("\\s+"), " ");
    // Only as many characters as the source has are compared, so a blank at the end does not
    // matter. A lost, doubled or reordered word shifts the numbers and fails the comparison.
    EXPECT_EQ(words.substr(words.find_first_not_of(' '), text.size()), text);
}

// One element of each kind with Size as its width, or as its height.
void AddElements(TReportBand &Band, double Size, bool AsWidth) {
    // Just one dimension takes the tested size. The other stays ordinary, 100 px wide or 20 px
    // high, so that a failure can be traced to the one under test.
    double width = AsWidth ? Size : 100;
    double height = AsWidth ? 20 : Size;
    Band.Add<TLabel>("label").SetBounds(10, 10, width, height);
    // The cast holds because the label is the element added last, and it must stay ahead of the
    // next Add.
    static_cast<TLabel &>(*Band.Elements().back()).Caption = "Label";
    auto &memo = Band.Add<TMemo>("memo");
    memo.SetBounds(10, 40, width, height);
    memo.Lines = "A memo of a few words";
    Band.Add<TLine>("line").SetBounds(10, 70, width, height);
    Band.Add<TFrame>("frame").SetBounds(10, 100, width, height);
    Band.Add<TStrip>("strip").SetBounds(10, 130, width, height);
    auto &barcode = Band.Add<TBarcode>("barcode");
    barcode.SetBounds(10, 160, width, height);
    barcode.Text = "35240112345678000190550010000012341000012345";
}

TEST(HostileReports, SizesThatAreNotFiniteOrHugeFailWithTheElementsName) {
    EnsureQtApplication();
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *Name;
        double Size;
        bool AsWidth;
        bool Fails;
    };
    // Sizes that are not finite, and a finite one as large as 1e30, must be refused. Negative,
    // zero and merely very large sizes must still give a PDF that the tools accept.
    const Case cases[] = {
        {"infinite width", infinity, true, true},  {"infinite height", infinity, false, true},
        {"minus infinity", -infinity, true, true}, {"NaN width", nan, true, true},
        {"NaN height", nan, false, true},          {"negative width", -50, true, false},
        {"negative height", -30, false, false},    {"zero width", 0, true, false},
        {"zero height", 0, false, false},          {"huge width", 1e30, true, true},
        {"ten metres high", 37000, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TReport r("hostile");
        TReportBand &band = r.AddBand("title", TBandType::btTitle);
        band.Height = 200;
        AddElements(band, c.Size, c.AsWidth);
        if (c.Fails) {
            try {
                Paginate({&r}, QtTextMeasurer());
                ADD_FAILURE() << "the layout took it";
            } catch (const EReportError &e) {
                // All six elements carry the bad size, so the message may name whichever the
                // layout meets first. An exception of another type is not caught here and fails
                // the test.
                EXPECT_TRUE(std::regex_search(e.what(), std::regex("Element '(label|memo|line|frame|strip|barcode)'")))
                    << e.what();
            }
            continue;
        }
        const std::string pdf = TempPath("hostile.pdf");
        ExportPdf(Paginate({&r}, QtTextMeasurer()), pdf, {});
        int status = -1;
        const std::string check = RunCommand("qpdf --check " + Quoted(pdf) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        // qpdf checks the structure of the file. Rendering the first page, at a low resolution to
        // keep it quick, also runs its drawing operators.
        RunCommand("pdftoppm -r 30 -f 1 -l 1 -png " + Quoted(pdf) + " " + Quoted(TempPath("hostile")) + " 2>&1",
                   &status);
        EXPECT_EQ(status, 0);
    }
    TReport r("hostile");
    TReportBand &band = r.AddBand("title", TBandType::btTitle);
    // This band has no elements, so the error has to come from the band's own height.
    band.Height = infinity;
    EXPECT_THROW(Paginate({&r}, QtTextMeasurer()), EReportError);
}

TEST(HostileReports, WarningsNameTheFineBarcodeAndTheElementCutOff) {
    struct Case {
        const char *Name;
        double BarcodeWidth;
        double LabelLeft, LabelWidth;
        std::vector<std::string> Warned; // elements named by a warning
    };
    const Case cases[] = {
        {"all fits", 310, 10, 100, {}},
        {"bars thinner than a pixel", 200, 10, 100, {"barcode"}},
        {"a label past the band's right edge", 310, 350, 100, {"label"}},
        {"a label left of the band", 310, -20, 100, {"label"}},
        {"both", 100, 300, 200, {"barcode", "label"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TReport r("warned");
        r.PaperSize = TPaperSize::Custom;
        // The page area is 400 px wide with no margins. A label at 350 that is 100 wide ends at
        // 450, past the right edge, while one at -20 starts left of it.
        r.PaperWidthMm = 400 * MillimetresPerInch / PixelsPerInch;
        r.PaperHeightMm = 400 * MillimetresPerInch / PixelsPerInch;
        r.TopMarginMm = r.BottomMarginMm = r.LeftMarginMm = r.RightMarginMm = 0;
        // Three records: the band is laid out three times and warns once.
        TSubDetail &rows = r.AddSubDetail("rows");
        rows.OnDataRecord = [](int record, bool &eof) { eof = record > 3; };
        TReportBand &band = rows.AddBand("row");
        band.Height = 100;
        // 44 digits: 277 modules of Code 128 C.
        auto &barcode = band.Add<TBarcode>("barcode");
        // BarcodeWidth is the width that 300 modules would take, so a module is BarcodeWidth / 300
        // px. 310 gives about 1.03 px and no warning, while 200 gives about 0.67 px and one
        // warning.
        barcode.SetBounds(0, 0, c.BarcodeWidth * 277 / 300, 40);
        barcode.Text = "35240112345678000190550010000012341000012345";
        band.Add<TLabel>("label").SetBounds(c.LabelLeft, 50, c.LabelWidth, 20);
        TPagedDocument doc = Paginate({&r}, FixedAdvanceMeasurer());
        std::vector<std::string> warned;
        for (const std::string &warning : doc.Warnings) {
            std::smatch m;
            // A warning of another form stops the test here, before its missing match could be
            // read.
            ASSERT_TRUE(std::regex_search(warning, m, std::regex("^Element '([a-z]+)' of report 'warned'"))) << warning;
            warned.push_back(m[1]);
        }
        // Compares order and number too: the barcode comes before the label, as they were added,
        // and a second warning for the same element would fail.
        EXPECT_EQ(warned, c.Warned);
    }
}

} // namespace
} // namespace report
