/*
 * Lays out the narrow strip once in the constructor and fills it while it prints. The constructor
 * creates bands and elements under string Ids; the handlers find the same elements by those Ids,
 * so a renamed Id must change in both places. RLNFeBeforePrint runs for the whole report and
 * settles margins, the invoice block and the duplicates; band handlers then write the key, issuer,
 * recipient, items and totals. Items come from a sub-detail whose OnDataRecord moves FNumItem,
 * which the item handler reads. Both fpNFe and fpDANFe must be set before printing, since the
 * handlers dereference them unchecked.
 */
#include "nfe/danfe/simplified_form.h"

#include <algorithm>

#include "lookups/masks.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/form_pieces.h"
#include "nfe/danfe/report_bands.h"
#include "nfe/danfe/text_pieces.h"
#include "nfe/document/access_key.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/tax_codes.h"
#include "platform/report/paginator.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

using report::TAlignment;
using report::TBandType;

// The strip's printable width: 90 mm at 96 dpi less margins of up to 13 mm.
constexpr double W = 290;
constexpr const char *Times = "Times New Roman";

// Px is the font height and also sets the box, 2 px taller than the type, so a 13 px label takes
// 15 px. The reference returned lets a caller adjust the label further, as the status label does
// with Overflow.
report::TLabel &Lbl(report::TElementContainer &B, const std::string &Id, const std::string &Caption, double L, double T,
                    double Wd, double Px, bool Bold = false, TAlignment A = TAlignment::taLeftJustify,
                    const char *Familia = Times) {
    auto &l = B.Add<report::TLabel>(Id);
    l.Caption = Caption;
    l.Font.Name = Familia;
    l.Font.Height = Px;
    l.Font.Bold = Bold;
    l.Alignment = A;
    l.SetBounds(L, T, Wd, Px + 2);
    return l;
}

// A value: in smaller type when it is too long for its place, and then
// shortened with an ellipsis.
report::TLabel &Valor(report::TElementContainer &B, const std::string &Id, double L, double T, double Wd, double Px,
                      TAlignment A = TAlignment::taLeftJustify, const char *Familia = Times) {
    // Created with an empty caption; the text arrives later through Texto, under the same Id.
    auto &l = Lbl(B, Id, "", L, T, Wd, Px, false, A, Familia);
    l.Overflow = report::TTextOverflow::Shrink;
    return l;
}

// H is just the starting height. Wrapping text needs Grows as well, which callers set on the
// reference returned.
report::TMemo &Memo(report::TElementContainer &B, const std::string &Id, double L, double T, double Wd, double H,
                    double Px) {
    auto &m = B.Add<report::TMemo>(Id);
    m.Font.Name = Times;
    m.Font.Height = Px;
    m.SetBounds(L, T, Wd, H);
    return m;
}

void Linha(report::TElementContainer &B, const std::string &Id, double T) {
    B.Add<report::TLine>(Id).SetBounds(0, T, W, 1);
}

// Street, number unless "0", complement and district when given, town/ state.
std::string Endereco(const TEndereco &e) {
    // A street "Rua das Flores" with number "0", a blank complement, district "Centro" and town
    // "Campinas" in SP gives "Rua das Flores, Centro, Campinas/ SP". The number is compared as
    // text, so just the exact string "0" is left out.
    std::string s = e.xLgr;
    if (e.nro != "0")
        s += ", " + e.nro;
    if (!Trimmed(e.xCpl).empty())
        s += ", " + e.xCpl;
    if (!Trimmed(e.xBairro).empty())
        s += ", " + e.xBairro;
    return s + ", " + e.xMun + "/ " + e.UF;
}

// The mask pads to nine digits in groups of three, so 1234 reads 000.001.234. The report title and
// the general data block share it and so show the number alike.
std::string Numero(int nNF) {
    return rtl::FormatarNumeroBR(static_cast<rtl::Extended>(nNF), "000,000,000");
}

} // namespace

