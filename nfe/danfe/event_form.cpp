/*
 * Lays out, fills and prints or exports the report of a single NF-e event. The static entry points
 * create a form through the given factory, lend it pointers to the settings, the event and the
 * optional invoice, and pass it to the shared print or PDF helpers. The portrait constructor
 * builds bands and named elements without data. When the report starts, Ajustar settles fonts,
 * band visibility and a first place for the watermark, and Preencher then writes the texts. Layout
 * and filling meet through element ids, so an id has to change in both.
 */
#include "nfe/danfe/event_form.h"

#include <filesystem>
#include <system_error>

#include "nfe/danfe/danfe_form.h"
#include "nfe/danfe/form_pieces.h"
#include "nfe/danfe/report_bands.h"
#include "nfe/danfe/text_pieces.h"
#include "nfe/document/access_key.h"
#include "platform/report/paginator.h"
#include "platform/report/pictures.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

constexpr double Largura = LarguraFormulario;

// Growth is switched on for the memo and for its band, so a caller that wants a box of fixed
// height has to reset both flags. The TagValor tag makes the memo follow the bold setting in
// Ajustar.
report::TMemo &Memo(report::TReportBand &Band, const std::string &Id, double Top) {
    auto &memo = Band.Add<report::TMemo>(Id);
    memo.Tag = TagValor;
    memo.Font.SetSize(8);
    memo.SetBounds(4, Top, Largura - 8, 14);
    memo.Grows = true;
    Band.Grows = true;
    return memo;
}

// Declared ahead of its definition because Parte already calls it.
TRotulosParte IdsParte(const std::string &P);

// The title row takes the first 20 px; three rows of 32 px follow and end at 116, inside the 122
// px the constructor gives both party bands.
void Parte(report::TReportBand &Band, const std::string &Titulo, const std::string &P) {
    Rotulo(Band, P + "Titulo", Titulo, 0, 2, Largura, TagTitulo);
    CaixasParte(Band, IdsParte(P), 20);
}

// The values are matched to TRotulosParte by position and share one type, so a swapped pair would
// still compile and fill the wrong boxes. The prefix "rllEmit" yields "rllEmitNome", "rllEmitCNPJ"
// and so on. Preencher must pass the same prefixes as the constructor.
TRotulosParte IdsParte(const std::string &P) {
    return {P + "Nome",   P + "CNPJ", P + "Endereco", P + "Bairro", P + "CEP",
            P + "Cidade", P + "Fone", P + "UF",       P + "IE"};
}

std::string Valor(rtl::Currency Valor) {
    return rtl::FormatarNumeroBR(Valor, "#,###,###,###,##0.00");
}

} // namespace

TfrlDANFeEventoRL::TfrlDANFeEventoRL() {
    Scaled = false;
    RLEvento.PaperSize = report::TPaperSize::A4;
}

// The form keeps plain pointers to the arguments and owns none of them, so they must stay alive
// until ExecutarImpressao returns. ANFe may be null: the party bands are then hidden.
void TfrlDANFeEventoRL::Imprimir(const TEventoFormClass &Classe, TDfxNFeDANFeRL &ADANFe,
                                 const TInfEventoCollectionItem &FEventoNFe, const TNFe *ANFe) {
    std::unique_ptr<TfrlDANFeEventoRL> form = Classe();
    form->fpDANFe = &ADANFe;
    form->fpEventoNFe = &FEventoNFe;
    PrepararFormulario(ADANFe, *form);
    form->fpNFe = ANFe;
    // The list carries a borrowed pointer; the form is still owned here and destroyed on return.
    ExecutarImpressao(ADANFe, {form.get()});
}

