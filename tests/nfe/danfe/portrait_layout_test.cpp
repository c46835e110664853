// The portrait DANFE laid out with the fixed-advance measurer and again with
// Qt's fonts: the status and emission-type tables, the identification, the
// grids and their sizes, the item rows, the additional information with its
// continuation, and the pages of generated invoices; the cut of the
// additional information against the repeated cut over random texts.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "laid_out_pages.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/portrait_form.h"
#include "nfe/document/access_key.h"
#include "nfe/document/contingency_key.h"
#include "nfe/document/payment_codes.h"
#include "platform/report/paginator.h"
#include "platform/report/qt_text.h"
#include "platform/rtl/text_helpers.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"

namespace nfe {
namespace {

using namespace nfe::testing;
using report::testing::FindPlaced;

Laid LayOutWith(TDfxNFeDANFeRL &danfe, const TNFe &nfe, const report::TextMeasurer *medidor = nullptr) {
    TfrlDANFeRLRetrato form;
    form.fpDANFe = &danfe;
    form.fpNFe = &nfe;
    report::testing::FixedAdvanceMeasurer fixo(5, 10);
    const report::TextMeasurer &m = medidor ? *medidor : fixo;
    // The form and the paginator must measure with the same object; otherwise a text the form cut
    // to fit its box could wrap to more lines when it is placed.
    form.Medidor = &m;
    return Laid{report::Paginate({&form.RLNFe}, m)};
}

// The table tests run with the fixed-advance measurer and again with Qt's
// fonts: what they check does not depend on the width of the type.
enum class Medida { AvancoFixo, FontesQt };

// Runs each test once for each value of Medida. For the fixed advance FQt stays null, and that
// null is what makes LayOutWith choose its own measurer.
class PortraitDanfe : public ::testing::TestWithParam<Medida> {
protected:
    void SetUp() override {
        if (GetParam() == Medida::FontesQt) {
            report::testing::EnsureQtApplication();
            FQt = std::make_unique<report::QtTextMeasurer>();
        }
    }
    // Lays out with the suite's measurer unless one is given.
    Laid LayOut(TDfxNFeDANFeRL &danfe, const TNFe &nfe, const report::TextMeasurer *medidor = nullptr) const {
        // A measurer passed by the test wins over the suite's, so a test can force widths that
        // neither parameter would give.
        return LayOutWith(danfe, nfe, medidor ? medidor : FQt.get());
    }

private:
    std::unique_ptr<report::QtTextMeasurer> FQt;
};

// The common starting point: an invoice with status 100, a protocol, series 1 and a single item.
// Tests change only the fields they are about, and several compare against the values set here,
// such as the protocol followed by "14/06/2019 10:00:05".
TNFe Authorised() {
    TNFe nfe = MakeDocument(1234);
    nfe.procNFe.cStat = 100;
    nfe.procNFe.nProt = "135190000012345";
    nfe.procNFe.dhRecbto = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 14), rtl::EncodeTime(10, 0, 5, 0));
    nfe.Ide.serie = 1;
    AddItem(nfe, "Refrigerante lata");
    return nfe;
}