// Captions given here are defaults: what no handler rewrites prints as it stands. The handlers
// capture this, so the form must stay at the same address for as long as its report may print.
TfrlDANFeRLSimplificado::TfrlDANFeRLSimplificado() {
    report::TReport &r = RLNFe;
    r.Title = "DANFe - Simplificado";
    r.PaperSize = report::TPaperSize::Custom;
    r.PaperWidthMm = 90;
    r.PaperHeightMm = 280;

    auto &chave = r.AddBand("rlb01_Chave", TBandType::btTitle);
    chave.Height = 130;
    Lbl(chave, "rllTitulo", "DANFE Simplificado da NF-e", 0, 2, W, 13, true, TAlignment::taCenter);
    chave.Add<report::TBarcode>("rlbCodigoBarras").SetBounds(5, 20, W - 10, 40);
    Lbl(chave, "rllTituloChave", "CHAVE DE ACESSO", 0, 64, W, 13, true, TAlignment::taCenter);
    Lbl(chave, "rllChave", "", 0, 80, W, 9, false, TAlignment::taCenter);
    Lbl(chave, "rllTituloProtocolo", "Protocolo de Autorização:", 0, 94, W, 13, false, TAlignment::taCenter);
    Valor(chave, "rllProtocolo", 0, 110, W, 13, TAlignment::taCenter);
    chave.BeforePrint = [this](bool &p) { rlb01_ChaveBeforePrint(p); };

    auto &emitente = r.AddBand("rlb02_Emitente", TBandType::btTitle);
    emitente.Height = 120;
    // The issuer's and the recipient's lines wrap, and their bands grow, so
    // that a long name or street never hides the CNPJ under it.
    emitente.Grows = true;
    Linha(emitente, "rliEmitente_Topo", 0);
    auto &logo = emitente.Add<report::TImage>("rliLogo");
    // The picture ends at 3 + 74 = 77, just above the issuer's memo at 80.
    // RLb02_EmitenteBeforePrint moves both when the logo is expanded or absent.
    logo.SetBounds(2, 3, 100, 74);
    logo.Proportional = true;
    Memo(emitente, "rlmEmitente", 2, 80, W - 4, 38, 11).Grows = true;
    emitente.BeforePrint = [this](bool &p) { RLb02_EmitenteBeforePrint(p); };

    auto &gerais = r.AddBand("rlb03_DadosGerais", TBandType::btColumnHeader);
    gerais.Height = 72;
    Linha(gerais, "rliDadosGerais_Topo", 0);
    Lbl(gerais, "rllTipoEmissao", "EMISSÃO NORMAL", 0, 3, W, 16, true, TAlignment::taCenter);
    Lbl(gerais, "rllEntradaSaidaLegenda", "0 - ENTRADA / 1 - SAÍDA", 60, 23, 130, 9);
    // The frame and the label after it share left edge and width, so the centred digit falls
    // inside the box.
    Caixa(gerais, "rliEntradaSaida", 200, 21, 16, 15);
    Lbl(gerais, "rllEntradaSaida", "", 200, 22, 16, 11, true, TAlignment::taCenter);
    Valor(gerais, "rllNumeroSerie", 0, 38, W, 13, TAlignment::taCenter);
    Valor(gerais, "rllEmissao", 0, 54, W, 13, TAlignment::taCenter);
    gerais.BeforePrint = [this](bool &p) { RLb03_DadosGeraisBeforePrint(p); };

    auto &dest = r.AddBand("rlb04_Destinatario", TBandType::btColumnHeader);
    dest.Height = 70;
    dest.Grows = true;
    Linha(dest, "rliDestinatario_Topo", 0);
    Lbl(dest, "rllDestinatario", "DESTINATÁRIO", 0, 2, W, 13, true, TAlignment::taCenter);
    Lbl(dest, "rllMsgStatus", "", 0, 17, W, 13, true, TAlignment::taCenter).Overflow = report::TTextOverflow::Shrink;
    Memo(dest, "rlmDestinatario", 2, 32, W - 4, 36, 11).Grows = true;
    dest.BeforePrint = [this](bool &p) { RLb04_DestinatarioBeforePrint(p); };

    auto &cab = r.AddBand("rlb05a_Cab_Itens", TBandType::btColumnHeader);
    cab.Height = 30;
    Linha(cab, "rliCabItens_Topo", 0);
    // These columns repeat the left edges and widths of the item band below, on two rows as there.
    // Move a column in both bands or the headings no longer stand over their values.
    Lbl(cab, "rllCabItem", "Item", 2, 2, 28, 11);
    Lbl(cab, "rllCabCodigo", "Codigo", 32, 2, 60, 11);
    Lbl(cab, "rllCabDescricao", "Descrição do Produto", 94, 2, W - 96, 11);
    Lbl(cab, "rllCabCFOP", "Cfop", 2, 15, 28, 11);
    Lbl(cab, "rllCabCST", "Cst", 32, 15, 30, 11);
    Lbl(cab, "rllCabQtd", "Qtd", 64, 15, 42, 11, false, TAlignment::taRightJustify);
    Lbl(cab, "rllCabUnd", "Und", 108, 15, 36, 11, false, TAlignment::taCenter);
    Lbl(cab, "rllCabVUnit", "V.Unit. (R$)", 146, 15, 66, 11, false, TAlignment::taRightJustify);
    // W - 76 is 214 and the width 74, so amounts end at 288, 2 px inside the strip. The item band
    // and the totals keep the same right edge.
    Lbl(cab, "rllCabVItem", "V.Item (R$)", W - 76, 15, 74, 11, false, TAlignment::taRightJustify);
    Linha(cab, "rliCabItens_Base", 29);

    auto &sub = r.AddSubDetail("subItens");
    auto &item = sub.AddBand("rlb05b_Desc_Itens");
    item.Height = 30;
    item.Grows = true;
    Lbl(item, "rllItem", "", 2, 2, 28, 11);
    // A code wraps like the description, in smaller type before it breaks
    // inside a word.
    auto &codigo = Memo(item, "rllCodigo", 32, 2, 60, 13, 11);
    codigo.Grows = true;
    codigo.Overflow = report::TTextOverflow::Shrink;
    Memo(item, "rlmDescricao", 94, 2, W - 96, 13, 11).Grows = true;
    // The tops of this second row hold for a one-line item; rlb05b_Desc_ItensBeforePrint sets them
    // again for each item.
    Lbl(item, "rllCFOP", "", 2, 15, 28, 11);
    Lbl(item, "rllCST", "", 32, 15, 30, 11);
    Valor(item, "rllQtd", 64, 15, 42, 11, TAlignment::taRightJustify);
    Valor(item, "rllUnd", 108, 15, 36, 11, TAlignment::taCenter);
    Valor(item, "rllVUnit", 146, 15, 66, 11, TAlignment::taRightJustify);
    Valor(item, "rllVItem", W - 76, 15, 74, 11, TAlignment::taRightJustify);
    Linha(item, "rliItem_Base", 29);
    item.BeforePrint = [this](bool &p) { rlb05b_Desc_ItensBeforePrint(p); };
    // RecNo counts from 1 and FNumItem from 0. With three items, records 1 to 3 give indexes 0 to
    // 2 and record 4 ends the list. A null invoice ends it at once, before Det is touched.
    sub.OnDataRecord = [this](int RecNo, bool &Eof) {
        FNumItem = RecNo - 1;
        Eof = fpNFe == nullptr || RecNo > fpNFe->Det.Count();
    };

    auto &totais = r.AddBand("rlb06a_Totais", TBandType::btSummary);
    totais.Height = 36;
    Lbl(totais, "rllTotalItensLegenda", "Qtde Total de Itens", 2, 2, 150, 13);
    Valor(totais, "rllTotalItens", 154, 2, W - 156, 13, TAlignment::taRightJustify);
    Lbl(totais, "rllValorTotalLegenda", "Valor Total", 2, 18, 150, 13);
    Valor(totais, "rllValorTotal", 154, 18, W - 156, 13, TAlignment::taRightJustify);
    Linha(totais, "rliTotais_Base", 35);
    totais.BeforePrint = [this](bool &p) { RLb06a_TotaisBeforePrint(p); };

    auto &fat = r.AddBand("rlbFaturaReal", TBandType::btSummary);
    fat.Height = 44;
    Lbl(fat, "rllFatura", "FATURA", 0, 1, W, 8, true, TAlignment::taLeftJustify, "Arial");
    // Each pair is an element Id and its caption. The value takes the Id itself and the caption
    // label the Id plus "_Legenda"; PreencherFatura writes to both forms of the name.
    const char *colunas[][2] = {{"RLLabelPag", "PAGAMENTO"},
                                {"RLLabelNUmero", "NÚMERO"},
                                {"RLLabelValor", "Valor"},
                                {"RLLabelDesconto", "Desconto"},
                                {"RLLabelLIQ", "Valor Liquido"}};
    for (int i = 0; i < 5; ++i) {
        // W is a double, so the division is not truncated: five columns of 58 px start at 0, 58,
        // 116, 174 and 232.
        const double x = i * W / 5;
        Lbl(fat, std::string(colunas[i][0]) + "_Legenda", colunas[i][1], x, 12, W / 5, 7, false,
            TAlignment::taLeftJustify, "Arial");
        Valor(fat, colunas[i][0], x, 22, W / 5, 9, TAlignment::taLeftJustify, "Arial");
    }
    Linha(fat, "rliFatura_Base", 43);

    auto &dup = r.AddBand("rlbFatura", TBandType::btSummary);
    dup.Height = AlturaDuplicata;
    // The title and captions share the first row; each duplicate takes a
    // 22 px line under them.
    Lbl(dup, "rllDuplicatas", "DUPLICATAS", 0, 1, 80, 8, true, TAlignment::taLeftJustify, "Arial");
    Lbl(dup, "rllFatNumLegenda", "Nº DUPLICATA", 84, 1, 80, 7, false, TAlignment::taLeftJustify, "Arial");
    Lbl(dup, "rllFatDataLegenda", "VENC.", 166, 1, 60, 7, false, TAlignment::taLeftJustify, "Arial");
    Lbl(dup, "rllFatValorLegenda", "VALOR", 228, 1, W - 230, 7, false, TAlignment::taRightJustify, "Arial");
    for (int i = 1; i <= Duplicatas; ++i) {
        // Slot 1 starts at 11 and slot 2 at 33. A 9 px value is 11 px tall, so slot i ends exactly
        // at 22 × i, which lets MontarDuplicatas cut the band to whole slots.
        const double y = 11 + (i - 1) * AlturaDuplicata;
        const std::string n = std::to_string(i);
        Valor(dup, "rllFatNum" + n, 84, y, 80, 9, TAlignment::taLeftJustify, "Arial");
        Valor(dup, "rllFatData" + n, 166, y, 60, 9, TAlignment::taLeftJustify, "Arial");
        Valor(dup, "rllFatValor" + n, 228, y, W - 230, 9, TAlignment::taRightJustify, "Arial");
    }

    auto &trib = r.AddBand("rlb06b_Tributos", TBandType::btSummary);
    trib.Height = 18;
    Linha(trib, "rliTributos_Topo", 0);
    Valor(trib, "rllTributos", 2, 3, W - 4, 11);
    trib.BeforePrint = [this](bool &p) { RLb06b_TributosBeforePrint(p); };

    auto &rodape = r.AddBand("rlb05c_Lin_Itens", TBandType::btFooter);
    rodape.Height = 3;
    Linha(rodape, "rliRodape", 1);

    r.BeforePrint = [this] { RLNFeBeforePrint(); };
}

