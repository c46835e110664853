// The landscape DANFE laid out on the paged document: the page, the stub
// strip on page 1 only and its side, the texts this layout writes its own
// way, the service item's tax situation, every item cell under its caption,
// and generated invoices printing every item once.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "laid_out_pages.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/landscape_form.h"
#include "platform/report/paginator.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"
#include "sample_report.h"

namespace nfe {
namespace {

using namespace nfe::testing;

Laid LayOut(TDfxNFeDANFeRL &danfe, const TNFe &nfe) {
    TfrlDANFeRLPaisagem form;
    EXPECT_EQ(form.RLNFe.Title, "Danfe Paisagem");
    form.fpDANFe = &danfe;
    form.fpNFe = &nfe;
    report::testing::FixedAdvanceMeasurer fixo(5, 10);
    form.Medidor = &fixo;
    return Laid{report::Paginate({&form.RLNFe}, fixo)};
}

TNFe Authorised(int Items = 1) {
    TNFe nfe = GeneratedInvoice(Items);
    nfe.Ide.serie = 1;
    return nfe;
}

TEST(LandscapeDanfe, PageAndStubStripBySide) {
    struct Case {
        TPosRecibo pos;
        bool right;
    } cases[] = {{prCabecalho, false}, {prEsquerda, false}, {prRodape, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.pos));
        TDfxNFeDANFeRL danfe;
        danfe.PosCanhoto = c.pos;
        const Laid l = LayOut(danfe, Authorised(80));
        ASSERT_GE(l.Doc.Pages.size(), 2u);
        EXPECT_NEAR(l.Doc.Pages[0].Width, 1123, 1);
        EXPECT_NEAR(l.Doc.Pages[0].Height, 794, 1);
        const auto *canhoto = l.Panel(0, "pnlCanhoto");
        const auto *divisao = l.Panel(0, "pnlDivisao");
        ASSERT_NE(canhoto, nullptr);
        ASSERT_NE(divisao, nullptr);
        EXPECT_EQ(canhoto->Rect.Width, 57);
        EXPECT_EQ(divisao->Rect.Width, 16);
        // The stub at the page's edge, the cut line between it and the bands.
        EXPECT_EQ(canhoto->Rect.Left > divisao->Rect.Left, c.right);
        const auto *emitente = l.On(0, "rliEmitente_Caixa");
        if (!emitente)
            emitente = l.On(0, "rliEmitente");
        ASSERT_NE(emitente, nullptr);
        if (c.right) {
            EXPECT_LE(emitente->Rect.Left + emitente->Rect.Width, divisao->Rect.Left + 0.5);
        } else {
            EXPECT_GE(emitente->Rect.Left, divisao->Rect.Left + divisao->Rect.Width - 0.5);
        }
        EXPECT_EQ(l.Text(0, "rllCanhotoNumero"), "Nº 000.001.234");
        EXPECT_EQ(l.On(0, "rllCanhotoNumero")->Kind, report::TElementKind::RotatedLabel);
        // No stub bands and no strip after page 1.
        for (size_t p = 0; p < l.Doc.Pages.size(); ++p) {
            EXPECT_FALSE(l.Shown(p, "rllRecebemoDe")) << p;
            EXPECT_FALSE(l.Shown(p, "rliDivisao")) << p;
            if (p > 0) {
                EXPECT_TRUE(l.Doc.Pages[p].EdgePanels.empty()) << p;
            }
        }
        // Page 2 spreads over the freed width: the identification and the
        // items header run from the page area's left edge to the same
        // right edge as the bands of page 1 beside a left strip.
        for (const char *id : {"rliEmitente", "rliChave", "rliCabecalhoItensQuadro"}) {
            const auto *p1 = l.On(0, id);
            const auto *p2 = l.On(1, id);
            ASSERT_NE(p1, nullptr) << id;
            ASSERT_NE(p2, nullptr) << id;
            EXPECT_GT(p2->Rect.Width, p1->Rect.Width) << id;
            if (!c.right && std::string(id) != "rliEmitente") {
                EXPECT_NEAR(p2->Rect.Left + p2->Rect.Width, p1->Rect.Left + p1->Rect.Width, 1) << id;
            }
        }
        const double areaEsquerda = std::min(canhoto->Rect.Left, l.On(0, "rliEmitente")->Rect.Left);
        EXPECT_NEAR(l.On(1, "rliEmitente")->Rect.Left, areaEsquerda, 1);
        // Every cell of page 2 under its caption.
        for (const auto &[cab, cel] : {std::pair{"lblCab0a", "txtCodigo"}, std::pair{"lblCab1a", "txtDescricao"},
                                       std::pair{"lblCab8a", "txtValorTotal"}, std::pair{"lblCab14b", "txtAliqIPI"}}) {
            const auto *c = l.On(1, cab);
            const auto *v = l.On(1, cel);
            ASSERT_NE(c, nullptr) << cab;
            ASSERT_NE(v, nullptr) << cel;
            EXPECT_GE(v->Rect.Left, c->Rect.Left - 0.5) << cel;
            EXPECT_LE(v->Rect.Left + v->Rect.Width, c->Rect.Left + c->Rect.Width + 0.5) << cel;
        }
    }
}

TEST(LandscapeDanfe, FillDifferences) {
    TDfxNFeDANFeRL danfe;
    TNFe nfe = Authorised();
    nfe.Ide.indPag = ipVista;
    nfe.infNFe.SetVersao(3.1);
    nfe.Transp.Transporta.CNPJCPF = "   ";
    const Laid l = LayOut(danfe, nfe);
    struct Case {
        const char *id;
        std::string text;
    } cases[] = {
        {"rllNumNF1", "Nº 000.001.234"},
        {"rllSERIE1", "SÉRIE 1"},
        {"rllCNPJ_Legenda", "CNPJ"},
        {"rllConsulta1", "Consulta de autenticidade no portal nacional da NF-e"},
        {"rllConsulta2", "www.nfe.fazenda.gov.br/portal ou no site da Sefaz autorizadora"},
        {"rllTransCNPJ", ""},
        {"RLLabelPag", "PAGAMENTO À VISTA"},
        {"rllBaseICMSST_Legenda", "BASE CÁLC. ICMS SUBSTITUIÇÃO"},
        {"rllValorICMSST_Legenda", "VALOR DO ICMS SUBSTITUIÇÃO"},
        {"rllTotalTributos_Legenda", "VALOR APROXIMADO DOS TRIBUTOS"},
        {"rllAcessorias_Legenda", "OUTRAS DESPESAS ACESSÓRIAS"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(l.Text(0, c.id), c.text) << c.id;
    EXPECT_FALSE(l.Shown(0, "rllConsulta3"));
    EXPECT_EQ(l.Text(0, "rllPageNumber"), "FL. 1/" + std::to_string(l.Doc.Pages.size()));
    // The vertical titles stand in their boxes.
    for (const char *titulo : {"rlbDestinatario_TituloV", "rlbImposto_TituloV", "rlbTransp_TituloV"}) {
        const auto *t = l.On(0, titulo);
        ASSERT_NE(t, nullptr) << titulo;
        EXPECT_EQ(t->Kind, report::TElementKind::RotatedLabel);
        EXPECT_GT(t->Rect.Height, 20) << titulo;
    }
    const std::string endereco = l.Text(0, "rlmEndereco");
    EXPECT_NE(endereco.find(" CEP:"), std::string::npos);
    EXPECT_EQ(endereco.find(" - CEP:"), std::string::npos);
}

TEST(LandscapeDanfe, TaxSituationCaptionSizeAndServiceItems) {
    struct Case {
        TnfxCRT crt;
        std::string caption;
        double points;
    } cases[] = {{crtSimplesNacional, "CSOSN", 4}, {crtRegimeNormal, "CST", 5}};
    for (const auto &c : cases) {
        TDfxNFeDANFeRL danfe;
        TNFe nfe = Authorised();
        nfe.Emit.CRT = c.crt;
        nfe.Det[0].Imposto.ISSQN.cListServ = "14.01";
        const Laid l = LayOut(danfe, nfe);
        const auto *cab = l.On(0, "lblCab3a");
        ASSERT_NE(cab, nullptr);
        EXPECT_EQ(cab->Text, c.caption);
        EXPECT_DOUBLE_EQ(cab->Font.Size(), c.points);
        EXPECT_FALSE(l.Text(0, "txtCST").empty()) << c.caption;
    }
}

// Up to 15 duplicates and payments, five to a row; the rest are listed in
// the additional information.
TEST(LandscapeDanfe, DuplicateAndPaymentGrids) {
    struct Case {
        int n;
        std::string titulo;
        double caixa;
        std::string ultimo; // the last slot written
    } cases[] = {
        {5, "DUPL", 27, "5"}, {6, "DUPLICATA", 39, "6"}, {15, "DUPLICATA", 51, "15"}, {16, "DUPLICATA", 51, "15"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        TDfxNFeDANFeRL danfe;
        danfe.ExibeCampoDePagamento = eipQuadro;
        TNFe nfe = Authorised();
        for (int i = 1; i <= c.n; ++i) {
            auto &d = nfe.Cobr.Dup.New();
            d.nDup = std::to_string(i);
            d.vDup = rtl::Currency::FromExtended(10);
            auto &p = nfe.pag.New();
            p.tPag = fpDinheiro;
            p.vPag = rtl::Currency::FromExtended(i);
        }
        const Laid l = LayOut(danfe, nfe);
        EXPECT_EQ(l.Text(0, "rlbFatura_TituloV"), c.titulo);
        EXPECT_EQ(l.Text(0, "rlbPagamentoReal_TituloV"), c.n < 6 ? "PAGT" : "PAGAMENTO");
        const auto *quadro = l.On(0, "rlbFatura_Quadro");
        ASSERT_NE(quadro, nullptr);
        EXPECT_DOUBLE_EQ(quadro->Rect.Height, c.caixa);
        for (const auto &b : l.Doc.Pages[0].Bands) {
            if (b.Id == "rlbFatura" || b.Id == "rlbPagamentoReal") {
                EXPECT_DOUBLE_EQ(b.Rect.Height, c.caixa + 1) << b.Id;
            }
        }
        EXPECT_EQ(l.Text(0, "rllFatNum" + c.ultimo), c.ultimo);
        EXPECT_EQ(l.On(0, "rllFatNum16"), nullptr);
        // Payment slots 0 to 14.
        const int pagas = std::min(c.n, 15);
        EXPECT_EQ(l.Text(0, "RLPagDescricao" + std::to_string(pagas - 1)), "Dinheiro");
        EXPECT_EQ(l.Text(0, "rllPagValor" + std::to_string(pagas - 1)), std::to_string(pagas) + ",00");
        EXPECT_EQ(l.On(0, "RLPagDescricao15"), nullptr);
        // Slot 6 opens the second row, under slot 1.
        if (c.n >= 6) {
            EXPECT_DOUBLE_EQ(l.On(0, "rllFatNum6")->Rect.Left, l.On(0, "rllFatNum1")->Rect.Left);
            EXPECT_DOUBLE_EQ(l.On(0, "rllFatNum6")->Rect.Top, l.On(0, "rllFatNum1")->Rect.Top + 12);
        }
        const std::string adicionais = l.Text(0, "rlmDadosAdicionais");
        EXPECT_EQ(adicionais.find("DUPLICATA 16 - VENC.:") != std::string::npos, c.n == 16) << adicionais;
        EXPECT_EQ(adicionais.find("PAGAMENTO Dinheiro - VALOR: 16,00") != std::string::npos, c.n == 16) << adicionais;
    }
}

// Every item once and in order; each cell of page 1 under its caption.
TEST(LandscapeDanfe, GeneratedInvoicesPrintEveryItemOnce) {
    for (int itens : {1, 50, 990}) {
        SCOPED_TRACE(itens);
        TDfxNFeDANFeRL danfe;
        const TNFe nfe = Authorised(itens);
        const Laid l = LayOut(danfe, nfe);
        std::vector<std::string> codigos;
        for (size_t p = 0; p < l.Doc.Pages.size(); ++p) {
            EXPECT_TRUE(l.Shown(p, "rllChave")) << p;
            for (const auto &b : l.Doc.Pages[p].Bands)
                if (b.Id == "rlbItens")
                    for (const auto &e : b.Elements)
                        if (e.Id == "txtCodigo")
                            codigos.push_back(e.Text);
        }
        ASSERT_EQ(codigos.size(), static_cast<size_t>(itens));
        if (itens == 1) {
            EXPECT_EQ(l.Doc.Pages.size(), 1u);
        }
        for (int i = 0; i < itens; ++i)
            EXPECT_EQ(codigos[i], nfe.Det[i].Prod.cProd) << i;
        if (itens == 50) {
            const auto *cab = l.On(0, "lblCab1a");
            const auto *cel = l.On(0, "txtDescricao");
            ASSERT_NE(cab, nullptr);
            ASSERT_NE(cel, nullptr);
            EXPECT_GE(cel->Rect.Left, cab->Rect.Left);
            EXPECT_LE(cel->Rect.Left + cel->Rect.Width, cab->Rect.Left + cab->Rect.Width + 0.5);
        }
    }
}

// Page 1's bands fill the page area beside the strip whatever the margins,
// and later pages the whole area.
TEST(LandscapeDanfe, BandsReachTheMarginsBesideTheStrip) {
    struct Case {
        double esquerda, direita;
        TPosRecibo pos;
    } cases[] = {{6, 5.1, prCabecalho}, {10, 10, prCabecalho}, {3, 4, prRodape}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.esquerda);
        TDfxNFeDANFeRL danfe;
        danfe.MargemEsquerda = c.esquerda;
        danfe.MargemDireita = c.direita;
        danfe.PosCanhoto = c.pos;
        const Laid l = LayOut(danfe, Authorised(80));
        ASSERT_GE(l.Doc.Pages.size(), 2u);
        const double esquerda = report::MillimetresToPixels(c.esquerda);
        const double direita = 1123 - report::MillimetresToPixels(c.direita);
        const double faixa = 57 + 16;
        const bool aDireita = c.pos == prRodape;
        for (const char *id : {"rliChave", "rliCabecalhoItensQuadro", "rllTotalNF_Caixa", "rliFisco"}) {
            const auto *e = l.On(0, id);
            ASSERT_NE(e, nullptr) << id;
            EXPECT_NEAR(e->Rect.Right(), aDireita ? direita - faixa : direita, 1) << id;
        }
        EXPECT_NEAR(l.On(0, "rliEmitente")->Rect.Left, aDireita ? esquerda : esquerda + faixa, 1);
        EXPECT_NEAR(l.On(1, "rliChave")->Rect.Right(), direita, 1);
        EXPECT_NEAR(l.On(1, "rliEmitente")->Rect.Left, esquerda, 1);
        // The items header keeps 35 px from page 2 on, its frame inside it.
        const auto *cab = l.Band(1, "rlbCabecalhoItens");
        ASSERT_NE(cab, nullptr);
        EXPECT_DOUBLE_EQ(cab->Rect.Height, 35);
        EXPECT_LE(l.On(1, "rliCabecalhoItensQuadro")->Rect.Bottom(), cab->Rect.Bottom() + 0.5);
    }
}

// The item row: the EAN column by ExibeEAN, the code as the product's own,
// the ICMS ST values, the column widths by the discount column, the row's
// least height by the font and EspacoEntreProdutos, and the shading of
// every second row over both parts of the row.
TEST(LandscapeDanfe, ItemRowColumnsHeightsAndShading) {
    struct Case {
        const char *name;
        bool ean;
        TnfxImprimeDescAcrescItem desconto;
        TNomeFonte fonte;
        int espaco;
        double altura;
        double quantidade, unitario, total;
    } cases[] = {
        {"EAN, discount, Times", true, idaiSempre, nfTimesNewRoman, 7, 11, 51, 62, 43},
        {"no EAN, no discount, Courier", false, idaiNunca, nfCourierNew, 12, 10, 64, 64, 76},
        {"spacing past the base by 3", false, idaiSempre, nfArial, 14, 14, 51, 62, 43},
        {"spacing past the base by 2", false, idaiSempre, nfArial, 13, 11, 51, 62, 43},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDfxNFeDANFeRL danfe;
        danfe.ExibeEAN = c.ean;
        danfe.ImprimeCodigoEan = true;
        danfe.ImprimeDescAcrescItem = c.desconto;
        danfe.Fonte().Nome = c.fonte;
        danfe.EspacoEntreProdutos = c.espaco;
        danfe.AlternaCoresProdutos = true;
        TNFe nfe = Authorised(4);
        for (int i = 0; i < 4; ++i) {
            auto &p = nfe.Det[i].Prod;
            p.cEAN = "789100000000" + std::to_string(i);
            p.xProd = "Item";
            nfe.Det[i].infAdProd.clear();
            nfe.Det[i].Imposto.ICMS.vBCST = rtl::Currency::FromInt(100 + i);
            nfe.Det[i].Imposto.ICMS.vICMSST = rtl::Currency::FromInt(18 + i);
        }
        const Laid l = LayOut(danfe, nfe);
        std::vector<const report::TPlacedBand *> linhas;
        for (const auto &b : l.Doc.Pages[0].Bands)
            if (b.Id == "rlbItens")
                linhas.push_back(&b);
        ASSERT_EQ(linhas.size(), 4u);
        auto celula = [](const report::TPlacedBand &b, const std::string &id) -> const report::TPlacedElement * {
            for (const auto &e : b.Elements)
                if (e.Id == id)
                    return &e;
            return nullptr;
        };
        for (size_t i = 0; i < linhas.size(); ++i) {
            SCOPED_TRACE(i);
            const auto &b = *linhas[i];
            EXPECT_DOUBLE_EQ(b.Rect.Height, c.altura);
            EXPECT_EQ(celula(b, "txtCodigo")->Text, nfe.Det[i].Prod.cProd);
            EXPECT_EQ(celula(b, "txtEAN")->Visible, c.ean);
            if (c.ean) {
                EXPECT_EQ(celula(b, "txtEAN")->Text, nfe.Det[i].Prod.cEAN);
            }
            EXPECT_EQ(celula(b, "txtBaseICMSST")->Text, std::to_string(100 + i) + ",00");
            EXPECT_EQ(celula(b, "txtValorICMSST")->Text, std::to_string(18 + i) + ",00");
            EXPECT_DOUBLE_EQ(celula(b, "txtDescricao")->Rect.Top, b.Rect.Top);
            // Rows 2 and 4 shaded from the row's left end to its right end.
            const auto *esquerda = celula(b, "FundoItem");
            const auto *direita = celula(b, "FundoItem1");
            ASSERT_NE(esquerda, nullptr);
            ASSERT_NE(direita, nullptr);
            EXPECT_EQ(esquerda->Visible, i % 2 == 1);
            EXPECT_EQ(direita->Visible, i % 2 == 1);
            EXPECT_NEAR(esquerda->Rect.Left, b.Rect.Left, 0.5);
            EXPECT_NEAR(esquerda->Rect.Right(), direita->Rect.Left, 0.5);
            EXPECT_NEAR(direita->Rect.Right(), b.Rect.Right(), 0.5);
            EXPECT_NEAR(direita->Rect.Left, l.On(0, "lblCab2a")->Rect.Left, 0.5);
        }
        // The EAN column between code and description.
        const auto *codigo = l.On(0, "lblCab0a");
        const auto *descricao = l.On(0, "lblCab1a");
        if (c.ean) {
            const auto *ean = l.On(0, "lblCab15a");
            EXPECT_EQ(ean->Text, "EAN");
            EXPECT_NEAR(ean->Rect.Left, codigo->Rect.Right(), 0.5);
            EXPECT_NEAR(descricao->Rect.Left, ean->Rect.Right(), 0.5);
        } else {
            EXPECT_FALSE(l.Shown(0, "lblCab15a"));
            EXPECT_NEAR(descricao->Rect.Left, codigo->Rect.Right(), 0.5);
        }
        EXPECT_EQ(l.Text(0, "lblCab16b"), "ICMS S.T.");
        EXPECT_EQ(l.On(0, "lblCab6a")->Rect.Width, c.quantidade);
        EXPECT_EQ(l.On(0, "lblCab7a")->Rect.Width, c.unitario);
        EXPECT_EQ(l.On(0, "lblCab8a")->Rect.Width, c.total);
        EXPECT_EQ(l.Shown(0, "txtValorDesconto"), c.desconto == idaiSempre);
    }
}

// The information memos and the first row of tax boxes at this sheet's
// sizes.
TEST(LandscapeDanfe, MemoAndTaxBoxSizes) {
    for (bool tributos : {true, false}) {
        SCOPED_TRACE(tributos);
        TDfxNFeDANFeRL danfe;
        TNFe nfe = Authorised();
        nfe.Total.ICMSTot.vTotTrib = rtl::Currency::FromInt(tributos ? 3 : 0);
        const Laid l = LayOut(danfe, nfe);
        for (const auto &[id, largura] : {std::pair{"rlmDadosAdicionais", 683.0}, std::pair{"rlmDadosFisco", 262.0}}) {
            const auto *m = l.On(0, id);
            ASSERT_NE(m, nullptr) << id;
            EXPECT_DOUBLE_EQ(m->Rect.Width, largura) << id;
            EXPECT_DOUBLE_EQ(m->Rect.Height, 92) << id;
        }
        for (const char *id : {"rllValorICMS_Caixa", "rllBaseICMSST_Caixa", "rllValorICMSST_Caixa"})
            EXPECT_DOUBLE_EQ(l.On(0, id)->Rect.Width, tributos ? 152 : 190) << id;
        EXPECT_EQ(l.Shown(0, "rllTotalTributos_Caixa"), tributos);
        // The first box starts after the vertical title and the row closes
        // on the second row's right end.
        EXPECT_NEAR(l.On(0, "rllBaseICMS_Caixa")->Rect.Left, l.On(0, "rllValorFrete_Caixa")->Rect.Left, 0.5);
        EXPECT_NEAR(l.On(0, "rllTotalProdutos_Caixa")->Rect.Right(), l.On(0, "rllTotalNF_Caixa")->Rect.Right(), 0.5);
    }
}

// With ExpandirDadosAdicionaisAuto the complementary box's frames close
// 2 px under the memo; without it they keep the 92 px memo's box. Either
// way page 1 holds the block and the continuation fits its band.
TEST(LandscapeDanfe, GrowingAdditionalDataBox) {
    std::string longo;
    for (int i = 0; i < 120; ++i)
        longo += "Observacao " + std::to_string(i) + " ";
    struct Case {
        bool expandir;
        std::string texto;
    } cases[] = {{false, longo}, {true, "Pedido 123"}, {true, longo}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.expandir) + std::to_string(c.texto.size()));
        TDfxNFeDANFeRL danfe;
        danfe.ExpandirDadosAdicionaisAuto = c.expandir;
        TNFe nfe = Authorised();
        nfe.InfAdic.infCpl = c.texto;
        const Laid l = LayOut(danfe, nfe);
        EXPECT_TRUE(l.Doc.Warnings.empty()) << l.Doc.Warnings.front();
        const auto *memo = l.On(0, "rlmDadosAdicionais");
        const auto *legenda = l.On(0, "rllInfComplementares");
        const auto *quadro = l.On(0, "rliDadosAdicionais");
        ASSERT_NE(memo, nullptr);
        EXPECT_GE(memo->Rect.Height, 92);
        if (c.expandir) {
            EXPECT_DOUBLE_EQ(quadro->Rect.Height, memo->Rect.Bottom() + 2 - legenda->Rect.Top);
        } else {
            EXPECT_GE(quadro->Rect.Bottom(), memo->Rect.Bottom());
        }
        EXPECT_DOUBLE_EQ(l.On(0, "rliFisco")->Rect.Height, quadro->Rect.Height);
        EXPECT_LE(l.Band(0, "rlbDadosAdicionais")->Rect.Bottom(), l.Doc.Pages[0].Height);
        EXPECT_GE(l.On(0, "rllSistema")->Rect.Top, quadro->Rect.Bottom());
    }
}

// The strip carries the summary line when asked; pre-printed paper keeps
// only the number and series on it.
TEST(LandscapeDanfe, StripSummaryAndPrePrintedPaper) {
    struct Case {
        bool resumo, continuo;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.resumo) + std::to_string(c.continuo));
        TDfxNFeDANFeRL danfe;
        danfe.ExibeResumoCanhoto = c.resumo;
        danfe.FormularioContinuo = c.continuo;
        const Laid l = LayOut(danfe, Authorised());
        const auto *faixa = l.Panel(0, "pnlCanhoto");
        ASSERT_NE(faixa, nullptr);
        auto mostrado = [&](const std::string &id) {
            for (const auto &e : faixa->Elements)
                if (e.Id == id)
                    return e.Visible;
            return false;
        };
        EXPECT_EQ(mostrado("rllCanhotoResumo"), c.resumo && !c.continuo);
        for (const char *id : {"rliCanhoto", "rllCanhotoRecebemoDe", "rllCanhotoData", "rllCanhotoNFe"})
            EXPECT_EQ(mostrado(id), !c.continuo) << id;
        EXPECT_TRUE(mostrado("rllCanhotoNumero"));
    }
}

