// Pages of the portrait DANFE drawn at 96 dpi under a fixed clock and
// compared with pictures reviewed once by eye against the form's block
// list: a moved block, a lost rule or a changed text shows as thousands of
// differing pixels.
#include <gtest/gtest.h>

#include <QImage>

#include "image_reference.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/portrait_form.h"
#include "platform/report/page_painter.h"
#include "platform/report/paginator.h"
#include "platform/report/qt_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"
#include "test_data.h"

namespace nfe {
namespace {

using namespace nfe::testing;

class PortraitPicture : public ::testing::Test {
protected:
    void SetUp() override {
        report::testing::EnsureQtApplication();
        rtl::SetCurrentClock(&FClock);
    }
    void TearDown() override { rtl::SetCurrentClock(nullptr); }

    // Lays the document out with Qt's fonts and compares each page listed
    // (from 1) with "nfe/danfe/<name>_page<n>.png".
    void ExpectPages(TDfxNFeDANFeRL &danfe, const TNFe &nfe, const std::string &name, std::vector<size_t> pages) {
        TfrlDANFeRLRetrato form;
        form.fpDANFe = &danfe;
        form.fpNFe = &nfe;
        const report::QtTextMeasurer medidor;
        form.Medidor = &medidor;
        const report::TPagedDocument doc = report::Paginate({&form.RLNFe}, medidor);
        EXPECT_TRUE(doc.Warnings.empty()) << doc.Warnings.front();
        for (size_t p : pages) {
            SCOPED_TRACE(name + " page " + std::to_string(p));
            ASSERT_LE(p, doc.Pages.size());
            const QImage page = report::RenderPage(doc.Pages[p - 1]);
            EXPECT_EQ(page.size(), QSize(794, 1123));
            EXPECT_NO_FATAL_FAILURE(testsupport::ExpectLooksLikeReference(
                page, testsupport::TestDataPath("nfe/danfe/" + name + "_page" + std::to_string(p) + ".png")));
        }
    }

    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(rtl::EncodeDate(2025, 5, 10) + rtl::EncodeTime(9, 15, 0, 0))};
};

TEST_F(PortraitPicture, SupplierInvoice) {
    TNFe nfe;
    nfe.SetXMLString(testsupport::ReadTestData("nfe/supplier/supplier_invoice_authorised.xml"));
    TDfxNFeDANFeRL danfe;
    ExpectPages(danfe, nfe, "supplier_invoice", {1});
}

TEST_F(PortraitPicture, FiftyItemsOverTwoPages) {
    const TNFe nfe = GeneratedInvoice(50);
    TDfxNFeDANFeRL danfe;
    danfe.ExibeInforAdicProduto = infSeparadamente;
    ExpectPages(danfe, nfe, "fifty_items", {1, 2});
}

// Cancelled, printed on security paper (FS-DA) with the barcode stub at the
// foot of page 1.
TEST_F(PortraitPicture, CancelledSecurityPaperWithTheStubAtTheFoot) {
    TNFe nfe = GeneratedInvoice(3);
    nfe.Ide.tpEmis = teFSDA;
    nfe.Ide.tpNF = tnSaida;
    nfe.Dest.EnderDest.cMun = 3509502;
    nfe.Total.ICMSTot.vICMS = rtl::Currency::FromInt(18);
    TDfxNFeDANFeRL danfe;
    danfe.Cancelada = true;
    danfe.PosCanhoto = prRodape;
    danfe.PosCanhotoLayout = prlBarra;
    ExpectPages(danfe, nfe, "cancelled_fsda_stub_at_foot", {1});
}

} // namespace
} // namespace nfe
