/*
 * Lays out small reports with Paginate and checks which bands land on which page, where their
 * elements sit and what text they carry, without drawing anything. Page sizes are given in pixels
 * and the fixed-advance measurer takes 10 px for a character and 10 px for a line, so the expected
 * breaks can be worked out by hand. Handlers are set before Paginate and run during it, so their
 * changes affect what is laid out after them. The results are read from the returned document by
 * band order, element id or rectangle.
 */
#include "platform/report/paginator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "report_fixtures.h"

namespace report {
namespace {

using testing::BandIdsPerPage;
using testing::FindPlaced;
using testing::FixedAdvanceMeasurer;
using testing::Join;
using testing::Repeat;
using Pages = std::vector<std::vector<std::string>>;

// A sheet whose page area is exactly `width` x `height` pixels.
void SetPage(TReport &r, double width, double height) {
    // The report keeps its paper in millimetres, so pixels are converted here. The margins are
    // reset as well, so a test that wants one must set it after this call.
    r.PaperSize = TPaperSize::Custom;
    r.PaperWidthMm = width * MillimetresPerInch / PixelsPerInch;
    r.PaperHeightMm = height * MillimetresPerInch / PixelsPerInch;
    r.TopMarginMm = r.BottomMarginMm = r.LeftMarginMm = r.RightMarginMm = 0;
}

// Records 1..count for the sub-detail.
void Records(TSubDetail &sub, int count) {
    // The count is captured by value because the handler runs long after this helper has returned.
    // With a count of 0, record 1 is already past the end and no row prints.
    sub.OnDataRecord = [count](int recNo, bool &eof) { eof = recNo > count; };
}

TReportBand &Band(TReport &r, const std::string &id, TBandType type, double height) {
    TReportBand &band = r.AddBand(id, type);
    band.Height = height;
    return band;
}

// Page area 200 x 100 with a 10 px header "H" and a 10 px footer "F": 80 px
// for the rest.
struct Sheet {
    // Members are initialised in the order they are declared. The report must come first because
    // items is made from it, and items must precede row for the same reason.
    TReport report{"r"};
    TSubDetail &items;
    TReportBand &row;
    Sheet() : items(report.AddSubDetail("sub")), row(items.AddBand("R")) {
        SetPage(report, 200, 100);
        Band(report, "H", TBandType::btHeader, 10);
        Band(report, "F", TBandType::btFooter, 10);
    }
};

TMemo &GrowingMemo(TReportBand &band, const std::string &id, int lines) {
    // The memo is designed one line high and needs 10 px for each line, so 25 lines ask for 250
    // px. The newline after the last line adds no empty line. The band is set to grow too, so a
    // caller that wants a fixed band must turn that off afterwards.
    auto &memo = band.Add<TMemo>(id);
    memo.SetBounds(0, 0, 200, 10);
    memo.Grows = true;
    for (int i = 0; i < lines; ++i)
        memo.Lines += "line" + std::to_string(i) + "\n";
    band.Grows = true;
    return memo;
}

std::vector<std::string> MemoLines(const TPagedDocument &doc, const std::string &id) {
    // Joins the pieces of a split memo in page order, skipping pages without one. A line lost or
    // printed twice at a page break then shows up in a plain comparison.
    std::vector<std::string> lines;
    for (const TPage &page : doc.Pages)
        if (const TPlacedElement *memo = FindPlaced(page, id))
            lines.insert(lines.end(), memo->Lines.begin(), memo->Lines.end());
    return lines;
}

std::vector<std::string> Numbered(const std::string &prefix, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(prefix + std::to_string(i));
    return lines;
}

// One row of the table: build changes a fresh Sheet, pages lists the expected band ids page by
// page in print order, and warnings is the exact number expected.
struct PaginationCase {
    const char *name;
    std::function<void(Sheet &)> build;
    Pages pages;
    size_t warnings;
};

TEST(Pagination, BandsFillPagesAndMoveWhole) {
    const PaginationCase cases[] = {
        {"rows fill the page exactly",
         [](Sheet &s) {
             // Four rows of 20 px take exactly the 80 px between header and footer. A band that
             // ends right at the footer's top must still count as fitting.
             s.row.Height = 20;
             Records(s.items, 4);
         },
         {{"H", "R", "R", "R", "R", "F"}},
         0},
        {"a summary 1 px over the room moves whole",
         [](Sheet &s) {
             // Three rows take 60 of the 80 px and leave 20, one less than the summary needs. It
             // has no growing memo to split, so it goes to page 2 as a whole.
             s.row.Height = 20;
             Records(s.items, 3);
             Band(s.report, "S", TBandType::btSummary, 21);
         },
         {{"H", "R", "R", "R", "F"}, {"H", "S", "F"}},
         0},
        {"a header moved to the foot prints last among the footers",
         [](Sheet &s) {
             // H was added before F and G, yet it prints after both, so a moved band joins the end
             // of its new group.
             s.row.Height = 20;
             Records(s.items, 1);
             Band(s.report, "G", TBandType::btFooter, 10);
             s.report.MoveBand("H", TBandType::btFooter);
         },
         {{"R", "F", "G", "H"}},
         0},
        {"zero records keep titles, column headers and summary",
         [](Sheet &s) {
             // F was added before the title, the column header and the summary but prints after
             // them: the type of a band decides its place before the order of adding does.
             s.row.Height = 20;
             Records(s.items, 0);
             Band(s.report, "T", TBandType::btTitle, 10);
             Band(s.report, "C", TBandType::btColumnHeader, 10);
             Band(s.report, "S", TBandType::btSummary, 10);
         },
         {{"H", "T", "C", "S", "F"}},
         0},
        {"column headers repeat, the title does not",
         [](Sheet &s) {
             // Page 1 has 80 - 20 - 10 = 50 px for rows, enough for two. Page 2 has no title, so
             // 70 px hold the other three.
             s.row.Height = 20;
             Records(s.items, 5);
             Band(s.report, "T", TBandType::btTitle, 20);
             Band(s.report, "C", TBandType::btColumnHeader, 10);
         },
         {{"H", "T", "C", "R", "R", "F"}, {"H", "C", "R", "R", "R", "F"}},
         0},
        {"a footer printed on page 1 only gives later pages its room",
         [](Sheet &s) {
             s.row.Height = 10;
             Records(s.items, 14);
             TReportBand &first = Band(s.report, "F1", TBandType::btFooter, 20);
             // On page 1 the footers take 10 + 20 px, which leaves 60 px for six rows. From page 2
             // on F1 declines to print and its 20 px go back to the rows, so the remaining eight
             // fit. The answer must be known before the rows are placed, or they would run into
             // the footer.
             first.BeforePrint = [&s](bool &printIt) { printIt = s.report.PageNumber() == 1; };
         },
         {Join({{"H"}, Repeat("R", 6), {"F", "F1"}}), Join({{"H"}, Repeat("R", 8), {"F"}})},
         0},
        {"two bands per record, the second only for even records",
         [](Sheet &s) {
             s.row.Height = 20;
             // Both handlers share the record number. It is held by a shared pointer because build
             // returns before Paginate calls them, when a local variable would be gone.
             auto record = std::make_shared<int>(0);
             s.items.OnDataRecord = [record](int recNo, bool &eof) {
                 *record = recNo;
                 eof = recNo > 3;
             };
             TReportBand &extra = s.items.AddBand("X");
             extra.Height = 10;
             // Only record 2 is even, so X follows the second row alone and the page holds 3 * 20
             // + 10 = 70 px of rows.
             extra.BeforePrint = [record](bool &printIt) { printIt = *record % 2 == 0; };
         },
         {{"H", "R", "R", "X", "R", "F"}},
         0},
        {"a band taller than an empty page without a memo is clipped, and the job ends",
         [](Sheet &s) {
             // The summary needs 150 px where an empty page offers 80. Moving it again and again
             // would never help, so it is placed on a page of its own, cut off, and reported by
             // one warning.
             s.row.Height = 20;
             Records(s.items, 1);
             Band(s.report, "S", TBandType::btSummary, 150);
         },
         {{"H", "R", "F"}, {"H", "S", "F"}},
         1},
        {"a memo band taller than a page splits over pages",
         [](Sheet &s) {
             Records(s.items, 0);
             // The 250 px of memo are cut at whole lines into 8, 8, 8 and 1, which makes four
             // pages. Splitting loses nothing, so no warning is expected.
             GrowingMemo(Band(s.report, "S", TBandType::btSummary, 10), "memo", 25);
         },
         {{"H", "S", "F"}, {"H", "S", "F"}, {"H", "S", "F"}, {"H", "S", "F"}},
         0},
    };
    for (const PaginationCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new sheet for each case, since build adds bands and handlers that would otherwise leak
        // into the next one.
        Sheet sheet;
        c.build(sheet);
        TPagedDocument doc = Paginate({&sheet.report}, FixedAdvanceMeasurer());
        EXPECT_EQ(BandIdsPerPage(doc), c.pages);
        EXPECT_EQ(doc.Warnings.size(), c.warnings);
        // Nothing that flows runs into the footers.
        for (const TPage &page : doc.Pages) {
            // The starting values let a page without footers, or with nothing but footers, pass
            // the check below.
            double footersTop = 1e9, flowBottom = 0;
            for (const TPlacedBand &band : page.Bands) {
                if (band.Type == TBandType::btFooter)
                    footersTop = std::min(footersTop, band.Rect.Top);
                else
                    flowBottom = std::max(flowBottom, band.Rect.Bottom());
            }
            // The small allowance covers rounding from the conversion between pixels and
            // millimetres.
            EXPECT_LE(flowBottom, footersTop + 1e-6);
        }
    }
}

TEST(Pagination, SplitMemoPrintsEveryLineOnceAndKeepsTheBandFootAfterIt) {
    Sheet sheet;
    Records(sheet.items, 0);
    // As designed, the caption ends at 10, the memo runs from 10 to 20 and the foot starts at 22.
    // The memo grows to 200 px and pushes the foot down with it, keeping the gap of 2 px.
    TReportBand &summary = Band(sheet.report, "S", TBandType::btSummary, 30);
    summary.TopRule = summary.BottomRule = true;
    auto &caption = summary.Add<TLabel>("caption");
    caption.SetBounds(0, 0, 200, 10);
    caption.Caption = "CONTINUAÇÃO";
    TMemo &memo = GrowingMemo(summary, "memo", 20);
    memo.Top = 10;
    auto &foot = summary.Add<TLabel>("foot");
    foot.SetBounds(0, 22, 200, 8); // 2 px below the memo's designed foot
    foot.Caption = "CORREÇÃO";

    TPagedDocument doc = Paginate({&sheet.report}, FixedAdvanceMeasurer());

    // 80 px per page: caption + 7 lines, then 8 lines, then 5 lines and the foot.
    ASSERT_EQ(doc.Pages.size(), 3u);
    EXPECT_EQ(MemoLines(doc, "memo"), Numbered("line", 20));
    // Index 1 is the summary's fragment, since the header is the first band on each of these
    // pages.
    const TPlacedBand &first = doc.Pages[0].Bands[1];
    const TPlacedBand &last = doc.Pages[2].Bands[1];
    EXPECT_EQ(first.Fragment, 0);
    EXPECT_EQ(last.Fragment, 2);
    // The fragments together make one band, so the top rule belongs to the first piece and the
    // bottom rule to the last.
    EXPECT_TRUE(first.TopRule && !first.BottomRule);
    EXPECT_TRUE(!last.TopRule && last.BottomRule);
    EXPECT_NE(FindPlaced(doc.Pages[0], "caption"), nullptr);
    EXPECT_EQ(FindPlaced(doc.Pages[1], "caption"), nullptr);
    ASSERT_NE(FindPlaced(doc.Pages[2], "foot"), nullptr);
    EXPECT_EQ(FindPlaced(doc.Pages[0], "foot"), nullptr);
    const TPlacedElement &lastLines = *FindPlaced(doc.Pages[2], "memo");
    // The foot keeps its designed distance from the memo's end, measured on the last page and not
    // from the top of the band.
    EXPECT_DOUBLE_EQ(FindPlaced(doc.Pages[2], "foot")->Rect.Top, lastLines.Rect.Bottom() + 2);
    // Five lines of 10 px, the gap of 2 px and the foot of 8 px: the last fragment is only as high
    // as what is left of the band.
    EXPECT_DOUBLE_EQ(last.Rect.Height, 5 * 10 + 8 + 2);
    EXPECT_TRUE(doc.Warnings.empty());
}

TEST(Pagination, NewPageRequestsMoveABandButNeverLeaveAPageWithOnlyHeaders) {
    Sheet sheet;
    sheet.row.Height = 20;
    Records(sheet.items, 1);
    // Asked on every page: honoured where rows precede the band, ignored on
    // the page it opens, so the job ends.
    int asked = 0;
    auto askForNewPage = [&](bool &) {
        // Turns a layout that would go on adding pages for ever into a failed test.
        if (++asked > 100)
            throw std::runtime_error("pagination does not end");
        sheet.report.NewPage();
    };
    // Only the header stands above T, so its request is ignored. S follows a row and moves to page
    // 2, where it is the first band after the header and stays. S2 asks through its flag instead
    // of a handler and moves past S in the same way.
    Band(sheet.report, "T", TBandType::btTitle, 10).BeforePrint = askForNewPage;
    Band(sheet.report, "S", TBandType::btSummary, 10).BeforePrint = askForNewPage;
    Band(sheet.report, "S2", TBandType::btSummary, 10).NewPageBefore = true;

    TPagedDocument doc = Paginate({&sheet.report}, FixedAdvanceMeasurer());
    EXPECT_EQ(BandIdsPerPage(doc), (Pages{{"H", "T", "R", "F"}, {"H", "S", "F"}, {"H", "S2", "F"}}));
}

TEST(Pagination, PageNumbersRestartPerChainedReport) {
    auto build = [](TReport &r, int rows) {
        SetPage(r, 200, 100);
        auto &field = Band(r, "H", TBandType::btHeader, 10).Add<TSystemField>("page");
        field.Caption = "fl. ";
        auto &last = Band(r, "F", TBandType::btFooter, 10).Add<TSystemField>("last");
        last.Info = TSystemInfo::LastPageNumber;
        TSubDetail &sub = r.AddSubDetail("sub");
        // Rows of 40 px go two to a page, so five rows make three pages and three rows make two.
        sub.AddBand("R").Height = 40;
        Records(sub, rows);
    };
    TReport first("first"), second("second");
    build(first, 5);
    build(second, 3);

    TPagedDocument doc = Paginate({&first, &second}, FixedAdvanceMeasurer());

    // The totals belong to each report and not to the whole chain. They depend on pages laid out
    // later, so page 1 can only show them once its report is complete.
    std::vector<std::string> numbers, lasts;
    std::vector<size_t> documents;
    for (const TPage &page : doc.Pages) {
        numbers.push_back(FindPlaced(page, "page")->Text);
        lasts.push_back(FindPlaced(page, "last")->Text);
        documents.push_back(page.Document);
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"fl. 1/3", "fl. 2/3", "fl. 3/3", "fl. 1/2", "fl. 2/2"}));
    EXPECT_EQ(lasts, (std::vector<std::string>{"3", "3", "3", "2", "2"}));
    EXPECT_EQ(documents, (std::vector<size_t>{0, 0, 0, 1, 1}));
}