// Value fields a point above the component's size, the information memos
// in Times New Roman unless Courier is chosen, the strip in the chosen
// family, Courier's header number two points below the fixed texts'
// point less, and the pick-up and delivery values in the recipient name's
// type under their own band names.
TEST(LandscapeDanfe, FontsFollowTheFontSetting) {
    struct Case {
        TNomeFonte nome;
        std::string familia, informacao;
        double valor, numero;
    } cases[] = {{nfArial, "Arial", "Times New Roman", 10, 9},
                 {nfTimesNewRoman, "Times New Roman", "Times New Roman", 10, 9},
                 {nfCourierNew, "Courier New", "Courier New", 9, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.familia);
        TDfxNFeDANFeRL danfe;
        danfe.Fonte().Nome = c.nome;
        danfe.Fonte().TamanhoFonteDemaisCampos = 9;
        TNFe nfe = Authorised();
        nfe.Retirada.xNome = nfe.Entrega.xNome = "Depósito";
        nfe.Retirada.xLgr = nfe.Entrega.xLgr = "Rua A";
        const Laid l = LayOut(danfe, nfe);
        const auto *nome = l.On(0, "rllDestNome");
        EXPECT_EQ(nome->Font.Name, c.familia);
        EXPECT_DOUBLE_EQ(nome->Font.Size(), c.valor);
        EXPECT_EQ(l.On(0, "rlmDadosAdicionais")->Font.Name, c.informacao);
        EXPECT_EQ(l.On(0, "rllCanhotoData")->Font.Name, c.familia);
        EXPECT_DOUBLE_EQ(l.On(0, "rllNumNF1")->Font.Size(), c.numero);
        EXPECT_DOUBLE_EQ(l.On(0, "rllDANFE")->Font.Height, c.nome == nfCourierNew ? 16 - 4.0 / 3 : 16);
        for (const char *banda : {"rlbQuandoRetirada", "rlbQuandoEntrega"})
            EXPECT_TRUE(l.HasBand(0, banda)) << banda;
        for (const char *id : {"rllRetiradaNome", "rllEntregaCidade"}) {
            EXPECT_EQ(l.On(0, id)->Font.Name, nome->Font.Name) << id;
            EXPECT_EQ(l.On(0, id)->Font.Height, nome->Font.Height) << id;
            EXPECT_EQ(l.On(0, id)->Font.Bold, nome->Font.Bold) << id;
        }
        EXPECT_EQ(l.Text(0, "rllRetiradaNome"), "Depósito");
    }
}