TEST_P(PortraitDanfe, StatusTable) {
    // In status, "-" means that the element is hidden, while an empty string means that it is
    // shown without text. An empty banner means that the band is absent. The Cancelada setting
    // overrides an authorised status. Codes 101, 135, 151 and 155 change the status text but bring
    // no banner, while the denied codes bring both. A code outside the table prints the reason in
    // xMotivo and hides the protocol.
    struct Case {
        const char *name;
        bool cancelada;
        int cStat;
        TnfxTipoEmissao tpEmis;
        std::string status; // "-" when hidden
        bool protocolo;
        std::string banner;
    } cases[] = {
        {"cancelled call", true, 100, teNormal, "NF-e CANCELADA", true, "NF-e CANCELADA"},
        {"0 normal", false, 0, teNormal, "NF-E NÃO ENVIADA PARA SEFAZ", false, ""},
        {"0 other", false, 0, teDPEC, "", true, ""},
        {"100", false, 100, teNormal, "-", true, ""},
        {"101", false, 101, teNormal, "NF-e CANCELADA", true, ""},
        {"135", false, 135, teNormal, "NF-e CANCELADA", true, ""},
        {"151", false, 151, teNormal, "NF-e CANCELADA", true, ""},
        {"155", false, 155, teNormal, "NF-e CANCELADA", true, ""},
        {"110", false, 110, teNormal, "NF-e DENEGADA", true, "NF-e DENEGADA"},
        {"205", false, 205, teNormal, "NF-e DENEGADA", true, "NF-e DENEGADA"},
        {"301", false, 301, teNormal, "NF-e DENEGADA", true, "NF-e DENEGADA"},
        {"302", false, 302, teNormal, "NF-e DENEGADA", true, "NF-e DENEGADA"},
        {"other", false, 539, teNormal, "Rejeicao qualquer", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDfxNFeDANFeRL danfe;
        danfe.Cancelada = c.cancelada;
        TNFe nfe = Authorised();
        // The extra items push the invoice past one page, so that the banner can be checked on a
        // later page too.
        for (int i = 0; i < 80; ++i)
            AddItem(nfe, "Item de muitas paginas");
        nfe.procNFe.cStat = c.cStat;
        nfe.procNFe.xMotivo = "Rejeicao qualquer";
        nfe.Ide.tpEmis = c.tpEmis;
        const Laid l = LayOut(danfe, nfe);
        ASSERT_GE(l.Doc.Pages.size(), 2u);
        // A hidden element is tested by its visibility alone; its text is left unchecked, since it
        // is not printed.
        if (c.status == "-")
            EXPECT_FALSE(l.Shown(0, "rllxMotivo"));
        else
            EXPECT_EQ(l.Text(0, "rllxMotivo"), c.status);
        EXPECT_EQ(l.Shown(0, "rllDadosVariaveis3"), c.protocolo);
        // The barcode is printed in every case.
        EXPECT_TRUE(l.Shown(0, "rlbCodigoBarras"));
        // The banner has to be on every page or on none, so each page is compared with the same
        // expectation.
        for (size_t p = 0; p < l.Doc.Pages.size(); ++p) {
            EXPECT_EQ(l.HasBand(p, "rlbCanceladaDenegada"), !c.banner.empty()) << p;
            if (!c.banner.empty()) {
                EXPECT_EQ(l.Text(p, "RLLCanceladaDenegada"), c.banner);
            }
        }
    }
}

TEST_P(PortraitDanfe, EmissionTypeTable) {
    const std::string tecnico = "DANFE em Contingência - Impresso em decorrência de problemas técnicos";
    // portal is how many of the three consultation lines show, counted from the first. An empty
    // aviso means that the warning band is absent, and then linha2 is not looked at. An EPEC
    // document changes with its protocol: without one it gets its own caption, an empty value and
    // the warning; with one it gets the usual caption and value and no warning, but still two
    // consultation lines. Offline emission leaves the value empty even though a protocol is set.
    struct Case {
        const char *name;
        TnfxTipoEmissao tpEmis;
        std::string nProt;
        bool contingencia; // dhCont and xJust set
        std::string legenda, valor;
        int portal;
        std::string aviso, linha2;
    } cases[] = {
        {"normal", teNormal, "135190000012345", false, "PROTOCOLO DE AUTORIZAÇÃO DE USO",
         "135190000012345 14/06/2019 10:00:05", 3, "", ""},
        {"dpec without nProt", teDPEC, "", false, "NÚMERO DE REGISTRO DO EPEC", "", 2,
         "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil", ""},
        {"dpec with nProt", teDPEC, "135190000012345", false, "PROTOCOLO DE AUTORIZAÇÃO DE USO",
         "135190000012345 14/06/2019 10:00:05", 2, "", ""},
        {"offline", teOffLine, "135190000012345", false, "PROTOCOLO DE AUTORIZAÇÃO DE USO", "", 0, tecnico, ""},
        {"svc-an with reason", teSVCAN, "135190000012345", true, "PROTOCOLO DE AUTORIZAÇÃO DE USO",
         "135190000012345 14/06/2019 10:00:05", 3, tecnico,
         "Data / Hora da entrada em contingência: 13/06/2019 08:00:00 Motivo contingência: Falha na rede"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = Authorised();
        nfe.Ide.tpEmis = c.tpEmis;
        nfe.procNFe.nProt = c.nProt;
        if (c.contingencia) {
            // The date, time and reason set here are what the second warning line is composed
            // from; in the cases without them that line is empty.
            nfe.Ide.dhCont = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 13), rtl::EncodeTime(8, 0, 0, 0));
            nfe.Ide.xJust = "Falha na rede";
        }
        const Laid l = LayOut(danfe, nfe);
        EXPECT_EQ(l.Text(0, "rllDadosVariaveis3_Legenda"), c.legenda);
        EXPECT_EQ(l.Text(0, "rllDadosVariaveis3"), c.valor);
        // The lines appear cumulatively: a count of 2 shows the first and second and hides the
        // third.
        EXPECT_EQ(l.Shown(0, "rllConsulta1"), c.portal >= 1);
        EXPECT_EQ(l.Shown(0, "rllConsulta2"), c.portal >= 2);
        EXPECT_EQ(l.Shown(0, "rllConsulta3"), c.portal >= 3);
        EXPECT_EQ(l.HasBand(0, "rlbAvisoContingencia"), !c.aviso.empty());
        if (!c.aviso.empty()) {
            EXPECT_EQ(l.Text(0, "rllContingencia"), c.aviso);
            EXPECT_EQ(l.Text(0, "rllDadosContingencia"), c.linha2);
        }
        // The second barcode must not show for any emission type in this table; the next test
        // covers the type that prints it.
        EXPECT_FALSE(l.Shown(0, "rlbCodigoBarrasFS"));
    }
}

// FS-DA: the second barcode carries the key computed from the document, with
// no NF-e component linked to the printer.
TEST_P(PortraitDanfe, SecurityPaperPrintsTheContingencyKeyWithoutAComponent) {
    TDfxNFeDANFeRL danfe;
    TNFe nfe = Authorised();
    nfe.Ide.tpEmis = teFSDA;
    // The recipient's city and the direction of the operation are set before the layout, and the
    // expected key is then computed from the same document, so both sides see the same fields.
    nfe.Dest.EnderDest.cMun = 3509502;
    nfe.Ide.tpNF = tnSaida;
    for (int i = 0; i < 80; ++i)
        AddItem(nfe, "Item");
    const Laid l = LayOut(danfe, nfe);
    const std::string chave = GerarChaveContingencia(nfe);
    // Stops here if no full key came out, since comparing the printed text with a wrong key would
    // prove nothing. This key has 36 digits, not the 44 of an access key.
    ASSERT_EQ(chave.size(), 36u);
    const auto *barra = l.On(0, "rlbCodigoBarrasFS");
    ASSERT_NE(barra, nullptr);
    EXPECT_TRUE(barra->Visible);
    // Being visible is not enough: the bars must also have been encoded, or the page would show an
    // empty space.
    EXPECT_FALSE(barra->BarcodeInvalid);
    EXPECT_FALSE(barra->Bars.empty());
    EXPECT_EQ(l.Text(0, "rllDadosVariaveis3_Legenda"), "DADOS DA NF-E");
    EXPECT_EQ(l.Text(0, "rllDadosVariaveis3"), ChaveAcessoEmGrupos(chave));
    EXPECT_FALSE(l.Shown(0, "rllConsulta1"));
    // This contingency warning repeats on every page, so the 80 added items are there to give it
    // further pages to appear on.
    for (size_t p = 0; p < l.Doc.Pages.size(); ++p)
        EXPECT_TRUE(l.HasBand(p, "rlbAvisoContingencia")) << p;
}

