/*
 * Draws the NF-e's DANFE on an upright page. The constructor lays out bands, frames, captions and
 * values by id with design measures and hooks the print handlers. Before printing,
 * RLNFeBeforePrint runs PrepararLayout, which fits that layout to the component's options and
 * copies the document into it through E and Texto, in an order its steps depend on. While pages
 * print, the item handlers fill one row per product from FNumItem, set by the detail's record
 * callback. What the grids cannot hold gathers in FExcedentes, joins the additional information
 * and may run on into the continuation band. Derived forms vary it through virtual steps and the
 * measures in FDesenho and FGrades.
 */
#include "nfe/danfe/portrait_form.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "lookups/masks.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/form_pieces.h"
#include "nfe/danfe/report_bands.h"
#include "nfe/danfe/text_pieces.h"
#include "nfe/document/access_key.h"
#include "nfe/document/contingency_key.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/payment_codes.h"
#include "nfe/document/tax_codes.h"
#include "platform/report/paginator.h"
#include "platform/report/pictures.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

using report::TAlignment;
using report::TBandType;

// Design width of the page area in pixels. The last box of a row is usually given W minus its
// left, so the rows close on the same right edge. When a box in the middle changes width, its
// neighbour's left has to change with it, or the row gapes or overlaps.
constexpr double W = 738;
constexpr double Titulo = 12; // height of a block title
constexpr report::TColor CinzaClaro = 0xDDDDDD;

// Font groups of AplicarFontes.
constexpr int TagFixo = 1;
// Values of boxed fields. AplicarFontes sizes and narrows elements with this tag, and
// AjustarAlturaLinhas takes it as the sign of a value that moves with its box, so tagging a new
// element this way also makes it move with the rows.
constexpr int TagCampo = 2;
// Additional-information texts. They keep the typeface the constructor gives them unless Courier
// New is chosen, and have a size setting of their own.
constexpr int TagInformacao = 3;
constexpr int TagRazaoSocial = 4;
// The issuer's address block. The size it gets through this tag is replaced at the end of
// AplicarFontes by the address's own setting; weight and family stay.
constexpr int TagEndereco = 5;

// The label is 2 px higher than its type, so an 11 px value is 13 px high. Campo relies on that to
// set the value on the box's bottom line. The reference returned lets callers add overflow, height
// or visibility settings.
report::TLabel &Lbl(report::TElementContainer &B, const std::string &Id, const std::string &Caption, double L, double T,
                    double Wd, double Px, bool Bold = false, int Tag = TagFixo,
                    TAlignment A = TAlignment::taLeftJustify) {
    auto &l = B.Add<report::TLabel>(Id);
    l.Caption = Caption;
    l.Font.Height = Px;
    l.Font.Bold = Bold;
    l.Tag = Tag;
    l.Alignment = A;
    l.SetBounds(L, T, Wd, Px + 2);
    return l;
}

// Caption rows: the caption takes a box's top 10 px; a value of two lines
// stops 1 px above the box's bottom line.
constexpr double AlturaLegenda = 10;
constexpr double FolgaBase = 1;

// A boxed field: frame, caption at the top, value with its bottom on the
// box's bottom line. A value too long for the box prints in smaller type,
// and what still does not fit ends with an ellipsis.
report::TLabel &Campo(report::TElementContainer &B, const std::string &Id, const std::string &Legenda, double L,
                      double T, double Wd, double H, TAlignment A = TAlignment::taLeftJustify) {
    // The suffixes are a contract: the frame is Id + "_Caixa", the caption Id + "_Legenda" and the
    // value the bare Id. AjustarAlturaLinhas recognises them, and the tax, invoice, volume and
    // stub steps compose them, so a renamed part makes E throw or leaves the part behind when its
    // row moves.
    Caixa(B, Id + "_Caixa", L, T, Wd, H);
    Lbl(B, Id + "_Legenda", Legenda, L + 2, T + 1, Wd - 4, 7);
    // 13 px is the label's height, so its bottom meets T + H: in a 30 px box at 12 the value runs
    // from 29 to 42. The width stops short of the frame on the right.
    auto &v = Lbl(B, Id, "", L + 3, T + H - 13, Wd - 10, 11, true, TagCampo, A);
    v.Overflow = report::TTextOverflow::Shrink;
    return v;
}

// A boxed field for a free text (a name, a street, a town): the value takes
// a second line in smaller type rather than the smallest type on one line.
report::TMemo &CampoTexto(report::TElementContainer &B, const std::string &Id, const std::string &Legenda, double L,
                          double T, double Wd, double H) {
    Caixa(B, Id + "_Caixa", L, T, Wd, H);
    Lbl(B, Id + "_Legenda", Legenda, L + 2, T + 1, Wd - 4, 7);
    auto &v = B.Add<report::TMemo>(Id);
    // The value gets what the caption row and the bottom gap leave: 30 - 10 - 1 = 19 px in a 30 px
    // box. Bottom alignment keeps a one-line name about level with the single-line fields beside
    // it.
    v.SetBounds(L + 3, T + AlturaLegenda, Wd - 10, H - AlturaLegenda - FolgaBase);
    v.Font.Height = 11;
    v.Font.Bold = true;
    v.Tag = TagCampo;
    v.Layout = report::TTextLayout::tlBottom;
    v.Overflow = report::TTextOverflow::Shrink;
    return v;
}

report::TReportBand &Banda(report::TReport &R, const std::string &Id, TBandType Tipo, const std::string &TituloTexto) {
    auto &b = R.AddBand(Id, Tipo);
    // Bands without a title pass an empty text and start their content at 0; titled ones start it
    // at Titulo, below this label.
    if (!TituloTexto.empty())
        Lbl(b, Id + "_Titulo", TituloTexto, 0, 0, W, 8, true);
    return b;
}

// A number of "0" stands for no number and is left out, and so is an empty complement. "Rua A",
// "10", "Sala 2" with " - " gives "Rua A, 10 - Sala 2"; with number "0" it gives "Rua A - Sala 2".
// The separator differs between the recipient and the pick-up or delivery places.
std::string Endereco(const std::string &xLgr, const std::string &nro, const std::string &xCpl,
                     const std::string &Separador) {
    std::string e = xLgr;
    if (nro != "0")
        e += ", " + nro;
    if (!xCpl.empty())
        e += Separador + xCpl;
    return e;
}

std::string Numero3(rtl::Currency V) {
    return rtl::FormatarNumeroBR(V, rtl::MascaraCasasDecimais(3, true));
}

// A zero date means the field is absent and prints blank instead of the calendar's day zero.
std::string Data(rtl::TDateTime T) {
    return T == 0 ? std::string() : rtl::DataHoraParaTexto(T, "DD/MM/YYYY");
}

// Item columns by index: cell id, design width, alignment and the
// caption's two lines.
struct Coluna {
    const char *Id;
    double Largura;
    TAlignment Alinhamento;
    const char *Legenda[2];
};
// The table is indexed by TColunaItem, so its entries stand in that enum's order. The value array
// in rlbItensBeforePrint follows the same order, and AjustarCabecalhoItens reaches CST, total and
// discount through the literal indexes 3, 8 and 9. Moving an entry means changing them together.
// Which columns are drawn, and in what sequence, comes from FDesenho.Colunas.
constexpr Coluna Colunas[ciQuantasColunas] = {
    {"txtCodigo", 54, TAlignment::taLeftJustify, {"CÓDIGO DO PROD. / SERV.", ""}},
    {"txtDescricao", 194, TAlignment::taLeftJustify, {"DESCR. PROD. / SERV.", ""}},
    {"txtNCM", 42, TAlignment::taCenter, {"NCM / SH", ""}},
    {"txtCST", 24, TAlignment::taCenter, {"CST", ""}},
    {"txtCFOP", 24, TAlignment::taLeftJustify, {"CFOP", ""}},
    {"txtUnidade", 28, TAlignment::taLeftJustify, {"UNID.", ""}},
    {"txtQuantidade", 45, TAlignment::taRightJustify, {"QUANT.", ""}},
    {"txtValorUnitario", 50, TAlignment::taRightJustify, {"VALOR", "UNITÁRIO"}},
    {"txtValorTotal", 52, TAlignment::taRightJustify, {"VALOR", "TOTAL"}},
    {"txtValorDesconto", 48, TAlignment::taRightJustify, {"VALOR", "DESCONTO"}},
    {"txtBaseICMS", 45, TAlignment::taRightJustify, {"BASE", "CÁLC. ICMS"}},
    {"txtValorICMS", 42, TAlignment::taRightJustify, {"VALOR", "I.C.M.S."}},
    {"txtValorIPI", 40, TAlignment::taRightJustify, {"VALOR", "I.P.I."}},
    {"txtAliqICMS", 24, TAlignment::taRightJustify, {"ALÍQUOTAS", "ICMS"}},
    {"txtAliqIPI", 24, TAlignment::taRightJustify, {"", "IPI"}},
    {"txtEAN", 70, TAlignment::taLeftJustify, {"EAN", ""}},
    {"txtBaseICMSST", 45, TAlignment::taRightJustify, {"BASE CALC", "ICMS S.T."}},
    {"txtValorICMSST", 42, TAlignment::taRightJustify, {"VALOR", "ICMS S.T."}},
};

} // namespace

// Cuts at the last blank or line break whose preceding text, once wrapped, still fits Altura. For
// "A B C" the delimiters are at 1 and 3; if "A B" fits but the whole does not, the search ends
// with lo = 2, the box gets "A B" and the continuation "C".
TCorteDadosAdicionais CorteDadosAdicionais(const std::string &Texto, const report::TFont &Fonte, double Largura,
                                           double Altura, const report::TextMeasurer &Medidor) {
    // Tests the first n bytes by wrapping them at the box's width and comparing the lines' total
    // height with Altura. Font and width must be those the box will print with, or the cut falls
    // at the wrong place.
    auto cabe = [&](std::size_t n) {
        const auto linhas = report::WrapText(Medidor, Fonte, Texto.substr(0, n), Largura);
        return static_cast<double>(linhas.size()) * Medidor.LineHeight(Fonte) <= Altura;
    };
    if (cabe(Texto.size()))
        return {false, Texto, ""};
    std::vector<std::size_t> delimitadores;
    for (std::size_t i = 0; i < Texto.size(); ++i)
        if (Texto[i] == ' ' || Texto[i] == '\r' || Texto[i] == '\n')
            delimitadores.push_back(i);
    // What fits only shrinks as the part grows, so the last delimiter whose
    // part fits is found by halving.
    std::size_t lo = 0, hi = delimitadores.size();
    // lo counts the delimiters known to fit, and hi is the first one known not to, or the count
    // itself. They meet after about log2 of the count, which matters because each probe wraps the
    // text again.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (cabe(delimitadores[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Either the first word is already too much or there is no delimiter: the whole text moves to
    // the continuation rather than being cut inside a word.
    if (lo == 0)
        return {true, "", Texto};
    // The delimiter at the cut goes to neither part; the line change between box and continuation
    // takes its place.
    const std::size_t d = delimitadores[lo - 1];
    return {true, Texto.substr(0, d), Texto.substr(d + 1)};
}

