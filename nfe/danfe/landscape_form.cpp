#include "nfe/danfe/landscape_form.h"

#include <algorithm>
#include <string>
#include <tuple>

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

// The portrait's bands are drawn 738 px wide; the landscape spreads them
// over the page area beside the stub strip once the margins are known.
constexpr double LarguraRetrato = 738;
constexpr double LarguraFaixa = TfrlDANFeRLPaisagem::LarguraCanhoto + TfrlDANFeRLPaisagem::LarguraDivisao;

// Blocks whose title is written upwards inside the left end of their box
// rather than in a row above it, on one line or two.
struct TituloVertical {
    const char *Banda, *Linha1, *Linha2;
};
constexpr TituloVertical BlocosTituloVertical[] = {
    {"rlbDestinatario", "DESTINATÁRIO", "/ REMETENTE"},
    {"rlbQuandoRetirada", "INFORMAÇÕES", "DE RETIRADA"},
    {"rlbQuandoEntrega", "INFORMAÇÕES", "DE ENTREGA"},
    {"RLBFaturaReal", "FATURA", ""},
    {"rlbFatura", "DUPLICATA", ""},
    {"rlbPagamentoReal", "PAGAMENTO", ""},
    {"rlbImposto", "CÁLCULO", "DO IMPOSTO"},
    {"rlbTransp", "TRANSPORTADOR", "VOL. TRANSP."},
    {"rlbISSQN", "ISSQN", ""},
    {"rlbDadosAdicionais", "DADOS ADICIONAIS", ""},
};
constexpr double FonteTitulo = 6;     // px, so two lines share the title column
constexpr double TituloPortrait = 12; // the portrait's title row
constexpr double ColunaTitulo = 14;   // the vertical title's column

// The identification's top row in the portrait: the issuer box and the DANFE
// box beside it (the key box takes the rest), 130 px high. Here the issuer
// box holds the logo that ExpandeLogoMarca spreads over it.
constexpr double EmitenteRetrato = 300, DanfeRetrato = 130, AlturaTopo = 130;
constexpr double LarguraLogoExpandida = 450;
constexpr double LarguraEmitente = LarguraLogoExpandida + 4;

// A block's vertical title keeps its place and size when its boxes move.
bool EhTituloVertical(const report::TReportElement &e) {
    const std::string &id = e.Name();
    const auto fim = id.rfind("_TituloV");
    return fim != std::string::npos && (fim + 8 == id.size() || id.compare(fim + 8, std::string::npos, "2") == 0);
}

bool ComTituloVertical(const report::TReportBand &b) {
    for (const TituloVertical &t : BlocosTituloVertical)
        if (b.Name() == t.Banda)
            return true;
    return false;
}

// Moves an element lying in the span [De0, De1] to the same place of the
// span [Para0, Para1]: its left edge and, unless it is a vertical rule, its
// width.
void Mapear(report::TReportElement &e, double De0, double De1, double Para0, double Para1) {
    const double fator = (Para1 - Para0) / (De1 - De0);
    e.Left = Para0 + (e.Left - De0) * fator;
    if (e.Width > 1)
        e.Width *= fator;
}

// Spreads a band's elements from the width `De` to `Para`: a block with a
// vertical title over the width beside its title column, its title kept.
void Espalhar(report::TReportBand &b, double De, double Para) {
    const bool titulado = ComTituloVertical(b);
    const double inicio = titulado ? ColunaTitulo : 0;
    for (const auto &e : b.Elements())
        if (!titulado || !EhTituloVertical(*e))
            Mapear(*e, inicio, De, inicio, Para);
}

// The item columns left to right: the EAN after the code, the ICMS ST
// values after the ICMS ones.
const std::vector<TColunaItem> ColunasPaisagem = {
    ciCodigo,    ciEAN,        ciDescricao,     ciNCM,        ciCST,           ciCFOP,
    ciUnidade,   ciQuantidade, ciValorUnitario, ciValorTotal, ciValorDesconto, ciBaseICMS,
    ciValorICMS, ciBaseICMSST, ciValorICMSST,   ciValorIPI,   ciAliqICMS,      ciAliqIPI};
