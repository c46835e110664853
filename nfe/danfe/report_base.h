// TDfxDFeReport: the base of every DF-e print component. It holds the
// options shared by all printed documents (printer, preview, copies, PDF
// folder and file name, logo, footer texts, margins, decimal places, logo
// placement, form scaling) and formats quantities and unit prices. It prints
// nothing itself.
#pragma once

#include <string>

#include "nfe/document/dfe_enums.h"
#include "platform/rtl/currency.h"

namespace nfe {

// Decimal places of quantities and unit prices: a count of places, or a
// number pattern for each.
class TCasasDecimais {
public:
    TDetFormato Formato = tdetInteger;
    std::string MaskqCom = ",0.00";
    std::string MaskvUnCom = ",0.00";

    int qCom() const { return FqCom; }
    // Kept within 0..4.
    void SetqCom(int Value);
    int vUnCom() const { return FvUnCom; }
    // Kept within 0..10.
    void SetvUnCom(int Value);

private:
    int FqCom = 2;
    int FvUnCom = 2;
};

// Where the layouts place the logo when ExpandeLogoMarca is set (pixels).
struct TExpandeLogoMarcaConfig {
    int Altura = 0;
    int Esquerda = 0;
    int Topo = 0;
    int Largura = 0;
    bool Dimensionar = false;
    bool Esticar = true;
};

class TDfxDFeReport {
public:
    TDfxDFeReport() = default;
    TDfxDFeReport(const TDfxDFeReport &) = delete;
    TDfxDFeReport &operator=(const TDfxDFeReport &) = delete;
    virtual ~TDfxDFeReport() = default;

    // The class name that error messages give.
    virtual std::string ClassName() const { return "TDfxDFeReport"; }

    std::string Impressora; // empty keeps the current printer
    bool MostraPreview = true;
    bool MostraSetup = false;
    bool MostraStatus = true;
    bool UsaSeparadorPathPDF = false;
    std::string Logo; // a file name, or the picture's bytes
    std::string Sistema = "Gerado por Quorvel";
    std::string Usuario;
    std::string Fax;
    std::string Site;
    std::string Email;
    // Millimetres.
    double MargemInferior = 8;
    double MargemSuperior = 8;
    double MargemEsquerda = 6;
    double MargemDireita = 5.1;
    bool ExpandeLogoMarca = false;
    bool AlterarEscalaPadrao = false;
    int NovaEscala = 96;
    bool FormularioContinuo = false;

    TExpandeLogoMarcaConfig &ExpandeLogoMarcaConfig() { return FExpandeLogoMarcaConfig; }
    const TExpandeLogoMarcaConfig &ExpandeLogoMarcaConfig() const { return FExpandeLogoMarcaConfig; }
    TCasasDecimais &CasasDecimais() { return FCasasDecimais; }
    const TCasasDecimais &CasasDecimais() const { return FCasasDecimais; }

    int NumCopias() const { return FNumCopias; }
    // A negative count is ignored.
    void SetNumCopias(int Value);

    // The PDF file name. Writing a name with a folder also sets PathPDF to
    // that folder; a name without an extension gets ".pdf"; an empty name
    // changes nothing.
    const std::string &NomeDocumento() const { return FNomeDocumento; }
    void SetNomeDocumento(const std::string &Value);

    // The folder of PDF files, ending in a separator. Read empty, it is the
    // program folder + "pdf/"; with UsaSeparadorPathPDF the per-document
    // sub-folders are added. Writing a full file name sets the folder and
    // NomeDocumento; an empty folder changes nothing. "\" separates folders
    // as "/" does.
    std::string PathPDF() const;
    void SetPathPDF(const std::string &Value);

    // The full name of the last PDF written; several names joined by CR LF.
    const std::string &ArquivoPDF() const { return FArquivoPDF; }

    // The folder for this component's documents under `aInitialPath`; here
    // the path itself.
    virtual std::string GetSeparadorPathPDF(const std::string &aInitialPath) const;

    // A quantity: by the pattern (MaskqCom, or qCom places) when it has a
    // positive fraction or `dForcarDecimais`, else as a plain whole number.
    virtual std::string FormatarQuantidade(rtl::Currency dValor, bool dForcarDecimais) const;
    // A unit price, always by the pattern (MaskvUnCom, or vUnCom places).
    virtual std::string FormatarValorUnitario(double dValor) const;

protected:
    void SetArquivoPDF(const std::string &Value) { FArquivoPDF = Value; }

private:
    int FNumCopias = 1;
    std::string FNomeDocumento;
    std::string FPathPDF;
    std::string FArquivoPDF;
    TCasasDecimais FCasasDecimais;
    TExpandeLogoMarcaConfig FExpandeLogoMarcaConfig;
};

} // namespace nfe