TEST(Pagination, HandlersChangeElementsBetweenPagesAndTheBackgroundIsTakenWhenThePageIsComplete) {
    Sheet sheet;
    sheet.row.Height = 40;
    Records(sheet.items, 3);
    auto &caption = sheet.report.FindBand("H")->Add<TLabel>("caption");
    sheet.report.FindBand("H")->BeforePrint = [&](bool &) {
        // The header is printed anew on each page and its text is taken at that moment, so one
        // label can read differently from page to page.
        caption.Caption = sheet.report.PageNumber() == 1 ? "DADOS" : "CONTINUAÇÃO";
    };
    auto &watermark = sheet.report.Background().Add<TImage>("watermark");
    watermark.Top = 0;
    // Each printed row moves the image down by 100. Page 1 holds two rows of 40 px and so sees
    // 200, and the third row on page 2 makes it 300. A background taken at the start of a page
    // would show 0 and 200.
    sheet.row.AfterPrint = [&watermark] { watermark.Top += 100; };
    // Set at page 1, after the bands, it still reaches page 1's background.
    sheet.report.FindBand("F")->AfterPrint = [&watermark] { watermark.Left = 7; };

    TPagedDocument doc = Paginate({&sheet.report}, FixedAdvanceMeasurer());

    ASSERT_EQ(doc.Pages.size(), 2u);
    EXPECT_EQ(FindPlaced(doc.Pages[0], "caption")->Text, "DADOS");
    EXPECT_EQ(FindPlaced(doc.Pages[1], "caption")->Text, "CONTINUAÇÃO");
    EXPECT_EQ(FindPlaced(doc.Pages[0], "watermark")->Rect, (TRect{7, 200, 0, 0}));
    EXPECT_EQ(FindPlaced(doc.Pages[1], "watermark")->Rect, (TRect{7, 300, 0, 0}));
}