void TfrlDANFeRLSimplificado::Texto(const std::string &Id, const std::string &Valor) {
    DefinirTexto(RLNFe, Id, Valor);
}

// Runs before the bands print, so the visibility and height set here are in place when the invoice
// and duplicate bands come up; those two have no handler of their own.
void TfrlDANFeRLSimplificado::RLNFeBeforePrint() {
    RLNFe.Title = "NF-e: " + Numero(fpNFe->Ide.nNF);
    TDFeReportBands::AjustarMargem(RLNFe, *fpDANFe);
    // The items header names the tax situation the regime prints.
    Texto("rllCabCST", fpNFe->Emit.CRT == crtSimplesNacional ? "Csosn" : "Cst");
    PreencherCobranca();
}

void TfrlDANFeRLSimplificado::PreencherCobranca() {
    PreencherFatura();
    MontarDuplicatas();
}

// CabecalhoFatura decides both the payment text and whether the band shows. That is separate from
// having an invoice number, so the band can print with the payment text alone.
void TfrlDANFeRLSimplificado::PreencherFatura() {
    const TNFe &n = *fpNFe;
    const TFat &f = n.Cobr.Fat;
    const TCabecalhoFatura cabecalho = CabecalhoFatura(n, fpDANFe->ExibeCampoFatura, "Fatura");
    // The invoice number stands for the whole invoice: without it the amounts are written as empty
    // text, since Money would turn their zeros into "0,00".
    const bool comFatura = !f.nFat.empty();
    Texto("RLLabelPag", cabecalho.Primeiro);
    Texto("RLLabelNUmero_Legenda", comFatura ? "NÚMERO" : "");
    Texto("RLLabelValor_Legenda", comFatura ? "Valor" : "");
    Texto("RLLabelLIQ_Legenda", comFatura ? "Valor Liquido" : "");
    Texto("RLLabelNUmero", comFatura ? f.nFat : "");
    Texto("RLLabelValor", comFatura ? Money(f.vOrig) : "");
    Texto("RLLabelDesconto", comFatura ? Money(f.vDesc) : "");
    Texto("RLLabelLIQ", comFatura ? Money(f.vLiq) : "");
    RLNFe.FindBand("rlbFaturaReal")->Visible = cabecalho.Visivel;
}

