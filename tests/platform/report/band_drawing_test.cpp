// What bands tell their handlers and how their pieces are drawn: the place
// a band took on its page, rules that end with the boxes they close, and
// captions that stay inside their boxes.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/report/page_painter.h"
#include "platform/report/paginator.h"
#include "platform/report/qt_text.h"
#include "report_fixtures.h"

namespace report {
namespace {

using namespace testing;

bool InkBetween(const QImage &image, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (qGray(image.pixel(x, y)) < 160)
                return true;
    return false;
}

TEST(BandDrawing, HandlersLearnWhereTheBandWasPlaced) {
    TReport r("r");
    r.TopMarginMm = 10;
    TReportBand &header = r.AddBand("cabecalho", TBandType::btHeader);
    header.Height = 40;
    TSubDetail &rows = r.AddSubDetail("itens");
    TReportBand &row = rows.AddBand("linha");
    row.Height = 300;
    rows.OnDataRecord = [](int RecNo, bool &Eof) { Eof = RecNo > 4; };
    TReportBand &summary = r.AddBand("resumo", TBandType::btSummary);
    summary.Height = 50;
    std::vector<double> rowTops;
    double summaryTop = -2;
    row.AfterPrint = [&] { rowTops.push_back(row.PlacedTop); };
    summary.AfterPrint = [&] { summaryTop = summary.PlacedTop; };
    EXPECT_EQ(summary.PlacedTop, -1);

    const TPagedDocument doc = Paginate({&r}, FixedAdvanceMeasurer());
    ASSERT_EQ(doc.Pages.size(), 2u);
    // Measured from the page area's top, on the page the band went to.
    EXPECT_EQ(rowTops, (std::vector<double>{40, 340, 640, 40}));
    EXPECT_EQ(summaryTop, 340);
}

TEST(BandDrawing, RulesEndWhereTheBandsBoxesEnd) {
    EnsureQtApplication();
    TReport r("r");
    r.TopMarginMm = r.LeftMarginMm = r.RightMarginMm = 0;
    TReportBand &boxed = r.AddBand("caixas", TBandType::btTitle);
    boxed.Height = 40;
    boxed.TopRule = boxed.BottomRule = true;
    boxed.Add<TFrame>("quadro").SetBounds(100, 0, 300, 40);
    boxed.Add<TStrip>("faixa").SetBounds(400, 10, 100, 20);
    TReportBand &bare = r.AddBand("sem_caixas", TBandType::btTitle);
    bare.Height = 40;
    bare.BottomRule = true;

    const QImage page = RenderPage(Paginate({&r}, QtTextMeasurer()).Pages[0]).convertToFormat(QImage::Format_RGB32);
    // The frame's and the strip's extent, 100 to 500, and nothing beyond.
    EXPECT_TRUE(InkBetween(page, 120, 480, 0, 1));
    EXPECT_FALSE(InkBetween(page, 0, 98, 0, 2));
    EXPECT_FALSE(InkBetween(page, 502, 790, 0, 2));
    EXPECT_FALSE(InkBetween(page, 502, 790, 38, 40));
    // A band without boxes rules its whole width.
    EXPECT_TRUE(InkBetween(page, 0, 20, 78, 80));
    EXPECT_TRUE(InkBetween(page, 760, 790, 78, 80));
}

TEST(BandDrawing, CaptionsStayInsideTheirBoxes) {
    EnsureQtApplication();
    TReport r("r");
    r.TopMarginMm = r.LeftMarginMm = 0;
    TReportBand &band = r.AddBand("b", TBandType::btTitle);
    band.Height = 80;
    auto &label = band.Add<TLabel>("legenda");
    label.Caption = "VALOR APROXIMADO DOS TRIBUTOS";
    label.Font.Height = 20;
    // A box lower than its line: the line keeps its height.
    label.SetBounds(10, 10, 120, 12);
    auto &rotated = band.Add<TRotatedLabel>("girada");
    rotated.Caption = "RECEBEMOS DE";
    rotated.Font.Height = 16;
    rotated.SetBounds(300, 0, 20, 50);

    const QImage page = RenderPage(Paginate({&r}, QtTextMeasurer()).Pages[0]).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(InkBetween(page, 10, 130, 0, 40));
    EXPECT_FALSE(InkBetween(page, 131, 290, 0, 80));
    EXPECT_TRUE(InkBetween(page, 300, 325, 0, 50));
    EXPECT_FALSE(InkBetween(page, 290, 340, 51, 80));
}

} // namespace
} // namespace report