void TfrlDANFeEventoRL::SalvarPDF(const TEventoFormClass &Classe, TDfxNFeDANFeRL &ADANFe,
                                  const TInfEventoCollectionItem &FEventoNFe, const std::string &AFile,
                                  const TNFe *ANFe) {
    std::unique_ptr<TfrlDANFeEventoRL> form = Classe();
    form->fpDANFe = &ADANFe;
    form->fpEventoNFe = &FEventoNFe;
    PrepararPDF(ADANFe, *form, AFile);
    // Title and keywords come from the invoice, so without one they stay as PrepararPDF left them
    // and fpNFe keeps its null default. The pointer has to be set before ExecutarPDF, since the
    // before-print handler reads it.
    if (ANFe) {
        form->fpNFe = ANFe;
        form->RLPDFFilter1.Options.Title = "Evento - Nota fiscal nº " + NumeroNotaPDF(*ANFe);
        form->RLPDFFilter1.Options.Keywords = PalavrasChavePDF(*ANFe, "DD/MM/YYYY", true);
    }
    ExecutarPDF(ADANFe, *form);
}

// The order in which bands are added matters: Ajustar walks them in sequence and adds up the
// heights before the reference band. Ids that Ajustar and Preencher dereference straight from
// FindBand or FindElement must exist here.
TfrlDANFeEventoRLRetrato::TfrlDANFeEventoRLRetrato() {
    report::TReport &r = RLEvento;
    r.Title = "Danfe Retrato ";
    r.TopMarginMm = r.BottomMarginMm = r.LeftMarginMm = r.RightMarginMm = 7;

    // Only the frame is made here; Preencher loads the picture when the configured file exists.
    auto &watermark = r.Background().Add<report::TImage>("rliMarcaDagua1");
    watermark.SetBounds(0, 0, 400, 400);
    watermark.Proportional = true;

    auto &cabecalho = r.AddBand("rlbCabecalho", report::TBandType::btHeader);
    cabecalho.Height = 76;
    auto &logo = cabecalho.Add<report::TImage>("rliLogo");
    logo.SetBounds(4, 4, 76, 66);
    logo.Proportional = true;
    Rotulo(cabecalho, "rllTitulo", EventoNomePadrao, 8, 8, 730, TagTitulo).Font.SetSize(12);
    Rotulo(cabecalho, "rllCabecalhoLinha1", EventoCabecalhoLinha1, 8, 34, 730, TagLegenda).Font.SetSize(8);
    Rotulo(cabecalho, "rllCabecalhoLinha2", EventoCabecalhoLinha2, 8, 52, 730, TagLegenda).Font.SetSize(8);

    auto &nfe = r.AddBand("rlbNFe", report::TBandType::btTitle);
    nfe.Height = 140;
    Rotulo(nfe, "rllTituloNFe", "NOTA FISCAL ELETRÔNICA", 0, 2, Largura, TagTitulo);
    Par(nfe, "MODELO", "rllModeloNF", 0, 20, 100);
    Par(nfe, "SÉRIE", "rllSerieNF", 100, 20, 100);
    Par(nfe, "NÚMERO", "rllNumNF", 200, 20, 180);
    Par(nfe, "MÊS / ANO DA EMISSÃO", "rllMesAnoEmissaoNF", 380, 20, Largura - 380);
    auto &barras = nfe.Add<report::TBarcode>("rlbCodigoBarras");
    // Centred in the form's width: (738 - 420) / 2 = 159. It runs from 58 to 100, between the
    // first row of boxes, which ends at 52, and the key box at 104.
    barras.SetBounds((Largura - 420) / 2, 58, 420, 42);
    Par(nfe, "CHAVE DE ACESSO", "rllChaveNFe", 0, 104, Largura);

    auto &evento = r.AddBand("rlbEvento", report::TBandType::btTitle);
    evento.Height = 128;
    Rotulo(evento, "rllNomeEvento", EventoNomePadrao, 0, 2, Largura, TagTitulo);
    Par(evento, "ORGAO", "rllOrgao", 0, 20, 100);
    Par(evento, "AMBIENTE", "rllAmbiente", 100, 20, 240);
    Par(evento, "DATA / HORA DO EVENTO", "rllDataHoraEvento", 340, 20, 200);
    Par(evento, "EVENTO", "rllEvento", 540, 20, Largura - 540);
    Par(evento, "DESCRIÇÃO DO EVENTO", "rllDescrEvento", 0, 52, 440);
    Par(evento, "SEQUÊNCIA DO EVENTO", "rllSeqEvento", 440, 52, 150);
    Par(evento, "VERSÃO DO EVENTO", "rllVersaoEvento", 590, 52, Largura - 590);
    Par(evento, "STATUS", "rllStatusEvento", 0, 84, 440);
    Par(evento, "PROTOCOLO", "rllProtocoloEvento", 440, 84, 150);
    Par(evento, "DATA / HORA DO REGISTRO", "rllDataHoraRegistro", 590, 84, Largura - 590);

    auto &justificativa = r.AddBand("rlbJustificativa", report::TBandType::btTitle);
    justificativa.Height = 40;
    Rotulo(justificativa, "rllJustificativaTitulo", "JUSTIFICATIVA", 0, 2, Largura, TagTitulo);
    Memo(justificativa, "rlmJustificativa", 20);

    Parte(r.AddBand("rlbEmitente", report::TBandType::btTitle), "EMITENTE", "rllEmit");
    // Parte returns nothing, so the band is looked up again to set its height.
    r.FindBand("rlbEmitente")->Height = 122;
    Parte(r.AddBand("rlbDestinatario", report::TBandType::btTitle), "DESTINATÁRIO / REMETENTE", "rllDest");
    r.FindBand("rlbDestinatario")->Height = 122;

    auto &condUso = r.AddBand("rlbCondUso", report::TBandType::btTitle);
    condUso.Height = 60;
    Rotulo(condUso, "RLLabel21", "CONDIÇÕES DE USO", 0, 2, Largura, TagTitulo);
    // Memo has just turned growth on for both; it is undone because Preencher measures this text
    // itself and places the "CORREÇÃO" caption under it.
    Memo(condUso, "rlmCondUso", 20).Grows = false;
    condUso.Grows = false;
    Rotulo(condUso, "RLLabel6", "CORREÇÃO", 0, 40, Largura, TagTitulo);

    // Moves to a new page only when it does not fit what is left.
    auto &correcao = r.AddBand("rlbCorrecao", report::TBandType::btSummary);
    correcao.Height = 22;
    Memo(correcao, "rlmCorrecao", 2);

    auto &usuario = r.AddBand("rlbUsuario", report::TBandType::btFooter);
    usuario.Height = 34;
    usuario.TopRule = true;
    Rotulo(usuario, "rllUsuario", "", 0, 4, Largura, TagValor);
    Rotulo(usuario, "rllSistema", "", 0, 18, Largura, TagValor).Alignment = report::TAlignment::taRightJustify;

    r.BeforePrint = [this] { RLEventoBeforePrint(); };
    // These are the bands Ajustar can choose as the watermark's reference. Another reference band
    // would need this hook as well, or its watermark would stay at the estimated place. The lambda
    // refers to the band object, which the report holds, and not to the loop's local name.
    for (const char *id : {"rlbCorrecao", "rlbDestinatario"}) {
        report::TReportBand &band = *r.FindBand(id);
        band.AfterPrint = [this, &band] { PosicionarMarca(band); };
    }
}