TEST(Pagination, ReportBeforePrintSetsPaperMarginsAndTitleFirst) {
    TReport r("r");
    r.Title = "Danfe Retrato";
    r.BeforePrint = [&r] {
        SetPage(r, 200, 100);
        // Must follow SetPage, which clears the margins. The page stays 200 px wide, and the title
        // band starts 20 px down only if the layout reads the paper after this handler.
        r.TopMarginMm = 20 * MillimetresPerInch / PixelsPerInch;
        r.Title = "35190612345678000190550010000012341000012345";
    };
    Band(r, "T", TBandType::btTitle, 10);

    TPagedDocument doc = Paginate({&r}, FixedAdvanceMeasurer());
    EXPECT_EQ(doc.Titles, std::vector<std::string>{"35190612345678000190550010000012341000012345"});
    EXPECT_NEAR(doc.Pages[0].Width, 200, 1e-9);
    EXPECT_NEAR(doc.Pages[0].Bands[0].Rect.Top, 20, 1e-9);
}

TEST(Pagination, EdgePanelTakesWidthOnlyWhereShown) {
    TReport r("r");
    SetPage(r, 300, 100);
    // Set after SetPage, which would clear it. The stub then covers 10 to 60, leaving the bands
    // 300 - 60 = 240 px. On page 2 the right panel takes 20 px instead, so they start at 10 and
    // are 270 px wide.
    r.LeftMarginMm = 10 * MillimetresPerInch / PixelsPerInch;
    TEdgePanel &stub = r.AddEdgePanel("stub", TPageSide::Left);
    stub.Width = 50;
    auto &text = stub.Add<TRotatedLabel>("stubText");
    text.SetBounds(5, 0, 20, 90);
    TEdgePanel &right = r.AddEdgePanel("right", TPageSide::Right);
    right.Width = 20;
    right.Visible = false;
    TReportBand &header = Band(r, "H", TBandType::btHeader, 10);
    header.Add<TLabel>("l").SetBounds(3, 4, 10, 5);
    // Runs once page 1's header is placed, so that page keeps its stub and the change shows from
    // page 2 on.
    header.AfterPrint = [&] {
        stub.Visible = false;
        right.Visible = true;
    };
    TSubDetail &sub = r.AddSubDetail("sub");
    // The page has 90 px below the header, so rows of 60 px go one to a page and two records give
    // the two pages needed.
    sub.AddBand("R").Height = 60;
    Records(sub, 2);

    TPagedDocument doc = Paginate({&r}, FixedAdvanceMeasurer());

    ASSERT_EQ(doc.Pages.size(), 2u);
    ASSERT_EQ(doc.Pages[0].EdgePanels.size(), 1u);
    EXPECT_EQ(doc.Pages[0].EdgePanels[0].Rect, (TRect{10, 0, 50, 100}));
    EXPECT_EQ(FindPlaced(doc.Pages[0], "stubText")->Rect, (TRect{15, 0, 20, 90}));
    EXPECT_EQ(doc.Pages[0].Bands[0].Rect, (TRect{60, 0, 240, 10}));
    EXPECT_EQ(FindPlaced(doc.Pages[0], "l")->Rect, (TRect{63, 4, 10, 5}));
    ASSERT_EQ(doc.Pages[1].EdgePanels.size(), 1u);
    EXPECT_EQ(doc.Pages[1].EdgePanels[0].Id, "right");
    EXPECT_EQ(doc.Pages[1].Bands[0].Rect, (TRect{10, 0, 270, 10}));
}