void TfrlDANFeRLSimplificado::MontarDuplicatas() {
    const TDupCollection &dup = fpNFe->Cobr.Dup;
    // Twenty duplicates give n = 15, the number of slots laid out; using the full count would
    // address elements the constructor never created.
    const int n = std::min(dup.Count(), Duplicatas);
    // Every slot blanked; those past the duplicates written lie below the
    // band and are hidden.
    for (int i = 1; i <= Duplicatas; ++i)
        for (const char *p : {"rllFatNum", "rllFatData", "rllFatValor"}) {
            Texto(p + std::to_string(i), "");
            RLNFe.FindElement(p + std::to_string(i))->Visible = i <= n;
        }
    // The collection counts from 0 and the element Ids from 1, hence i + 1. A due date of 0 means
    // none was given and prints blank rather than as a date.
    for (int i = 0; i < n; ++i) {
        Texto("rllFatNum" + std::to_string(i + 1), dup[i].nDup);
        Texto("rllFatData" + std::to_string(i + 1),
              dup[i].dVenc == 0 ? "" : rtl::DataHoraParaTexto(dup[i].dVenc, "DD/MM/YYYY"));
        Texto("rllFatValor" + std::to_string(i + 1), Money(dup[i].vDup));
    }
    // Duplicates past the grid's slots are not printed.
    report::TReportBand &banda = *RLNFe.FindBand("rlbFatura");
    // Three duplicates give 66 px: the third slot ends at 66 and the fourth would start at 77.
    // With no duplicates the height is 0 and the band is hidden, captions included.
    banda.Height = AlturaDuplicata * n;
    banda.Visible = dup.Count() > 0;
}