// Widths of the columns right of the description (the description takes
// what the row leaves); quantity, unit value and total as they stand with
// the discount column.
constexpr std::pair<TColunaItem, double> LargurasPaisagem[] = {
    {ciNCM, 50},           {ciCST, 28},         {ciCFOP, 28},          {ciUnidade, 32},  {ciQuantidade, 51},
    {ciValorUnitario, 62}, {ciValorTotal, 43},  {ciValorDesconto, 48}, {ciBaseICMS, 56}, {ciValorICMS, 52},
    {ciBaseICMSST, 56},    {ciValorICMSST, 52}, {ciValorIPI, 48},      {ciAliqICMS, 30}, {ciAliqIPI, 30}};
constexpr double LarguraEAN = 70;

// The information memos: box and fisco 92 px high, the box 683 px wide and
// the fisco's 262.
constexpr double MemoInformacoes = 683, MemoFisco = 262, AlturaMemos = 92;
constexpr double AlturaMemosRetrato = 120;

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
                                      .MargemBanda = static_cast<int>(TituloPortrait) + 1,
                                      .PagamentoDescricao = "RLPagDescricao",
                                      .PrimeiroPagamento = 0},
                         TDesenhoDANFe{.Colunas = ColunasPaisagem,
                                       .ImpostoMeio = 152,
                                       .ImpostoMeioSemTributos = 190,
                                       .ImpostoTributos = 152,
                                       .ImpostoProdutos = 190,
                                       .BandaRetirada = "rlbQuandoRetirada",
                                       .BandaEntrega = "rlbQuandoEntrega",
                                       .BandaFatura = "RLBFaturaReal",
                                       .CamposAcima = 1,
                                       .CourierNumeroMenos = 2,
                                       .CourierChaveMenos = 0,
                                       .LarguraLogoExpandida = LarguraLogoExpandida}) {
    report::TReport &r = RLNFe;
    r.Orientation = report::TPageOrientation::Landscape;
    r.Title = "Danfe Paisagem";
    FTopoCelula = 0;

    // The stub as a strip down the whole page; its texts read upwards.
    auto &canhoto = r.AddEdgePanel("pnlCanhoto", report::TPageSide::Left);
    canhoto.Width = LarguraCanhoto;
    auto &quadro = canhoto.Add<report::TFrame>("rliCanhoto");
    quadro.SetBounds(0, 0, LarguraCanhoto, 0);
    // The sentence and the summary carry the parties' names.
    Girado(canhoto, "rllCanhotoRecebemoDe", "", 1, 9, 7, false).Overflow = report::TTextOverflow::Shrink;
    Girado(canhoto, "rllCanhotoResumo", "", 10, 10, 8, false).Overflow = report::TTextOverflow::Shrink;
    Girado(canhoto, "rllCanhotoData", "DATA DE RECEBIMENTO", 22, 9, 7, false);
    Girado(canhoto, "rllCanhotoAssinatura", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 22, 9, 7, false);
    Girado(canhoto, "rllCanhotoNFe", "NF-e", 12, 14, 13, true);
    Girado(canhoto, "rllCanhotoNumero", "", 26, 14, 13, true);
    Girado(canhoto, "rllCanhotoSerie", "", 40, 14, 13, true);
    auto &divisao = r.AddEdgePanel("pnlDivisao", report::TPageSide::Left);
    divisao.Width = LarguraDivisao;
    auto &corte = divisao.Add<report::TLine>("rliCanhotoDivisao");
    corte.Orientation = report::TLineOrientation::Vertical;
    corte.Dotted = true;
    corte.SetBounds(LarguraDivisao / 2, 0, 1, 0);

    for (const TituloVertical &t : BlocosTituloVertical) {
        report::TReportBand &b = *r.FindBand(t.Banda);
        const bool duas = *t.Linha2 != 0;
        const double linha = duas ? ColunaTitulo / 2 : ColunaTitulo - 2;
        for (const auto &[sufixo, texto, esquerda] :
             {std::tuple{"_TituloV", t.Linha1, duas ? 0.0 : 1.0}, std::tuple{"_TituloV2", t.Linha2, linha}}) {
            auto &v = b.Add<report::TRotatedLabel>(std::string(t.Banda) + sufixo);
            v.Caption = texto;
            v.Font.Height = FonteTitulo;
            v.Font.Bold = true;
            v.Alignment = report::TAlignment::taCenter;
            v.Visible = *texto != 0;
            v.SetBounds(esquerda, 1, linha, 0);
        }
    }
    // The item row in two parts, each with its own shading.
    report::TReportBand &itens = *r.SubDetails().front()->Bands().front();
    auto &fundo1 = itens.Add<report::TStrip>("FundoItem1");
    fundo1.Visible = false;
    std::vector<const report::TReportElement *> frente;
    for (const auto &e : itens.Elements())
        if (e->Name().rfind("FundoItem", 0) != 0)
            frente.push_back(e.get());
    for (const auto *e : frente)
        itens.BringToFront(*e);
    // The type sizes of this sheet.
    E("rllDANFE").Font.Height = 16;
    for (const char *id : {"rllNumNF1", "rllSERIE1"})
        E(id).Font.Height = 12;
    E("lblDadosDoProduto").Font.Height = 7;
    E("rlmEmitente").Font.Height = 13;
    static_cast<report::TMemo &>(E("rlmEmitente")).Alignment = report::TAlignment::taLeftJustify;
    E("rlmEndereco").Font.Height = 11;
    E("rlmEndereco").Font.Bold = true;

    r.BeforePrint = [this] { RLNFeBeforePrint(); };
    r.FindBand("rlbEmitente")->BeforePrint = [this](bool &p) { rlbEmitenteBeforePrint(p); };
    r.FindBand("rlbDadosAdicionais")->BeforePrint = [this](bool &p) { rlbDadosAdicionaisBeforePrint(p); };
}

