#include "nfe/danfe/landscape_form.h"

#include <algorithm>
#include <string>

#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/report_bands.h"
#include "nfe/danfe/text_pieces.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/tax_codes.h"
#include "platform/report/elements.h"
#include "platform/report/paginator.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// The portrait's bands are drawn 738 px wide; on the landscape sheet they
// span the page area of 1123 px less the 10 mm margins and the stub strip.
constexpr double LarguraRetrato = 738;
constexpr double LarguraPaisagem =
    1123 - 76 - TfrlDANFeRLPaisagem::LarguraCanhoto - TfrlDANFeRLPaisagem::LarguraDivisao;
constexpr double Fator = LarguraPaisagem / LarguraRetrato;

// Spreads an element over the wider band: its left edge and, unless it is a
// vertical rule, its width.
void Esticar(report::TReportElement &e) {
    e.Left *= Fator;
    if (e.Width > 1)
        e.Width *= Fator;
}

// Blocks whose title is written upwards inside the left end of their box
// rather than in a row above it.
constexpr const char *BlocosTituloVertical[] = {"rlbDestinatario", "rlbRetirada",       "rlbEntrega", "rlbFaturaReal",
                                                "rlbFatura",       "rlbPagamentoReal",  "rlbImposto", "rlbTransp",
                                                "rlbISSQN",        "rlbDadosAdicionais"};
// The bands that print on the pages after the first.
constexpr const char *BandasPaginasSeguintes[] = {"rlbEmitente",
                                                  "rlbCanceladaDenegada",
                                                  "rlbAvisoContingencia",
                                                  "rlbCabecalhoItens",
                                                  "rlbItens",
                                                  "RLBandInfAd",
                                                  "rlbContinuacaoInformacoesComplementares"};
constexpr double TituloPortrait = 12; // the portrait's title row
constexpr double ColunaTitulo = 14;   // the vertical title's column

bool Comeca(const std::string &Texto, const char *Prefixo) {
    return Texto.rfind(Prefixo, 0) == 0;
}

report::TRotatedLabel &Girado(report::TElementContainer &Painel, const std::string &Id, const std::string &Texto,
                              double Left, double Width, double Px, bool Negrito) {
    auto &l = Painel.Add<report::TRotatedLabel>(Id);
    l.Caption = Texto;
    l.Font.Height = Px;
    l.Font.Bold = Negrito;
    l.Alignment = report::TAlignment::taCenter;
    l.SetBounds(Left, 0, Width, 0);
    return l;
}

} // namespace

// Fifteen duplicates and fifteen payments, five to a row of 12 px; the band
// is its box plus 1 px once the title row is gone.
TfrlDANFeRLPaisagem::TfrlDANFeRLPaisagem()
    : TfrlDANFeRLRetrato(TGradesDANFe{.Duplicatas = 15,
                                      .Pagamentos = 15,
                                      .PorLinha = 5,
                                      .AlturaLinha = 12,
                                      .MargemBanda = static_cast<int>(TituloPortrait) + 1}) {
    report::TReport &r = RLNFe;
    r.Orientation = report::TPageOrientation::Landscape;
    r.Title = "Danfe Paisagem";
    r.ForEachBand([](report::TReportBand &b) {
        for (const auto &e : b.Elements())
            Esticar(*e);
    });

    // The stub as a strip down the whole page; its texts read upwards.
    auto &canhoto = r.AddEdgePanel("pnlCanhoto", report::TPageSide::Left);
    canhoto.Width = LarguraCanhoto;
    auto &quadro = canhoto.Add<report::TFrame>("rliCanhoto");
    quadro.SetBounds(0, 0, LarguraCanhoto, 0);
    Girado(canhoto, "rllCanhotoRecebemoDe", "", 2, 9, 7, false);
    Girado(canhoto, "rllCanhotoData", "DATA DE RECEBIMENTO", 12, 9, 7, false);
    Girado(canhoto, "rllCanhotoAssinatura", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 12, 9, 7, false);
    Girado(canhoto, "rllCanhotoNFe", "NF-e", 12, 14, 13, true);
    Girado(canhoto, "rllCanhotoNumero", "", 26, 14, 13, true);
    Girado(canhoto, "rllCanhotoSerie", "", 40, 14, 13, true);
    auto &divisao = r.AddEdgePanel("pnlDivisao", report::TPageSide::Left);
    divisao.Width = LarguraDivisao;
    auto &corte = divisao.Add<report::TLine>("rliCanhotoDivisao");
    corte.Orientation = report::TLineOrientation::Vertical;
    corte.Dotted = true;
    corte.SetBounds(LarguraDivisao / 2, 0, 1, 0);

    for (const char *banda : BlocosTituloVertical) {
        report::TReportBand &b = *r.FindBand(banda);
        const auto &titulo = static_cast<const report::TLabel &>(E(std::string(banda) + "_Titulo"));
        auto &v = b.Add<report::TRotatedLabel>(std::string(banda) + "_TituloV");
        v.Caption = titulo.Caption;
        v.Font = titulo.Font;
        v.Alignment = report::TAlignment::taCenter;
        v.SetBounds(1, 1, ColunaTitulo - 2, 0);
    }
    r.BeforePrint = [this] { RLNFeBeforePrint(); };
    r.FindBand("rlbEmitente")->BeforePrint = [this](bool &p) { rlbEmitenteBeforePrint(p); };
    r.FindBand("rlbDadosAdicionais")->BeforePrint = [this](bool &p) { rlbDadosAdicionaisBeforePrint(p); };
    r.ForEachBand([this](report::TReportBand &b) {
        if (b.Name() == "rlbItens")
            b.BeforePrint = [this](bool &p) { rlbItensBeforePrint(p); };
    });
}