void TfrlDANFeRLSimplificado::rlb01_ChaveBeforePrint(bool &PrintIt) {
    // The key block belongs to the first page; on later pages the band is refused and its texts
    // are left as they were.
    PrintIt = RLNFe.PageNumber() == 1;
    if (!PrintIt)
        return;
    const TNFe &n = *fpNFe;
    // The barcode takes the digits of the ID alone, without any letters in front of the key. The
    // cast that follows relies on the constructor having added this Id as a TBarcode.
    const std::string digitos = rtl::SomenteDigitos(n.infNFe.ID);
    static_cast<report::TBarcode &>(*RLNFe.FindElement("rlbCodigoBarras")).Text = digitos;
    Texto("rllChave", ChaveAcessoEmGrupos(n.infNFe.ID));
    // The heading follows the status code: 100 authorised, 101, 151 or 155 cancelled, 110 denied.
    // For another code or emission type this handler leaves the heading untouched.
    if (n.Ide.tpEmis == teNormal || n.Ide.tpEmis == teSCAN) {
        const int cStat = n.procNFe.cStat;
        if (cStat == 100)
            Texto("rllTituloProtocolo", "Protocolo de Autorização");
        else if (cStat == 101 || cStat == 151 || cStat == 155)
            Texto("rllTituloProtocolo", "Protocolo de Homologação de Cancelamento");
        else if (cStat == 110)
            Texto("rllTituloProtocolo", "Protocolo de Denegação de Uso");
    }
    // A protocol set on the component, for instance through ProtocoloNFE, replaces the whole line,
    // including the receipt date that would come from the invoice.
    const std::string &protocolo = fpDANFe->Protocolo;
    Texto("rllProtocolo", !protocolo.empty() ? protocolo : n.procNFe.nProt + " " + DataHoraOuVazio(n.procNFe.dhRecbto));
}