class FakeRecord : public TFieldSource {
public:
    std::map<std::string, std::string> fields;
    // A field that is not in the map returns false and leaves the caller's text as it was.
    bool FieldText(const std::string &field, std::string &text) const override {
        auto it = fields.find(field);
        if (it == fields.end())
            return false;
        text = it->second;
        return true;
    }
};

TEST(Pagination, FieldLabelsReadTheRecordWhenTheirBandPrints) {
    FakeRecord record;
    Sheet sheet;
    sheet.row.Height = 10;
    sheet.items.OnDataRecord = [&record](int recNo, bool &eof) {
        // The third call fills in a name too, before it reports the end. Labels read only after
        // the run would therefore show "Fornecedor 3" in both rows, while the test expects each
        // row to keep the name it was printed with.
        record.fields["nome"] = "Fornecedor " + std::to_string(recNo);
        eof = recNo > 2;
    };
    auto &name = sheet.row.Add<TFieldLabel>("nome");
    name.DataSource = &record;
    name.DataField = "nome";
    auto &missing = sheet.row.Add<TFieldLabel>("modelo");
    // The source does not know this field and the next label has no source at all. Both must print
    // as empty text without an error.
    missing.DataSource = &record;
    missing.DataField = "modelo";
    sheet.row.Add<TFieldLabel>("unbound").DataField = "nome";

    TPagedDocument doc = Paginate({&sheet.report}, FixedAdvanceMeasurer());

    std::vector<std::string> names;
    for (const TPlacedBand &band : doc.Pages[0].Bands)
        if (band.Id == "R") {
            // The elements stand in the order they were added: the name, the unknown field and the
            // unbound label.
            names.push_back(band.Elements[0].Text);
            EXPECT_EQ(band.Elements[1].Text, "");
            EXPECT_EQ(band.Elements[2].Text, "");
        }
    EXPECT_EQ(names, (std::vector<std::string>{"Fornecedor 1", "Fornecedor 2"}));
}