// Builds the form with design positions and empty values. The note and the component are not read
// here but in PrepararLayout and in the handlers. Those handlers capture this, so the form must
// stay at the same address for as long as its report can print.
TfrlDANFeRLRetrato::TfrlDANFeRLRetrato(const TGradesDANFe &Grades, const TDesenhoDANFe &Medidas)
    : FGrades(Grades), FDesenho(Medidas) {
    report::TReport &r = RLNFe;
    r.Title = "Danfe Retrato";
    r.TopMarginMm = r.BottomMarginMm = r.LeftMarginMm = r.RightMarginMm = 7;

    auto &marca = r.Background().Add<report::TImage>("rliMarcaDagua1");
    marca.SetBounds(W / 2 - 200, 300, 400, 400);
    marca.Proportional = true;

    // Standard receipt stub.
    auto &recibo = Banda(r, "rlbReciboHeader", TBandType::btHeader, "");
    recibo.Height = 52;
    Caixa(recibo, "rlsRecibo", 0, 0, W, 50);
    // The sentence and the summary carry the parties' names: a long one
    // prints in smaller type.
    Lbl(recibo, "rllRecebemoDe", "RECEBEMOS DE %s OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO", 3,
        2, 600, 7)
        .Overflow = report::TTextOverflow::Shrink;
    Lbl(recibo, "rllResumo", "", 3, 12, 600, 7).Overflow = report::TTextOverflow::Shrink;
    Campo(recibo, "rllDataRecebimento", "DATA DE RECEBIMENTO", 0, 22, 130, 28);
    Campo(recibo, "rllAssinatura", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 130, 22, 480, 28);
    Caixa(recibo, "rlsReciboNFe", 610, 0, W - 610, 50);
    Lbl(recibo, "rllNFe", "NF-e", 610, 3, W - 610, 15, true, TagFixo, TAlignment::taCenter);
    Lbl(recibo, "rllNumNF0", "", 610, 20, W - 610, 13, true, TagFixo, TAlignment::taCenter);
    Lbl(recibo, "rllSERIE0", "", 610, 35, W - 610, 13, true, TagFixo, TAlignment::taCenter);
    // The stub is torn off the first sheet, so this band, its barcode variant and the cut line
    // print on page 1 alone. The test lives in the handler and therefore still holds when
    // AplicarPosicaoCanhoto moves the band to the foot.
    recibo.BeforePrint = [this](bool &p) { p = RLNFe.PageNumber() == 1; };

    // Barcode stub.
    auto &barra = Banda(r, "rlbReciboHeaderBarra", TBandType::btHeader, "");
    barra.Height = 65;
    // The sentence and the summary in the standard stub's small type, two
    // lines each beside the barcode.
    for (const auto &[id, topo] : {std::pair{"rlmRecebemoDeBarra", 2}, std::pair{"rlmResumoBarra", 22}}) {
        auto &frase = barra.Add<report::TMemo>(id);
        frase.SetBounds(3, topo, 420, 20);
        frase.Tag = TagFixo;
        frase.Font.Height = 7;
        frase.Overflow = report::TTextOverflow::Shrink;
    }
    // Provisional position: MontarCanhotoBarra moves the date and signature boxes from 30 to 42
    // when the summary prints and to 22 when it does not, and places the number row and barcode to
    // match.
    Campo(barra, "rllDataRecebimentoBarra", "DATA DE RECEBIMENTO", 0, 30, 130, 28);
    Campo(barra, "rllAssinaturaBarra", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", 130, 30, 300, 28);
    barra.Add<report::TBarcode>("rlbCodigoBarrasCanhoto").SetBounds(436, 14, 300, 40);
    Lbl(barra, "rllNFeBarra", "NF-e", 440, 0, 40, 13, true);
    Lbl(barra, "rllNumNFBarra", "", 480, 0, 130, 13, true);
    Lbl(barra, "rllSerieBarra", "", 610, 0, 120, 13, true);
    barra.BeforePrint = [this](bool &p) { p = RLNFe.PageNumber() == 1; };

    auto &divisao = Banda(r, "rlbDivisaoRecibo", TBandType::btHeader, "");
    divisao.Height = 12;
    auto &corte = divisao.Add<report::TLine>("rliDivisao");
    corte.SetBounds(0, 0, W, 12);
    corte.Dotted = true;
    divisao.BeforePrint = [this](bool &p) { p = RLNFe.PageNumber() == 1; };

    // Identification, on every page.
    auto &ident = Banda(r, "rlbEmitente", TBandType::btHeader, "");
    Caixa(ident, "rliEmitente", 0, 0, 300, 130);
    Lbl(ident, "rllIdentificacao", "IDENTIFICAÇAO DO EMITENTE", 2, 1, 296, 7);
    auto &logo = ident.Add<report::TImage>("rliLogo");
    logo.SetBounds(4, 10, 80, 80);
    logo.Proportional = true;
    auto &nome = ident.Add<report::TMemo>("rlmEmitente");
    nome.SetBounds(88, 10, 208, 28);
    nome.Alignment = TAlignment::taCenter;
    nome.Tag = TagRazaoSocial;
    nome.Font.Height = 11;
    nome.Font.Bold = true;
    // The issuer's name and address print whole in the box: a long one in
    // smaller type.
    nome.Overflow = report::TTextOverflow::Shrink;
    auto &end = ident.Add<report::TMemo>("rlmEndereco");
    // PreencherEmitente recomputes the top and height from the name's bottom: 130 - 38 - 15 = 77,
    // the value used here. The 15 px keep the text off the bottom of the 130 px issuer box.
    end.SetBounds(88, 38, 208, 77);
    end.Alignment = TAlignment::taCenter;
    end.Tag = TagEndereco;
    end.Font.Height = 9;
    end.Overflow = report::TTextOverflow::Shrink;
    Caixa(ident, "rliDANFE", 300, 0, 130, 130);
    Lbl(ident, "rllDANFE", "DANFE", 300, 4, 130, 19, true, TagFixo, TAlignment::taCenter);
    Lbl(ident, "rllDocumento1", "DOCUMENTO AUXILIAR DA", 300, 26, 130, 9, true, TagFixo, TAlignment::taCenter);
    Lbl(ident, "rllDocumento2", "NOTA FISCAL ELETRÔNICA", 300, 37, 130, 9, true, TagFixo, TAlignment::taCenter);
    Lbl(ident, "rllTipoEntrada", "0 - ENTRADA", 308, 52, 80, 9);
    Lbl(ident, "rllTipoSaida", "1 - SAÍDA", 308, 63, 80, 9);
    Caixa(ident, "rliTipoEntrada", 396, 52, 22, 22);
    Lbl(ident, "rllEntradaSaida", "", 396, 54, 22, 16, true, TagFixo, TAlignment::taCenter);
    Lbl(ident, "rllNumNF1", "", 300, 80, 130, 13, true, TagFixo, TAlignment::taCenter);
    Lbl(ident, "rllSERIE1", "", 300, 96, 130, 13, true, TagFixo, TAlignment::taCenter);
    auto &fl = ident.Add<report::TSystemField>("rllPageNumber");
    fl.Caption = "fl. ";
    fl.Info = report::TSystemInfo::PageNumberOfLast;
    // "fl. " is the caption in front of the page number and page count that the system field
    // supplies while printing.
    fl.Font.Height = 15;
    fl.Tag = TagFixo;
    fl.Alignment = TAlignment::taCenter;
    fl.SetBounds(300, 111, 130, 17);
    Caixa(ident, "rliChave", 430, 0, W - 430, 130);
    auto &status = Lbl(ident, "rllxMotivo", "", 430, 12, W - 430, 19, true, TagFixo, TAlignment::taCenter);
    status.Height = 24;
    status.Overflow = report::TTextOverflow::Shrink;
    ident.Add<report::TBarcode>("rlbCodigoBarras").SetBounds(440, 4, W - 450, 40);
    Caixa(ident, "rliChave2", 430, 46, W - 430, 30);
    Lbl(ident, "rllChaveAcesso", "CHAVE DE ACESSO", 433, 47, 200, 7);
    Lbl(ident, "rllChave", "", 430, 58, W - 430, 11, true, TagFixo, TAlignment::taCenter);
    // The three portal lines take the same area as the second barcode below, rlbCodigoBarrasFS.
    // StatusEProtocolo shows one or the other: the emission types that use the barcode leave the
    // line count at 0.
    Lbl(ident, "rllConsulta1", PortalLinha1, 430, 80, W - 430, 9, false, TagFixo, TAlignment::taCenter);
    Lbl(ident, "rllConsulta2", PortalLinha2, 430, 92, W - 430, 9, false, TagFixo, TAlignment::taCenter);
    Lbl(ident, "rllConsulta3", PortalLinha3, 430, 104, W - 430, 9, false, TagFixo, TAlignment::taCenter);
    // Quiet zones of at least ten modules on both sides.
    ident.Add<report::TBarcode>("rlbCodigoBarrasFS").SetBounds(452, 80, W - 474, 40);
    CampoTexto(ident, "rllNatOperacao", "NATUREZA DE OPERAÇÃO", 0, 130, 430, 30);
    Campo(ident, "rllDadosVariaveis3", "PROTOCOLO DE AUTORIZAÇÃO DE USO", 430, 130, W - 430, 30, TAlignment::taCenter);
    Campo(ident, "rllInscricaoEstadual", "INSCRIÇÃO ESTADUAL", 0, 160, 246, 30);
    Campo(ident, "rllInscrEstSubst", "INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", 246, 160, 246, 30);
    Campo(ident, "rllCNPJ", "CNPJ / CPF", 492, 160, W - 492, 30);
    // 130 px of identification, two rows of 30 and 2 px of gap. AjustarAlturaLinhas applies the
    // same sum with the configured row height, so these rows must keep starting at 130.
    ident.Height = 192;
    ident.BeforePrint = [this](bool &p) { rlbEmitenteBeforePrint(p); };

    auto &dest = Banda(r, "rlbDestinatario", TBandType::btTitle, "DESTINATÁRIO / REMETENTE");
    CampoTexto(dest, "rllDestNome", "NOME / RAZÃO SOCIAL", 0, Titulo, 420, 30);
    Campo(dest, "rllDestCNPJ", "CNPJ / CPF", 420, Titulo, 180, 30, TAlignment::taCenter);
    Campo(dest, "rllEmissao", "DATA DA EMISSÃO", 600, Titulo, W - 600, 30);
    CampoTexto(dest, "rllDestEndereco", "ENDEREÇO", 0, Titulo + 30, 320, 30);
    CampoTexto(dest, "rllDestBairro", "BAIRRO / DISTRITO", 320, Titulo + 30, 180, 30);
    Campo(dest, "rllDestCEP", "CEP", 500, Titulo + 30, 100, 30, TAlignment::taCenter);
    Campo(dest, "rllSaida", "DATA SAÍDA / ENTRADA", 600, Titulo + 30, W - 600, 30);
    CampoTexto(dest, "rllDestCidade", "MUNICÍPIO", 0, Titulo + 60, 260, 30);
    Campo(dest, "rllDestFone", "FONE / FAX", 260, Titulo + 60, 140, 30);
    Campo(dest, "rllDestUF", "UF", 400, Titulo + 60, 40, 30);
    Campo(dest, "rllDestIE", "INSCRIÇÃO ESTADUAL", 440, Titulo + 60, 160, 30);
    Campo(dest, "rllHoraSaida", "HORA DA SAÍDA", 600, Titulo + 60, W - 600, 30);

    // Both places share one layout, and their ids are built from the words Retirada and Entrega.
    // PreencherLocal composes the same names, so the field words must agree on both sides. The
    // band names come from FDesenho, which the other steps use to find them.
    for (const std::string p : {"Retirada", "Entrega"}) {
        auto &b = Banda(r, p == "Retirada" ? FDesenho.BandaRetirada : FDesenho.BandaEntrega, TBandType::btTitle,
                        p == "Retirada" ? "INFORMAÇÕES DO LOCAL DE RETIRADA" : "INFORMAÇÕES DO LOCAL DE ENTREGA");
        CampoTexto(b, "rll" + p + "Nome", "NOME / RAZÃO SOCIAL", 0, Titulo, 400, 30);
        Campo(b, "rll" + p + "CNPJ", "CNPJ / CPF", 400, Titulo, 170, 30);
        Campo(b, "rll" + p + "IE", "INSCRIÇÃO ESTADUAL", 570, Titulo, W - 570, 30);
        CampoTexto(b, "rll" + p + "Endereco", "ENDEREÇO", 0, Titulo + 30, 400, 30);
        CampoTexto(b, "rll" + p + "Bairro", "BAIRRO / DISTRITO", 400, Titulo + 30, 200, 30);
        Campo(b, "rll" + p + "CEP", "CEP", 600, Titulo + 30, W - 600, 30);
        CampoTexto(b, "rll" + p + "Cidade", "MUNICÍPIO", 0, Titulo + 60, 400, 30);
        Campo(b, "rll" + p + "UF", "UF", 400, Titulo + 60, 60, 30);
        Campo(b, "rll" + p + "Fone", "TELEFONE / FAX", 460, Titulo + 60, W - 460, 30);
    }

    auto &fat = Banda(r, FDesenho.BandaFatura, TBandType::btTitle, "FATURA");
    Campo(fat, "RLLabelPag", "PAGAMENTO", 0, Titulo, 218, 30);
    CampoTexto(fat, "RLLabelNUmero", "NÚMERO", 218, Titulo, 130, 30);
    Campo(fat, "RLLabelValor", "VALOR ORIGINAL", 348, Titulo, 130, 30, TAlignment::taRightJustify);
    Campo(fat, "RLLabelDupl", "VALOR DESCONTO", 478, Titulo, 130, 30, TAlignment::taRightJustify);
    Campo(fat, "RLLabelLIQ", "VALOR LÍQUIDO", 608, Titulo, W - 608, 30, TAlignment::taRightJustify);

    // Duplicate and payment grids, FGrades.PorLinha slots per row.
    auto grade = [&](const std::string &Banda_, const std::string &TituloTexto, int Slots, int Primeiro,
                     std::vector<std::pair<std::string, std::string>> Campos) {
        // Slots and captions are created here for the full capacity; AjustarQuadro later cuts the
        // frame, the dividing lines and the band to the rows in use. It finds them by the suffixes
        // "_Quadro" and "_Linha".
        auto &b = Banda(r, Banda_, TBandType::btTitle, TituloTexto);
        Caixa(b, Banda_ + "_Quadro", 0, Titulo + 2, W, 27);
        auto &faixa = b.Add<report::TStrip>(Banda_ + "_Faixa");
        faixa.SetBounds(1, Titulo + 3, W - 2, 10);
        faixa.Color = CinzaClaro;
        const int porLinha = FGrades.PorLinha;
        // The page width is shared evenly: three slots per row make 246 px each, and three fields
        // in a slot 82 px each, less the small insets.
        const double slot = W / porLinha;
        const double parte = slot / static_cast<double>(Campos.size());
        for (int c = 0; c < porLinha; ++c) {
            for (std::size_t k = 0; k < Campos.size(); ++k)
                Lbl(b, Banda_ + "_Legenda" + std::to_string(c * porLinha + static_cast<int>(k)), Campos[k].first,
                    c * slot + k * parte + 2, Titulo + 3, parte - 4, 7);
            if (c > 0) {
                auto &linha = b.Add<report::TLine>(Banda_ + "_Linha" + std::to_string(c));
                linha.Orientation = report::TLineOrientation::Vertical;
                linha.SetBounds(c * slot, Titulo + 2, 1, 27);
            }
        }
        for (int i = 1; i <= Slots; ++i) {
            // With three slots per row, slot 5 falls in row (5 - 1) / 3 = 1 and column (5 - 1) % 3
            // = 1, both from 0, so it stands second in the second row. The number in its id starts
            // at Primeiro, which may differ from 1.
            const int linha = (i - 1) / porLinha, col = (i - 1) % porLinha;
            for (std::size_t k = 0; k < Campos.size(); ++k)
                Lbl(b, Campos[k].second + std::to_string(i - 1 + Primeiro), "", col * slot + k * parte + 2,
                    Titulo + 14 + FGrades.AlturaLinha * linha, parte - 4, 9, false, TagFixo,
                    k + 1 == Campos.size() ? TAlignment::taRightJustify : TAlignment::taLeftJustify)
                    .Overflow = report::TTextOverflow::Shrink;
        }
    };
    grade("rlbFatura", "DUPLICATAS", FGrades.Duplicatas, 1,
          {{"Nº DUPLICATA", "rllFatNum"}, {"VENC.", "rllFatData"}, {"VALOR", "rllFatValor"}});
    grade("rlbPagamentoReal", "PAGAMENTO", FGrades.Pagamentos, FGrades.PrimeiroPagamento,
          {{"DESCRIÇÃO", FGrades.PagamentoDescricao}, {"VALOR", "rllPagValor"}});

    auto &imp = Banda(r, "rlbImposto", TBandType::btTitle, "CÁLCULO DO IMPOSTO");
    const char *impostos1[][2] = {
        {"rllBaseICMS", "BASE DE CÁLCULO DO ICMS"},        {"rllValorICMS", "VALOR DO ICMS"},
        {"rllBaseICMSST", "BASE CÁLC. ICMS SUBST."},       {"rllValorICMSST", "VALOR DO ICMS SUBST."},
        {"rllTotalTributos", "VALOR APROX. DOS TRIBUTOS"}, {"rllTotalProdutos", "VALOR TOTAL DOS PRODUTOS"}};
    // The six boxes are stacked at the left with a nominal width. PreencherImpostos spreads them,
    // since the widths depend on whether the approximate taxes are shown.
    for (const auto &c : impostos1)
        Campo(imp, c[0], c[1], 0, Titulo, 100, 30, TAlignment::taRightJustify);
    const char *impostos2[][2] = {{"rllValorFrete", "VALOR DO FRETE"}, {"rllValorSeguro", "VALOR DO SEGURO"},
                                  {"rllDescontos", "DESCONTO"},        {"rllAcessorias", "OUTRAS DESP. ACESS."},
                                  {"rllValorIPI", "VALOR DO IPI"},     {"rllTotalNF", "VALOR TOTAL DA NOTA"}};
    // Six equal boxes of 738 / 6 = 123 px. PreencherImpostos reads the left of the first and the
    // right of the last to size the row above, so the two rows close together.
    for (int i = 0; i < 6; ++i)
        Campo(imp, impostos2[i][0], impostos2[i][1], i * (W / 6), Titulo + 30, W / 6, 30, TAlignment::taRightJustify);

    auto &tr = Banda(r, "rlbTransp", TBandType::btTitle, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
    CampoTexto(tr, "rllTransNome", "RAZÃO SOCIAL", 0, Titulo, 250, 30);
    Campo(tr, "rllTransModFrete", "FRETE POR CONTA", 250, Titulo, 120, 30);
    Campo(tr, "rllTransCodigoANTT", "CÓDIGO ANTT", 370, Titulo, 90, 30);
    Campo(tr, "rllTransPlaca", "PLACA DO VEÍCULO", 460, Titulo, 80, 30);
    Campo(tr, "rllTransUFPlaca", "UF", 540, Titulo, 30, 30);
    Campo(tr, "rllTransCNPJ", "CNPJ / CPF", 570, Titulo, W - 570, 30, TAlignment::taCenter);
    CampoTexto(tr, "rllTransEndereco", "ENDEREÇO", 0, Titulo + 30, 370, 30);
    CampoTexto(tr, "rllTransCidade", "MUNICÍPIO", 370, Titulo + 30, 170, 30);
    Campo(tr, "rllTransUF", "UF", 540, Titulo + 30, 30, 30);
    Campo(tr, "rllTransIE", "INSCRIÇÃO ESTADUAL", 570, Titulo + 30, W - 570, 30);
    Campo(tr, "rllTransQTDE", "QUANTIDADE", 0, Titulo + 60, 80, 30, TAlignment::taRightJustify);
    Campo(tr, "rllTransEspecie", "ESPÉCIE", 80, Titulo + 60, 130, 30);
    Campo(tr, "rllTransMarca", "MARCA", 210, Titulo + 60, 130, 30);
    Campo(tr, "rllTransNumeracao", "NUMERAÇÃO", 340, Titulo + 60, 130, 30);
    Campo(tr, "rllTransPesoLiq", "PESO LÍQUIDO", 470, Titulo + 60, 134, 30, TAlignment::taRightJustify);
    Campo(tr, "rllTransPesoBruto", "PESO BRUTO", 604, Titulo + 60, W - 604, 30, TAlignment::taRightJustify);

    // Starts with no text. StatusEProtocolo fills the banner and shows the band for a cancelled or
    // denied note; otherwise it takes no room on the page.
    auto &canc = Banda(r, "rlbCanceladaDenegada", TBandType::btColumnHeader, "");
    canc.Height = 26;
    canc.Add<report::TStrip>("rliCanceladaDenegada").SetBounds(0, 2, W, 22);
    Lbl(canc, "RLLCanceladaDenegada", "", 0, 4, W, 16, true, TagFixo, TAlignment::taCenter);

    auto &aviso = Banda(r, "rlbAvisoContingencia", TBandType::btColumnHeader, "");
    aviso.Height = 40;
    aviso.Add<report::TStrip>("rliAvisoContingencia").SetBounds(0, 2, W, 36);
    Lbl(aviso, "rllContingencia", "", 0, 4, W, 16, true, TagFixo, TAlignment::taCenter);
    // The contingency's reason is the issuer's free text.
    Lbl(aviso, "rllDadosContingencia", "", 0, 24, W, 9, false, TagFixo, TAlignment::taCenter).Overflow =
        report::TTextOverflow::Shrink;

    auto &cab = Banda(r, "rlbCabecalhoItens", TBandType::btColumnHeader, "");
    cab.Height = 38;
    Lbl(cab, "lblDadosDoProduto", "DADOS DO PRODUTO / SERVIÇOS", 0, 0, W, 8, true);
    auto &faixa = cab.Add<report::TStrip>("rliCabecalhoItens");
    faixa.SetBounds(0, Titulo, W, 24);
    faixa.Color = CinzaClaro;
    Caixa(cab, "rliCabecalhoItensQuadro", 0, Titulo, W, 26);

    // The detail's bands are also reached by position: rlbItens as the first and RLBandInfAd as
    // the second. A band added before either of them would make the item handlers work on the
    // wrong one.
    auto &sub = r.AddSubDetail("subItens");
    auto &itens = sub.AddBand("rlbItens");
    itens.Height = 12;
    auto &fundo = itens.Add<report::TStrip>("FundoItem");
    fundo.SetBounds(0, 0, W, 12);
    fundo.Visible = false;
    double x = 0;
    // Positions follow the sequence in FDesenho.Colunas while ids carry the enum index, so a form
    // can leave out or reorder columns and the later steps still find them. The widths are
    // provisional until PosicionarColunas.
    for (const TColunaItem i : FDesenho.Colunas) {
        const Coluna &c = Colunas[i];
        const std::string n = std::to_string(i);
        auto &leg1 = Lbl(cab, "lblCab" + n + "a", c.Legenda[0], x, Titulo + 3, c.Largura, 7, false, TagFixo,
                         TAlignment::taCenter);
        // Tag 0 keeps the column captions out of the one-point reduction AplicarFontes makes for
        // Courier New; they still take the chosen family and shrink to 5 px at the least to fit
        // their column.
        leg1.Tag = 0;
        leg1.Overflow = report::TTextOverflow::Shrink;
        leg1.MinFontHeight = 5;
        auto &leg2 = Lbl(cab, "lblCab" + n + "b", c.Legenda[1], x, Titulo + 13, c.Largura, 7, false, TagFixo,
                         TAlignment::taCenter);
        leg2.Tag = 0;
        leg2.Overflow = report::TTextOverflow::Shrink;
        leg2.MinFontHeight = 5;
        // Cells wrap and the row takes the tallest; a code or a description
        // breaks between words, a number or a unit only in smaller type.
        auto &cel = itens.Add<report::TMemo>(c.Id);
        cel.SetBounds(x + 1, 1, c.Largura - 2, 10);
        cel.Font.Height = 8;
        cel.Alignment = c.Alinhamento;
        cel.Grows = true;
        if (i != ciCodigo && i != ciDescricao)
            cel.Overflow = report::TTextOverflow::Shrink;
        // A rule stands at the left of each column but the first. PosicionarColunas repeats this
        // test before asking for the lines, because E throws on an id that was not created.
        if (x > 0) {
            auto &l = itens.Add<report::TLine>("LinhaItem" + n);
            l.Orientation = report::TLineOrientation::Vertical;
            l.SetBounds(x, 0, 1, 12);
            auto &lc = cab.Add<report::TLine>("LinhaCab" + n);
            lc.Orientation = report::TLineOrientation::Vertical;
            lc.SetBounds(x, Titulo, 1, 26);
        }
        x += c.Largura;
    }
    // The outer sides are vertical lines like the column rules, so AjustarAlturaItem stretches
    // them with the row without naming them.
    for (const char *lado : {"LinhaItemEsquerda", "LinhaItemDireita"}) {
        auto &l = itens.Add<report::TLine>(lado);
        l.Orientation = report::TLineOrientation::Vertical;
        l.SetBounds(std::string(lado) == "LinhaItemEsquerda" ? 0 : W - 1, 0, 1, 12);
    }
    auto &base = itens.Add<report::TLine>("LinhaItemBase");
    base.SetBounds(0, 11, W, 1);
    itens.BeforePrint = [this](bool &p) { rlbItensBeforePrint(p); };

    auto &infAd = sub.AddBand("RLBandInfAd");
    infAd.Height = 12;
    auto &memoInf = infAd.Add<report::TMemo>("rlmObsItem");
    memoInf.SetBounds(3, 1, W - 6, 10);
    memoInf.Font.Height = 8;
    auto &quadroInf = infAd.Add<report::TFrame>("rliObsItem");
    quadroInf.SetBounds(0, 0, W, 12);
    // The item row above already ends in LinhaItemBase; without this the two lines would print
    // side by side as a thick one.
    quadroInf.DrawTop = false;
    infAd.BeforePrint = [this](bool &p) { TratarInfAdProd(p); };

    // RecNo counts from 1 and Det from 0, so record 1 sets FNumItem to 0. With three items, record
    // 4 ends the detail. The item handlers read FNumItem, so it has to be set before they run;
    // with no note the detail ends at once.
    sub.OnDataRecord = [this](int RecNo, bool &Eof) {
        FNumItem = RecNo - 1;
        Eof = fpNFe == nullptr || RecNo > fpNFe->Det.Count();
    };

    auto &cont = Banda(r, "rlbContinuacaoInformacoesComplementares", TBandType::btSummary, "");
    cont.Height = 30;
    cont.Grows = true;
    Lbl(cont, "RLLabel16", "CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES", 2, 1, 400, 7);
    auto &memoCont = cont.Add<report::TMemo>("rlmContinuacaoDadosAdicionais");
    memoCont.SetBounds(3, 12, 673, 12);
    memoCont.Grows = true;
    memoCont.Font = report::TFont{"Times New Roman", 9};
    memoCont.Tag = TagInformacao;
    Caixa(cont, "rliContinuacao", 0, 0, W, 28);
    cont.BeforePrint = [this](bool &p) { rlbContinuacaoInformacoesComplementaresBeforePrint(p); };

    auto &issqn = Banda(r, "rlbISSQN", TBandType::btFooter, "CÁLCULO DO ISSQN");
    Campo(issqn, "rllISSQNInscricao", "INSCRIÇÃO MUNICIPAL", 0, Titulo, 184, 30);
    Campo(issqn, "rllISSQNValorServicos", "VALOR TOTAL DOS SERVIÇOS", 184, Titulo, 184, 30, TAlignment::taRightJustify);
    Campo(issqn, "rllISSQNBaseCalculo", "BASE DE CÁLCULO DO ISSQN", 368, Titulo, 185, 30, TAlignment::taRightJustify);
    Campo(issqn, "rllISSQNValorISSQN", "VALOR DO ISSQN", 553, Titulo, W - 553, 30, TAlignment::taRightJustify);
    issqn.Height = Titulo + 32;

    auto &dados = Banda(r, "rlbDadosAdicionais", TBandType::btFooter, "DADOS ADICIONAIS");
    Caixa(dados, "rliDadosAdicionais", 0, Titulo, 466, 136);
    Lbl(dados, "rllInfComplementares", "INFORMAÇÕES COMPLEMENTARES", 2, Titulo + 1, 300, 7);
    auto &memoAd = dados.Add<report::TMemo>("rlmDadosAdicionais");
    memoAd.SetBounds(4, Titulo + 12, 458, 120);
    memoAd.WholeLinesOnly = true;
    memoAd.Font = report::TFont{"Times New Roman", 9};
    memoAd.Tag = TagInformacao;
    auto &aux = dados.Add<report::TMemo>("rlmDadosAdicionaisAuxiliar");
    aux.SetBounds(4, Titulo + 12, 458, 120);
    // Hidden copy of the additional information, with the same bounds and font as the printed
    // memo. CarregarDadosAdicionais fills it with the uncut text.
    aux.Visible = false;
    aux.Grows = false;
    aux.Font = memoAd.Font;
    aux.Tag = TagInformacao;
    Caixa(dados, "rliFisco", 466, Titulo, W - 466, 136);
    Lbl(dados, "rllFisco", "RESERVADO AO FISCO", 468, Titulo + 1, 200, 7);
    auto &fisco = dados.Add<report::TMemo>("rlmDadosFisco");
    fisco.SetBounds(470, Titulo + 12, 261, 120);
    fisco.WholeLinesOnly = true;
    fisco.Overflow = report::TTextOverflow::Ellipsis;
    fisco.Font = memoAd.Font;
    fisco.Tag = TagInformacao;
    Lbl(dados, "rllUsuario", "", 0, Titulo + 138, 400, 7).Overflow = report::TTextOverflow::Shrink;
    Lbl(dados, "rllSistema", "", 400, Titulo + 138, W - 400, 7, false, TagFixo, TAlignment::taRightJustify).Overflow =
        report::TTextOverflow::Shrink;
    // The text lies across the additional-data band instead of having a band of its own. It
    // therefore takes no extra room and disappears with that band on the later pages.
    auto &homolog = Lbl(dados, "rllHomologacao", "AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL", 0, 60, W, 19, true,
                        TagFixo, TAlignment::taCenter);
    homolog.Visible = false;
    dados.Height = Titulo + 148;

    r.BeforePrint = [this] { RLNFeBeforePrint(); };
    cab.AfterPrint = [this, &cab] {
        // Page 1: the watermark centred between the items header and the
        // additional data at the foot.
        if (RLNFe.PageNumber() != 1)
            return;
        // The visible footer bands are summed at print time, so ISSQN counts when shown, and so
        // does a stub that was moved to the foot.
        double rodape = 0;
        for (const auto &b : RLNFe.Bands())
            if (b->BandType() == TBandType::btFooter && b->Visible)
                rodape += b->Height;
        const double areaAltura =
            RLNFe.PageHeight() - report::MillimetresToPixels(RLNFe.TopMarginMm + RLNFe.BottomMarginMm);
        auto &marca = E("rliMarcaDagua1");
        // With the header placed at 500, a usable height of 1060 and a foot of 160, the middle is
        // (500 + 900) / 2 = 700, and the 400 px mark starts at 500. This waits for the header to
        // be printed because PlacedTop is not known earlier.
        marca.Top = (cab.PlacedTop + areaAltura - rodape) / 2 - marca.Height / 2;
        FTopoMarcaPagina1 = marca.Top;
    };
}

// Looks an element up by id and throws, naming the id, when it does not exist. A misspelt or
// removed id thus stops the report instead of leaving a field silently blank.
report::TReportElement &TfrlDANFeRLRetrato::E(const std::string &Id) const {
    report::TReportElement *e = RLNFe.FindElement(Id);
    if (!e)
        throw report::EReportError("DANFE: elemento ausente " + Id);
    return *e;
}

// Sets the text of a label or a memo alike, so a field can change from Campo to CampoTexto without
// touching the code that fills it. Elements of another kind are left as they are; barcodes are set
// through their own Text.
void TfrlDANFeRLRetrato::Texto(const std::string &Id, const std::string &Valor) const {
    report::TReportElement &e = E(Id);
    if (auto *l = dynamic_cast<report::TLabel *>(&e))
        l->Caption = Valor;
    else if (auto *m = dynamic_cast<report::TMemo *>(&e))
        m->Lines = Valor;
}

void TfrlDANFeRLRetrato::RLNFeBeforePrint() {
    // Has to run before the logo branch below, since PreencherEmitente, called inside it,
    // recomputes the address block's top and height and would overwrite these positions.
    PrepararLayout();
    RLNFe.Title = rtl::SomenteDigitos(fpNFe->infNFe.ID);
    // With the logo on top, logo, name and address are stacked instead of standing side by side:
    // the logo takes 10 to 52, the name 54 to 82 and the address 82 to 107.
    if (fpDANFe->LogoemCima) {
        E("rliLogo").SetBounds(4, 10, 258, 42);
        E("rlmEmitente").SetBounds(22, 54, 255, 28);
        E("rlmEndereco").SetBounds(22, 82, 255, 25);
    }
}

// Turns the design layout into the one for this note. Several steps work relative to what they
// find: AplicarFontes narrows the values, PreencherTransporte adds labels and the grids append to
// FExcedentes. They count on a freshly built form and on the order below.
void TfrlDANFeRLRetrato::PrepararLayout() {
    report::TReport &r = RLNFe;
    const TNFe &n = *fpNFe;
    TDfxNFeDANFeRL &d = *fpDANFe;
    // 1. Margins; the banner hidden until the status says otherwise.
    TDFeReportBands::AjustarMargem(r, d);
    r.FindBand("rlbCanceladaDenegada")->Visible = false;
    // 2. Item row height, and the page's shape for forms built on this one.
    FAlturaItem = AlturaBaseItem();
    // Comes before anything is measured or filled, so that the steps after it read positions and
    // widths that already belong to the derived form's page.
    AdaptarAoPapel();
    // 3. Logo and watermark.
    if (!TDFeReportBands::CarregarLogo(static_cast<report::TImage &>(E("rliLogo")), d.Logo)) {
        E("rlmEndereco").Left = E("rlmEmitente").Left;
        E("rlmEndereco").Width = E("rlmEmitente").Width;
    }
    std::error_code erro;
    if (!d.MarcadAgua.empty() && std::filesystem::is_regular_file(d.MarcadAgua, erro))
        static_cast<report::TImage &>(E("rliMarcaDagua1")).Picture = report::PictureFromFile(d.MarcadAgua);
    // 4. Stub summary.
    std::string resumo;
    if (d.ExibeResumoCanhoto)
        resumo = !d.TextoResumoCanhoto.empty()
                     ? d.TextoResumoCanhoto
                     : "EMISSÃO: " + Data(n.Ide.dEmi) + "  -  " + "DEST. / REM.: " + n.Dest.xNome + "  -  " +
                           "VALOR TOTAL: R$ " + Money(n.Total.ICMSTot.vNF);
    // Both stub variants are filled here, and PosicionarCanhoto decides later which band is shown.
    Texto("rllResumo", resumo);
    Texto("rlmResumoBarra", resumo);
    E("rllResumo").Visible = E("rlmResumoBarra").Visible = d.ExibeResumoCanhoto;
    // 5. Footer lines and homologation text.
    Texto("rllSistema", d.Sistema);
    E("rllSistema").Visible = !d.Sistema.empty();
    Texto("rllUsuario", "DATA / HORA DA IMPRESSÃO: " + rtl::DataHoraParaTexto(rtl::Now()) + " - " + d.Usuario);
    E("rllUsuario").Visible = !d.Usuario.empty();
    E("rllHomologacao").Visible = n.Ide.tpAmb == taHomologacao;
    // 6. Status texts.
    StatusEProtocolo();
    // 7. Code and description columns, then the value columns.
    AjustarColunasValores();
    // 8. Pre-printed paper.
    if (d.FormularioContinuo)
        for (const char *id : {"rllRecebemoDe",
                               "rllResumo",
                               "rllDataRecebimento_Legenda",
                               "rllAssinatura_Legenda",
                               "rllNFe",
                               "rlsRecibo",
                               "rlsReciboNFe",
                               "rllDataRecebimento_Caixa",
                               "rllAssinatura_Caixa",
                               "rliDivisao",
                               "rliTipoEntrada",
                               "rllDANFE",
                               "rllDocumento1",
                               "rllDocumento2",
                               "rllTipoEntrada",
                               "rllTipoSaida",
                               "rllIdentificacao",
                               "rliLogo",
                               "rlmEmitente",
                               "rlmEndereco",
                               "rliEmitente",
                               "rllChaveAcesso",
                               "rliChave2"})
            E(id).Visible = false;
    // 9. The logo over the whole issuer box.
    if (d.ExpandeLogoMarca) {
        // An expanded logo replaces the issuer's name and address, which are hidden but still
        // filled afterwards. Its width comes from FDesenho because the issuer's box can differ
        // between layouts.
        E("rlmEmitente").Visible = E("rlmEndereco").Visible = false;
        auto &logo = static_cast<report::TImage &>(E("rliLogo"));
        logo.SetBounds(1, 1, FDesenho.LarguraLogoExpandida, 101);
        TDFeReportBands::AjustarLogo(logo, d.ExpandeLogoMarcaConfig());
    }
    // 10. The named steps.
    AplicarFontes();
    // Follows AplicarFontes and precedes the filling, since PreencherTransporte copies the
    // position, height and font of the volume fields to its extra rows.
    AjustarAlturaLinhas();
    CarregarDadosAdicionais();
    PreencherIdentificacao();
    PreencherEmitente();
    PreencherDestinatario();
    PreencherImpostos();
    PreencherISSQN();
    PreencherTransporte();
    PreencherEntrega();
    PreencherRetirada();
    PreencherFatura();
    MontarDuplicatas();
    MontarPagamentos();
    // Must follow AjustarColunasValores, whose width-dependent captions for the total column it
    // may replace.
    AjustarCabecalhoItens();
    // Needs the final font of the box, the text from CarregarDadosAdicionais, the surplus that
    // both grids left in FExcedentes, and the heights and visibility of the bands filled above.
    // Run earlier, it would cut the text at the wrong place or lose the surplus.
    DividirDadosAdicionais();
    PosicionarCanhoto();
    // 11. The continuation's frame reaches 2 px below its memo (it grows
    // with it: the band handler stretches it).
    // 12.
    fpQuantItens = n.Det.Count();
}

// Decides in two passes. The first turns the cancellation flag and cStat into the status text, the
// banner and whether the protocol box shows; the second uses the emission type to choose the box's
// caption and value, the portal lines, the second barcode and the contingency notice.
void TfrlDANFeRLRetrato::StatusEProtocolo() {
    const TNFe &n = *fpNFe;
    const TDfxNFeDANFeRL &d = *fpDANFe;
    const int cStat = n.procNFe.cStat;
    const TnfxTipoEmissao tp = n.Ide.tpEmis;
    std::string status, banner;
    bool statusVisivel = true, protocolo = true;
    if (d.Cancelada) {
        // The component's flag is tested first, so a note marked as cancelled prints as such
        // whatever its stored cStat says.
        status = banner = "NF-e CANCELADA";
    } else if (cStat <= 0 && (tp == teNormal || tp == teSCAN)) {
        // A cStat of 0 or less means there is no answer from SEFAZ. For normal and SCAN emission
        // that is reported and the protocol box hidden. For the other types the next branch leaves
        // the status text empty and keeps the box, which the switch below may use for contingency
        // data.
        status = "NF-E NÃO ENVIADA PARA SEFAZ";
        protocolo = false;
    } else if (cStat <= 0) {
    } else if (cStat == 100) {
        // Status 100 is an authorised note: no status text, which leaves the barcode area to the
        // barcode.
        statusVisivel = false;
    } else if (cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155) {
        status = "NF-e CANCELADA";
    } else if (cStat == 110 || cStat == 205 || cStat == 301 || cStat == 302) {
        status = banner = "NF-e DENEGADA";
    } else {
        // For the remaining codes SEFAZ's own message is printed, and the protocol box is hidden
        // as there is no authorisation to show.
        status = n.procNFe.xMotivo;
        protocolo = false;
    }
    Texto("rllxMotivo", status);
    E("rllxMotivo").Visible = statusVisivel;
    E("rllDadosVariaveis3").Visible = E("rllDadosVariaveis3_Legenda").Visible = protocolo;
    Texto("RLLCanceladaDenegada", banner);
    RLNFe.FindBand("rlbCanceladaDenegada")->Visible = !banner.empty();

    // Protocol box, portal lines and contingency by emission type.
    const std::string autorizacao = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
    const std::string protocoloNFe = n.procNFe.nProt + " " + DataHoraOuVazio(n.procNFe.dhRecbto);
    const std::string avisoTecnico = "DANFE em Contingência - Impresso em decorrência de problemas técnicos";
    std::string legenda = autorizacao, valor, aviso;
    int portal = 0;
    bool barraFS = false;
    switch (tp) {
    case teContingencia:
    case teFSDA: {
        legenda = "DADOS DA NF-E";
        // These two types print a second key built from the note's data, once as a barcode and
        // once in groups as readable text. The box's caption changes with it, because the value is
        // no longer a protocol.
        const std::string chaveFS = GerarChaveContingencia(n);
        valor = ChaveAcessoEmGrupos(chaveFS);
        static_cast<report::TBarcode &>(E("rlbCodigoBarrasFS")).Text = chaveFS;
        barraFS = true;
        aviso = avisoTecnico;
        break;
    }
    case teDPEC:
        portal = 2;
        // Without an authorisation protocol the box shows the component's Protocolo as the EPEC
        // registration, along with the notice. Once the note has its own protocol, that is printed
        // under the normal caption and no notice appears.
        if (n.procNFe.nProt.empty()) {
            legenda = "NÚMERO DE REGISTRO DO EPEC";
            valor = d.Protocolo;
            aviso = "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil";
        } else {
            valor = protocoloNFe;
        }
        break;
    case teOffLine:
        aviso = avisoTecnico;
        break;
    case teSCAN:
    case teSVCAN:
    case teSVCRS:
    case teSVCSP:
        aviso = avisoTecnico;
        // The virtual contingency types differ from normal emission by the notice alone; the
        // protocol and portal lines are shared through the fall-through, so teNormal has to stay
        // directly below.
        [[fallthrough]];
    case teNormal:
        // A protocol given on the component takes precedence over the one stored in the note. The
        // portal lines appear once SEFAZ has answered.
        valor = !d.Protocolo.empty() ? d.Protocolo : protocoloNFe;
        portal = cStat > 0 ? 3 : 0;
        break;
    }
    Texto("rllDadosVariaveis3_Legenda", legenda);
    Texto("rllDadosVariaveis3", valor);
    E("rllConsulta1").Visible = portal >= 1;
    E("rllConsulta2").Visible = portal >= 2;
    E("rllConsulta3").Visible = portal >= 3;
    E("rlbCodigoBarrasFS").Visible = barraFS;
    Texto("rllContingencia", aviso);
    // The entry time and the reason print together or not at all: a missing date or an empty
    // reason leaves the line blank.
    Texto("rllDadosContingencia",
          n.Ide.dhCont > 0 && !n.Ide.xJust.empty()
              ? "Data / Hora da entrada em contingência: " + rtl::DataHoraParaTexto(n.Ide.dhCont) +
                    " Motivo contingência: " + n.Ide.xJust
              : std::string());
    RLNFe.FindBand("rlbAvisoContingencia")->Visible = !aviso.empty();
}

// Applies the component's font settings by tag, so an element's look depends on its tag rather
// than its id. It must run before anything is measured, such as the access key or the additional
// information, and before the volume labels are copied.
void TfrlDANFeRLRetrato::AplicarFontes() {
    const TFonte &f = fpDANFe->Fonte();
    const std::string familia = NomeDaFonte(f.Nome);
    RLNFe.ForEachBand([&](report::TReportBand &band) {
        // The item bands keep the constructor's type. Their rows are measured cell by cell while
        // printing, and the column widths are laid out for that small type.
        if (band.Name() == "rlbItens" || band.Name() == "RLBandInfAd")
            return;
        for (const auto &e : band.Elements()) {
            switch (e->Tag) {
            case TagRazaoSocial:
                e->Font.SetSize(f.TamanhoFonteRazaoSocial);
                break;
            case TagCampo:
            case TagEndereco:
                e->Font.Bold = f.Negrito;
                // The boxed values get CamposAcima on top of the common size; the address block
                // takes the common size for now and its own at the end of this method.
                e->Font.SetSize(f.TamanhoFonteDemaisCampos + (e->Tag == TagCampo ? FDesenho.CamposAcima : 0));
                // Fixed-width values leave room for the PDF's wider text.
                if (e->Tag == TagCampo)
                    e->Width -= fpAuxDiferencaPDF;
                break;
            case TagInformacao:
                e->Font.SetSize(f.TamanhoFonteInformacoesComplementares);
                break;
            default:
                break;
            }
            // The additional information stays in Times New Roman for the proportional families
            // and changes face for Courier New alone.
            if (e->Tag == TagInformacao && f.Nome != nfCourierNew)
                continue;
            e->Font.Name = familia;
            // Courier's fixed-width letters are wider, so captions and values go down one point.
            // The test on the size keeps the type from reaching 0.
            if (f.Nome == nfCourierNew && (e->Tag == TagFixo || e->Tag == TagCampo) && e->Font.Size() > 1)
                e->Font.SetSize(e->Font.Size() - 1);
        }
    });
    if (f.Nome == nfCourierNew) {
        for (const char *id : {"rllNumNF1"}) {
            report::TReportElement &e = E(id);
            e.Font.SetSize(std::max(1.0, e.Font.Size() - FDesenho.CourierNumeroMenos));
            e.Top += 1;
        }
        report::TReportElement &chave = E("rllChave");
        // The access key has to fit one line, so it gets a further reduction of its own, with 1
        // point as the floor. PreencherIdentificacao goes on shrinking it if a measurer shows it
        // is still too wide.
        chave.Font.SetSize(std::max(1.0, chave.Font.Size() - FDesenho.CourierChaveMenos));
    }
    E("rlmEndereco").Font.SetSize(f.TamanhoFonteEndereco > 0 ? f.TamanhoFonteEndereco : 7);
}

void TfrlDANFeRLRetrato::AjustarAlturaLinhas() {
    const double a = fpDANFe->AltLinhaComun > 0 ? fpDANFe->AltLinhaComun : 30;
    // Rows of each boxed band: the band's boxes are re-stacked row by row.
    auto linhas = [&](const std::string &Banda, double Topo, int Linhas) {
        report::TReportBand &b = *RLNFe.FindBand(Banda);
        for (const auto &e : b.Elements()) {
            const std::string &id = e->Name();
            const bool caixa = id.size() > 6 && id.compare(id.size() - 6, 6, "_Caixa") == 0;
            const bool legenda = id.size() > 8 && id.compare(id.size() - 8, 8, "_Legenda") == 0;
            if (!caixa && !legenda && e->Tag != TagCampo)
                continue;
            // Brings each part back to the top of its row: a frame is there already, a caption
            // sits 1 px lower, and a label has its bottom on the row's bottom line, 30 px further
            // down.
            const double y = caixa ? e->Top : legenda ? e->Top - 1 : e->Top + e->Height - 30;
            if (y < Topo - 0.5)
                continue;
            // In a band whose rows start at 12, a caption at 73 gives y = 72 and row (72 - 12) /
            // 30 = 2. With rows of 35 px that row starts at 12 + 70 = 82 and the caption goes to
            // 83. Adding 0.5 rounds to the nearest row.
            const int linha = static_cast<int>((y - Topo) / 30 + 0.5);
            const double topoLinha = Topo + linha * a;
            if (caixa) {
                e->Top = topoLinha;
                e->Height = a;
            } else if (legenda) {
                e->Top = topoLinha + 1;
            } else if (e->Kind() == report::TElementKind::Memo) {
                // A value of two lines keeps clear of the caption and of the
                // bottom line.
                e->Top = topoLinha + AlturaLegenda;
                e->Height = std::max(0.0, a - AlturaLegenda - FolgaBase);
            } else {
                e->Top = topoLinha + a - e->Height;
            }
        }
        // Three rows of 35 px from 12 make 12 + 105 + 2 = 119. The row count passed in must match
        // the rows the constructor created, or the band cuts them off or leaves a gap.
        b.Height = Topo + Linhas * a + 2;
    };
    linhas("rlbEmitente", 130, 2);
    linhas("rlbDestinatario", Titulo, 3);
    linhas(FDesenho.BandaRetirada, Titulo, 3);
    linhas(FDesenho.BandaEntrega, Titulo, 3);
    linhas(FDesenho.BandaFatura, Titulo, 1);
    linhas("rlbImposto", Titulo, 2);
    linhas("rlbTransp", Titulo, 3);
    linhas("rlbISSQN", Titulo, 1);
}

// Takes the composed text from the component and keeps it whole. The cut waits for
// DividirDadosAdicionais, because duplicates and payments that exceed their grids are still to be
// appended.
void TfrlDANFeRLRetrato::CarregarDadosAdicionais() {
    FDadosAdicionais = fpDANFe->ManterInformacoesDadosAdicionais(*fpNFe);
    Texto("rlmDadosAdicionaisAuxiliar", FDadosAdicionais);
}

void TfrlDANFeRLRetrato::PreencherIdentificacao() {
    const TNFe &n = *fpNFe;
    // Number and series are padded with zeros to fixed lengths: 1234 prints as 000001234 and
    // series 1 as 001.
    const std::string numero = "Nº " + rtl::PreencherEsquerda(std::to_string(n.Ide.nNF), 9, '0');
    const std::string serie = "SÉRIE " + rtl::PreencherEsquerda(std::to_string(n.Ide.serie), 3, '0');
    for (const char *id : {"rllNumNF0", "rllNumNF1", "rllNumNFBarra"})
        Texto(id, numero);
    for (const char *id : {"rllSERIE0", "rllSERIE1", "rllSerieBarra"})
        Texto(id, serie);
    Texto("rllEntradaSaida", TipoNFeToStr(n.Ide.tpNF));
    // The ID's letters are dropped and the digits used for both barcodes and for the readable key,
    // so the three cannot disagree.
    const std::string digitos = rtl::SomenteDigitos(n.infNFe.ID);
    static_cast<report::TBarcode &>(E("rlbCodigoBarras")).Text = digitos;
    static_cast<report::TBarcode &>(E("rlbCodigoBarrasCanhoto")).Text = digitos;
    Texto("rllChave", ChaveAcessoEmGrupos(digitos));
    // The key's font shrinks until the text and 10 px fit its box, never
    // below 1 point.
    if (Medidor) {
        report::TReportElement &chave = E("rllChave");
        const std::string texto = ChaveAcessoEmGrupos(digitos);
        // Without a measurer the key keeps the size it has. The step is CourierChaveMenos, which
        // must be above 0 or the loop would not end for a key that is too wide.
        while (chave.Font.Size() > 1 && Medidor->TextWidth(chave.Font, texto) + 10 > chave.Width)
            chave.Font.SetSize(std::max(1.0, chave.Font.Size() - FDesenho.CourierChaveMenos));
    }
    Texto("rllNatOperacao", n.Ide.natOp);
}

void TfrlDANFeRLRetrato::PreencherEmitente() {
    const TNFe &n = *fpNFe;
    const TDfxNFeDANFeRL &d = *fpDANFe;
    Texto("rlmEmitente", d.ManterNomeImpresso(n.Emit.xNome, n.Emit.xFant));
    const TEndereco &e = n.Emit.EnderEmit;
    // The address is one running line up to the state, so it wraps as the box allows. Phone, site
    // and e-mail follow on lines of their own; a fax joins the phone's line, and empty ones leave
    // no blank line.
    std::string linha1 = Trimmed(e.xLgr);
    if (e.nro != "0")
        linha1 += ", " + e.nro;
    linha1 += " ";
    if (!Trimmed(e.xCpl).empty())
        linha1 += Trimmed(e.xCpl);
    linha1 += " - " + Trimmed(e.xBairro) + " - CEP:" + lookups::MascararCEP(static_cast<std::int64_t>(e.CEP)) + " - " +
              e.xMun + " - " + e.UF;
    std::string texto = linha1 + LineBreak + "TEL: " + lookups::MascararFone(e.fone);
    if (!d.Fax.empty())
        texto += " - FAX: " + lookups::MascararFone(d.Fax);
    if (!d.Site.empty())
        texto += LineBreak + d.Site;
    if (!d.Email.empty())
        texto += LineBreak + d.Email;
    Texto("rlmEndereco", texto);
    report::TReportElement &nome = E("rlmEmitente");
    report::TReportElement &end = E("rlmEndereco");
    // The address starts where the name's box ends and reaches to 15 px above the bottom of the
    // 130 px frame, never with a negative height.
    end.Top = nome.Top + nome.Height;
    end.Height = std::max(0.0, 130 - end.Top - 15);
    Texto("rllInscricaoEstadual", n.Emit.IE);
    Texto("rllInscrEstSubst", n.Emit.IEST);
    Texto("rllCNPJ", lookups::MascararCNPJouCPF(n.Emit.CNPJCPF));
    // The sentence with its %s is saved the first time. Afterwards the label holds the issuer's
    // name and has no placeholder left to replace.
    FRecebemoDe = FRecebemoDe.empty() ? static_cast<report::TLabel &>(E("rllRecebemoDe")).Caption : FRecebemoDe;
    const std::string frase = ReplaceText(FRecebemoDe, "%s", n.Emit.xNome);
    Texto("rllRecebemoDe", frase);
    Texto("rlmRecebemoDeBarra", frase);
}

void TfrlDANFeRLRetrato::PreencherDestinatario() {
    const TNFe &n = *fpNFe;
    const TEndereco &e = n.Dest.EnderDest;
    Texto("rllDestNome", n.Dest.xNome);
    // A foreign recipient's identification is printed as given; the CNPJ or CPF mask applies when
    // there is none.
    Texto("rllDestCNPJ",
          !n.Dest.idEstrangeiro.empty() ? n.Dest.idEstrangeiro : lookups::MascararCNPJouCPF(n.Dest.CNPJCPF));
    Texto("rllEmissao", Data(n.Ide.dEmi));
    Texto("rllDestEndereco", Endereco(e.xLgr, e.nro, e.xCpl, " "));
    Texto("rllDestBairro", e.xBairro);
    Texto("rllDestCEP", lookups::MascararCEP(static_cast<std::int64_t>(e.CEP)));
    Texto("rllSaida", Data(n.Ide.dSaiEnt));
    Texto("rllDestCidade", e.xMun);
    Texto("rllDestFone", lookups::MascararFone(e.fone));
    Texto("rllDestUF", e.UF);
    Texto("rllDestIE", n.Dest.IE);
    std::string hora;
    // Version 2.0 keeps the departure time in a field of its own. In the other versions it is the
    // fraction of dSaiEnt: the whole part counts days, so 45000.75 has 0.75 of a day, or 18:00. A
    // fraction of zero is taken as no time given and leaves the field blank.
    if (n.infNFe.Versao() == 2.0) {
        if (n.Ide.hSaiEnt != 0)
            hora = rtl::TimeToStr(n.Ide.hSaiEnt);
    } else {
        const rtl::TDateTime parte = n.Ide.dSaiEnt - static_cast<std::int64_t>(n.Ide.dSaiEnt);
        if (parte != 0)
            hora = rtl::TimeToStr(n.Ide.dSaiEnt);
    }
    Texto("rllHoraSaida", hora);
}

void TfrlDANFeRLRetrato::PreencherImpostos() {
    const auto &t = fpNFe->Total.ICMSTot;
    Texto("rllBaseICMS", Money(t.vBC));
    Texto("rllValorICMS", Money(t.vICMS));
    Texto("rllBaseICMSST", Money(t.vBCST));
    Texto("rllValorICMSST", Money(t.vST));
    Texto("rllTotalTributos", Money(t.vTotTrib));
    Texto("rllTotalProdutos", Money(t.vProd));
    Texto("rllValorFrete", Money(t.vFrete));
    Texto("rllValorSeguro", Money(t.vSeg));
    Texto("rllDescontos", Money(t.vDesc));
    Texto("rllAcessorias", Money(t.vOutro));
    Texto("rllValorIPI", Money(t.vIPI));
    Texto("rllTotalNF", Money(t.vNF));
    // Row 1: with the approximate taxes the 2nd to 4th boxes narrow to 116
    // px; the first box takes what remains.
    const bool tributos = t.vTotTrib > rtl::Currency();
    const TDesenhoDANFe &m = FDesenho;
    // The middle boxes have one width when the approximate-tax box is there and another when it is
    // not, both taken from FDesenho.
    const double meio = tributos ? m.ImpostoMeio : m.ImpostoMeioSemTributos;
    std::vector<std::pair<std::string, double>> caixas = {
        {"rllValorICMS", meio}, {"rllBaseICMSST", meio}, {"rllValorICMSST", meio}};
    if (tributos)
        caixas.push_back({"rllTotalTributos", m.ImpostoTributos});
    caixas.push_back({"rllTotalProdutos", m.ImpostoProdutos});
    // The row spans the second row's boxes.
    double x = E("rllValorFrete_Caixa").Left;
    const double fim = E("rllTotalNF_Caixa").Left + E("rllTotalNF_Caixa").Width;
    // The span runs from the freight box's left to the right edge of the note's total. Taking off
    // the fixed widths leaves the rest to the ICMS base, so the row fills the span exactly as long
    // as the fixed widths sum to less than it.
    double resto = fim - x;
    for (const auto &c : caixas)
        resto -= c.second;
    caixas.insert(caixas.begin(), {"rllBaseICMS", resto});
    // Value, frame and caption are hidden together; leaving one out would print a stray box or
    // caption over its neighbours.
    for (const char *s : {"", "_Caixa", "_Legenda"})
        E(std::string("rllTotalTributos") + s).Visible = tributos;
    for (const auto &[id, largura] : caixas) {
        E(id + "_Caixa").Left = x;
        E(id + "_Caixa").Width = largura;
        E(id + "_Legenda").Left = x + 2;
        E(id + "_Legenda").Width = largura - 4;
        E(id).Left = x + 3;
        // The widths set by AplicarFontes are overwritten here, so the allowance for the PDF's
        // wider text has to be taken off again. The insets are those of Campo.
        E(id).Width = largura - 10 - fpAuxDiferencaPDF;
        x += largura;
    }
}

void TfrlDANFeRLRetrato::PreencherISSQN() {
    const TNFe &n = *fpNFe;
    const auto &t = n.Total.ISSQNtot;
    Texto("rllISSQNInscricao", n.Emit.IM);
    Texto("rllISSQNValorServicos", Money(t.vServ));
    Texto("rllISSQNBaseCalculo", Money(t.vBC));
    Texto("rllISSQNValorISSQN", Money(t.vISS));
    // The option forces the block. Without it the block needs both an amount above zero in
    // services, base or tax and a municipal registration.
    RLNFe.FindBand("rlbISSQN")->Visible =
        fpDANFe->ExibeDadosISSQN || ((t.vServ + t.vBC + t.vISS) > rtl::Currency() && !n.Emit.IM.empty());
}

void TfrlDANFeRLRetrato::PreencherTransporte() {
    const TNFe &n = *fpNFe;
    const TTransp &t = n.Transp;
    Texto("rllTransNome", t.Transporta.xNome);
    bool ok = false;
    // The description depends on the layout version, so the note's version is converted first; the
    // ok flag is required by that call and is not used further.
    Texto("rllTransModFrete", ModalidadeFreteToDescricao(t.modFrete, NumeroParaVersaoDF(ok, n.infNFe.Versao())));
    Texto("rllTransCodigoANTT", t.veicTransp.RNTC);
    Texto("rllTransPlaca", t.veicTransp.placa);
    Texto("rllTransUFPlaca", t.veicTransp.UF);
    Texto("rllTransCNPJ", lookups::MascararCNPJouCPF(t.Transporta.CNPJCPF));
    Texto("rllTransEndereco", t.Transporta.xEnder);
    Texto("rllTransCidade", t.Transporta.xMun);
    Texto("rllTransUF", t.Transporta.UF);
    Texto("rllTransIE", t.Transporta.IE);
    static const char *ids[] = {"rllTransQTDE",      "rllTransEspecie", "rllTransMarca",
                                "rllTransNumeracao", "rllTransPesoLiq", "rllTransPesoBruto"};
    // Texts of one volume in the order of ids, which must stay the same. Quantities and weights of
    // zero print blank rather than as 0.
    auto valores = [](const TVolCollectionItem &v) {
        return std::vector<std::string>{v.qVol > 0 ? std::to_string(v.qVol) : "",
                                        v.esp,
                                        v.marca,
                                        v.nVol,
                                        v.pesoL > rtl::Currency() ? Numero3(v.pesoL) : "",
                                        v.pesoB > rtl::Currency() ? Numero3(v.pesoB) : ""};
    };
    for (const char *id : ids)
        Texto(id, "");
    // The fields were blanked above, so a note without volumes keeps one empty row at the design
    // height.
    if (t.Vol.Count() == 0)
        return;
    const auto primeiros = valores(t.Vol[0]);
    for (int k = 0; k < 6; ++k)
        Texto(ids[k], primeiros[k]);
    report::TReportBand &b = *RLNFe.FindBand("rlbTransp");
    for (int i = 1; i < t.Vol.Count(); ++i) {
        const auto linha = valores(t.Vol[i]);
        for (int k = 0; k < 6; ++k) {
            // Further volumes are copies of the first row's labels, taking over its font,
            // alignment and overflow, which is why fonts and row heights must be final by now. The
            // cast requires these fields to be labels, as Campo creates them.
            const auto &modelo = static_cast<const report::TLabel &>(E(ids[k]));
            auto &l = b.Add<report::TLabel>(std::string(ids[k]) + "_" + std::to_string(i + 1));
            l.Caption = linha[k];
            l.Font = modelo.Font;
            l.Alignment = modelo.Alignment;
            l.Overflow = modelo.Overflow;
            l.Tag = TagCampo;
            l.SetBounds(modelo.Left, modelo.Top + i * modelo.Height, modelo.Width, modelo.Height);
            // Frames and band grow by one label height per extra volume: three volumes with 13 px
            // labels add 26 px. The further rows stay inside the same six boxes.
            E(std::string(ids[k]) + "_Caixa").Height += modelo.Height;
        }
        b.Height += E(ids[0]).Height;
    }
}

namespace {
// A pick-up or delivery place into the labels "rll" + Bloco + field, its
// band shown only with a street.
void PreencherLocal(report::TReport &R, const TLocal &l, const std::string &Bloco, const std::string &Banda) {
    // The prefix with a field word gives the ids the constructor made for both places.
    const std::string p = "rll" + Bloco;
    const std::pair<const char *, std::string> campos[] = {
        {"Nome", l.xNome},
        {"CNPJ", lookups::MascararCNPJouCPF(l.CNPJCPF)},
        {"IE", l.IE},
        {"Endereco", Endereco(l.xLgr, l.nro, l.xCpl, " - ")},
        {"Bairro", l.xBairro},
        {"CEP", lookups::MascararCEP(static_cast<std::int64_t>(l.CEP))},
        {"Cidade", l.xMun},
        {"UF", l.UF},
        {"Fone", lookups::MascararFone(l.fone)},
    };
    for (const auto &[campo, valor] : campos)
        DefinirTexto(R, p + campo, valor);
    // The street decides whether the place was informed at all; without it the band takes no room,
    // even if a name is filled.
    R.FindBand(Banda)->Visible = !l.xLgr.empty();
}
} // namespace

void TfrlDANFeRLRetrato::PreencherRetirada() {
    PreencherLocal(RLNFe, fpNFe->Retirada, "Retirada", FDesenho.BandaRetirada);
}

void TfrlDANFeRLRetrato::PreencherEntrega() {
    PreencherLocal(RLNFe, fpNFe->Entrega, "Entrega", FDesenho.BandaEntrega);
}

void TfrlDANFeRLRetrato::PreencherFatura() {
    const TNFe &n = *fpNFe;
    const TFat &f = n.Cobr.Fat;
    const TCabecalhoFatura cabecalho = CabecalhoFatura(n, fpDANFe->ExibeCampoFatura, "DADOS DA FATURA");
    // From version 4.0 the first field is printed without a caption.
    if (n.infNFe.Versao() >= 4.0)
        Texto("RLLabelPag_Legenda", "");
    Texto("RLLabelPag", cabecalho.Primeiro);
    const char *legendas[][2] = {{"RLLabelNUmero", "NÚMERO"},
                                 {"RLLabelValor", "VALOR ORIGINAL"},
                                 {"RLLabelDupl", "VALOR DESCONTO"},
                                 {"RLLabelLIQ", "VALOR LÍQUIDO"}};
    const std::string valores[] = {f.nFat, Money(f.vOrig), Money(f.vDesc), Money(f.vLiq)};
    for (int i = 0; i < 4; ++i) {
        // Without an invoice number the other four boxes lose both caption and value, so they do
        // not show amounts of zero. The band may still print for the first field's text, as
        // CabecalhoFatura decides.
        Texto(std::string(legendas[i][0]) + "_Legenda", f.nFat.empty() ? "" : legendas[i][1]);
        Texto(legendas[i][0], f.nFat.empty() ? "" : valores[i]);
    }
    RLNFe.FindBand(FDesenho.BandaFatura)->Visible = cabecalho.Visivel;
}

// Height of a grid's frame for n filled slots, with rows rounded up. With 3 slots per row and rows
// of 10 px, 7 entries need 3 rows and 27 + 2 * 10 = 47 px. The 27 px cover the captions and the
// first row, so an empty grid has the same height as one row.
int TfrlDANFeRLRetrato::CalcularAlturaQuadro(int n, const TGradesDANFe &Grades) {
    const int linhas = n / Grades.PorLinha + (n % Grades.PorLinha != 0 ? 1 : 0);
    return linhas <= 1 ? 27 : 27 + Grades.AlturaLinha * (linhas - 1);
}

namespace {
// Frame, dividing lines and band must take the same height, or the lines stick out of the frame or
// the next band overlaps it. MargemBanda covers the title above the frame and the gap below.
void AjustarQuadro(report::TReport &R, const std::string &Banda, int n, const TGradesDANFe &Grades) {
    const double altura = TfrlDANFeRLRetrato::CalcularAlturaQuadro(n, Grades);
    R.FindElement(Banda + "_Quadro")->Height = altura;
    for (int c = 1; c < Grades.PorLinha; ++c)
        R.FindElement(Banda + "_Linha" + std::to_string(c))->Height = altura;
    R.FindBand(Banda)->Height = altura + Grades.MargemBanda;
}
} // namespace

void TfrlDANFeRLRetrato::MontarDuplicatas() {
    const TDupCollection &dup = fpNFe->Cobr.Dup;
    const int Duplicatas = FGrades.Duplicatas;
    // Clears the whole grid first, so that slots beyond the last duplicate stay blank.
    for (int i = 1; i <= Duplicatas; ++i)
        for (const char *p : {"rllFatNum", "rllFatData", "rllFatValor"})
            Texto(p + std::to_string(i), "");
    // The frame is sized for the entries that are in the grid; those beyond its capacity are
    // counted in the additional information instead.
    const int n = std::min(dup.Count(), Duplicatas);
    for (int i = 0; i < dup.Count(); ++i) {
        const std::string numero = dup[i].nDup, data = Data(dup[i].dVenc), valor = Money(dup[i].vDup);
        if (i < Duplicatas) {
            Texto("rllFatNum" + std::to_string(i + 1), numero);
            Texto("rllFatData" + std::to_string(i + 1), data);
            Texto("rllFatValor" + std::to_string(i + 1), valor);
        } else {
            // The grid is full; the rest go to the additional information.
            FExcedentes += std::string(LineBreak) + "DUPLICATA " + numero + " - VENC.: " + data + " - VALOR: " + valor;
        }
    }
    AjustarQuadro(RLNFe, "rlbFatura", n, FGrades);
    RLNFe.FindBand("rlbFatura")->Visible = dup.Count() > 0;
}

void TfrlDANFeRLRetrato::MontarPagamentos() {
    const TpagCollection &pag = fpNFe->pag;
    const int Pagamentos = FGrades.Pagamentos;
    // Slot i (from 0) by its ids.
    auto vaga = [this](const char *Campo, int i) {
        // Payment slots are numbered from PrimeiroPagamento, the same offset the constructor used.
        // A null field name selects the description, whose id prefix comes from FGrades.
        return (Campo ? std::string(Campo) : FGrades.PagamentoDescricao) +
               std::to_string(i + FGrades.PrimeiroPagamento);
    };
    for (int i = 0; i < Pagamentos; ++i) {
        Texto(vaga(nullptr, i), "");
        Texto(vaga("rllPagValor", i), "");
    }
    // The grid needs both the eipQuadro option and at least one payment. Otherwise the loop is
    // skipped, the slots stay blank, nothing is added to FExcedentes and the band is hidden.
    const bool quadro = fpDANFe->ExibeCampoDePagamento == eipQuadro && pag.Count() > 0;
    for (int i = 0; quadro && i < pag.Count(); ++i) {
        const std::string descricao = FormaPagamentoToDescricao(pag[i].tPag, pag[i].xPag);
        if (i < Pagamentos) {
            // The description is cut to 22 characters to suit the slot; an entry that goes to the
            // additional information keeps it in full.
            Texto(vaga(nullptr, i), Copy(descricao, 1, 22));
            Texto(vaga("rllPagValor", i), Money(pag[i].vPag));
        } else {
            FExcedentes += std::string(LineBreak) + "PAGAMENTO " + descricao + " - VALOR: " + Money(pag[i].vPag);
        }
    }
    AjustarQuadro(RLNFe, "rlbPagamentoReal", std::min(pag.Count(), Pagamentos), FGrades);
    RLNFe.FindBand("rlbPagamentoReal")->Visible = quadro;
}

// Chooses the column widths from the options and hands them to PosicionarColunas, which places
// them. It also sets FComDesconto, which the header captions and the item rows read later, so it
// has to run before both.
void TfrlDANFeRLRetrato::AjustarColunasValores() {
    const TDfxNFeDANFeRL &d = *fpDANFe;
    // Code and description columns.
    const double codigo = d.LarguraCodProd > 0 ? d.LarguraCodProd : 54;
    double larguras[ciQuantasColunas];
    for (int i = 0; i < ciQuantasColunas; ++i)
        larguras[i] = Colunas[i].Largura;
    const double descricaoFim = 54 + 194;
    larguras[ciCodigo] = codigo;
    // Code and description share a fixed stretch of 248 px: a code of 54 leaves 248 - 54 - 2 = 192
    // for the description, and a code of 100 leaves 146. The floor of 10 keeps the description's
    // width positive when the code column is very wide.
    larguras[ciDescricao] = std::max(10.0, descricaoFim - codigo - 2);
    // Quantity, unit value and total by the discount column.
    FComDesconto = d.ManterColunaDesconto(fpNFe->Total.ICMSTot.vDesc.ToDouble());
    if (FComDesconto) {
        larguras[ciQuantidade] = 45;
        larguras[ciValorUnitario] = 50;
        larguras[ciValorTotal] = 52;
    }
    PosicionarColunas(larguras);
}

// Places captions, cells and rules from the given widths and picks captions that suit them. A
// width of 0 hides the column. It works on a copy of the widths, so the caller's array is not
// changed.
void TfrlDANFeRLRetrato::PosicionarColunas(const double (&Larguras)[ciQuantasColunas]) {
    double larguras[ciQuantasColunas];
    std::copy(std::begin(Larguras), std::end(Larguras), larguras);
    if (!FComDesconto) {
        // Without the discount column its width goes to quantity, unit
        // value and total: a third each, 12 px kept back, the rest to the
        // total.
        const double vao =
            larguras[ciQuantidade] + larguras[ciValorUnitario] + larguras[ciValorTotal] + larguras[ciValorDesconto];
        // With widths of 45, 50, 52 and 48 the stretch is 195 and a third of 195 - 12 is 61.
        // Quantity and unit value take 61 each and the total 195 - 122 = 73, so the columns to the
        // right stay where they were.
        const double terco = static_cast<int>((vao - 12) / 3);
        larguras[ciQuantidade] = larguras[ciValorUnitario] = terco;
        larguras[ciValorTotal] = vao - 2 * terco;
        larguras[ciValorDesconto] = 0;
    }
    double x = 0;
    report::TReportBand &itens = *RLNFe.SubDetails().front()->Bands().front();
    for (const TColunaItem i : FDesenho.Colunas) {
        const std::string n = std::to_string(i);
        const double w = larguras[i];
        const bool visivel = w > 0;
        for (const std::string sfx : {"a", "b"}) {
            report::TReportElement &leg = E("lblCab" + n + sfx);
            leg.Left = x;
            leg.Width = w;
            leg.Visible = visivel;
        }
        report::TReportElement &cel = *itens.FindElement(Colunas[i].Id);
        cel.Left = x + 1;
        // The description gives up 24 px instead of 2, so its text wraps before the column's end.
        // The minimum of 1 keeps a hidden column's cell from a negative width.
        cel.Width = std::max(1.0, (i == ciDescricao ? w - 24 : w - 2));
        cel.Visible = visivel;
        if (x > 0) {
            E("LinhaItem" + n).Left = x;
            E("LinhaCab" + n).Left = x;
            E("LinhaItem" + n).Visible = E("LinhaCab" + n).Visible = visivel;
        }
        x += w;
    }
    // "ALÍQUOTAS" spans the ICMS and IPI rate columns, whose rule starts
    // under it.
    const std::string icms = std::to_string(ciAliqICMS), ipi = std::to_string(ciAliqIPI);
    // Assumes the IPI rate column stands directly to the right of the ICMS one; the IPI column's
    // own first caption line is empty for this reason.
    E("lblCab" + icms + "a").Width = larguras[ciAliqICMS] + larguras[ciAliqIPI];
    report::TReportElement &regra = E("LinhaCab" + ipi);
    // The rule's top moves from 12 to 24, 1 px above the second caption line, and its height falls
    // from 26 to 14, so its bottom stays at 38. A second call finds the top already there and
    // changes nothing.
    const double topoRegra = E("lblCab" + ipi + "b").Top - 1;
    regra.Height -= topoRegra - regra.Top;
    regra.Top = topoRegra;
    // Captions by width.
    auto legenda = [&](int i, const std::string &a, const std::string &b) {
        Texto("lblCab" + std::to_string(i) + "a", a);
        Texto("lblCab" + std::to_string(i) + "b", b);
    };
    // Two lines split at " / " up to a width, one line above it.
    auto porLargura = [&](int i, const std::string &texto, double largura, double duasLinhasAte) {
        // The slash stays at the end of the first line: a 54 px code column prints "CÓDIGO DO
        // PROD. /" over "SERV.". At 192 px the description is above its limit of 128 and keeps one
        // line.
        const auto barra = texto.find(" / ");
        if (largura <= duasLinhasAte && barra != std::string::npos)
            legenda(i, texto.substr(0, barra + 2), texto.substr(barra + 3));
        else
            legenda(i, texto, "");
    };
    porLargura(ciCodigo, larguras[ciCodigo] < 114 ? "CÓDIGO DO PROD. / SERV." : "CÓDIGO DO PRODUTO / SERVIÇO",
               larguras[ciCodigo], 90);
    porLargura(ciDescricao, larguras[ciDescricao] < 73 ? "DESCR. PROD. / SERV." : "DESCRIÇÃO DO PRODUTO / SERVIÇO",
               larguras[ciDescricao], 128);
    // The limits tell the two layouts apart: with the discount column, 45, 50 and 52 px give the
    // short or two-line captions. Without it, 61 px is enough for "QUANTIDADE" but still splits
    // the unit value, and 73 px takes "VALOR TOTAL" on one line.
    legenda(ciQuantidade, larguras[ciQuantidade] < 48 ? "QUANT." : "QUANTIDADE", "");
    if (larguras[ciValorUnitario] < 62)
        legenda(ciValorUnitario, "VALOR", "UNITÁRIO");
    else
        legenda(ciValorUnitario, "VALOR UNITÁRIO", "");
    if (larguras[ciValorTotal] < 53)
        legenda(ciValorTotal, "VALOR", "TOTAL");
    else
        legenda(ciValorTotal, "VALOR TOTAL", "");
}

void TfrlDANFeRLRetrato::AjustarCabecalhoItens() {
    TDfxNFeDANFeRL &d = *fpDANFe;
    // A Simples Nacional issuer classifies items by CSOSN. rlbItensBeforePrint tests the same CRT
    // when it fills the column, so caption and codes agree.
    Texto("lblCab3a", fpNFe->Emit.CRT == crtSimplesNacional ? "CSOSN" : "CST");
    if (d.ImprimeDescPorPercentual) {
        Texto("lblCab9a", "PERC.(%)");
        // Kept as the component's own setting for later prints too.
        d.ImprimeTotalLiquido = false;
    } else {
        Texto("lblCab9a", "VALOR");
    }
    Texto("lblCab9b", "DESCONTO");
    // With net totals the two columns change roles: the total column shows the discount and the
    // discount column the net value. rlbItensBeforePrint swaps the values under the same
    // conditions, and the two must be kept in step.
    if (d.ImprimeTotalLiquido && FComDesconto) {
        Texto("lblCab8b", "DESCONTO");
        Texto("lblCab8a", "VALOR");
        Texto("lblCab9b", "LÍQUIDO");
    }
}

void TfrlDANFeRLRetrato::DividirDadosAdicionais() {
    report::TReport &r = RLNFe;
    const TDfxNFeDANFeRL &d = *fpDANFe;
    const std::string texto = FDadosAdicionais + FExcedentes;
    auto &caixa = static_cast<report::TMemo &>(E("rlmDadosAdicionais"));
    auto &continuacao = static_cast<report::TMemo &>(E("rlmContinuacaoDadosAdicionais"));
    report::TReportBand &banda = *r.FindBand("rlbDadosAdicionais");
    report::TReportBand &bandaCont = *r.FindBand("rlbContinuacaoInformacoesComplementares");
    Texto("rlmDadosFisco", fpNFe->procNFe.xMsg);
    bandaCont.Visible = false;
    // Without a measurer there is no telling what fits: the box gets the whole text and the
    // continuation stays hidden.
    if (!Medidor) {
        caixa.Lines = texto;
        return;
    }
    TCorteDadosAdicionais corte = CorteDadosAdicionais(texto, caixa.Font, caixa.Width, caixa.Height, *Medidor);
    if (d.ExpandirDadosAdicionaisAuto && corte.Continua) {
        // The box grows with its text, but never past what page 1 leaves
        // below the blocks above the items (two item rows kept); the rest
        // continues after the items as without the option.
        caixa.Lines = texto;
        // The memo must hold the full text while it is measured; the part that fits replaces it at
        // the end.
        const double altura = report::MeasureMemo(caixa, *Medidor).Height;
        // Height page 1 needs for everything but the memo itself: the rest of this band, two item
        // rows and the other visible bands. Bands hidden by the earlier steps take no room, and
        // what AlturaLiberadaDepois returns is given back to the memo.
        double ocupado = banda.Height - caixa.Height + 2 * FAlturaItem - AlturaLiberadaDepois();
        for (const auto &b : r.Bands())
            if (b->Visible && b->BandType() != TBandType::btSummary && b.get() != &banda)
                ocupado += b->Height;
        const double area = r.PageHeight() - report::MillimetresToPixels(r.TopMarginMm + r.BottomMarginMm);
        // A 120 px box whose text needs 300 grows to 200 if 200 px are free; with 90 free it stays
        // at 120, since it does not shrink below its design height. The text is then cut again for
        // the new height.
        const double nova = std::min(altura, std::max(caixa.Height, area - ocupado));
        corte = CorteDadosAdicionais(texto, caixa.Font, caixa.Width, nova, *Medidor);
        const double cresce = nova - caixa.Height;
        caixa.Height = nova;
        // Both frames grow with the memo, the lines under them move down and the band gains the
        // same amount, so the spacing inside the band stays as designed.
        for (const char *id : {"rliDadosAdicionais", "rliFisco"})
            E(id).Height += cresce;
        E("rllUsuario").Top += cresce;
        E("rllSistema").Top += cresce;
        banda.Height += cresce;
    }
    caixa.Lines = corte.Caixa;
    continuacao.Lines = corte.Continuacao;
    // The continuation band shows when part of the text did not fit; otherwise the summary adds
    // nothing after the items.
    bandaCont.Visible = corte.Continua;
}

void TfrlDANFeRLRetrato::PosicionarCanhoto() {
    const TDfxNFeDANFeRL &d = *fpDANFe;
    report::TReport &r = RLNFe;
    const bool barra = d.PosCanhotoLayout == prlBarra;
    // Exactly one of the two stub variants is visible. The cut line belongs to both and is not
    // touched.
    r.FindBand("rlbReciboHeader")->Visible = !barra;
    r.FindBand("rlbReciboHeaderBarra")->Visible = barra;
    if (barra) {
        // The summary needs 20 px more, the same amount by which MontarCanhotoBarra lowers the
        // signature boxes.
        r.FindBand("rlbReciboHeaderBarra")->Height = d.ExibeResumoCanhoto ? 85 : 65;
        MontarCanhotoBarra();
    }
    AplicarPosicaoCanhoto();
}

void TfrlDANFeRLRetrato::MontarCanhotoBarra() {
    const bool resumo = fpDANFe->ExibeResumoCanhoto;
    const double linha = resumo ? 42 : 22; // sentence 10 px, summary 20 px above the signature line
    for (const char *id : {"rllDataRecebimentoBarra", "rllAssinaturaBarra"}) {
        report::TReportElement &caixa = E(std::string(id) + "_Caixa");
        // The move is computed from the frame's present top, then applied to caption and value
        // too, so the three keep their distances and a repeated call does nothing.
        const double delta = linha - caixa.Top;
        caixa.Top += delta;
        E(std::string(id) + "_Legenda").Top += delta;
        E(id).Top += delta;
    }
    // The copy of the key's barcode, as tall as the main one, under the
    // number row and clear of the signature boxes (its quiet zones).
    const double topo = resumo ? linha / 2 - 5 : 0;
    for (const char *id : {"rllNFeBarra", "rllNumNFBarra", "rllSerieBarra"})
        E(id).Top = topo;
    auto &codigo = E("rlbCodigoBarrasCanhoto");
    // With the summary, topo is 42 / 2 - 5 = 16 and the barcode starts at 34; without it, at 18.
    // At 40 px high it ends at 74 or 58, inside the band's 85 or 65. The signature box ends at
    // 430, which leaves 18 px before the bars.
    codigo.SetBounds(448, topo + 18, W - 448 - 8, E("rlbCodigoBarras").Height);
}

// The order of the ids is the order at the foot. Both variants are moved, as the one not in use is
// hidden anyway. Since the bands become footers, the watermark's centring counts their height.
void TfrlDANFeRLRetrato::AplicarPosicaoCanhoto() {
    if (fpDANFe->PosCanhoto != prRodape)
        return;
    // The stub moves to the foot of page 1, under the additional data: cut
    // line first, then the stub; their page-1 handlers go with them.
    for (const char *id : {"rlbDivisaoRecibo", "rlbReciboHeader", "rlbReciboHeaderBarra"})
        RLNFe.MoveBand(id, TBandType::btFooter);
}

void TfrlDANFeRLRetrato::rlbEmitenteBeforePrint(bool &PrintIt) {
    PrintIt = true;
    report::TReport &r = RLNFe;
    // The status text shares the barcode's area, so the barcode is brought in front of it to stay
    // readable.
    r.FindBand("rlbEmitente")->BringToFront(E("rlbCodigoBarras"));
    if (r.PageNumber() <= 1)
        return;
    // From page 2 on, the foot blocks are switched off to leave their room to the items. The flags
    // are changed on the report itself, so they stay off for the pages that follow.
    r.FindBand("rlbISSQN")->Visible = false;
    r.FindBand("rlbDadosAdicionais")->Visible = false;
    // The items header repeats on later pages when the note has items; fpQuantItens is set to
    // their count at the end of PrepararLayout.
    r.FindBand("rlbCabecalhoItens")->Visible = fpQuantItens >= 1;
    Texto("lblDadosDoProduto", "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS");
    // Page 1 centres the mark by its own header and foot, which do not apply here, so it returns
    // to the design position.
    E("rliMarcaDagua1").Top = 300;
}

// Fills the row for the item FNumItem points at, then fits the row's height to its cells. The
// discount, total and caption choices rest on FComDesconto and on options that PrepararLayout has
// already settled.
void TfrlDANFeRLRetrato::rlbItensBeforePrint(bool &PrintIt) {
    PrintIt = true;
    const TDfxNFeDANFeRL &d = *fpDANFe;
    const TDetCollectionItem &item = fpNFe->Det[FNumItem];
    const TProd &p = item.Prod;
    const TICMS &icms = item.Imposto.ICMS;
    const TIPI &ipi = item.Imposto.IPI;
    std::string cst;
    // The item's origin comes first, followed by CSOSN or CST according to the issuer's regime. An
    // item with a service-list code leaves the column blank unless the derived form asks for it
    // through CstEmServicos.
    if (item.Imposto.ISSQN.cListServ.empty() || CstEmServicos())
        cst = OrigemMercadoriaToStr(icms.orig) +
              (fpNFe->Emit.CRT == crtSimplesNacional ? CSOSNIcmsToStr(icms.CSOSN) : CSTIcmsToStr(icms.CST));
    std::string unidade, quantidade, unitario;
    // Commercial and taxable figures print together when the option asks for both and the units
    // differ. With equal units the commercial ones are enough, and the last branch prints them.
    const bool duas = d.ImprimeValor == iuComercialETributavel && p.uCom != p.uTrib;
    if (d.ImprimeValor == iuTributavel) {
        unidade = p.uTrib;
        quantidade = d.FormatarQuantidade(p.qTrib, true);
        unitario = d.FormatarValorUnitario(p.vUnTrib);
    } else if (duas) {
        unidade = d.ManterUnidades(p.uCom, p.uTrib);
        quantidade = d.ManterQuantidades(p.qCom, p.qTrib);
        unitario = d.ManterValoresUnitarios(p.vUnCom, p.vUnTrib);
    } else {
        unidade = p.uCom;
        quantidade = d.FormatarQuantidade(p.qCom, true);
        unitario = d.FormatarValorUnitario(p.vUnCom);
    }
    // An amount or a percentage, as ManterVDesc decides by the component's option; the text below
    // has two decimals in either case.
    const double desconto = d.ManterVDesc(p.vDesc, p.vUnCom, p.qCom);
    const std::string textoDesconto = rtl::FormatarNumeroBR(static_cast<rtl::Extended>(desconto), ",0.00");
    std::string total, colunaDesconto;
    if (!FComDesconto) {
        // Without the discount column the total column shows the item's
        // value, net when the component asks for net totals.
        total = d.ManterVprod(p.vProd, p.vDesc);
    } else if (d.ImprimeTotalLiquido) {
        // The swap announced by the header captions: discount in the total column, net value in
        // the discount column.
        total = textoDesconto;
        colunaDesconto = d.ManterVprod(p.vProd, p.vDesc);
    } else {
        total = Money(p.vProd);
        colunaDesconto = textoDesconto;
    }
    // One text per TColunaItem, in the enum's order. Values are prepared for columns the form does
    // not draw as well; the loop below picks those in FDesenho.Colunas.
    const std::string valores[ciQuantasColunas] = {CodigoDoItem(p),
                                                   d.ManterXProd(*fpNFe, FNumItem),
                                                   p.NCM,
                                                   cst,
                                                   p.CFOP,
                                                   unidade,
                                                   quantidade,
                                                   unitario,
                                                   total,
                                                   colunaDesconto,
                                                   Money(icms.vBC),
                                                   Money(icms.vICMS),
                                                   Money(ipi.vIPI),
                                                   Money(icms.pICMS),
                                                   Money(ipi.pIPI),
                                                   p.cEAN,
                                                   Money(icms.vBCST),
                                                   Money(icms.vICMSST)};
    report::TReportBand &banda = *RLNFe.SubDetails().front()->Bands().front();
    for (const TColunaItem i : FDesenho.Colunas)
        static_cast<report::TMemo &>(*banda.FindElement(Colunas[i].Id)).Lines = valores[i];
    AjustarAlturaItem();
}

// The row is as high as its tallest visible cell plus the margin above and below, but at least
// FAlturaItem. With a base of 12 and a margin of 1, a cell measuring 30 gives 32. It must run
// after the texts are set, as it measures them.
void TfrlDANFeRLRetrato::AjustarAlturaItem() {
    const TDfxNFeDANFeRL &d = *fpDANFe;
    report::TReportBand &banda = *RLNFe.SubDetails().front()->Bands().front();
    double altura = FAlturaItem;
    for (const TColunaItem i : FDesenho.Colunas) {
        auto &cel = static_cast<report::TMemo &>(*banda.FindElement(Colunas[i].Id));
        if (Medidor && cel.Visible)
            altura = std::max(altura, report::MeasureMemo(cel, *Medidor).Height + 2 * FTopoCelula);
    }
    // All cells take the row's height, not just the tallest, so none keeps the height of the
    // previous item.
    for (const TColunaItem i : FDesenho.Colunas) {
        report::TReportElement &cel = *banda.FindElement(Colunas[i].Id);
        cel.Top = FTopoCelula;
        cel.Height = altura - 2 * FTopoCelula;
    }
    for (const auto &e : banda.Elements())
        if (e->Kind() == report::TElementKind::Line &&
            static_cast<report::TLine &>(*e).Orientation == report::TLineOrientation::Vertical)
            e->Height = altura;
    // The base line is 1 px thick, so it sits at the height minus 1 to stay inside the band.
    banda.FindElement("LinhaItemBase")->Top = altura - 1;
    // The shading of every second row, over each part of the row.
    for (const auto &e : banda.Elements())
        if (e->Name().rfind("FundoItem", 0) == 0) {
            e->Height = altura;
            // FNumItem counts from 0, so the odd values are the second, fourth and further even
            // rows. Visibility is set for each row because the band is reused.
            e->Visible = d.AlternaCoresProdutos && FNumItem % 2 == 1;
            static_cast<report::TStrip &>(*e).Color = fpCorDestaqueProdutos;
        }
    banda.Height = altura;
}

// The configured spacing counts from 13 px up; smaller values, zero included, give the design
// height of 12.
double TfrlDANFeRLRetrato::AlturaBaseItem() const {
    return fpDANFe->EspacoEntreProdutos >= 13 ? fpDANFe->EspacoEntreProdutos : 12;
}

std::string TfrlDANFeRLRetrato::CodigoDoItem(const TProd &Prod) const {
    return fpDANFe->ManterCodigo(Prod.cEAN, Prod.cProd);
}

void TfrlDANFeRLRetrato::TratarInfAdProd(bool &PrintIt) {
    // Semicolons in the item's information mark line breaks. The text is trimmed first, so one
    // made of blanks counts as empty and prints no band.
    const std::string texto = ReplaceChar(Trimmed(fpNFe->Det[FNumItem].infAdProd), ';', LineBreak);
    PrintIt = !texto.empty() && fpDANFe->ExibeInforAdicProduto == infSeparadamente;
    if (!PrintIt)
        return;
    // Index 1 is the second band added to the detail in the constructor, after rlbItens.
    report::TReportBand &banda = *RLNFe.SubDetails().front()->Bands()[1];
    auto &memo = static_cast<report::TMemo &>(*banda.FindElement("rlmObsItem"));
    memo.Lines = texto;
    // The band is the memo's measured height plus 1 px above and below. Without a measurer it
    // stays at the design height of 12, one line.
    const double altura = Medidor ? report::MeasureMemo(memo, *Medidor).Height + 2 : 12;
    memo.Height = altura - 2;
    banda.FindElement("rliObsItem")->Height = altura;
    banda.Height = altura;
}

void TfrlDANFeRLRetrato::rlbContinuacaoInformacoesComplementaresBeforePrint(bool &PrintIt) {
    PrintIt = true;
    // Unless the option lets the continuation share page 1, it starts on a new page. On a later
    // page it follows the items directly.
    if (!fpDANFe->ImprimeContinuacaoDadosAdicionaisPrimeiraPagina && RLNFe.PageNumber() == 1)
        RLNFe.NewPage();
    report::TReportBand &banda = *RLNFe.FindBand("rlbContinuacaoInformacoesComplementares");
    auto &memo = static_cast<report::TMemo &>(E("rlmContinuacaoDadosAdicionais"));
    // Frame and band follow the memo: a text 50 px high under the memo's top of 12 gives a frame
    // of 64 and a band of 66. Without a measurer the memo's present height is used.
    const double altura = Medidor ? report::MeasureMemo(memo, *Medidor).Height : memo.Height;
    E("rliContinuacao").Height = memo.Top + altura + 2;
    banda.Height = memo.Top + altura + 4;
}

} // namespace nfe