double TfrlDANFeRLPaisagem::LarguraArea() const {
    return RLNFe.PageWidth() - report::MillimetresToPixels(RLNFe.LeftMarginMm + RLNFe.RightMarginMm);
}

double TfrlDANFeRLPaisagem::AlturaBaseItem() const {
    const double base = fpDANFe->Fonte().Nome == nfCourierNew ? 10 : 11;
    return fpDANFe->EspacoEntreProdutos > base + 2 ? fpDANFe->EspacoEntreProdutos : base;
}

void TfrlDANFeRLPaisagem::AdaptarAoPapel() {
    // The portrait's bands spread over the page area beside the strip, now
    // that the margins are known; the titled blocks give their left end to
    // the vertical title.
    FAlargado = false;
    FLarguraBandas = LarguraArea() - LarguraFaixa;
    const double largura = FLarguraBandas;
    RLNFe.ForEachBand([largura](report::TReportBand &b) {
        const bool titulado = ComTituloVertical(b);
        for (const auto &e : b.Elements())
            if (!titulado || !EhTituloVertical(*e))
                Mapear(*e, 0, LarguraRetrato, titulado ? ColunaTitulo : 0, largura);
    });
    AlargarEmitente();
    // The information memos at this sheet's sizes, the fisco's box after
    // the complementary one's.
    const double menos = AlturaMemosRetrato - AlturaMemos;
    const double caixa = MemoInformacoes + 8;
    const double fisco = ColunaTitulo + caixa;
    E("rliDadosAdicionais").Left = ColunaTitulo;
    E("rliDadosAdicionais").Width = caixa;
    E("rllInfComplementares").Left = ColunaTitulo + 2;
    for (const char *id : {"rlmDadosAdicionais", "rlmDadosAdicionaisAuxiliar"})
        E(id).SetBounds(ColunaTitulo + 4, E(id).Top, MemoInformacoes, AlturaMemos);
    E("rliFisco").Left = fisco;
    E("rliFisco").Width = FLarguraBandas - fisco;
    E("rllFisco").Left = fisco + 2;
    E("rlmDadosFisco")
        .SetBounds(fisco + 4, E("rlmDadosFisco").Top, std::min(MemoFisco, FLarguraBandas - fisco - 8), AlturaMemos);
    for (const char *id : {"rliDadosAdicionais", "rliFisco"})
        E(id).Height -= menos;
    for (const char *id : {"rllUsuario", "rllSistema"})
        E(id).Top -= menos;
    RLNFe.FindBand("rlbDadosAdicionais")->Height -= menos;
    E("rlmContinuacaoDadosAdicionais")
        .SetBounds(2, E("rlmContinuacaoDadosAdicionais").Top, FLarguraBandas - 4,
                   E("rlmContinuacaoDadosAdicionais").Height);
    // The watermark centred on the item row.
    auto &marca = E("rliMarcaDagua1");
    marca.Left = (FLarguraBandas - marca.Width) / 2;
}

