/*
 * Prints the voided-range report or saves it as PDF, on A4. The static entry points create a form
 * through the given factory, hand it the component, the voiding data and an optional invoice, and
 * run it. The portrait form builds its bands in the constructor, and its before-print handler
 * fills them by Id from the service's reply. Element Ids must therefore match between the
 * constructor and the handler.
 */
#include "nfe/danfe/voided_range_form.h"

#include "nfe/danfe/danfe_form.h"
#include "nfe/danfe/form_pieces.h"
#include "nfe/danfe/report_bands.h"
#include "nfe/danfe/text_pieces.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

constexpr double Largura = LarguraFormulario;

// The entries are matched by position, so their order matters. The same table creates the labels
// in the constructor and finds them again when the issuer's data is written.
const TRotulosParte Emitente = {"rllRazaoEmitente",  "rllCNPJEmitente", "rllEnderecoEmitente",
                                "rllBairroEmitente", "rllCEPEmitente",  "rllMunEmitente",
                                "rllFoneEmitente",   "rllUFEmitente",   "rllInscEstEmitente"};

// Goes down into panels, because a frame inside a panel is not among the band's own elements.
void SetPenWidth(const report::TElementContainer &Container, double Width) {
    for (const auto &element : Container.Elements()) {
        if (auto *frame = dynamic_cast<report::TFrame *>(element.get()))
            frame->PenWidth = Width;
        if (auto *panel = dynamic_cast<report::TPanel *>(element.get()))
            SetPenWidth(*panel, Width);
    }
}

} // namespace

TfrmNFeDAInutRL::TfrmNFeDAInutRL() {
    Scaled = false;
    RLNFeInut.PaperSize = report::TPaperSize::A4;
}

// The form lives just for this call and keeps plain pointers to the arguments, which must stay
// valid until printing ends. ANFe may be null; the other data is required.
void TfrmNFeDAInutRL::Imprimir(const TInutFormClass &Classe, TDfxNFeDANFeRL &aDANFe, const TinutNFe &AInutNFe,
                               const TNFe *ANFe) {
    std::unique_ptr<TfrmNFeDAInutRL> form = Classe();
    form->fpDANFe = &aDANFe;
    form->fpInutNFe = &AInutNFe;
    PrepararFormulario(aDANFe, *form);
    form->fpNFe = ANFe;
    ExecutarImpressao(aDANFe, {form.get()});
}

void TfrmNFeDAInutRL::SalvarPDF(const TInutFormClass &Classe, TDfxNFeDANFeRL &aDANFe, const TinutNFe &AInutNFe,
                                const TNFe *ANFe, const std::string &AFile) {
    std::unique_ptr<TfrmNFeDAInutRL> form = Classe();
    form->fpDANFe = &aDANFe;
    form->fpInutNFe = &AInutNFe;
    PrepararPDF(aDANFe, *form, AFile);
    // Without an invoice there is no number for the title or keywords, so both stay as PrepararPDF
    // left them.
    if (ANFe) {
        form->fpNFe = ANFe;
        form->RLPDFFilter1.Options.Title = "Inutilização - Nota fiscal nº " + NumeroNotaPDF(*ANFe);
        form->RLPDFFilter1.Options.Keywords = PalavrasChavePDF(*ANFe, "dd/mm/yyyy", false);
    }
    // The constructor has already built the bands, so this reaches their frames; it must run
    // before ExecutarPDF draws them.
    form->RLNFeInut.ForEachBand([](report::TReportBand &band) { SetPenWidth(band, 1); });
    ExecutarPDF(aDANFe, *form);
}