TEST_P(PortraitDanfe, IdentificationAndParties) {
    TDfxNFeDANFeRL danfe;
    danfe.Fax = "1133224456";
    danfe.Site = "www.ipe.com.br";
    TNFe nfe = Authorised();
    // A street number of "0" counts as no number. Both addresses below print the street and then
    // the complement, without ", 0", while the pickup address with number 7 prints "Rua da Coleta,
    // 7 - Doca 1".
    nfe.Emit.EnderEmit.nro = "0";
    nfe.Dest.EnderDest.nro = "0";
    nfe.Dest.EnderDest.xCpl = "Sala 2";
    // A zero date means that no exit date was given, and it has to print as empty text rather than
    // as the calendar's day zero.
    nfe.Ide.dSaiEnt = 0;
    nfe.Retirada.xLgr = "Rua da Coleta";
    nfe.Retirada.nro = "7";
    nfe.Retirada.xCpl = "Doca 1";
    const Laid l = LayOut(danfe, nfe);
    // The number is padded to nine digits and the series to three, so 1234 reads 000001234 and
    // series 1 reads 001.
    EXPECT_EQ(l.Text(0, "rllNumNF1"), "Nº 000001234");
    EXPECT_EQ(l.Text(0, "rllSERIE1"), "SÉRIE 001");
    EXPECT_EQ(l.Text(0, "rllNumNF0"), "Nº 000001234");
    EXPECT_EQ(l.Text(0, "rllPageNumber"), "fl. 1/1");
    EXPECT_EQ(l.Text(0, "rllChave"), ChaveAcessoEmGrupos(KeyFor(1234)));
    // The fax is set as bare digits and comes out grouped: "1133224456" prints as "(11)3322-4456".
    // Address, telephones and site are parted by line breaks within one text.
    EXPECT_EQ(l.Text(0, "rlmEndereco"),
              "Rua das Acácias Galpão 3 - Centro - CEP:01310-100 - São Paulo - SP\r\nTEL: (11)3322-4455 - FAX: "
              "(11)3322-4456\r\nwww.ipe.com.br");
    EXPECT_EQ(l.Text(0, "rllDestEndereco"), "Avenida Brasil Sala 2");
    EXPECT_EQ(l.Text(0, "rllSaida"), "");
    EXPECT_EQ(l.Text(0, "rllEmissao"), "14/06/2019");
    EXPECT_EQ(l.Text(0, "rllRetiradaEndereco"), "Rua da Coleta, 7 - Doca 1");
    // Filling the pickup address is enough to bring its band; the delivery address was left empty,
    // so its band is absent.
    EXPECT_TRUE(l.HasBand(0, "rlbRetirada"));
    EXPECT_FALSE(l.HasBand(0, "rlbEntrega"));
    EXPECT_EQ(l.Text(0, "rllRecebemoDe"), "RECEBEMOS DE Distribuidora Ipê Ltda OS PRODUTOS / SERVIÇOS CONSTANTES "
                                          "DA NOTA FISCAL INDICADO AO LADO");
}

TEST_P(PortraitDanfe, InvoiceBlockByVersionAndPaymentIndicator) {
    // In version 4.00 the invoice number alone decides whether the block shows. In 3.10 the
    // payment indicator takes part: cash, term and none show it, even without a number for cash
    // and none, whereas "other" needs a number. primeiro is the first caption, and legendaNumero
    // is empty whenever the number is.
    struct Case {
        const char *name;
        double versao;
        TnfxIndicadorPagamento indPag;
        std::string nFat;
        bool visivel;
        std::string primeiro, legendaNumero;
    } cases[] = {
        {"4.00 with nFat", 4.0, ipVista, "FAT-9", true, "DADOS DA FATURA", "NÚMERO"},
        {"4.00 without nFat", 4.0, ipVista, "", false, "DADOS DA FATURA", ""},
        {"3.10 cash", 3.1, ipVista, "", true, "PAGAMENTO A VISTA", ""},
        {"3.10 term", 3.1, ipPrazo, "FAT-9", true, "PAGAMENTO A PRAZO", "NÚMERO"},
        {"3.10 other without nFat", 3.1, ipOutras, "", false, "OUTROS", ""},
        {"3.10 other with nFat", 3.1, ipOutras, "FAT-9", true, "OUTROS", "NÚMERO"},
        {"3.10 none", 3.1, ipNenhum, "", true, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = Authorised();
        nfe.infNFe.SetVersao(c.versao);
        nfe.Ide.indPag = c.indPag;
        nfe.Cobr.Fat.nFat = c.nFat;
        nfe.Cobr.Fat.vOrig = rtl::Currency::FromInt(100);
        const Laid l = LayOut(danfe, nfe);
        EXPECT_EQ(l.HasBand(0, "rlbFaturaReal"), c.visivel);
        if (c.visivel) {
            EXPECT_EQ(l.Text(0, "RLLabelPag"), c.primeiro);
            EXPECT_EQ(l.Text(0, "RLLabelNUmero_Legenda"), c.legendaNumero);
            // The original value of 100 is set in every case but printed only beside an invoice
            // number, so the cash case shows the block with an empty value.
            EXPECT_EQ(l.Text(0, "RLLabelValor"), c.nFat.empty() ? "" : "100,00");
        }
    }
    // Turning the field off hides the block even with an invoice number, which in the cases above
    // was enough to show it.
    TDfxNFeDANFeRL danfe;
    danfe.ExibeCampoFatura = false;
    TNFe nfe = Authorised();
    nfe.Cobr.Fat.nFat = "FAT-9";
    EXPECT_FALSE(LayOut(danfe, nfe).HasBand(0, "rlbFaturaReal"));
}

TEST_P(PortraitDanfe, ExitTimeByVersion) {
    // Version 2.0 takes the time from hSaiEnt. Version 4.00 takes it from the time part of dSaiEnt
    // and ignores hSaiEnt, so in the last case 09:30 is set but nothing prints. A time of zero
    // prints as empty in both, which means that an exit at exactly midnight looks the same as no
    // time given.
    struct Case {
        double versao;
        rtl::TDateTime dSaiEnt, hSaiEnt;
        std::string hora;
    } cases[] = {
        {2.0, rtl::EncodeDate(2019, 6, 14), rtl::EncodeTime(9, 30, 0, 0), "09:30:00"},
        {2.0, rtl::EncodeDate(2019, 6, 14), 0, ""},
        {4.0, rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 14), rtl::EncodeTime(16, 5, 7, 0)), 0, "16:05:07"},
        {4.0, rtl::EncodeDate(2019, 6, 14), rtl::EncodeTime(9, 30, 0, 0), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.versao);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = Authorised();
        nfe.infNFe.SetVersao(c.versao);
        nfe.Ide.dSaiEnt = c.dSaiEnt;
        nfe.Ide.hSaiEnt = c.hSaiEnt;
        const Laid l = LayOut(danfe, nfe);
        EXPECT_EQ(l.Text(0, "rllHoraSaida"), c.hora);
        EXPECT_EQ(l.Text(0, "rllSaida"), "14/06/2019");
    }
}

