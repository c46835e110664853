#include <gtest/gtest.h>

#include <QImage>

#include "image_reference.h"
#include "platform/report/page_painter.h"
#include "platform/report/paginator.h"
#include "platform/report/qt_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "report_fixtures.h"
#include "sample_report.h"
#include "test_data.h"

namespace report {
namespace {

using namespace testing;

class SampleReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        rtl::SetCurrentClock(&FClock);
        FFirst = MakeSampleReport("A", 100, TPageOrientation::Portrait);
        FSecond = MakeSampleReport("B", 30, TPageOrientation::Landscape);
    }
    void TearDown() override { rtl::SetCurrentClock(nullptr); }

    TPagedDocument Paginated() { return Paginate({&FFirst->Report, &FSecond->Report}, QtTextMeasurer()); }

    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 30, 0, 0))};
    std::unique_ptr<SampleReport> FFirst, FSecond;
};

TEST_F(SampleReportTest, ChainedSamplesPaginateAsLaidOut) {
    TPagedDocument doc = Paginated();

    // A4 portrait, 10 mm margins: 1046.9 px of page area. Page 1 keeps 180 px
    // for header, title and column header and 120 px for both footers: 37
    // rows of 20 px. Later pages lose the title and the page-1 footer: 44
    // rows. Landscape (718.1 px): 20 rows, then the last 10.
    const std::vector<std::vector<std::string>> expected = {
        Join({{"rlbCabecalho", "rlbDestinatario", "rlbCabecalhoItens"},
              Repeat("rlbItens", 37),
              {"rlbDadosAdicionais", "rlbRodape"}}),
        Join({{"rlbCabecalho", "rlbCabecalhoItens"}, Repeat("rlbItens", 44), {"rlbRodape"}}),
        Join({{"rlbCabecalho", "rlbCabecalhoItens"}, Repeat("rlbItens", 19), {"rlbContinuacao", "rlbRodape"}}),
        Join({{"rlbCabecalho", "rlbDestinatario", "rlbCabecalhoItens"},
              Repeat("rlbItens", 20),
              {"rlbDadosAdicionais", "rlbRodape"}}),
        Join({{"rlbCabecalho", "rlbCabecalhoItens"}, Repeat("rlbItens", 10), {"rlbContinuacao", "rlbRodape"}}),
    };
    EXPECT_EQ(BandIdsPerPage(doc), expected);
    EXPECT_TRUE(doc.Warnings.empty());

    std::vector<std::string> pageFields;
    for (const TPage &page : doc.Pages) {
        pageFields.push_back(FindPlaced(page, "rllPagina")->Text);
        double footersTop = page.Height;
        double rowsBottom = 0;
        for (const TPlacedBand &band : page.Bands) {
            if (band.Type == TBandType::btFooter)
                footersTop = std::min(footersTop, band.Rect.Top);
            if (band.Type == TBandType::btDetail)
                rowsBottom = std::max(rowsBottom, band.Rect.Bottom());
        }
        EXPECT_LE(rowsBottom, footersTop + 1e-6) << "page " << page.Number;
    }
    EXPECT_EQ(pageFields, (std::vector<std::string>{"fl. 1/3", "fl. 2/3", "fl. 3/3", "fl. 1/2", "fl. 2/2"}));

    // The summary follows the last row; the memo grew the band.
    const TPage &last = doc.Pages[2];
    const TPlacedBand &summary = last.Bands[last.Bands.size() - 2];
    EXPECT_DOUBLE_EQ(summary.Rect.Top, last.Bands[last.Bands.size() - 3].Rect.Bottom());
    EXPECT_GT(summary.Rect.Height, 40);
    EXPECT_EQ(last.Bands[last.Bands.size() - 3].Elements[1].Text, "Item 100 - Açúcar refinado");

    // The stub panel shows on page 1 only and narrows its bands.
    EXPECT_EQ(doc.Pages[0].EdgePanels.size(), 1u);
    EXPECT_TRUE(doc.Pages[1].EdgePanels.empty());
    EXPECT_NEAR(doc.Pages[1].Bands[0].Rect.Width - doc.Pages[0].Bands[0].Rect.Width, 40, 1e-9);
    EXPECT_EQ(FindPlaced(doc.Pages[0], "rllData")->Text, "Impresso em " + rtl::DateToStr(rtl::EncodeDate(2024, 3, 5)));
}

// The picture of page 1 is compared with one reviewed by eye.
TEST_F(SampleReportTest, FirstPageLooksLikeItsReference) {
    TPagedDocument doc = Paginated();
    QImage page = RenderPage(doc.Pages[0]);
    EXPECT_EQ(page.size(), QSize(794, 1123));
    testsupport::ExpectLooksLikeReference(page, testsupport::TestDataPath("platform/report/sample_page1.png"));
}

} // namespace
} // namespace report