TfrmNFeDAInutRLRetrato::TfrmNFeDAInutRLRetrato() {
    report::TReport &r = RLNFeInut;
    r.Title = "Inutilização - Retrato";

    auto &titulo = r.AddBand("rlb_01_Titulo", report::TBandType::btTitle);
    titulo.Height = 64;
    Rotulo(titulo, "rllLinha1", InutLinha1, 0, 4, Largura, TagTitulo).Alignment = report::TAlignment::taCenter;
    Rotulo(titulo, "rllLinha2", InutLinha2, 0, 26, Largura, TagLegenda).Font.SetSize(8);
    Rotulo(titulo, "rllLinha3", "CONSULTE A AUTENTICIDADE NO SITE DA SEFAZ AUTORIZADORA.", 0, 44, Largura, TagLegenda)
        .Font.SetSize(8);

    auto &emitente = r.AddBand("rlb_02_Emitente", report::TBandType::btTitle);
    emitente.Height = 100;
    emitente.Visible = false;
    CaixasParte(emitente, Emitente, 2);

    auto &inut = r.AddBand("rlb_03_Inutilizacao", report::TBandType::btTitle);
    inut.Height = 140;
    Rotulo(inut, "rllTituloEvento", "INUTILIZAÇÃO DE NUMERAÇÃO", 0, 2, Largura, TagTitulo);
    // Each pair starts where the previous one ends, at 0, 260, 360, 460 and 560, and the last
    // takes the width that remains. The second row lies 32 px lower.
    Par(inut, "AMBIENTE", "rllTipoAmbiente", 0, 20, 260);
    Par(inut, "ORGÃO", "rllOrgao", 260, 20, 100);
    Par(inut, "ANO", "rllAno", 360, 20, 100);
    Par(inut, "MODELO", "rllModelo", 460, 20, 100);
    Par(inut, "SÉRIE", "rllSerie", 560, 20, Largura - 560);
    Par(inut, "NÚMERAÇÃO INUTILIZADA", "rllNumeracao", 0, 52, 260);
    Par(inut, "STATUS", "rllStatus", 260, 52, 300);
    Par(inut, "Nº PROTOCOLO", "rllProtocolo", 560, 52, Largura - 560);
    Rotulo(inut, "rllJustificativaLegenda", "JUSTIFICATIVA", 3, 88, Largura, TagLegenda);
    auto &just = inut.Add<report::TMemo>("rllJustificativa");
    just.Tag = TagValor;
    just.Font.SetSize(8);
    just.SetBounds(3, 102, Largura - 6, 14);
    // The memo and its band both grow, so a long justification wraps and pushes the band past its
    // 140 px instead of being cut at one line.
    just.Grows = true;
    inut.Grows = true;

    auto &rodape = r.AddBand("rlb_07_Rodape", report::TBandType::btFooter);
    rodape.Height = 34;
    rodape.TopRule = true;
    Rotulo(rodape, "rllDataHoraImpressao", "", 0, 4, Largura, TagValor);
    Rotulo(rodape, "rllblSistema", "", 0, 18, Largura, TagValor).Alignment = report::TAlignment::taRightJustify;

    r.BeforePrint = [this] { RLInutBeforePrint(); };
}

// Needs fpDANFe and fpInutNFe, which Imprimir and SalvarPDF set before running the report; fpNFe
// may be null, and then the issuer's labels are not written.
void TfrmNFeDAInutRLRetrato::RLInutBeforePrint() {
    report::TReport &r = RLNFeInut;
    TDFeReportBands::AjustarMargem(r, *fpDANFe);
    AplicarFonte(r, fpDANFe->Fonte().Nome);
    r.Title = "Inutilização";

    if (fpNFe) {
        const TNFe &n = *fpNFe;
        PreencherParte(r, Emitente, n.Emit.xNome, n.Emit.CNPJCPF, n.Emit.EnderEmit, n.Emit.IE);
    }

    // The values come from the reply, not from the request, so the range and status shown are
    // those the service returned.
    const TRetInutNFe &ret = fpInutNFe->RetInutNFe;
    DefinirTexto(r, "rllOrgao", std::to_string(ret.cUF));
    DefinirTexto(r, "rllTipoAmbiente", TextoAmbiente(ret.tpAmb));
    DefinirTexto(r, "rllAno", std::to_string(ret.ano));
    DefinirTexto(r, "rllModelo", std::to_string(ret.Modelo));
    DefinirTexto(r, "rllSerie", std::to_string(ret.Serie));
    DefinirTexto(r, "rllNumeracao", std::to_string(ret.nNFIni) + " a " + std::to_string(ret.nNFFin));
    DefinirTexto(r, "rllStatus", std::to_string(ret.cStat) + " - " + ret.xMotivo);
    // Trimming drops the joining blank when the protocol or the date is empty.
    DefinirTexto(r, "rllProtocolo", Trimmed(ret.nProt + " " + DataHoraOuVazio(ret.dhRecbto)));
    DefinirTexto(r, "rllJustificativa", ret.xJust);

    // The local time is read when the report starts printing, not when the form is created.
    DefinirTexto(r, "rllDataHoraImpressao",
                 InutImpressaoPrefixo + rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal()));
    // "ERP" with user "caixa1" gives "ERP - caixa1"; a missing half drops the dash too, and with
    // both missing the line falls back to InutCredito.
    std::string sistema = Trimmed(fpDANFe->Sistema);
    if (!fpDANFe->Usuario.empty())
        sistema = sistema.empty() ? fpDANFe->Usuario : sistema + " - " + fpDANFe->Usuario;
    DefinirTexto(r, "rllblSistema", sistema.empty() ? std::string(InutCredito) : sistema);
}

} // namespace nfe