// The order counts: Preencher measures the conditions text with the font Ajustar has applied and
// sizes the band by the caption visibility chosen there.
void TfrlDANFeEventoRLRetrato::RLEventoBeforePrint() {
    Ajustar();
    Preencher();
}

// Reads fpDANFe and fpEventoNFe without a null test, so both must be set before the report runs.
void TfrlDANFeEventoRLRetrato::Ajustar() {
    report::TReport &r = RLEvento;
    TDFeReportBands::AjustarMargem(r, *fpDANFe);
    AplicarFonte(r, fpDANFe->Fonte().Nome);
    r.ForEachBand([this](report::TReportBand &band) {
        for (const auto &element : band.Elements()) {
            // Titles and small captions keep their own weight; just the filled values follow the
            // bold setting.
            if (element->Tag != TagValor)
                continue;
            element->Font.Bold = fpDANFe->Fonte().Negrito;
            element->Font.Italic = false;
            element->Font.Underline = false;
        }
    });
    // With no invoice there are no party data to print, as Preencher skips them under the same
    // condition.
    r.FindBand("rlbEmitente")->Visible = fpNFe != nullptr;
    r.FindBand("rlbDestinatario")->Visible = fpNFe != nullptr;

    report::TReportBand &justificativa = *r.FindBand("rlbJustificativa");
    report::TReportBand &condUso = *r.FindBand("rlbCondUso");
    report::TReportBand &correcao = *r.FindBand("rlbCorrecao");
    report::TReportElement &rotuloCorrecao = *r.FindElement("RLLabel6");
    const TnfxTpEvento tipo = fpEventoNFe->InfEvento.tpEvento;
    const report::TReportBand *referencia = nullptr;
    // The second branch tests a range of the enumeration, so it depends on the declaration order
    // of TnfxTpEvento and takes in whatever stands between its two ends. A type that meets no
    // branch keeps the bands' visibility as it was, and the watermark's Top as well, because
    // referencia stays null.
    if (tipo == teCCe) {
        justificativa.Visible = false;
        condUso.Visible = rotuloCorrecao.Visible = correcao.Visible = true;
        referencia = &correcao;
    } else if (tipo >= teCancelamento && tipo <= teManifDestOperNaoRealizada) {
        justificativa.Visible = true;
        condUso.Visible = correcao.Visible = false;
        referencia = r.FindBand("rlbDestinatario");
    } else if (tipo == teEPECNFe) {
        justificativa.Visible = false;
        condUso.Visible = true;
        rotuloCorrecao.Visible = correcao.Visible = false;
        // The correction band is hidden for this type, so its AfterPrint does not move the
        // watermark and the estimate below stands.
        referencia = &correcao;
    }

    // Until the reference band is placed (a hidden one never is), it is
    // taken to lie below the visible bands before it.
    auto &marca = static_cast<report::TImage &>(*r.FindElement("rliMarcaDagua1"));
    // Kept for PosicionarMarca, which compares the band just printed with it.
    FReferenciaMarca = referencia;
    if (referencia) {
        double topo = 0;
        for (const auto &band : r.Bands()) {
            if (band.get() == referencia)
                break;
            // The footer is left out because it sits at the foot of the page and takes no room
            // above the reference band.
            if (band->Visible && band->BandType() != report::TBandType::btFooter)
                topo += band->Height;
        }
        // For a correction letter with its invoice, the bands before the reference add up to 76 +
        // 140 + 128 + 122 + 122 + 60 = 648. The reference adds 22, and 670 / 2 - 400 / 2 puts the
        // top at 135.
        marca.Top = static_cast<int>(topo + referencia->Height) / 2 - static_cast<int>(marca.Height) / 2;
    }
    // Centred on the page; the background is placed from the page area's
    // left.
    marca.Left = static_cast<int>(r.PageWidth()) / 2 - static_cast<int>(marca.Width) / 2 -
                 report::MillimetresToPixels(r.LeftMarginMm);
}