void TfrlDANFeRLSimplificado::RLb02_EmitenteBeforePrint(bool &) {
    const TNFe &n = *fpNFe;
    const TDfxNFeDANFeRL &d = *fpDANFe;
    report::TReportBand &banda = *RLNFe.FindBand("rlb02_Emitente");
    auto &logo = static_cast<report::TImage &>(*RLNFe.FindElement("rliLogo"));
    report::TReportElement &memo = *RLNFe.FindElement("rlmEmitente");
    // The expanded logo is sized before loading, and the memo is placed from the logo's bounds
    // after AjustarLogo, so it follows any change made there. With 108 px kept, the memo starts at
    // 3 + 108 + 3 = 114.
    if (d.ExpandeLogoMarca) {
        logo.SetBounds(0, 3, 284, 108);
        TDFeReportBands::AjustarLogo(logo, d.ExpandeLogoMarcaConfig());
        banda.Height = 188;
        memo.Top = logo.Top + logo.Height + 3;
    }
    // Must come after the expanded layout: when no picture loads, the memo moves up to the logo's
    // top and the band shrinks to 80 px, overriding the sizes set above so no gap is left.
    if (!TDFeReportBands::CarregarLogo(logo, d.Logo)) {
        banda.Height = 80;
        memo.Top = logo.Top;
    }
    const TEndereco &e = n.Emit.EnderEmit;
    Texto("rlmEmitente", d.ManterNomeImpresso(n.Emit.xNome, n.Emit.xFant) + LineBreak + Endereco(e) + LineBreak +
                             "CNPJ: " + lookups::MascararCNPJouCPF(n.Emit.CNPJCPF) + " IE: " + n.Emit.IE);
}

void TfrlDANFeRLSimplificado::RLb03_DadosGeraisBeforePrint(bool &) {
    const TNFe &n = *fpNFe;
    // The same two emission types trigger the contingency message in the recipient block; keep
    // both tests in step.
    const bool fs = n.Ide.tpEmis == teContingencia || n.Ide.tpEmis == teFSDA;
    Texto("rllTipoEmissao", fs ? "CONTINGENCIA FS-DA" : "EMISSÃO NORMAL");
    Texto("rllEntradaSaida", TipoNFeToStr(n.Ide.tpNF));
    Texto("rllNumeroSerie", "Número: " + Numero(n.Ide.nNF) +
                                " - Série: " + rtl::FormatarNumeroBR(static_cast<rtl::Extended>(n.Ide.serie), "000"));
    Texto("rllEmissao", "Emissão: " + DataHoraOuVazio(n.Ide.dEmi));
}

void TfrlDANFeRLSimplificado::RLb04_DestinatarioBeforePrint(bool &) {
    const TNFe &n = *fpNFe;
    Texto("rlmDestinatario", n.Dest.xNome + LineBreak + Endereco(n.Dest.EnderDest) + LineBreak +
                                 "CPF/CNPJ: " + lookups::MascararCNPJouCPF(n.Dest.CNPJCPF) + " IE: " + n.Dest.IE);
    // Each rule in turn; the last one that applies prints.
    std::string status;
    if (n.Ide.tpAmb == taHomologacao)
        status = "HOMOLOGAÇÂO - SEM VALOR FISCAL";
    const int cStat = n.procNFe.cStat;
    // A code of 0 means no result to report. Code 100 changes nothing, so an authorised test
    // invoice still shows the test warning, while code 101 replaces it with "NF-e CANCELADA".
    // Unlisted codes print the reason text received.
    if (cStat > 0) {
        if (fpDANFe->Cancelada || cStat == 101 || cStat == 151 || cStat == 155)
            status = "NF-e CANCELADA";
        else if (cStat == 110)
            status = "NF-e DENEGADA";
        else if (cStat != 100)
            status = n.procNFe.xMotivo;
    }
    if (n.Ide.tpEmis == teContingencia || n.Ide.tpEmis == teFSDA)
        status = "DANFE em Contingencia - impresso em decorrencia de problemas tecnicos";
    Texto("rllMsgStatus", status);
    // The label is hidden when there is no message, though its row stays reserved above the
    // recipient's memo.
    RLNFe.FindElement("rllMsgStatus")->Visible = !status.empty();
}