TEST(Pagination, MemosGrowPrintWholeLinesOrClip) {
    TReport r("r");
    SetPage(r, 200, 200);
    TReportBand &band = Band(r, "B", TBandType::btTitle, 30);
    const std::string text = "aaa bbb ccc ddd eee";
    // A width of 70 px holds seven characters, so the text breaks into three lines, 30 px in a box
    // of 25. The growing memo becomes 30 px high, whole lines keep two because a third would end
    // at 30, and the last keeps all three and is marked for clipping. They overlap in the band,
    // which does not matter as nothing is drawn.
    for (auto [id, grows, whole] : {std::tuple{"grows", true, false}, {"whole", false, true}, {"clip", false, false}}) {
        auto &memo = band.Add<TMemo>(id);
        memo.SetBounds(0, 0, 70, 25);
        memo.Lines = text;
        memo.Grows = grows;
        memo.WholeLinesOnly = whole;
    }
    TReportBand &fixed = Band(r, "Fixed", TBandType::btTitle, 30);
    GrowingMemo(fixed, "cut", 5).Top = 0;
    // Must come after GrowingMemo, which turns growing on for the band. The memo wants 50 px and
    // the band stays at 30.
    fixed.Grows = false;

    TPagedDocument doc = Paginate({&r}, FixedAdvanceMeasurer());

    const TPage &page = doc.Pages[0];
    EXPECT_EQ(FindPlaced(page, "grows")->Lines, (std::vector<std::string>{"aaa bbb", "ccc ddd", "eee"}));
    EXPECT_DOUBLE_EQ(FindPlaced(page, "grows")->Rect.Height, 30);
    EXPECT_DOUBLE_EQ(page.Bands[0].Rect.Height, 30); // the band does not grow
    EXPECT_EQ(FindPlaced(page, "whole")->Lines, (std::vector<std::string>{"aaa bbb", "ccc ddd"}));
    EXPECT_EQ(FindPlaced(page, "clip")->Lines.size(), 3u);
    EXPECT_TRUE(FindPlaced(page, "clip")->Clip);
    // A band that does not grow keeps its height; its memo is cut by it.
    EXPECT_DOUBLE_EQ(page.Bands[1].Rect.Height, 30);

    TMemo probe("probe");
    // A memo outside any report is measured with the same breaking rules, so text and width as
    // above give the same three lines.
    probe.Width = 70;
    probe.Lines = text;
    EXPECT_DOUBLE_EQ(MeasureMemo(probe, FixedAdvanceMeasurer()).Height, 30);
}