void TfrlDANFeRLPaisagem::AlargarEmitente() {
    // The spread top row's issuer box widens to hold the expanded logo, the
    // DANFE box moves beside it and the key box narrows to the right end.
    const double fator = FLarguraBandas / LarguraRetrato;
    const double emitente = EmitenteRetrato * fator, chave = (EmitenteRetrato + DanfeRetrato) * fator;
    const double deslocamento = LarguraEmitente - emitente;
    if (deslocamento <= 0)
        return;
    for (const auto &e : RLNFe.FindBand("rlbEmitente")->Elements()) {
        if (e->Top >= AlturaTopo)
            continue;
        if (e->Left < emitente - 0.5)
            Mapear(*e, 0, emitente, 0, LarguraEmitente);
        else if (e->Left < chave - 0.5)
            e->Left += deslocamento;
        else
            Mapear(*e, chave, FLarguraBandas, chave + deslocamento, FLarguraBandas);
    }
}

void TfrlDANFeRLPaisagem::AjustarColunasValores() {
    const TDfxNFeDANFeRL &d = *fpDANFe;
    double larguras[ciQuantasColunas] = {};
    double direita = 0;
    for (const auto &[coluna, largura] : LargurasPaisagem) {
        larguras[coluna] = largura;
        direita += largura;
    }
    FComDesconto = d.ManterColunaDesconto(fpNFe->Total.ICMSTot.vDesc.ToDouble());
    larguras[ciCodigo] = d.LarguraCodProd > 0 ? d.LarguraCodProd : 54;
    larguras[ciEAN] = d.ExibeEAN ? LarguraEAN : 0;
    larguras[ciDescricao] = std::max(10.0, FLarguraBandas - direita - larguras[ciCodigo] - larguras[ciEAN]);
    PosicionarColunas(larguras);
    // The description cell as wide as its caption; the row's two parts
    // meet at the NCM column, each with its shading.
    report::TReportBand &itens = *RLNFe.SubDetails().front()->Bands().front();
    itens.FindElement("txtDescricao")->Width = E("lblCab" + std::to_string(ciDescricao) + "a").Width - 2;
    const double meio = E("lblCab" + std::to_string(ciNCM) + "a").Left;
    itens.FindElement("FundoItem")->SetBounds(0, 0, meio, FAlturaItem);
    itens.FindElement("FundoItem1")->SetBounds(meio, 0, FLarguraBandas - meio, FAlturaItem);
}

void TfrlDANFeRLPaisagem::RLNFeBeforePrint() {
    PrepararLayout();
    RLNFe.Title = rtl::SomenteDigitos(fpNFe->infNFe.ID);
    CopiarFonteRetirada();
    CopiarFonteEntrega();
    // The strip's texts take the family too.
    const std::string familia = NomeDaFonte(fpDANFe->Fonte().Nome);
    for (const auto &painel : RLNFe.EdgePanels())
        for (const auto &e : painel->Elements())
            e->Font.Name = familia;
    TitulosVerticais();
    FecharQuadroDadosAdicionais();
    AplicarDiferencas();
    PosicionarFaixaCanhoto();
}

double TfrlDANFeRLPaisagem::AlturaLiberadaDepois() const {
    // The title rows of the shown titled blocks, less the FATURA box's 4 px.
    double altura = 0;
    for (const TituloVertical &t : BlocosTituloVertical) {
        const report::TReportBand &b = *RLNFe.FindBand(t.Banda);
        if (b.Visible)
            altura += TituloPortrait - (b.Name() == "RLBFaturaReal" ? 4 : 0);
    }
    return altura;
}