void TfrlDANFeRLPaisagem::RLNFeBeforePrint() {
    FAlargado = false;
    PrepararLayout();
    RLNFe.Title = rtl::SomenteDigitos(fpNFe->infNFe.ID);
    // The item columns were set to the portrait's widths: spread them again.
    RLNFe.ForEachBand([](report::TReportBand &b) {
        for (const auto &e : b.Elements()) {
            const std::string &id = e->Name();
            if ((b.Name() == "rlbItens" && (Comeca(id, "txt") || (Comeca(id, "LinhaItem") && id.size() <= 11))) ||
                (b.Name() == "rlbCabecalhoItens" && (Comeca(id, "lblCab") || Comeca(id, "LinhaCab"))))
                Esticar(*e);
        }
    });
    TitulosVerticais();
    AplicarDiferencas();
    PosicionarFaixaCanhoto();
}

void TfrlDANFeRLPaisagem::TitulosVerticais() {
    // The boxes rise into the title row and give the title a column at their
    // left; the title is as tall as its box less 3 px.
    const double escala = (LarguraPaisagem - ColunaTitulo) / LarguraPaisagem;
    for (const char *banda : BlocosTituloVertical) {
        report::TReportBand &b = *RLNFe.FindBand(banda);
        const std::string titulo = std::string(banda) + "_Titulo";
        for (const auto &e : b.Elements()) {
            if (e->Name() == titulo || e->Name() == titulo + "V")
                continue;
            if (e->Top >= TituloPortrait)
                e->Top -= TituloPortrait;
            e->Left = ColunaTitulo + e->Left * escala;
            if (e->Width > 1)
                e->Width *= escala;
        }
        E(titulo).Visible = false;
        b.Height = std::max(0.0, b.Height - TituloPortrait);
        E(titulo + "V").Height = std::max(0.0, b.Height - 3);
    }
}

void TfrlDANFeRLPaisagem::AplicarDiferencas() {
    const TNFe &n = *fpNFe;
    const std::string numero = "Nº " + rtl::FormatarNumeroBR(static_cast<rtl::Extended>(n.Ide.nNF), "000,000,000");
    const std::string serie = "SÉRIE " + std::to_string(n.Ide.serie);
    for (const char *id : {"rllNumNF0", "rllNumNF1", "rllCanhotoNumero"})
        Texto(id, numero);
    for (const char *id : {"rllSERIE0", "rllSERIE1", "rllCanhotoSerie"})
        Texto(id, serie);
    auto &pagina = static_cast<report::TLabel &>(E("rllPageNumber"));
    pagina.Caption = "FL. ";
    pagina.Font.Height = 12;
    Texto("rllCNPJ_Legenda", "CNPJ");
    // Two portal lines: the address carries the state authority's.
    Texto("rllConsulta2", PortalLinha2Paisagem);
    E("rllConsulta3").Visible = false;
    auto &endereco = static_cast<report::TMemo &>(E("rlmEndereco"));
    endereco.Lines = ReplaceText(endereco.Lines, " - CEP:", " CEP:");
    if (Trimmed(n.Transp.Transporta.CNPJCPF).empty())
        Texto("rllTransCNPJ", "");
    auto &pag = static_cast<report::TLabel &>(E("RLLabelPag"));
    if (pag.Caption == "PAGAMENTO A VISTA")
        pag.Caption = "PAGAMENTO À VISTA";
    Texto("rllBaseICMSST_Legenda", "BASE CÁLC. ICMS SUBSTITUIÇÃO");
    Texto("rllValorICMSST_Legenda", "VALOR DO ICMS SUBSTITUIÇÃO");
    Texto("rllTotalTributos_Legenda", "VALOR APROXIMADO DOS TRIBUTOS");
    Texto("rllAcessorias_Legenda", "OUTRAS DESPESAS ACESSÓRIAS");
    // The CST caption: "CSOSN" in 4-point type, "CST" in 5-point type.
    auto &cst = static_cast<report::TLabel &>(E("lblCab3a"));
    cst.Font.SetSize(cst.Caption == "CSOSN" ? 4 : 5);
    // The grids' titles shorten while one row holds every entry.
    Texto("rlbFatura_TituloV", n.Cobr.Dup.Count() < 6 ? "DUPL" : "DUPLICATA");
    Texto("rlbPagamentoReal_TituloV", n.pag.Count() < 6 ? "PAGT" : "PAGAMENTO");
    Texto("rllCanhotoRecebemoDe", static_cast<report::TLabel &>(E("rllRecebemoDe")).Caption);
}

