// Pages of the DANFE layouts (portrait, landscape and the simplified strip)
// drawn at 96 dpi under a fixed clock and compared with pictures reviewed
// once by eye against each form's block list: a moved block, a lost rule or
// a changed text shows as thousands of differing pixels.
#include <gtest/gtest.h>

#include <QImage>

#include "image_reference.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/landscape_form.h"
#include "nfe/danfe/portrait_form.h"
#include "nfe/danfe/simplified_form.h"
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

class DanfePicture : public ::testing::Test {
protected:
    void SetUp() override {
        report::testing::EnsureQtApplication();
        rtl::SetCurrentClock(&FClock);
    }
    void TearDown() override { rtl::SetCurrentClock(nullptr); }

    // Lays the document out in the form with Qt's fonts and compares each
    // page listed (from 1), of the size given, with
    // "nfe/danfe/<name>_page<n>.png".
    void ExpectPages(TfrlDANFeRL &form, TDfxNFeDANFeRL &danfe, const TNFe &nfe, const std::string &name,
                     std::vector<size_t> pages, QSize size = QSize(794, 1123)) {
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
            EXPECT_EQ(page.size(), size);
            EXPECT_NO_FATAL_FAILURE(testsupport::ExpectLooksLikeReference(
                page, testsupport::TestDataPath("nfe/danfe/" + name + "_page" + std::to_string(p) + ".png")));
        }
    }

    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(rtl::EncodeDate(2025, 5, 10) + rtl::EncodeTime(9, 15, 0, 0))};
};

TEST_F(DanfePicture, PortraitSupplierInvoice) {
    TNFe nfe;
    nfe.SetXMLString(testsupport::ReadTestData("nfe/supplier/supplier_invoice_authorised.xml"));
    TDfxNFeDANFeRL danfe;
    TfrlDANFeRLRetrato form;
    ExpectPages(form, danfe, nfe, "supplier_invoice", {1});
}

TEST_F(DanfePicture, PortraitFiftyItemsOverTwoPages) {
    const TNFe nfe = GeneratedInvoice(50);
    TDfxNFeDANFeRL danfe;
    danfe.ExibeInforAdicProduto = infSeparadamente;
    TfrlDANFeRLRetrato form;
    ExpectPages(form, danfe, nfe, "fifty_items", {1, 2});
}

// Cancelled, printed on security paper (FS-DA) with the barcode stub at the
// foot of page 1.
TEST_F(DanfePicture, PortraitCancelledSecurityPaperWithTheStubAtTheFoot) {
    TNFe nfe = GeneratedInvoice(3);
    nfe.Ide.tpEmis = teFSDA;
    nfe.Ide.tpNF = tnSaida;
    nfe.Dest.EnderDest.cMun = 3509502;
    nfe.Total.ICMSTot.vICMS = rtl::Currency::FromInt(18);
    TDfxNFeDANFeRL danfe;
    danfe.Cancelada = true;
    danfe.PosCanhoto = prRodape;
    danfe.PosCanhotoLayout = prlBarra;
    TfrlDANFeRLRetrato form;
    ExpectPages(form, danfe, nfe, "cancelled_fsda_stub_at_foot", {1});
}

// Page 1 with the stub strip beside the blocks and page 2 spread over the
// whole width.
TEST_F(DanfePicture, LandscapeFiftyItemsOverTwoPages) {
    const TNFe nfe = GeneratedInvoice(50);
    TDfxNFeDANFeRL danfe;
    danfe.ExibeInforAdicProduto = infSeparadamente;
    danfe.AlternaCoresProdutos = true;
    danfe.ExibeEAN = true;
    TfrlDANFeRLPaisagem form;
    ExpectPages(form, danfe, nfe, "landscape_fifty_items", {1, 2}, QSize(1123, 794));
}

// The strip's page 1 of the supplier invoice, and a later page of the
// 50-item invoice with its repeated blocks.
TEST_F(DanfePicture, SimplifiedSupplierInvoice) {
    TNFe nfe;
    nfe.SetXMLString(testsupport::ReadTestData("nfe/supplier/supplier_invoice_authorised.xml"));
    TDfxNFeDANFeRL danfe;
    TfrlDANFeRLSimplificado form;
    ExpectPages(form, danfe, nfe, "simplified_supplier_invoice", {1}, QSize(340, 1058));
}

TEST_F(DanfePicture, SimplifiedFiftyItemsLaterPage) {
    const TNFe nfe = GeneratedInvoice(50);
    TDfxNFeDANFeRL danfe;
    TfrlDANFeRLSimplificado form;
    ExpectPages(form, danfe, nfe, "simplified_fifty_items", {3}, QSize(340, 1058));
}

} // namespace
} // namespace nfe