void TfrlDANFeRLPaisagem::FecharQuadroDadosAdicionais() {
    // A box that grows with its text closes 2 px under it: the frames reach
    // from the caption's top to the memo's foot plus 2 px, the footer lines
    // and the band follow.
    if (!fpDANFe->ExpandirDadosAdicionaisAuto)
        return;
    const report::TReportElement &memo = E("rlmDadosAdicionais");
    const double altura = memo.Top + memo.Height + 2 - E("rllInfComplementares").Top;
    const double muda = altura - E("rliDadosAdicionais").Height;
    for (const char *id : {"rliDadosAdicionais", "rliFisco"})
        E(id).Height = altura;
    for (const char *id : {"rllUsuario", "rllSistema"})
        E(id).Top += muda;
    RLNFe.FindBand("rlbDadosAdicionais")->Height += muda;
}

void TfrlDANFeRLPaisagem::CopiarFonte(const std::string &Bloco) {
    for (const char *campo : {"Nome", "CNPJ", "IE", "Endereco", "Bairro", "CEP", "Cidade", "UF", "Fone"})
        E("rll" + Bloco + campo).Font = E("rllDestNome").Font;
}

void TfrlDANFeRLPaisagem::CopiarFonteRetirada() {
    CopiarFonte("Retirada");
}

void TfrlDANFeRLPaisagem::CopiarFonteEntrega() {
    CopiarFonte("Entrega");
}

void TfrlDANFeRLPaisagem::TitulosVerticais() {
    // The FATURA box is a row plus 4 px, its values at its foot.
    report::TReportBand &fatura = *RLNFe.FindBand("RLBFaturaReal");
    for (const auto &e : fatura.Elements()) {
        const std::string &id = e->Name();
        if (id.find("_Caixa") != std::string::npos)
            e->Height += 4;
        else if (id.find('_') == std::string::npos)
            e->Top += 4;
    }
    fatura.Height += 4;
    // The boxes rise into the title row; the title is as tall as its box
    // less 3 px.
    for (const TituloVertical &t : BlocosTituloVertical) {
        report::TReportBand &b = *RLNFe.FindBand(t.Banda);
        const std::string titulo = std::string(t.Banda) + "_Titulo";
        for (const auto &e : b.Elements())
            if (e->Name().rfind(titulo, 0) != 0 && e->Top >= TituloPortrait)
                e->Top -= TituloPortrait;
        E(titulo).Visible = false;
        b.Height = std::max(0.0, b.Height - TituloPortrait);
        E(titulo + "V").Height = E(titulo + "V2").Height = std::max(0.0, b.Height - 3);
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
    Texto("rllCanhotoResumo", static_cast<report::TLabel &>(E("rllResumo")).Caption);
    E("rllCanhotoResumo").Visible = fpDANFe->ExibeResumoCanhoto;
    // Pre-printed paper carries the strip's frame and fixed texts.
    if (fpDANFe->FormularioContinuo)
        for (const char *id : {"rliCanhoto", "rliCanhotoDivisao", "rllCanhotoRecebemoDe", "rllCanhotoResumo",
                               "rllCanhotoData", "rllCanhotoAssinatura", "rllCanhotoNFe"})
            E(id).Visible = false;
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
    E("rllCanhotoResumo").Height = altura - numero;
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
    // From page 2 on the blocks spread over the width the strip left, and
    // the items header keeps 35 px: its title row closes up by 3 px.
    // Every band, for a block of page 1 may continue on page 2.
    FAlargado = true;
    const double de = FLarguraBandas, para = LarguraArea();
    RLNFe.ForEachBand([de, para](report::TReportBand &b) { Espalhar(b, de, para); });
    report::TReportBand &cab = *RLNFe.FindBand("rlbCabecalhoItens");
    for (const auto &e : cab.Elements())
        if (e->Top >= TituloPortrait)
            e->Top -= 3;
    cab.Height = 35;
}

} // namespace nfe
