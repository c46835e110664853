// TDFeReportBands: the report operations every layout shares: printer and
// margins from the component's settings, the PDF filter's file, the logo,
// shrinking a memo's font and spreading a text over a width.
#pragma once

#include <string>

#include "nfe/danfe/report_base.h"
#include "nfe/danfe/report_form.h"
#include "platform/report/elements.h"
#include "platform/report/report.h"
#include "platform/report/text_measurer.h"

namespace nfe {

// The refusals of AjustarFiltroPDF.
inline constexpr const char *MsgArquivoNaoInformado = "Erro ao gerar PDF. Arquivo não informado";

class TDFeReportBands {
public:
    // Progress window from MostraStatus; the print dialog only with
    // MostraSetup and without MostraPreview; printer and copies from
    // Impressora and NumCopias (the band layer switches duplex off and
    // refuses a printer that does not exist).
    static void AjustarReport(report::TPrintOptions &FReport, const TDfxDFeReport &AConfig);
    // The report's margins (millimetres) from the component's.
    static void AjustarMargem(report::TReport &FReport, const TDfxDFeReport &AConfig);
    // Sets the filter's file: trimmed; a bare name goes to the program
    // folder, otherwise the folder is created with its parents. Raises
    // rtl::Exception for an empty name or a folder that cannot be made,
    // writing nothing.
    static void AjustarFiltroPDF(TDANFePdfFilter &PDFFilter, const TDfxDFeReport &AConfig, const std::string &AFile);
    // Loads the logo from a file or from the text's own bytes; false (and
    // an empty picture) when neither gives a picture.
    static bool CarregarLogo(report::TImage &ALogoImage, const std::string &ALogo);
    // Lowers the memo's font a point at a time while its whole text, on one
    // line, is wider than the memo, down to TamanhoMinimo and never below 1.
    static void DiminuirFonteSeNecessario(report::TMemo &ARLMemo, int TamanhoMinimo,
                                          const report::TextMeasurer &Medidor);
    // The text widened with blanks (spread over its "|" characters, or at
    // its end) to the longest text narrower than AWidth. A text at least
    // AWidth wide comes back unchanged; widening stops once a blank adds no
    // width.
    static std::string EspacejarTextoGrafico(const std::string &AText, double AWidth, const report::TFont &AFonte,
                                             const report::TextMeasurer &Medidor);
    // Scaling and stretching from the settings; the bounds when any is set.
    static void AjustarLogo(report::TImage &ALogoImage, const TExpandeLogoMarcaConfig &APropExpandeLogoMarca);
};

} // namespace nfe
