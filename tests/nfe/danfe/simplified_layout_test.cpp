// The simplified strip DANFE laid out on the paged document: its bands by
// page, the protocol caption and status message by their rules, the item
// and tax lines, and the duplicate grid.
#include <gtest/gtest.h>

#include "laid_out_pages.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/simplified_form.h"
#include "platform/report/paginator.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"
#include "sample_report.h"

namespace nfe {
namespace {

using namespace nfe::testing;

// Returns the first element with that Id, or null when the band has none; the pointer aims into
// Band, so it holds only as long as the laid-out document does.
const report::TPlacedElement *InBand(const report::TPlacedBand &Band, const std::string &Id) {
    for (const auto &e : Band.Elements)
        if (e.Id == Id)
            return &e;
    return nullptr;
}

// Fills a form for one invoice and paginates it with a measurer of 5 px a character and 10 px a
// line, which makes heights countable by hand. The form borrows danfe and nfe by address for the
// length of the call.
Laid LayOut(TDfxNFeDANFeRL &danfe, const TNFe &nfe) {
    TfrlDANFeRLSimplificado form;
    form.fpDANFe = &danfe;
    form.fpNFe = &nfe;
    report::testing::FixedAdvanceMeasurer fixo(5, 10);
    form.Medidor = &fixo;
    Laid l{report::Paginate({&form.RLNFe}, fixo)};
    // Checked on each layout, so an invoice handed in here has to carry number 1234.
    EXPECT_EQ(form.RLNFe.Title, "NF-e: 000.001.234");
    return l;
}

class SimplifiedDanfeItems : public ::testing::TestWithParam<int> {};

TEST_P(SimplifiedDanfeItems, BandsByPageAndEveryItemOnce) {
    const int itens = GetParam();
    TDfxNFeDANFeRL danfe;
    const TNFe nfe = GeneratedInvoice(itens);
    const Laid l = LayOut(danfe, nfe);
    // Fatal, because page 0 is read straight after; 50 and 990 items have to spill onto a third
    // page at least.
    ASSERT_GE(l.Doc.Pages.size(), itens > 1 ? 3u : 1u);
    // The strip is 90 by 280 mm, turned into pixels at 96 to the inch: 340.16 by 1058.27, with 1
    // px left for rounding.
    EXPECT_NEAR(l.Doc.Pages[0].Width, 90 * 96 / 25.4, 1);
    EXPECT_NEAR(l.Doc.Pages[0].Height, 280 * 96 / 25.4, 1);
    int item = 0;
    size_t paginaUltimo = 0;
    int resumos = 0;
    for (size_t p = 0; p < l.Doc.Pages.size(); ++p) {
        SCOPED_TRACE(p);
        // Comparing with p == 0 asks for both halves at once: the band is on the first page and
        // absent from the later ones.
        EXPECT_EQ(l.HasBand(p, "rlb01_Chave"), p == 0);
        EXPECT_EQ(l.HasBand(p, "rlb02_Emitente"), p == 0);
        for (const char *repetida : {"rlb03_DadosGerais", "rlb04_Destinatario", "rlb05a_Cab_Itens", "rlb05c_Lin_Itens"})
            EXPECT_TRUE(l.HasBand(p, repetida)) << repetida;
        // The summary follows the last item, each band once.
        for (const char *resumo : {"rlb06a_Totais", "rlb06b_Tributos"})
            if (l.HasBand(p, resumo)) {
                ++resumos;
                EXPECT_GE(p, paginaUltimo) << resumo;
            }
        for (const auto &b : l.Doc.Pages[p].Bands)
            if (b.Id == "rlb05b_Desc_Itens") {
                ++item;
                paginaUltimo = p;
                const report::TPlacedElement *numero = InBand(b, "rllItem");
                ASSERT_NE(numero, nullptr);
                // std::stoi drops the leading zeros, so a printed "007" compares as 7; the counter
                // runs on across the pages, so a gap or a repeat shows up here.
                EXPECT_EQ(std::stoi(numero->Text), item);
            }
    }
    EXPECT_EQ(item, itens);
    // The count grows by one for a band name found on a page, so two bands printed once give 2 and
    // a repeat on another page would give 3.
    EXPECT_EQ(resumos, 2);
    // The streamed text is evaluated on failure only, so front() is not called on an empty list.
    EXPECT_TRUE(l.Doc.Warnings.empty()) << l.Doc.Warnings.front();
}

// One item is the smallest invoice, 50 run over several pages, and 990 is the most items an NF-e
// may hold.
INSTANTIATE_TEST_SUITE_P(GeneratedInvoices, SimplifiedDanfeItems, ::testing::Values(1, 50, 990));

TEST(SimplifiedDanfe, ProtocolCaptionAndStatusByRules) {
    // The rows show which rule wins: 101 in homologation prints the cancellation, not the no-value
    // text, and FS-DA contingency puts its own message over a status of 100. An empty status means
    // that the message must be hidden.
    struct Case {
        int cStat;
        TnfxTipoAmbiente amb;
        TnfxTipoEmissao tpEmis;
        const char *legenda, *tipo, *status;
    } cases[] = {
        {100, taProducao, teNormal, "Protocolo de Autorização", "EMISSÃO NORMAL", ""},
        {100, taHomologacao, teNormal, "Protocolo de Autorização", "EMISSÃO NORMAL", "HOMOLOGAÇÂO - SEM VALOR FISCAL"},
        {101, taHomologacao, teNormal, "Protocolo de Homologação de Cancelamento", "EMISSÃO NORMAL", "NF-e CANCELADA"},
        {151, taProducao, teNormal, "Protocolo de Homologação de Cancelamento", "EMISSÃO NORMAL", "NF-e CANCELADA"},
        {110, taProducao, teNormal, "Protocolo de Denegação de Uso", "EMISSÃO NORMAL", "NF-e DENEGADA"},
        {204, taHomologacao, teNormal, "Protocolo de Autorização:", "EMISSÃO NORMAL", "Rejeição: duplicidade"},
        {100, taHomologacao, teFSDA, "Protocolo de Autorização:", "CONTINGENCIA FS-DA",
         "DANFE em Contingencia - impresso em decorrencia de problemas tecnicos"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cStat);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = GeneratedInvoice(1);
        nfe.procNFe.cStat = c.cStat;
        // Given to each row, though the one with 204 alone prints it: the others would show it if
        // the reason leaked into a status that has its own text.
        nfe.procNFe.xMotivo = "Rejeição: duplicidade";
        nfe.Ide.tpAmb = c.amb;
        nfe.Ide.tpEmis = c.tpEmis;
        const Laid l = LayOut(danfe, nfe);
        EXPECT_EQ(l.Text(0, "rllTituloProtocolo"), c.legenda);
        EXPECT_EQ(l.Text(0, "rllProtocolo"), "135190000012345 14/06/2019 10:00:05");
        EXPECT_EQ(l.Text(0, "rllTipoEmissao"), c.tipo);
        EXPECT_EQ(l.Text(0, "rllCabCST"), "Cst");
        EXPECT_EQ(l.Shown(0, "rllMsgStatus"), *c.status != 0);
        if (*c.status) {
            EXPECT_EQ(l.Text(0, "rllMsgStatus"), c.status);
        }
    }
}

TEST(SimplifiedDanfe, GeneralDataItemsAndTaxes) {
    TDfxNFeDANFeRL danfe;
    TNFe nfe = GeneratedInvoice(7);
    nfe.Ide.serie = 1;
    // Det counts from 0, so index 6 is the item printed as 007.
    nfe.Det[6].infAdProd = "Lote 9";
    nfe.Emit.CRT = crtSimplesNacional;
    nfe.Total.ICMSTot.vNF = rtl::Currency::FromInt(100);
    // The raw value counts ten-thousandths: 314500 is 31,45, which against a total of 100 gives
    // the 31,45% expected below.
    nfe.Total.ICMSTot.vTotTrib = rtl::Currency::FromRaw(314500);
    const Laid l = LayOut(danfe, nfe);
    EXPECT_EQ(l.Text(0, "rllNumeroSerie"), "Número: 000.001.234 - Série: 001");
    const report::TPlacedBand *setimo = nullptr;
    for (const auto &pagina : l.Doc.Pages)
        for (const auto &b : pagina.Bands)
            if (b.Id == "rlb05b_Desc_Itens" && InBand(b, "rllItem")->Text == "007")
                setimo = &b;
    ASSERT_NE(setimo, nullptr);
    EXPECT_EQ(InBand(*setimo, "rlmDescricao")->Text.find("\r\n\r\nInfAd: Lote 9") != std::string::npos, true);
    EXPECT_EQ(l.Text(0, "rllCabCST"), "Csosn");
    const size_t last = l.Doc.Pages.size() - 1;
    EXPECT_EQ(l.Text(last, "rllTributos"), "Valor aprox. dos tributos: 31,45(31,45%)(Fonte: IBPT)");
    EXPECT_EQ(l.Text(0, "rlmEmitente").find("CNPJ: 12.345.678/0001-90 IE: 110042490114") != std::string::npos, true);
}

// The values' line of an item stands under its whole description: a
// description of one line keeps the 30 px row, a long one with its InfAd
// pushes the values down and the row grows, its rule at the foot.
TEST(SimplifiedDanfe, ItemValuesStandUnderTheDescription) {
    // The long text is 60 + 1 + 30 = 91 characters, 455 px, and wraps to three lines; "Acucar"
    // gets there by its own line, an empty one and the InfAd line.
    struct Case {
        std::string descricao, infAd;
        int linhas; // of the description memo at 5 px a character, 10 px a line
    } cases[] = {
        {"Cafe", "", 1}, {std::string(60, 'a') + " " + std::string(30, 'b'), "", 3}, {"Acucar", "Lote 2403-A", 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.descricao);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = GeneratedInvoice(1);
        nfe.Det[0].Prod.xProd = c.descricao;
        nfe.Det[0].infAdProd = c.infAd;
        const Laid l = LayOut(danfe, nfe);
        const report::TPlacedBand *item = l.Band(0, "rlb05b_Desc_Itens");
        ASSERT_NE(item, nullptr);
        const auto *memo = InBand(*item, "rlmDescricao");
        // The memo is no lower than 13 px: one line gives max(13, 10) = 13, three give 30.
        const double base = std::max(13, 10 * c.linhas);
        EXPECT_DOUBLE_EQ(memo->Rect.Height, base);
        for (const char *id : {"rllCFOP", "rllQtd", "rllVUnit", "rllVItem"})
            EXPECT_DOUBLE_EQ(InBand(*item, id)->Rect.Top, memo->Rect.Bottom()) << id;
        // There are 2 px above the memo and 15 below it: 2 + 13 + 15 = 30 for one line, 2 + 30 +
        // 15 = 47 for three.
        EXPECT_DOUBLE_EQ(item->Rect.Height, 2 + base + 15);
        EXPECT_DOUBLE_EQ(InBand(*item, "rliItem_Base")->Rect.Top, item->Rect.Bottom() - 1);
    }
}

TEST(SimplifiedDanfe, IssuerBandByLogo) {
    struct Case {
        const char *name;
        bool logo, expande;
        double banda, logoL, logoA;
    } cases[] = {
        {"no logo", false, false, 80, 0, 0},
        {"logo", true, false, 120, 0, 0},
        {"expanded logo", true, true, 188, 284, 108},
        {"expanded without logo", false, true, 80, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDfxNFeDANFeRL danfe;
        // The expected 284 by 108 px does not have the 4:3 shape of this 40 by 30 picture: what is
        // measured is the element's box, not the image inside it.
        if (c.logo)
            danfe.Logo = report::testing::SamplePng(40, 30);
        danfe.ExpandeLogoMarca = c.expande;
        const Laid l = LayOut(danfe, GeneratedInvoice(1));
        EXPECT_EQ(l.Band(0, "rlb02_Emitente")->Rect.Height, c.banda);
        // The logo element has to be placed even when there is no picture, since its top is the
        // reference for the memo.
        const auto *logo = l.On(0, "rliLogo");
        const auto *memo = l.On(0, "rlmEmitente");
        if (!c.logo) {
            // The memo takes the logo's place at the top.
            EXPECT_EQ(memo->Rect.Top, logo->Rect.Top);
        } else if (c.expande) {
            EXPECT_EQ(logo->Rect.Width, c.logoL);
            EXPECT_EQ(logo->Rect.Height, c.logoA);
            EXPECT_EQ(memo->Rect.Top, logo->Rect.Top + logo->Rect.Height + 3);
        }
    }
}

TEST(SimplifiedDanfe, InvoiceBlockByVersionAndPaymentIndicator) {
    // In 4.00 the number alone decides whether the block shows; in 3.10 cash prints it even
    // without one, while ipOutras needs the number. The text columns are not read for a hidden
    // block.
    struct Case {
        const char *name;
        double versao;
        TnfxIndicadorPagamento indPag;
        std::string nFat;
        bool visivel;
        std::string primeiro, legendaNumero, valor;
    } cases[] = {
        {"4.00 with nFat", 4.0, ipVista, "FAT-9", true, "Fatura", "NÚMERO", "100,00"},
        {"4.00 without nFat", 4.0, ipVista, "", false, "", "", ""},
        {"3.10 cash", 3.1, ipVista, "", true, "PAGAMENTO A VISTA", "", ""},
        {"3.10 term", 3.1, ipPrazo, "FAT-9", true, "PAGAMENTO A PRAZO", "NÚMERO", "100,00"},
        {"3.10 other without nFat", 3.1, ipOutras, "", false, "", "", ""},
        {"3.10 other with nFat", 3.1, ipOutras, "FAT-9", true, "OUTROS", "NÚMERO", "100,00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = GeneratedInvoice(1);
        nfe.infNFe.SetVersao(c.versao);
        nfe.Ide.indPag = c.indPag;
        nfe.Cobr.Fat.nFat = c.nFat;
        // Set for each row, so an empty value in the cash row comes from the missing nFat and not
        // from a zero amount.
        nfe.Cobr.Fat.vOrig = rtl::Currency::FromInt(100);
        const Laid l = LayOut(danfe, nfe);
        const size_t last = l.Doc.Pages.size() - 1;
        EXPECT_EQ(l.HasBand(last, "rlbFaturaReal"), c.visivel);
        if (!c.visivel)
            continue;
        EXPECT_EQ(l.Text(last, "RLLabelPag"), c.primeiro);
        EXPECT_EQ(l.Text(last, "RLLabelNUmero_Legenda"), c.legendaNumero);
        EXPECT_EQ(l.Text(last, "RLLabelValor"), c.valor);
        // Without nFat only "PAGAMENTO" and "Desconto" keep their captions.
        EXPECT_EQ(l.Text(last, "RLLabelPag_Legenda"), "PAGAMENTO");
        EXPECT_EQ(l.Text(last, "RLLabelDesconto_Legenda"), "Desconto");
    }
    TDfxNFeDANFeRL danfe;
    // The setting has the last word: the invoice below has a number, which in the rows above was
    // enough to show the block.
    danfe.ExibeCampoFatura = false;
    TNFe nfe = GeneratedInvoice(1);
    nfe.Cobr.Fat.nFat = "FAT-9";
    EXPECT_FALSE(LayOut(danfe, nfe).HasBand(0, "rlbFaturaReal"));
}

// 15 slots, one line of 22 px each; a sixteenth duplicate is not printed,
// nor any line about it.
TEST(SimplifiedDanfe, DuplicateGridOfFifteen) {
    struct Case {
        int n;
        // The height is 22 px times the slots in use, up to 15: 3 give 66, while 15 and 20 both
        // give 330. With no duplicates the band itself is absent.
        double altura;
    } cases[] = {{0, 0}, {1, 22}, {3, 66}, {15, 330}, {20, 330}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = GeneratedInvoice(1);
        for (int i = 0; i < c.n; ++i) {
            // Must be a reference: with a copy the entry in the list would stay blank.
            auto &d = nfe.Cobr.Dup.New();
            d.nDup = std::to_string(i + 1);
            d.dVenc = rtl::EncodeDate(2025, 5, 10);
            d.vDup = rtl::Currency::FromInt(10);
        }
        const Laid l = LayOut(danfe, nfe);
        EXPECT_TRUE(l.Doc.Warnings.empty()) << l.Doc.Warnings.front();
        const size_t last = l.Doc.Pages.size() - 1;
        const report::TPlacedBand *banda = l.Band(last, "rlbFatura");
        ASSERT_EQ(banda != nullptr, c.n > 0);
        if (!banda)
            continue;
        // Reads the last slot in use: 3 duplicates look at rllFatNum3, 20 at rllFatNum15, and the
        // number printed equals the slot's.
        EXPECT_EQ(l.Text(last, "rllFatNum" + std::to_string(std::min(c.n, 15))), std::to_string(std::min(c.n, 15)));
        EXPECT_EQ(banda->Rect.Height, c.altura);
        for (const auto &e : banda->Elements)
            if (e.Visible && !e.Text.empty()) {
                EXPECT_LE(e.Rect.Bottom(), banda->Rect.Bottom()) << e.Id;
                EXPECT_EQ(e.Text.find("IMPRESSAS"), std::string::npos) << e.Text;
            }
    }
}

// ProtocoloNFE writes through fpDANFe into the component, which outlives the form; the form built
// later in LayOut then prints that text in place of the invoice's own protocol.
TEST(SimplifiedDanfe, ProtocoloNFEStoresTheComponentsProtocol) {
    TDfxNFeDANFeRL danfe;
    TfrlDANFeRLSimplificado form;
    form.fpDANFe = &danfe;
    form.ProtocoloNFE("999 01/01/2020");
    EXPECT_EQ(danfe.Protocolo, "999 01/01/2020");
    const TNFe nfe = GeneratedInvoice(1);
    const Laid l = LayOut(danfe, nfe);
    EXPECT_EQ(l.Text(0, "rllProtocolo"), "999 01/01/2020");
}

} // namespace
} // namespace nfe
