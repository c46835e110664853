// The voided-range report: the range, status, protocol and dates, the
// footer's system and user line, the issuer band with a document, and the
// PDF with its frames, title and keywords.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "fake_component.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/voided_range_form.h"
#include "platform/report/paginator.h"
#include "platform/rtl/clock.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"

namespace nfe {
namespace {

using namespace nfe::testing;

TinutNFe MakeVoiding() {
    TinutNFe inut;
    // "ID" is followed by the fields below in fixed widths: 35, 19, the CNPJ, 55, 001, 000000010,
    // 000000020. The PDF test expects these digits, without the two letters, in its file name.
    inut.ID = "ID35191234567800019055001000000010000000020";
    TRetInutNFe &r = inut.RetInutNFe;
    r.tpAmb = taProducao;
    r.cUF = 35;
    r.ano = 19;
    r.Modelo = 55;
    r.Serie = 1;
    r.nNFIni = 10;
    r.nNFFin = 20;
    r.cStat = 102;
    r.xMotivo = "Inutilização de número homologado";
    r.nProt = "135190000099999";
    r.dhRecbto = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 21), rtl::EncodeTime(9, 5, 7, 0));
    r.xJust = "Falha no sistema de emissão, números pulados";
    return inut;
}

struct Laid {
    report::TPagedDocument Doc;
    std::string Text(const std::string &id) const {
        for (const auto &page : Doc.Pages)
            if (const auto *e = report::testing::FindPlaced(page, id))
                return e->Text;
        // A marker rather than an empty string, so an element that was not placed can be told from
        // one with no text.
        return "(missing)";
    }
};

Laid LayOut(TDfxNFeDANFeRL &danfe, const TinutNFe &inut, const TNFe *nfe) {
    TfrmNFeDAInutRLRetrato form;
    form.fpDANFe = &danfe;
    form.fpInutNFe = &inut;
    // May be null: the report then leaves out the issuer band.
    form.fpNFe = nfe;
    report::testing::FixedAdvanceMeasurer measurer(5, 12);
    form.Medidor = &measurer;
    return {report::Paginate({&form.RLNFeInut}, measurer)};
}

TEST(VoidedRange, FieldsAndFooter) {
    // The number counts milliseconds from 1970: 1561032000 s is 18067.5 days, hence noon.
    rtl::FixedClock clock(1561032000000); // 20/06/2019 12:00:00
    // The clock is handed over by address and is a local of this test, so it must be taken back
    // before the test ends.
    rtl::SetCurrentClock(&clock);
    TDfxNFeDANFeRL danfe;
    const TinutNFe inut = MakeVoiding();
    Laid laid = LayOut(danfe, inut, nullptr);
    EXPECT_EQ(laid.Doc.Titles, std::vector<std::string>{"Inutilização"});
    EXPECT_EQ(laid.Text("rllNumeracao"), "10 a 20");
    EXPECT_EQ(laid.Text("rllOrgao"), "35");
    EXPECT_EQ(laid.Text("rllTipoAmbiente"), "PRODUÇÃO");
    EXPECT_EQ(laid.Text("rllAno"), "19");
    EXPECT_EQ(laid.Text("rllModelo"), "55");
    EXPECT_EQ(laid.Text("rllSerie"), "1");
    EXPECT_EQ(laid.Text("rllStatus"), "102 - Inutilização de número homologado");
    EXPECT_EQ(laid.Text("rllProtocolo"), "135190000099999 21/06/2019 09:05:07");
    EXPECT_EQ(laid.Text("rllJustificativa"), "Falha no sistema de emissão, números pulados");
    EXPECT_EQ(laid.Text("rllDataHoraImpressao"), "DATA E HORA DA IMPRESSÃO: 20/06/2019 12:00:00");
    EXPECT_EQ(laid.Text("rllRazaoEmitente"), "(missing)"); // the issuer band stays hidden

    // An answer without a date shows none rather than 30/12/1899.
    TinutNFe semData = inut;
    semData.RetInutNFe.dhRecbto = 0;
    // The number stands alone, without a trailing blank where the date would be.
    EXPECT_EQ(LayOut(danfe, semData, nullptr).Text("rllProtocolo"), "135190000099999");

    struct Case {
        std::string sistema, usuario, rodape;
    };
    // The footer joins the two names with " - " when both are there, prints the one that is given
    // otherwise, and falls back to InutCredito when both are empty; blanks round the system name
    // are cut.
    for (const Case &c : {Case{" Quorvel ", "", "Quorvel"}, Case{"Quorvel", "maria", "Quorvel - maria"},
                          Case{"", "maria", "maria"}, Case{"", "", InutCredito}}) {
        danfe.Sistema = c.sistema;
        danfe.Usuario = c.usuario;
        EXPECT_EQ(LayOut(danfe, inut, nullptr).Text("rllblSistema"), c.rodape);
    }
    rtl::SetCurrentClock(nullptr);
}

TEST(VoidedRange, PdfCarriesTheLabelsFramesTitleAndKeywords) {
    // Qt needs its application object before fonts and text can be drawn.
    report::testing::EnsureQtApplication();
    const std::string folder = report::testing::TempPath("inutilizacao");
    FakeNFeComponent component;
    // Here the voiding is taken from the component, not from a form pointer as in LayOut.
    component.Inutilizacao = MakeVoiding();
    TDfxNFeDANFeRL danfe;
    danfe.SetDfxNFe(&component);
    danfe.SetPathPDF(folder);
    danfe.MostraStatus = false;
    TNFe nfe = MakeDocument(1234);
    danfe.ImprimirINUTILIZACAOPDF(&nfe);
    const std::string pdf = folder + "/35191234567800019055001000000010000000020-procInutNFe.pdf";
    // Fatal, because each check below reads that path.
    ASSERT_EQ(danfe.ArquivoPDF(), pdf);

    const std::string text = PdfText(pdf);
    for (const char *label :
         {"INUTILIZAÇÃO DE NUMERAÇÃO DA NF-E", InutLinha2, "NÚMERAÇÃO INUTILIZADA", "Nº PROTOCOLO", "ORGÃO", "SÉRIE",
          "JUSTIFICATIVA", "10 a 20", "PRODUÇÃO", "Falha no sistema de emissão, números pulados"})
        EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
    // The title joins the report's own title with the invoice number; the issue date, recipient
    // and CNPJ go to the keywords.
    const std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("Title:           Inutilização - Nota fiscal nº 000.001.234\n"), std::string::npos) << info;
    EXPECT_NE(PdfInfo(pdf, "-meta")
                  .find("<pdf:Keywords>Número:000.001.234; Data de emissão: 14/06/2019; Destinatário: Mercado São "
                        "João; CNPJ: 98765432000198</pdf:Keywords>"),
              std::string::npos);

    // Every frame and rule is drawn with a pen of one page pixel (the page
    // stream draws in page pixels).
    const std::string qdf = folder + "/qdf.pdf";
    // qpdf writes the page streams uncompressed, so that the drawing operators can be searched as
    // text.
    report::testing::RunCommand("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'");
    std::ifstream in(qdf, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    // In a PDF page stream "1 w" sets the line width; the blanks asked for on both sides keep the
    // letter from matching inside other words.
    const std::regex width("[\\s]([0-9.]+) w[\\s]");
    std::set<std::string> widths;
    for (auto it = std::sregex_iterator(raw.begin(), raw.end(), width); it != std::sregex_iterator(); ++it)
        widths.insert((*it)[1]);
    // The set folds repeats, and the equality also fails when no width was found at all.
    EXPECT_EQ(widths, std::set<std::string>{"1"});
}

} // namespace
} // namespace nfe