TEST_P(PortraitDanfe, PaymentsGridAndThoseItCannotHold) {
    TDfxNFeDANFeRL danfe;
    danfe.ExibeCampoDePagamento = eipQuadro;
    TNFe nfe = Authorised();
    // One payment more than the grid's sixteen cells. Each has its own value, i + 1, so cell 16
    // must read 16,00, and the payment of 17,00 can only be the one left over.
    for (int i = 0; i < 17; ++i) {
        auto &p = nfe.pag.New();
        p.tPag = fpCartaoCredito;
        p.vPag = rtl::Currency::FromInt(i + 1);
    }
    const Laid l = LayOut(danfe, nfe);
    ASSERT_TRUE(l.HasBand(0, "rlbPagamentoReal"));
    // The frame is 27 px plus three steps of 13, 66 px in all; the seventeenth payment does not
    // make it grow.
    EXPECT_EQ(l.On(0, "rlbPagamentoReal_Quadro")->Rect.Height, 27 + 13 * 3);
    const std::string descricao = FormaPagamentoToDescricao(fpCartaoCredito, "");
    // A cell keeps just the first 22 bytes of the description, while the line written for the
    // payment left over carries it whole.
    EXPECT_EQ(l.Text(0, "rllPagDescr1"), descricao.substr(0, 22));
    EXPECT_EQ(l.Text(0, "rllPagValor16"), "16,00");
    // The leftover payment may land in the box on page 1 or in its continuation, so the lines of
    // both are gathered. A newline is added after each one, so the sentence is only found if it
    // stands unbroken on a single printed line.
    std::string dados;
    for (const auto &page : l.Doc.Pages)
        for (const char *id : {"rlmDadosAdicionais", "rlmContinuacaoDadosAdicionais"})
            if (const auto *e = FindPlaced(page, id))
                for (const auto &s : e->Lines)
                    dados += s + "\n";
    EXPECT_NE(dados.find("PAGAMENTO " + descricao + " - VALOR: 17,00"), std::string::npos) << dados;
    // Without the grid option there is no grid.
    TDfxNFeDANFeRL semQuadro;
    // The same invoice with default settings, so the option alone explains the missing grid.
    EXPECT_FALSE(LayOut(semQuadro, nfe).HasBand(0, "rlbPagamentoReal"));
}

TEST_P(PortraitDanfe, ServiceTaxBlockRule) {
    // The block shows when the option asks for it, or when there is both a service value and a
    // municipal registration. Either of the two alone is not enough, as the second and third cases
    // show.
    struct Case {
        bool exibe;
        std::int64_t vServ;
        std::string im;
        bool visivel;
    } cases[] = {{true, 0, "", true}, {false, 0, "123", false}, {false, 500, "", false}, {false, 500, "123", true}};
    for (const auto &c : cases) {
        TDfxNFeDANFeRL danfe;
        danfe.ExibeDadosISSQN = c.exibe;
        TNFe nfe = Authorised();
        nfe.Total.ISSQNtot.vServ = rtl::Currency::FromInt(c.vServ);
        nfe.Emit.IM = c.im;
        EXPECT_EQ(LayOut(danfe, nfe).HasBand(0, "rlbISSQN"), c.visivel) << c.exibe << c.vServ << c.im;
    }
}

TEST_P(PortraitDanfe, FontsFollowTheFontSetting) {
    // valor is the typeface of the value fields and informacao that of the additional information.
    // Choosing Arial leaves the additional information in Times New Roman; only Courier New
    // changes both.
    struct Case {
        TNomeFonte nome;
        std::string valor, informacao;
    } cases[] = {{nfArial, "Arial", "Times New Roman"},
                 {nfTimesNewRoman, "Times New Roman", "Times New Roman"},
                 {nfCourierNew, "Courier New", "Courier New"}};
    for (const auto &c : cases) {
        TDfxNFeDANFeRL danfe;
        danfe.Fonte().Nome = c.nome;
        danfe.Fonte().TamanhoFonteDemaisCampos = 9;
        const Laid l = LayOut(danfe, Authorised());
        EXPECT_EQ(l.On(0, "rllDestNome")->Font.Name, c.valor);
        EXPECT_EQ(l.On(0, "rlmDadosAdicionais")->Font.Name, c.informacao);
        // The setting asks for 9 points, but Courier New is held at 8. The address stays at 7
        // whatever the setting is.
        EXPECT_EQ(l.On(0, "rllDestNome")->Font.Size(), c.nome == nfCourierNew ? 8 : 9);
        EXPECT_EQ(l.On(0, "rlmEndereco")->Font.Size(), 7);
        const auto *memo = l.On(0, "rlmDadosAdicionais");
        // The box keeps its size whichever font is chosen; the sums in the continuation test rest
        // on these 458 by 120 px.
        EXPECT_EQ(memo->Rect.Width, 458);
        EXPECT_EQ(memo->Rect.Height, 120);
    }
}

