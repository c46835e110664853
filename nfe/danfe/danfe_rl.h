// TDfxNFeDANFeRL: the DANFE printer on the band-report layer. For each job
// it picks a form class (a layout), creates one form per document, lets the
// band layer preview, print or export them and frees the forms. The DANFE
// layouts plug in through the form-class slots; the event and voided-range
// reports have their own forms.
#pragma once

#include <QPrinter>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nfe/danfe/nfe_danfe.h"
#include "nfe/danfe/report_form.h"
#include "nfe/services/messages/printed_records.h"
#include "platform/report/report_types.h"

namespace nfe {

enum TNomeFonte : std::uint8_t { nfTimesNewRoman, nfCourierNew, nfArial };

// The fonts of the layouts (sizes in points).
class TFonte {
public:
    std::string Name() const { return "Fonte"; }
    TNomeFonte Nome = nfTimesNewRoman;
    bool Negrito = false;
    int TamanhoFonteRazaoSocial = 8;
    int TamanhoFonteEndereco = 0;
    int TamanhoFonteInformacoesComplementares = 8;
    int TamanhoFonteDemaisCampos = 8;
};

// The family a TNomeFonte names.
std::string NomeDaFonte(TNomeFonte Nome);

class TfrlDANFeRL;
class TfrlDANFeEventoRL;
class TfrmNFeDAInutRL;

// A form class: makes a new form of one layout.
using TDANFeFormClass = std::function<std::unique_ptr<TfrlDANFeRL>()>;
using TEventoFormClass = std::function<std::unique_ptr<TfrlDANFeEventoRL>()>;
using TInutFormClass = std::function<std::unique_ptr<TfrmNFeDAInutRL>()>;

class TDfxNFeDANFeRL : public TDfxNFeDANFEClass {
public:
    TDfxNFeDANFeRL();
    ~TDfxNFeDANFeRL() override;

    std::string ClassName() const override { return "TDfxNFeDANFeRL"; }

    std::string MarcadAgua;
    int LarguraCodProd = 54;
    TFonte &Fonte() { return FFonte; }
    const TFonte &Fonte() const { return FFonte; }
    bool ExibeEAN = false;
    int AltLinhaComun = 30;
    int EspacoEntreProdutos = 7;
    bool AlternaCoresProdutos = false;
    report::TColor CorDestaqueProdutos = 0xFFFFFF;
    int TamanhoLogoHeight = 0;
    int TamanhoLogoWidth = 0;
    int RecuoEndereco = 0;
    int RecuoEmpresa = 0;
    bool LogoemCima = false;
    int RecuoLogo = 0;
    bool ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = false;

    // Stores the kind; the portrait kind has no EAN column.
    void SetTipoDANFE(TnfxTipoImpressao Value) override;

    // The layouts by kind: tiPaisagem, tiSimplificado, and the portrait
    // form for every other kind. A slot left empty refuses to print.
    TDANFeFormClass FormRetrato;
    TDANFeFormClass FormPaisagem;
    TDANFeFormClass FormSimplificado;
    TEventoFormClass FormEvento;
    TInutFormClass FormInutilizacao;
    // The form class TipoDANFE selects; raises EDfxNFeException when that
    // slot is empty.
    const TDANFeFormClass &ClasseDoFormulario() const;

    // Makes the printer a print job uses; tests print into a PDF file.
    std::function<std::unique_ptr<QPrinter>()> CriarImpressora;

    void ImprimirDANFE(TNFe *NFE) override;
    void ImprimirDANFECancelado(TNFe *NFE) override;
    void ImprimirDANFEPDF(TNFe *NFE) override;
    void ImprimirEVENTO(TNFe *NFE) override;
    void ImprimirEVENTOPDF(TNFe *NFE) override;
    void ImprimirINUTILIZACAO(TNFe *NFE) override;
    void ImprimirINUTILIZACAOPDF(TNFe *NFE) override;

    // The file name of the n-th PDF (from 0) of one call: PathPDF with
    // NomeDocumento when it is set ("-2", "-3" … before the extension for
    // the later ones), else PathPDF with `Id`'s digits and `Sufixo`.
    std::string NomeArquivoPDF(const std::string &Id, const std::string &Sufixo, int Indice) const;

private:
    // The documents of a call: the one given, else the component's.
    std::vector<const TNFe *> Documentos(TNFe *NFE) const;
    const PrintedRecordsView *Registros() const;
    // The first loaded document whose key is the event's, or nullptr.
    const TNFe *DocumentoDoEvento(const TInfEventoCollectionItem &Evento) const;
    // The events of a call, each with its document.
    std::vector<std::pair<const TInfEventoCollectionItem *, const TNFe *>> EventosAImprimir(TNFe *NFE) const;

    TFonte FFonte;
};

} // namespace nfe