TEST(Pagination, BarcodeTextThatCode128CCannotEncodeDrawsNothingAndIsFlagged) {
    // Code 128 C encodes digits in pairs, so empty text, an odd number of digits, a letter or a
    // blank cannot be encoded. The element is still placed, but without bars and with its flag
    // set.
    const struct {
        const char *text;
        bool valid;
    } cases[] = {{"", false}, {"123", false}, {"12a4", false}, {"12 4", false}, {"1234", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TReport r("r");
        SetPage(r, 200, 100);
        auto &barcode = Band(r, "B", TBandType::btTitle, 40).Add<TBarcode>("bar");
        barcode.SetBounds(10, 0, 90, 40);
        barcode.Text = c.text;
        TPagedDocument doc = Paginate({&r}, FixedAdvanceMeasurer());
        const TPlacedElement &placed = *FindPlaced(doc.Pages[0], "bar");
        EXPECT_EQ(placed.BarcodeInvalid, !c.valid);
        EXPECT_EQ(placed.Bars.empty(), !c.valid);
        if (c.valid) {
            // Start C, 12, 34, check and stop: 57 modules over 90 px.
            EXPECT_NEAR(placed.Bars.back().Offset + placed.Bars.back().Width, 90, 1e-9);
            // A module is 90 / 57, about 1.58 px, and the start symbol opens with a bar two
            // modules wide, about 3.16 px.
            EXPECT_NEAR(placed.Bars.front().Width, 2 * 90.0 / 57, 1e-9);
        }
    }
}

TEST(Pagination, BadReportsAndChainsRaise) {
    FixedAdvanceMeasurer measurer;
    EXPECT_THROW(Paginate({}, measurer), EReportError);
    EXPECT_THROW(Paginate({nullptr}, measurer), EReportError);

    TReport custom("custom");
    custom.PaperSize = TPaperSize::Custom;
    // Custom paper has no size until one is set, and a page without a size cannot be laid out.
    EXPECT_THROW(Paginate({&custom}, measurer), EReportError);

    TReport margins("margins");
    // The two margins add up to 240 mm, more than the width of an A4 sheet, and leave no room for
    // bands.
    margins.LeftMarginMm = 120;
    margins.RightMarginMm = 120;
    EXPECT_THROW(Paginate({&margins}, measurer), EReportError);

    TReport r("r");
    // Detail bands belong to a sub-detail, which supplies their records. The report therefore
    // refuses to add one directly or to turn another band into one.
    EXPECT_THROW(r.AddBand("d", TBandType::btDetail), EReportError);
    TReportBand &band = r.AddBand("b", TBandType::btTitle);
    EXPECT_THROW(r.MoveBand("b", TBandType::btDetail), EReportError);
    EXPECT_THROW(r.MoveBand("none", TBandType::btFooter), EReportError);
    TPanel &panel = band.Add<TPanel>("p");
    EXPECT_THROW(panel.Add<TPanel>("inner"), EReportError);
    panel.Add<TLabel>("x");
    // The id is already used inside the panel. Ids are shared by a band and its panels, so that a
    // search by id from the report, as below, can have only one answer.
    EXPECT_THROW(band.Add<TLabel>("x"), EReportError);
    EXPECT_EQ(r.FindElement("x"), panel.FindElement("x"));
}

TEST(Pagination, BringToFrontDrawsAnElementLast) {
    TReport r("r");
    SetPage(r, 200, 100);
    TReportBand &band = Band(r, "B", TBandType::btTitle, 20);
    TBarcode &barcode = band.Add<TBarcode>("bar");
    band.Add<TLabel>("status");
    // Elements are drawn in list order, so the barcode moves from the front of the list to its end
    // and covers the label where they overlap.
    band.BringToFront(barcode);
    TPagedDocument doc = Paginate({&r}, FixedAdvanceMeasurer());
    EXPECT_EQ(doc.Pages[0].Bands[0].Elements.back().Id, "bar");
}

TEST(TextBreaking, WordsElseAnywhere) {
    // Seven characters fit exactly into 70 px, while 60 px force a break at each blank. A word
    // wider than the line starts a line of its own and is cut after the characters that fit. Width
    // goes by characters and not bytes, so two "ç" fill 20 px. CR LF is one break, an empty line
    // in the middle is kept and a final newline adds none. Blanks alone give one empty line, but
    // empty text gives no line.
    const struct {
        const char *text;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaa bbb ccc", 70, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", 60, {"aaa", "bbb", "ccc"}},
        {"abcdefghij", 40, {"abcd", "efgh", "ij"}},
        {"ab abcdefghij cd", 40, {"ab", "abcd", "efgh", "ij", "cd"}},
        {"ççççç", 20, {"çç", "çç", "ç"}},
        {"a\r\n\nb\n", 100, {"a", "", "b"}},
        {"   ", 100, {""}},
        {"", 100, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WrapText(FixedAdvanceMeasurer(), TFont(), c.text, c.width), c.lines);
    }
}

} // namespace
} // namespace report
