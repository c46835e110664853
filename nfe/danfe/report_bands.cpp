/*
 * Carries the component's print settings into a report and its PDF filter, and fits logos and
 * texts to the space a layout gives them. The functions keep no state between calls: results go
 * into the objects passed in or into the returned value. Texts are fitted by trial, measuring one
 * candidate after another with the caller's measurer. A PDF file that cannot be placed raises an
 * exception, while a logo that gives no picture only returns false.
 */
#include "nfe/danfe/report_bands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "nfe/danfe/text_pieces.h"
#include "platform/report/pictures.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/program_folder.h"

namespace nfe {

void TDFeReportBands::AjustarReport(report::TPrintOptions &FReport, const TDfxDFeReport &AConfig) {
    FReport.ShowProgress = AConfig.MostraStatus;
    // With MostraSetup and MostraPreview both set the preview wins, since ExecutarImpressao then
    // opens it in place of printing.
    FReport.ShowDialog = AConfig.MostraSetup && !AConfig.MostraPreview;
    FReport.PrinterName = Trimmed(AConfig.Impressora);
    FReport.Copies = std::max(AConfig.NumCopias(), 0);
}

void TDFeReportBands::AjustarMargem(report::TReport &FReport, const TDfxDFeReport &AConfig) {
    FReport.TopMarginMm = AConfig.MargemSuperior;
    FReport.BottomMarginMm = AConfig.MargemInferior;
    FReport.LeftMarginMm = AConfig.MargemEsquerda;
    FReport.RightMarginMm = AConfig.MargemDireita;
}

void TDFeReportBands::AjustarFiltroPDF(TDANFePdfFilter &PDFFilter, const TDfxDFeReport &AConfig,
                                       const std::string &AFile) {
    std::string arquivo = Trimmed(AFile);
    // Both refusals come before PDFFilter is written, so a refused file leaves the filter as it
    // was.
    if (arquivo.empty())
        throw rtl::Exception(MsgArquivoNaoInformado);
    const auto separador = arquivo.find_last_of("/\\");
    if (separador == std::string::npos) {
        arquivo = rtl::ProgramFolder() + arquivo;
    } else {
        const std::string pasta = arquivo.substr(0, separador);
        std::error_code erro;
        // A file right under the root, such as "/nota.pdf", has an empty folder part and nothing
        // to create.
        if (!pasta.empty() && !std::filesystem::is_directory(pasta, erro)) {
            std::filesystem::create_directories(pasta, erro);
            if (erro || !std::filesystem::is_directory(pasta, erro))
                throw rtl::Exception("Erro ao gerar PDF. Diretório: " + pasta + " não pode ser criado");
        }
    }
    PDFFilter.ShowProgress = AConfig.MostraStatus;
    PDFFilter.FileName = arquivo;
}

bool TDFeReportBands::CarregarLogo(report::TImage &ALogoImage, const std::string &ALogo) {
    // Cleared first, so that each false return below leaves no earlier logo behind.
    ALogoImage.Picture.reset();
    if (Trimmed(ALogo).empty())
        return false;
    std::error_code erro;
    std::shared_ptr<const report::TPicture> figura;
    // Picture bytes hold NULs and are long; a file name has neither.
    const bool nomeDeArquivo = ALogo.size() < 4096 && ALogo.find('\0') == std::string::npos;
    // The name test runs first, so picture bytes never reach the file system; a name that matches
    // no regular file is tried as picture bytes.
    if (nomeDeArquivo && std::filesystem::is_regular_file(ALogo, erro))
        figura = report::PictureFromFile(ALogo);
    else
        figura = report::PictureFromBytes(ALogo);
    if (!figura || figura->Empty())
        return false;
    ALogoImage.Picture = std::move(figura);
    return true;
}

void TDFeReportBands::DiminuirFonteSeNecessario(report::TMemo &ARLMemo, int TamanhoMinimo,
                                                const report::TextMeasurer &Medidor) {
    // Sizes are tried on a copy and the memo gets just the last one. From 8 with a minimum of 5,
    // sizes 8, 7 and 6 are measured; if none fits, 5 is set unmeasured, so the text can still be
    // wider than the memo.
    report::TFont fonte = ARLMemo.Font;
    int tamanho = static_cast<int>(std::lround(fonte.Size()));
    const int minimo = std::max(TamanhoMinimo, 1);
    while (tamanho > minimo) {
        fonte.SetSize(tamanho);
        if (Medidor.TextWidth(fonte, ARLMemo.Lines) <= ARLMemo.Width)
            break;
        --tamanho;
    }
    ARLMemo.Font.SetSize(tamanho);
}

namespace {

// The text at `Extra` characters more than its own: with "|" characters
// each becomes blanks, the extra ones spread from the first; else the blanks
// go at the end.
std::string Alargar(const std::string &Texto, std::size_t Extra) {
    const auto barras = static_cast<std::size_t>(std::count(Texto.begin(), Texto.end(), '|'));
    if (barras == 0)
        return Texto + std::string(Extra, ' ');
    std::string resultado;
    std::size_t barra = 0;
    for (char c : Texto) {
        if (c != '|') {
            resultado += c;
            continue;
        }
        // Each "|" gives its own blank plus a share of the extra ones: "a|b|c" with Extra 3 gets 3
        // blanks, then 2, and ends up 3 characters longer.
        resultado += std::string(1 + Extra / barras + (barra < Extra % barras ? 1 : 0), ' ');
        ++barra;
    }
    return resultado;
}

} // namespace

std::string TDFeReportBands::EspacejarTextoGrafico(const std::string &AText, double AWidth, const report::TFont &AFonte,
                                                   const report::TextMeasurer &Medidor) {
    if (Medidor.TextWidth(AFonte, AText) >= AWidth)
        return AText;
    // The bars are already blanks here, so a text with no room for an extra blank still comes back
    // without "|", unlike the early return above.
    std::string anterior = Alargar(AText, 0);
    double larguraAnterior = Medidor.TextWidth(AFonte, anterior);
    for (std::size_t extra = 1;; ++extra) {
        std::string texto = Alargar(AText, extra);
        const double largura = Medidor.TextWidth(AFonte, texto);
        // A blank that adds no width would never reach the width.
        if (largura >= AWidth || largura <= larguraAnterior)
            return anterior;
        anterior = std::move(texto);
        larguraAnterior = largura;
    }
}

void TDFeReportBands::AjustarLogo(report::TImage &ALogoImage, const TExpandeLogoMarcaConfig &APropExpandeLogoMarca) {
    const TExpandeLogoMarcaConfig &c = APropExpandeLogoMarca;
    ALogoImage.Proportional = c.Dimensionar;
    ALogoImage.Stretch = c.Esticar;
    // One positive value is enough to replace all four bounds, and those left at 0 are passed on
    // as 0.
    if (c.Altura > 0 || c.Esquerda > 0 || c.Topo > 0 || c.Largura > 0)
        ALogoImage.SetBounds(c.Esquerda, c.Topo, c.Largura, c.Altura);
}

} // namespace nfe