void TfrlDANFeRLSimplificado::rlb05b_Desc_ItensBeforePrint(bool &) {
    const TDfxNFeDANFeRL &d = *fpDANFe;
    const TDetCollectionItem &item = fpNFe->Det[FNumItem];
    const TProd &p = item.Prod;
    const auto &icms = item.Imposto.ICMS;
    Texto("rllItem", rtl::FormatarNumeroBR(static_cast<rtl::Extended>(FNumItem + 1), "000"));
    Texto("rllCodigo", d.ManterCodigo(p.cEAN, p.cProd));
    std::string descricao = p.xProd;
    // Two breaks leave an empty line between the description and the additional information. The
    // first is made a std::string because two character pointers cannot be added.
    if (!item.infAdProd.empty())
        descricao += std::string(LineBreak) + LineBreak + "InfAd: " + item.infAdProd;
    Texto("rlmDescricao", descricao);
    Texto("rllCFOP", p.CFOP);
    const bool simples = fpNFe->Emit.CRT == crtSimplesNacional;
    // The origin digit comes first, then the code of the issuer's regime: origin 0 with CST 20
    // prints "020", and with CSOSN 102 "0102". The column heading is chosen by the same CRT test.
    Texto("rllCST", OrigemMercadoriaToStr(icms.orig) + (simples ? CSOSNIcmsToStr(icms.CSOSN) : CSTIcmsToStr(icms.CST)));
    Texto("rllQtd", d.FormatarQuantidade(p.qCom, true));
    Texto("rllUnd", p.uCom);
    Texto("rllVUnit", d.FormatarValorUnitario(p.vUnCom));
    Texto("rllVItem", Money(p.vProd));
    // The values' line stands under the whole code and description, so a
    // long one or the description's InfAd never runs over the quantity and
    // prices.
    report::TReportBand &banda = *RLNFe.SubDetails().front()->Bands().front();
    double linha2 = 0;
    for (const char *id : {"rllCodigo", "rlmDescricao"}) {
        auto &memo = static_cast<report::TMemo &>(*banda.FindElement(id));
        // Measured after the texts are written, and afresh for each item, so a short item does not
        // inherit the height of a long one before it. Without a Medidor the memos keep their
        // present height.
        if (Medidor)
            memo.Height = std::max(13.0, report::MeasureMemo(memo, *Medidor).Height);
        linha2 = std::max(linha2, memo.Top + memo.Height);
    }
    // With one line, 2 + 13 puts the values at 15, the rule at 29 and the band's end at 30. A 39
    // px description moves them to 41, 55 and 56.
    for (const char *id : {"rllCFOP", "rllCST", "rllQtd", "rllUnd", "rllVUnit", "rllVItem"})
        banda.FindElement(id)->Top = linha2;
    banda.FindElement("rliItem_Base")->Top = linha2 + 14;
    banda.Height = linha2 + 15;
}

void TfrlDANFeRLSimplificado::RLb06a_TotaisBeforePrint(bool &) {
    Texto("rllTotalItens", std::to_string(fpNFe->Det.Count()));
    Texto("rllValorTotal", Money(fpNFe->Total.ICMSTot.vNF));
}

void TfrlDANFeRLSimplificado::RLb06b_TributosBeforePrint(bool &) {
    const rtl::Currency vNF = fpNFe->Total.ICMSTot.vNF, trib = fpNFe->Total.ICMSTot.vTotTrib;
    // A total of 200,00 with taxes of 31,50 gives 15,75%. A total of zero or less yields 0 instead
    // of a division by zero.
    const double p = vNF.ToDouble() > 0 ? trib.ToDouble() / vNF.ToDouble() * 100 : 0;
    Texto("rllTributos", "Valor aprox. dos tributos: " + Money(trib) + "(" +
                             rtl::FormatarNumeroBR(static_cast<rtl::Extended>(p), ",0.00") + "%)(Fonte: IBPT)");
}

// The text lives on the component, not on this form, so it also reaches other users of that
// component. Call it after fpDANFe is set and before the key band prints.
void TfrlDANFeRLSimplificado::ProtocoloNFE(const std::string &sProtocolo) {
    fpDANFe->Protocolo = sProtocolo;
}

} // namespace nfe