TEST_P(PortraitDanfe, IssuerBoxOptionsAndRowHeights) {
    {
        TDfxNFeDANFeRL danfe;
        danfe.LogoemCima = true;
        danfe.AltLinhaComun = 20;
        danfe.EspacoEntreProdutos = 15;
        const Laid l = LayOut(danfe, Authorised());
        const auto *logo = l.On(0, "rliLogo");
        EXPECT_EQ(logo->Rect.Width, 258);
        EXPECT_EQ(logo->Rect.Height, 42);
        EXPECT_EQ(l.On(0, "rlmEmitente")->Rect.Width, 255);
        // Three rows of the AltLinhaComun height plus 14 px that do not vary: 74 px for a row of
        // 20.
        EXPECT_EQ(l.Band(0, "rlbDestinatario")->Rect.Height, 12 + 3 * 20 + 2);
        // The product spacing sets the height of the item's band: 15 here, against 12 in the next
        // block, where it is not set.
        EXPECT_EQ(l.Band(0, "rlbItens")->Rect.Height, 15);
    }
    {
        // No logo: the address takes the name's left edge and width.
        TDfxNFeDANFeRL danfe;
        const Laid l = LayOut(danfe, Authorised());
        EXPECT_EQ(l.On(0, "rlmEndereco")->Rect.Left, l.On(0, "rlmEmitente")->Rect.Left);
        EXPECT_EQ(l.On(0, "rlmEndereco")->Rect.Width, l.On(0, "rlmEmitente")->Rect.Width);
        EXPECT_EQ(l.Band(0, "rlbItens")->Rect.Height, 12);
    }
    {
        TDfxNFeDANFeRL danfe;
        danfe.ExpandeLogoMarca = true;
        const Laid l = LayOut(danfe, Authorised());
        // The expanded logo replaces the issuer's name and address, so both must be hidden, and it
        // grows to 268 by 101 px to take their place.
        EXPECT_FALSE(l.Shown(0, "rlmEmitente"));
        EXPECT_FALSE(l.Shown(0, "rlmEndereco"));
        EXPECT_EQ(l.On(0, "rliLogo")->Rect.Width, 268);
        EXPECT_EQ(l.On(0, "rliLogo")->Rect.Height, 101);
    }
    {
        TDfxNFeDANFeRL danfe;
        danfe.FormularioContinuo = true;
        const Laid l = LayOut(danfe, Authorised());
        // The setting removes captions, dividers and the receipt sentence, but the data of the
        // invoice itself, such as the key and the number, has to remain.
        for (const char *id : {"rllDANFE", "rliDivisao", "rllRecebemoDe", "rliEmitente", "rllChaveAcesso"})
            EXPECT_FALSE(l.Shown(0, id)) << id;
        EXPECT_TRUE(l.Shown(0, "rllChave"));
        EXPECT_TRUE(l.Shown(0, "rllNumNF1"));
    }
    {
        // A measurer too wide for any size: the key's font stops at 1 point.
        TDfxNFeDANFeRL danfe;
        // Shrinking the font never helps with this measurer, so the search for a size that fits
        // can only end at its lower limit; without that limit it would go on below 1 point.
        report::testing::FixedAdvanceMeasurer largo(100, 10);
        const Laid l = LayOut(danfe, Authorised(), &largo);
        EXPECT_EQ(l.On(0, "rllChave")->Font.Size(), 1);
    }
}

TEST_P(PortraitDanfe, GridSizesAndEntriesPastTheGrid) {
    // caixa is the expected frame height, made of 27 px for the first row of four entries and 13
    // for each further row. Four entries give 27 and five give 40. With 61 the grid stops at 60
    // entries in 15 rows: 27 + 14 * 13 = 209.
    struct Case {
        int duplicatas;
        double caixa;
    } cases[] = {{5, 40}, {4, 27}, {61, 209}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.duplicatas);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = Authorised();
        for (int i = 1; i <= c.duplicatas; ++i) {
            auto &d = nfe.Cobr.Dup.New();
            d.nDup = rtl::ZerosEsquerda(std::to_string(i), 3);
            d.dVenc = rtl::EncodeDate(2025, 5, 10);
            d.vDup = rtl::Currency::FromInt(100);
        }
        const Laid l = LayOut(danfe, nfe);
        const auto *quadro = l.On(0, "rlbFatura_Quadro");
        ASSERT_NE(quadro, nullptr);
        EXPECT_EQ(quadro->Rect.Height, c.caixa);
        // The band is 17 px taller than its frame at each of the sizes, so the two must grow
        // together.
        EXPECT_EQ(l.Band(0, "rlbFatura")->Rect.Height, c.caixa + 17);
        // The last entry in the grid is number 60 at most; the 61st has no cell and is looked for
        // in the text instead.
        const std::string ultima = std::to_string(std::min(c.duplicatas, 60));
        EXPECT_EQ(l.Text(0, "rllFatData" + ultima), "10/05/2025");
        const std::string linha = "DUPLICATA 061 - VENC.: 10/05/2025 - VALOR: 100,00";
        std::string todos;
        for (const auto &page : l.Doc.Pages)
            for (const char *id : {"rlmDadosAdicionais", "rlmContinuacaoDadosAdicionais"})
                if (const auto *e = FindPlaced(page, id))
                    for (const auto &s : e->Lines)
                        todos += s + "\n";
        // Compares two truths, so it fails both when the entry past the grid is lost and when a
        // line for it turns up without need.
        EXPECT_EQ(todos.find(linha) != std::string::npos, c.duplicatas > 60) << todos;
    }
}

TEST_P(PortraitDanfe, TaxBoxesVolumesAndValues) {
    for (bool tributos : {false, true}) {
        SCOPED_TRACE(tributos);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = Authorised();
        // A tax total above zero brings one more box into the row, and the boxes checked below
        // narrow from 144 to 116 px to make room for it.
        if (tributos)
            nfe.Total.ICMSTot.vTotTrib = rtl::Currency::FromInt(3);
        auto &v1 = nfe.Transp.Vol.New();
        v1.qVol = 2;
        // FromRaw counts ten-thousandths, so 15000 is 1.5, and a weight prints with three
        // decimals: "1,500".
        v1.pesoL = rtl::Currency::FromRaw(15000);
        auto &v2 = nfe.Transp.Vol.New();
        v2.qVol = 1;
        v2.esp = "CAIXA";
        const Laid l = LayOut(danfe, nfe);
        for (const char *id : {"rllValorICMS", "rllBaseICMSST", "rllValorICMSST"}) {
            const auto *caixa = l.On(0, std::string(id) + "_Caixa");
            ASSERT_NE(caixa, nullptr);
            EXPECT_EQ(caixa->Rect.Width, tributos ? 116 : 144) << id;
            const auto *valor = l.On(0, id);
            // The value sits 7 px from the right edge of its box and is 10 px narrower, which
            // leaves 3 px on the left. Checking the gaps at both widths proves that the value
            // moved along with its box.
            EXPECT_EQ(caixa->Rect.Right() - valor->Rect.Right(), 7) << id;
            EXPECT_EQ(caixa->Rect.Width - valor->Rect.Width, 10) << id;
        }
        EXPECT_EQ(l.Shown(0, "rllTotalTributos"), tributos);
        EXPECT_EQ(l.Text(0, "rllTotalNF"), "1.234,50");
        EXPECT_EQ(l.Text(0, "rllTransPesoLiq"), "1,500");
        EXPECT_EQ(l.Text(0, "rllTransQTDE_2"), "1");
        EXPECT_EQ(l.Text(0, "rllTransEspecie_2"), "CAIXA");
        const auto *primeiro = l.On(0, "rllTransQTDE");
        const auto *segundo = l.On(0, "rllTransQTDE_2");
        // The second volume is printed exactly one row height below the first, so the two rows
        // neither overlap nor leave a gap.
        EXPECT_EQ(segundo->Rect.Top - primeiro->Rect.Top, primeiro->Rect.Height);
    }
}