// A block's vertical title stands in its own column left of the block's
// boxes, and every boxed block spans the page's width beside the strip:
// on page 1, and on page 2 for the blocks that page 1 could not hold (the
// pick-up and delivery places push the taxes and the transport over).
TEST(LandscapeDanfe, VerticalTitlesBesideTheirBoxesAndBlocksAcrossThePage) {
    TDfxNFeDANFeRL danfe;
    const Laid l = LayOut(danfe, MaximumLengthInvoice());
    ASSERT_GE(l.Doc.Pages.size(), 2u);
    ASSERT_TRUE(l.HasBand(1, "rlbTransp"));
    const double direita = 1123 - report::MillimetresToPixels(danfe.MargemDireita);
    for (size_t p : {0u, 1u}) {
        for (const report::TPlacedBand &b : l.Doc.Pages[p].Bands) {
            SCOPED_TRACE("page " + std::to_string(p + 1) + ", " + b.Id);
            double caixas = b.Rect.Right(), fim = b.Rect.Left;
            for (const auto &e : b.Elements)
                if (e.Visible && e.Kind == report::TElementKind::Frame) {
                    caixas = std::min(caixas, e.Rect.Left);
                    fim = std::max(fim, e.Rect.Right());
                }
            if (fim <= b.Rect.Left)
                continue;
            EXPECT_NEAR(fim, direita, 1);
            for (const auto &e : b.Elements) {
                if (e.Visible && e.Kind == report::TElementKind::RotatedLabel) {
                    EXPECT_LE(e.Rect.Right(), caixas + 0.01) << e.Id;
                }
            }
        }
    }
}

// ExpandeLogoMarca makes the logo 450 px wide, and the issuer's box holds it
// beside the DANFE box.
TEST(LandscapeDanfe, ExpandedLogoFillsTheIssuerBox) {
    TDfxNFeDANFeRL danfe;
    danfe.Logo = report::testing::SamplePng(40, 30);
    danfe.ExpandeLogoMarca = true;
    const Laid l = LayOut(danfe, Authorised());
    const auto *logo = l.On(0, "rliLogo");
    EXPECT_EQ(logo->Rect.Width, 450);
    EXPECT_EQ(logo->Rect.Height, 101);
    EXPECT_FALSE(l.Shown(0, "rlmEmitente"));
    EXPECT_FALSE(l.Shown(0, "rlmEndereco"));
    EXPECT_LE(logo->Rect.Right(), l.On(0, "rliEmitente")->Rect.Right());
    EXPECT_LE(l.On(0, "rliEmitente")->Rect.Right(), l.On(0, "rliDANFE")->Rect.Left + 0.01);
}

} // namespace
} // namespace nfe