void TfrlDANFeRLPaisagem::PosicionarFaixaCanhoto() {
    // The strip replaces the stub bands at the top or foot of page 1.
    for (const char *id : {"rlbReciboHeader", "rlbReciboHeaderBarra", "rlbDivisaoRecibo"})
        RLNFe.FindBand(id)->Visible = false;
    // The strip's texts along the page area's height, read upwards: the
    // number block at the foot, the receipt boxes above it, the sentence at
    // the edge.
    report::TReport &r = RLNFe;
    const double altura = r.PageHeight() - report::MillimetresToPixels(r.TopMarginMm + r.BottomMarginMm);
    const double numero = 120, data = 150;
    E("rliCanhoto").Height = altura;
    E("rliCanhotoDivisao").Height = altura;
    for (const char *id : {"rllCanhotoNFe", "rllCanhotoNumero", "rllCanhotoSerie"}) {
        E(id).Top = altura - numero;
        E(id).Height = numero;
    }
    E("rllCanhotoData").Top = altura - numero - data;
    E("rllCanhotoData").Height = data;
    E("rllCanhotoAssinatura").Height = altura - numero - data;
    E("rllCanhotoRecebemoDe").Height = altura - numero;
    const report::TPageSide lado = fpDANFe->PosCanhoto == prRodape ? report::TPageSide::Right : report::TPageSide::Left;
    for (const auto &p : RLNFe.EdgePanels())
        p->SetSide(lado);
}

void TfrlDANFeRLPaisagem::rlbDadosAdicionaisBeforePrint(bool &PrintIt) {
    PrintIt = true;
    // The additional data closes page 1: the strip is not printed after it.
    for (const auto &painel : RLNFe.EdgePanels())
        painel->Visible = false;
}

void TfrlDANFeRLPaisagem::rlbEmitenteBeforePrint(bool &PrintIt) {
    TfrlDANFeRLRetrato::rlbEmitenteBeforePrint(PrintIt);
    if (RLNFe.PageNumber() <= 1 || FAlargado)
        return;
    // From page 2 on the blocks spread over the width the strip left.
    FAlargado = true;
    const double fator = (LarguraPaisagem + LarguraCanhoto + LarguraDivisao) / LarguraPaisagem;
    RLNFe.ForEachBand([fator](report::TReportBand &b) {
        for (const char *banda : BandasPaginasSeguintes)
            if (b.Name() == banda)
                for (const auto &e : b.Elements()) {
                    e->Left *= fator;
                    if (e->Width > 1)
                        e->Width *= fator;
                }
    });
}

void TfrlDANFeRLPaisagem::rlbItensBeforePrint(bool &PrintIt) {
    TfrlDANFeRLRetrato::rlbItensBeforePrint(PrintIt);
    // A service item still shows its tax situation here.
    const TDetCollectionItem &item = fpNFe->Det[FNumItem];
    if (!item.Imposto.ISSQN.cListServ.empty()) {
        const TICMS &icms = item.Imposto.ICMS;
        Texto("txtCST",
              OrigemMercadoriaToStr(icms.orig) +
                  (fpNFe->Emit.CRT == crtSimplesNacional ? CSOSNIcmsToStr(icms.CSOSN) : CSTIcmsToStr(icms.CST)));
    }
}

} // namespace nfe