// Replaces the estimate from Ajustar with the band's real position and its height after growth.
// The middle of the picture goes to half of the band's foot coordinate: a band placed at 600 and
// 100 high gives 350 - 200 = 150.
void TfrlDANFeEventoRLRetrato::PosicionarMarca(const report::TReportBand &Referencia) {
    if (&Referencia != FReferenciaMarca)
        return;
    auto &marca = static_cast<report::TImage &>(*RLEvento.FindElement("rliMarcaDagua1"));
    marca.Top = static_cast<int>(Referencia.PlacedTop + Referencia.Height) / 2 - static_cast<int>(marca.Height) / 2;
}

// The identification boxes are cut from the event's access key and not from the invoice, so they
// are filled even when fpNFe is null.
void TfrlDANFeEventoRLRetrato::Preencher() {
    report::TReport &r = RLEvento;
    const TInfEvento &ev = fpEventoNFe->InfEvento;
    const TRetInfEvento &ret = fpEventoNFe->RetInfEvento;

    const bool comLogo =
        TDFeReportBands::CarregarLogo(static_cast<report::TImage &>(*r.FindElement("rliLogo")), fpDANFe->Logo);
    // Both placements end at 738 (88 + 650 and 8 + 730). The logo reaches to 80, which leaves 8 px
    // before the text.
    for (const char *id : {"rllTitulo", "rllCabecalhoLinha1", "rllCabecalhoLinha2"}) {
        report::TReportElement &e = *r.FindElement(id);
        e.Left = comLogo ? 88 : 8;
        e.Width = comLogo ? 650 : 730;
    }
    // The error_code overload makes a path that cannot be examined count as no file instead of
    // throwing.
    std::error_code erro;
    if (!fpDANFe->MarcadAgua.empty() && std::filesystem::is_regular_file(fpDANFe->MarcadAgua, erro))
        static_cast<report::TImage &>(*r.FindElement("rliMarcaDagua1")).Picture =
            report::PictureFromFile(fpDANFe->MarcadAgua);

    const std::string &chave = ev.chNFe;
    // Copy counts from 1. In the key, year and month stand at 3 to 6, the model at 21, the series
    // at 23 and the nine-digit number at 26. A number stored as "000001234" prints as
    // "000.001.234", and "2403" at position 3 prints as "03/24".
    DefinirTexto(r, "rllModeloNF", Copy(chave, 21, 2));
    DefinirTexto(r, "rllSerieNF", Copy(chave, 23, 3));
    DefinirTexto(r, "rllNumNF", Copy(chave, 26, 3) + "." + Copy(chave, 29, 3) + "." + Copy(chave, 32, 3));
    DefinirTexto(r, "rllMesAnoEmissaoNF", Copy(chave, 5, 2) + "/" + Copy(chave, 3, 2));
    DefinirTexto(r, "rllChaveNFe", ChaveAcessoEmGrupos(chave));
    static_cast<report::TBarcode &>(*r.FindElement("rlbCodigoBarras")).Text = rtl::SomenteDigitos(chave);

    DefinirTexto(r, "rllOrgao", std::to_string(ev.cOrgao()));
    DefinirTexto(r, "rllAmbiente", TextoAmbiente(ev.tpAmb));
    DefinirTexto(r, "rllDataHoraEvento", DataHoraOuVazio(ev.dhEvento));
    DefinirTexto(r, "rllEvento", ev.TipoEvento());
    DefinirTexto(r, "rllDescrEvento", ev.DescEvento());
    DefinirTexto(r, "rllSeqEvento", std::to_string(ev.nSeqEvento));
    DefinirTexto(r, "rllVersaoEvento", ev.versaoEvento);
    DefinirTexto(r, "rllStatusEvento", std::to_string(ret.cStat) + " - " + ret.xMotivo);
    DefinirTexto(r, "rllProtocoloEvento", ret.nProt);
    DefinirTexto(r, "rllDataHoraRegistro", DataHoraOuVazio(ret.dhRegEvento));

    if (fpNFe) {
        const TNFe &n = *fpNFe;
        PreencherParte(r, IdsParte("rllEmit"), n.Emit.xNome, n.Emit.CNPJCPF, n.Emit.EnderEmit, n.Emit.IE);
        PreencherParte(r, IdsParte("rllDest"), n.Dest.xNome, n.Dest.CNPJCPF, n.Dest.EnderDest, n.Dest.IE);
    }

    std::string titulo;
    const TDetEvento &det = ev.detEvento;
    // Types without a case leave titulo empty, and the default name set by the constructor stays
    // in both title labels.
    switch (ev.tpEvento) {
    case teCCe:
        titulo = "CARTA DE CORREÇÃO ELETRÔNICA";
        DefinirTexto(r, "RLLabel21", "CONDIÇÕES DE USO");
        // Semicolons become line breaks first; then a colon followed by " I" is split, so that a
        // list beginning "com: I - ..." starts on its own line.
        DefinirTexto(
            r, "rlmCondUso",
            ReplaceText(ReplaceChar(det.xCondUso(), ';', LineBreak), ": I", std::string(":") + LineBreak + "I"));
        DefinirTexto(r, "rlmCorrecao", ReplaceChar(det.xCorrecao, ';', LineBreak));
        break;
    case teCancelamento:
        titulo = "CANCELAMENTO DE NF-E";
        DefinirTexto(r, "rlmJustificativa", det.xJust);
        break;
    case teManifDestConfirmacao:
        titulo = "CONFIRMAÇÃO DA OPERAÇÃO";
        break;
    case teManifDestCiencia:
        titulo = "CIÊNCIA DA EMISSÃO/OPERAÇÃO";
        break;
    case teManifDestDesconhecimento:
        titulo = "DESCONHECIMENTO DA OPERAÇÃO";
        break;
    case teManifDestOperNaoRealizada:
        titulo = "OPERAÇÃO NÃO REALIZADA";
        DefinirTexto(r, "rlmJustificativa", det.xJust);
        break;
    case teEPECNFe:
        titulo = "EVENTO PRÉVIO DE EMISSÃO EM CONTINGÊNCIA - EPEC";
        // This event borrows the conditions band under another heading. The labels are padded to
        // 16 characters so that the colons line up in a fixed-pitch font.
        DefinirTexto(r, "RLLabel21", "DESCRIÇÃO");
        DefinirTexto(r, "rlmCondUso",
                     "Destinatário    : " + det.dest.CNPJCPF + LineBreak + "Valor da Nota   : " + Valor(det.vNF) +
                         LineBreak + "Valor do ICMS   : " + Valor(det.vICMS) + LineBreak +
                         "Valor do ICMS ST: " + Valor(det.vST));
        break;
    case teCancSubst:
        titulo = "CANCELAMENTO DE NF-E POR SUBSTITUIÇÃO";
        // The referenced key goes on a line of its own under the justification.
        DefinirTexto(r, "rlmJustificativa", det.xJust + LineBreak + det.chNFeRef);
        break;
    default:
        break;
    }
    if (!titulo.empty()) {
        DefinirTexto(r, "rllTitulo", titulo);
        DefinirTexto(r, "rllNomeEvento", titulo);
    }

    // The conditions box holds its whole text, with its "CORREÇÃO" caption
    // at its foot.
    auto &condUso = static_cast<report::TMemo &>(*r.FindElement("rlmCondUso"));
    // Without a measurer the design heights stay. With one, a text 90 px high puts the caption at
    // 20 + 90 + 4 = 114; the band ends there when the caption is hidden, or 2 px below the caption
    // when it shows. The minimum of 14 is the memo's design height, so an empty text still keeps
    // one line.
    if (Medidor) {
        condUso.Height = std::max(14.0, report::MeasureMemo(condUso, *Medidor).Height);
        report::TReportElement &rotulo = *r.FindElement("RLLabel6");
        rotulo.Top = condUso.Top + condUso.Height + 4;
        r.FindBand("rlbCondUso")->Height = rotulo.Top + (rotulo.Visible ? rotulo.Height + 2 : 0);
    }

    auto &sistema = *r.FindElement("rllSistema");
    sistema.Visible = !fpDANFe->Sistema.empty();
    DefinirTexto(r, "rllSistema", fpDANFe->Sistema);
    auto &usuario = *r.FindElement("rllUsuario");
    // The print time shares this label with the user's name, so an empty user hides both.
    usuario.Visible = !fpDANFe->Usuario.empty();
    DefinirTexto(r, "rllUsuario",
                 EventoImpressaoPrefixo + rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal()) + " - " +
                     fpDANFe->Usuario);
}

} // namespace nfe