TEST_P(PortraitDanfe, ItemColumnsAndTheHiddenDiscountColumn) {
    // The item is worth 11,00 and has a discount of 1,00, so its net is 10,00. With net totals and
    // both columns, the cells and their captions swap together: the total column shows 1,00 under
    // "DESCONTO" and the discount column 10,00 under "LÍQUIDO". A caption that stayed behind would
    // label the wrong amount. As a percentage the discount is 1 / 11, which prints as 9,09.
    struct Case {
        const char *name;
        TnfxImprimeDescAcrescItem desconto;
        bool liquido, percentual;
        std::string total, colunaDesconto, legendaTotal, legendaDesconto;
    } cases[] = {
        // Both columns: the net total swaps under "LÍQUIDO".
        {"both, net", idaiSempre, true, false, "1,00", "10,00", "DESCONTO", "LÍQUIDO"},
        {"both, gross", idaiSempre, false, false, "11,00", "1,00", "TOTAL", "DESCONTO"},
        // Discount column hidden: the total column keeps the item's value.
        {"hidden, net", idaiNunca, true, false, "10,00", "", "", ""},
        {"hidden, gross", idaiNunca, false, false, "11,00", "", "", ""},
        {"percent", idaiSempre, true, true, "11,00", "9,09", "TOTAL", "DESCONTO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDfxNFeDANFeRL danfe;
        danfe.ImprimeDescAcrescItem = c.desconto;
        danfe.ImprimeTotalLiquido = c.liquido;
        danfe.ImprimeDescPorPercentual = c.percentual;
        danfe.AlternaCoresProdutos = true;
        TNFe nfe = Authorised();
        nfe.Total.ICMSTot.vDesc = rtl::Currency::FromInt(1);
        nfe.Det[0].Prod.vDesc = rtl::Currency::FromInt(1);
        AddItem(nfe, "Segundo");
        const Laid l = LayOut(danfe, nfe);
        EXPECT_EQ(l.Text(0, "txtValorTotal"), c.total);
        if (c.desconto == idaiSempre) {
            EXPECT_EQ(l.Text(0, "txtValorDesconto"), c.colunaDesconto);
            EXPECT_EQ(l.Text(0, "lblCab8b"), c.legendaTotal);
            EXPECT_EQ(l.Text(0, "lblCab9b"), c.legendaDesconto);
            EXPECT_EQ(l.Text(0, "lblCab9a"), c.percentual ? "PERC.(%)" : "VALOR");
        } else {
            // With the column hidden the remaining headings take another wording and width, so
            // these checks apply to this branch only.
            EXPECT_FALSE(l.Shown(0, "txtValorDesconto"));
            EXPECT_EQ(l.Text(0, "lblCab6a"), "QUANTIDADE");
            EXPECT_EQ(l.Text(0, "lblCab8a"), "VALOR TOTAL");
            EXPECT_EQ(l.On(0, "lblCab6a")->Rect.Width, 61);
        }
        if (c.percentual) {
            // The layout writes to the printer's settings: asking for percentages switches the net
            // total off and leaves it off. This is why each case builds its own printer; a shared
            // one would carry the change into the next case.
            EXPECT_FALSE(danfe.ImprimeTotalLiquido);
        }
        // The second item is shaded, the first not.
        std::vector<bool> sombra;
        // The background element is placed for every item, shaded or not, so its visibility is
        // what tells the rows apart. The bands are read in the order they were placed.
        for (const auto &b : l.Doc.Pages[0].Bands)
            if (b.Id == "rlbItens")
                for (const auto &e : b.Elements)
                    if (e.Id == "FundoItem")
                        sombra.push_back(e.Visible);
        EXPECT_EQ(sombra, (std::vector<bool>{false, true}));
    }
}

TEST_P(PortraitDanfe, TaxCodeCellsAndExtraRows) {
    TDfxNFeDANFeRL danfe;
    danfe.ExibeInforAdicProduto = infSeparadamente;
    TNFe nfe = Authorised();
    nfe.Emit.CRT = crtSimplesNacional;
    nfe.Det[0].Imposto.ICMS.CSOSN = csosn102;
    // Each semicolon in the item's information starts a new printed line, and the blank after it
    // is kept, hence the leading space in " Validade 2026".
    nfe.Det[0].infAdProd = "Lote 12; Validade 2026";
    AddItem(nfe, "Servico de montagem");
    // A service code makes the item a service, and its tax code cell stays empty, while the first
    // item prints "0102", a 0 followed by the CSOSN 102.
    nfe.Det[1].Imposto.ISSQN.cListServ = "14.01";
    const Laid l = LayOut(danfe, nfe);
    EXPECT_EQ(l.Text(0, "lblCab3a"), "CSOSN");
    std::vector<std::string> cst, extra;
    for (const auto &b : l.Doc.Pages[0].Bands)
        for (const auto &e : b.Elements) {
            if (e.Id == "txtCST")
                cst.push_back(e.Text);
            // Holds the lines of the last extra row met; here only the first item has information,
            // so there is just one row to find.
            if (e.Id == "rlmObsItem")
                extra = e.Lines;
        }
    EXPECT_EQ(cst, (std::vector<std::string>{"0102", ""}));
    EXPECT_EQ(extra, (std::vector<std::string>{"Lote 12", " Validade 2026"}));
}

// The Part's cut, literally: back off to the last delimiter while the part
// kept is taller than the box.
TCorteDadosAdicionais CorteLiteral(const std::string &texto, const report::TFont &f, double largura, double altura,
                                   const report::TextMeasurer &m) {
    // Height is the count of wrapped lines times the line height, so a text of three lines
    // measures 30 px with the measurer of the test below.
    auto altoDe = [&](const std::string &t) { return report::WrapText(m, f, t, largura).size() * m.LineHeight(f); };
    if (altoDe(texto) <= altura)
        return {false, texto, ""};
    std::string atual = texto;
    std::size_t p = 0;
    do {
        // Looks in what is still kept, so each pass drops one word more. A "\r\n" pair is two
        // delimiters, and the "\n" is met first.
        const auto pos = atual.find_last_of(" \r\n");
        p = pos == std::string::npos ? 0 : pos + 1; // 1-based, 0 for none
        // The delimiter at the cut belongs to neither side: "ab cd" is cut at p = 3, which keeps
        // "ab" and continues with "cd". If no delimiter is left, p is 0, nothing is kept and the
        // whole text continues. The loop then ends only if empty text measures no taller than the
        // box, and a height of 0 is among the sizes tried.
        atual = p == 0 ? "" : texto.substr(0, p - 1);
    } while (altoDe(atual) > altura);
    return {true, atual, texto.substr(p)};
}

// The literal cut measures the text again for each word it drops. It serves as the reference here:
// CorteDadosAdicionais may work in another way, but must give the same three results for every
// text and box.
TEST(PortraitDanfeCut, MatchesTheRepeatedCut) {
    // The fixed seed gives the same cases on every run, so the case number printed by a failure is
    // enough to find it again.
    std::mt19937 gerador(20250510);
    report::testing::FixedAdvanceMeasurer m(5, 10);
    report::TFont f;
    for (int caso = 0; caso < 150; ++caso) {
        std::string texto;
        const int palavras = std::uniform_int_distribution<int>(0, 80)(gerador);
        for (int i = 0; i < palavras; ++i) {
            const int tam = std::uniform_int_distribution<int>(1, 30)(gerador);
            texto += std::string(tam, static_cast<char>('a' + i % 26));
            const int sep = std::uniform_int_distribution<int>(0, 9)(gerador);
            // Every tenth gap on average is "\r\n", another tenth "\n" and another a double blank,
            // which leaves an empty word between two delimiters. The text also ends with a
            // delimiter, since one follows every word.
            texto += sep == 0 ? "\r\n" : sep == 1 ? "\n" : sep == 2 ? "  " : " ";
        }
        // The width runs from 4 to 92 characters at 5 px each, while words reach 30 characters, so
        // some words are wider than the line and have to be broken.
        const double largura = std::uniform_int_distribution<int>(20, 460)(gerador);
        // Whole lines of 10 px, from a box without any room up to the 120 px of the real one.
        const double altura = std::uniform_int_distribution<int>(0, 12)(gerador) * 10;
        const auto a = CorteDadosAdicionais(texto, f, largura, altura, m);
        const auto b = CorteLiteral(texto, f, largura, altura, m);
        ASSERT_EQ(a.Continua, b.Continua) << caso;
        ASSERT_EQ(a.Caixa, b.Caixa) << caso;
        ASSERT_EQ(a.Continuacao, b.Continuacao) << caso;
    }
}

TEST_P(PortraitDanfe, AdditionalInformationContinuesAfterTheItems) {
    // 458 px at 5 px a character: 91 characters a line, 12 lines in the box.
    const std::string linha = std::string(40, 'x') + " " + std::string(40, 'y') + " ";
    std::string longo;
    // With the fixed advance each repetition takes one line: it has 82 characters, and the next
    // word of 40 does not fit in the 9 that remain. Fourteen repetitions therefore make 14 lines
    // for a box of 12.
    for (int i = 0; i < 14; ++i)
        longo += linha;
    // paginaContinuacao counts from 0 and is only looked at when continua is true. A single word
    // of 2000 characters offers no place to cut, so the box keeps nothing and the whole word
    // continues. The growing box takes in the longer text completely, but 5000 characters are too
    // many even for it, and the blank at position 100 is the only place to cut.
    struct Case {
        const char *name;
        std::string texto;
        bool primeiraPagina, expandir;
        bool continua;
        size_t paginaContinuacao;
    } cases[] = {
        {"fits", "Pedido 123", false, false, false, 0},
        {"two lines too long", longo, false, false, true, 1},
        {"on page 1", longo, true, false, true, 0},
        {"over-long word", std::string(2000, 'z'), false, false, true, 1},
        {"grows", longo, false, true, false, 0},
        {"grows past page 1", std::string(5000, 'w').replace(100, 1, " "), false, true, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDfxNFeDANFeRL danfe;
        danfe.ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = c.primeiraPagina;
        danfe.ExpandirDadosAdicionaisAuto = c.expandir;
        TNFe nfe = Authorised();
        nfe.InfAdic.infCpl = c.texto;
        const Laid l = LayOut(danfe, nfe);
        EXPECT_TRUE(l.Doc.Warnings.empty()) << l.Doc.Warnings.front();
        // The continuation starts on its page (a long one goes on over the
        // next pages).
        size_t primeira = l.Doc.Pages.size();
        // Runs from the last page down, so primeira ends as the lowest page that has the band. If
        // no page has it, it stays at the number of pages, which the check below reads as no
        // continuation.
        for (size_t p = l.Doc.Pages.size(); p-- > 0;)
            if (l.HasBand(p, "rlbContinuacaoInformacoesComplementares"))
                primeira = p;
        EXPECT_EQ(primeira < l.Doc.Pages.size(), c.continua);
        if (c.continua) {
            EXPECT_EQ(primeira, c.paginaContinuacao);
        }
        // The box never runs off page 1.
        const auto *dados = l.Band(0, "rlbDadosAdicionais");
        ASSERT_NE(dados, nullptr);
        // Matters most for the growing box, whose height follows its text: past this limit the
        // rest has to go to the continuation.
        EXPECT_LE(dados->Rect.Bottom(), l.Doc.Pages[0].Height);
    }
}

TEST_P(PortraitDanfe, LongInvoicesPaginate) {
    // Covers an invoice without items, one with a single item, one of moderate length and one that
    // runs over many pages.
    for (int itens : {0, 1, 50, 990}) {
        SCOPED_TRACE(itens);
        TDfxNFeDANFeRL danfe;
        danfe.ExibeInforAdicProduto = infSeparadamente;
        const TNFe nfe = GeneratedInvoice(itens);
        const Laid l = LayOut(danfe, nfe);
        EXPECT_TRUE(l.Doc.Warnings.empty());
        std::vector<std::string> codigos;
        const int total = static_cast<int>(l.Doc.Pages.size());
        for (size_t p = 0; p < l.Doc.Pages.size(); ++p) {
            const bool primeira = p == 0;
            EXPECT_TRUE(l.HasBand(p, "rlbEmitente"));
            EXPECT_EQ(l.HasBand(p, "rlbDestinatario"), primeira);
            EXPECT_EQ(l.HasBand(p, "rlbDadosAdicionais"), primeira);
            // Page 1 has the heading of the items even when there are none; a later page has it
            // only if the invoice has items.
            EXPECT_EQ(l.HasBand(p, "rlbCabecalhoItens"), primeira || itens > 0);
            if (l.HasBand(p, "rlbCabecalhoItens")) {
                EXPECT_EQ(l.Text(p, "lblDadosDoProduto"),
                          primeira ? "DADOS DO PRODUTO / SERVIÇOS" : "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS");
            }
            EXPECT_EQ(l.Text(p, "rllPageNumber"), "fl. " + std::to_string(p + 1) + "/" + std::to_string(total));
            // The top of the highest footer, which is the limit the items may not cross. On a page
            // without a footer it stays at a value so large that the check below cannot fail.
            double rodape = 1e9;
            for (const auto &b : l.Doc.Pages[p].Bands)
                if (b.Type == report::TBandType::btFooter)
                    rodape = std::min(rodape, b.Rect.Top);
            for (const auto &b : l.Doc.Pages[p].Bands) {
                if (b.Id != "rlbItens")
                    continue;
                // The small margin allows for rounding in the sums of fractional positions.
                EXPECT_LE(b.Rect.Bottom(), rodape + 0.01);
                // The codes are gathered across all the pages in printed order and compared at the
                // end with P1, P2 and so on, which shows that no page break loses, repeats or
                // reorders an item.
                for (const auto &e : b.Elements)
                    if (e.Id == "txtCodigo")
                        codigos.push_back(e.Text);
            }
            const auto *marca = FindPlaced(l.Doc.Pages[p], "rliMarcaDagua1");
            ASSERT_NE(marca, nullptr);
            if (!primeira) {
                // A later page places the watermark at a fixed 300 px below its first band,
                // whatever else is on the page; only page 1 centres it.
                EXPECT_EQ(marca->Rect.Top - l.Doc.Pages[p].Bands.front().Rect.Top, 300);
            } else {
                // Centred between the items header and the footers.
                EXPECT_NEAR(marca->Rect.Top + marca->Rect.Height / 2,
                            (l.Band(p, "rlbCabecalhoItens")->Rect.Top + rodape) / 2, 1);
            }
        }
        std::vector<std::string> esperado;
        for (int i = 1; i <= itens; ++i)
            esperado.push_back("P" + std::to_string(i));
        EXPECT_EQ(codigos, esperado);
    }
}

TEST_P(PortraitDanfe, StubAtTheFoot) {
    TDfxNFeDANFeRL danfe;
    danfe.PosCanhoto = prRodape;
    danfe.PosCanhotoLayout = prlBarra;
    TNFe nfe = Authorised();
    const Laid l = LayOut(danfe, nfe);
    std::vector<std::string> rodapes;
    for (const auto &b : l.Doc.Pages[0].Bands)
        if (b.Type == report::TBandType::btFooter)
            rodapes.push_back(b.Id);
    // The order matters: the stub and its dividing line have to come after the additional
    // information, so that the stub is the last thing on the sheet.
    EXPECT_EQ(rodapes, (std::vector<std::string>{"rlbDadosAdicionais", "rlbDivisaoRecibo", "rlbReciboHeaderBarra"}));
    // The stub is printed once: with the foot position chosen, the one at the head must be gone.
    EXPECT_FALSE(l.HasBand(0, "rlbReciboHeader"));
    EXPECT_EQ(l.Band(0, "rlbReciboHeaderBarra")->Rect.Height, 85);
    EXPECT_EQ(l.Text(0, "rllNumNFBarra"), "Nº 000001234");

    // The sentence and the summary beside the barcode keep to their boxes,
    // in the standard stub's type.
    for (const char *id : {"rlmRecebemoDeBarra", "rlmResumoBarra"}) {
        SCOPED_TRACE(id);
        const auto *memo = l.On(0, id);
        ASSERT_NE(memo, nullptr);
        EXPECT_FALSE(memo->Lines.empty());
        // All the wrapped lines together must fit the height of the box, with half a pixel allowed
        // for fractional line heights.
        EXPECT_LE(memo->Lines.size() * memo->LineHeight, memo->Rect.Height + 0.5);
        EXPECT_EQ(memo->Font.Height, 7);
    }
}

// Each TEST_P above runs twice, with the measurer's name at the end of the test name. The
// comparison of the cuts is a plain TEST and runs once, with its own fixed measurer.
INSTANTIATE_TEST_SUITE_P(Measurers, PortraitDanfe, ::testing::Values(Medida::AvancoFixo, Medida::FontesQt),
                         [](const auto &info) {
                             return info.param == Medida::AvancoFixo ? "FixedAdvance" : "QtFonts";
                         });

} // namespace
} // namespace nfe
